// The FILESPEC.DAT record: 178 raw bytes per file, record n at byte n * 178;
// and the run's copy of the whole file, read once through a read-only handle.
//
// Model: the record stays the bytes of the file; integers are decoded byte by
// byte (little-endian, several unaligned) and string fields are a length byte
// and characters until NormalizeRecord terminates them in place. Nothing here
// reads or writes outside the 178 bytes, whatever the length bytes say. The
// copy is one block of at most 65,536 records (11.4 MiB), held to the file's
// length when it is read (HoldFileBytes) and released by ReleaseDatabase;
// records are copied out of it, so that normalising one never changes the
// copy.
#include <array>
#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// A length-prefixed string field: where it starts and how many characters fit.
struct StringField {
  int Offset;    // the length byte
  int Capacity;  // characters after it
};

// The five string fields in the order NormalizeRecord treats them.
constexpr std::array<StringField, 5> kStringFields{{
    {kOffFileName, 12},
    {kOffPassword, 12},
    {kOffDescription1, 40},
    {kOffDescription2, 40},
    {kOffExtraText, 37},
}};
static_assert(kOffFileName + 1 + 12 == kOffPassword);
static_assert(kOffPassword + 1 + 12 == 30);
static_assert(kOffDescription1 + 1 + 40 == kOffDescription2);
static_assert(kOffDescription2 + 1 + 40 == kOffExtraText);
static_assert(kOffExtraText + 1 + 37 == kOffAreaLetter);
static_assert(kOffPasswordRequired == kFileRecordSize - 1);

// The signed 32-bit little-endian integer at a fixed offset of the record.
template <int Offset>
int32_t ReadInt32(const FileRecord& record) {
  static_assert(Offset >= 0 && Offset + 4 <= kFileRecordSize);
  uint32_t v = static_cast<uint32_t>(record.Bytes[Offset]) | static_cast<uint32_t>(record.Bytes[Offset + 1]) << 8 |
               static_cast<uint32_t>(record.Bytes[Offset + 2]) << 16 |
               static_cast<uint32_t>(record.Bytes[Offset + 3]) << 24;
  return static_cast<int32_t>(v);
}

// Reads count bytes from the handle's position into bytes: the number read
// (fewer at the file's end), or -1 on a read error.
long ReadBytes(int handle, uint8_t* bytes, size_t count) {
  // Pieces a read call can take whatever its count's type.
  constexpr size_t kPiece = size_t{1} << 30;
  size_t got = 0;
  while (got < count) {
    const size_t want = count - got < kPiece ? count - got : kPiece;
    const int n = HandleRead(handle, bytes + got, static_cast<unsigned>(want));
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

}  // namespace

int32_t RecordStatus(const FileRecord& record) { return ReadInt32<kOffStatus>(record); }
int32_t RecordFileDate(const FileRecord& record) { return ReadInt32<kOffFileDate>(record); }
int32_t RecordFileTime(const FileRecord& record) { return ReadInt32<kOffFileTime>(record); }
int32_t RecordSecondDate(const FileRecord& record) { return ReadInt32<kOffSecondDate>(record); }
int32_t RecordAccessCount(const FileRecord& record) { return ReadInt32<kOffAccessCount>(record); }
int32_t RecordFileSize(const FileRecord& record) { return ReadInt32<kOffFileSize>(record); }
uint8_t RecordAreaLetter(const FileRecord& record) { return record.Bytes[kOffAreaLetter]; }
bool RecordPasswordRequired(const FileRecord& record) { return record.Bytes[kOffPasswordRequired] != 0; }
bool RecordListable(const FileRecord& record) { return RecordStatus(record) == 0; }

const char* RecordFileName(const FileRecord& record) {
  return reinterpret_cast<const char*>(record.Bytes + kOffFileName);
}
const char* RecordDescription1(const FileRecord& record) {
  return reinterpret_cast<const char*>(record.Bytes + kOffDescription1);
}
const char* RecordDescription2(const FileRecord& record) {
  return reinterpret_cast<const char*>(record.Bytes + kOffDescription2);
}
const char* RecordExtraText(const FileRecord& record) {
  return reinterpret_cast<const char*>(record.Bytes + kOffExtraText);
}

namespace {

// Terminates one string field in place: all of its characters move one
// place forward over the length byte (a copy of a size fixed at compile
// time, done in a few whole-register moves: every listed record has five
// fields), and a NUL ends the text. The length byte is signed: 0x80 and
// above give the empty string; a length past the capacity is cut at the
// capacity. What stands after the NUL is the field's own bytes.
template <int Field>
void NormalizeField(FileRecord& record) {
  constexpr int kOffset = kStringFields[Field].Offset;
  constexpr int kCapacity = kStringFields[Field].Capacity;
  int length = static_cast<int8_t>(record.Bytes[kOffset]);
  if (length < 0) length = 0;
  if (length > kCapacity) length = kCapacity;
  uint8_t moved[kCapacity];
  std::memcpy(moved, record.Bytes + kOffset + 1, kCapacity);
  std::memcpy(record.Bytes + kOffset, moved, kCapacity);
  record.Bytes[kOffset + length] = 0;
}

}  // namespace

void NormalizeRecord(FileRecord& record) {
  NormalizeField<0>(record);
  NormalizeField<1>(record);
  NormalizeField<2>(record);
  NormalizeField<3>(record);
  NormalizeField<4>(record);
}

void NormalizeFileName(FileRecord& record) { NormalizeField<0>(record); }

int ReadRecordByNumber(int handle, uint32_t number, FileRecord& record) {
  if (HandleSeek(handle, number * static_cast<uint32_t>(kFileRecordSize)) < 0) return kRecordReadError;
  return static_cast<int>(ReadBytes(handle, record.Bytes, kFileRecordSize));
}

int ReadDatabase(const char* path, FileDatabase& database) {
  if (database.Held) return kDatabaseRead;
  const int handle = OpenForRead(path);
  if (handle == kNoHandle) return kDatabaseFailed;
  // Sized to the file's length now; bytes the host appends meanwhile belong
  // to a later run.
  constexpr uint64_t kMostBytes = uint64_t{kMaxRecords} * kFileRecordSize;
  const long length = HandleLength(handle);
  bool failed = length < 0;
  const size_t wanted = failed ? 0 : static_cast<size_t>(static_cast<uint64_t>(length) < kMostBytes ? length : kMostBytes);
  uint8_t* bytes = nullptr;
  if (wanted > 0) {
    bytes = static_cast<uint8_t*>(HoldFileBytes(wanted));
    if (bytes == nullptr) {
      NoteFileFailure("Not enough memory to hold it");
      failed = true;
    }
  }
  // A host that writes the file while it is read could leave records in
  // the copy half of one version and half of another: a read counts as the
  // file at one moment when nothing changed the file from before it to
  // after it. A file that never holds still for a read is kept as last read,
  // and the copy says so.
  long got = 0;
  bool tooMany = false;
  bool settled = false;
  for (int attempt = 0; !failed && !settled && attempt < kDatabaseReadAttempts; ++attempt) {
    HandleMark before{};
    HandleMark after{};
    failed = !HandleChangeMark(handle, &before) || HandleSeek(handle, 0) < 0;
    if (!failed) got = ReadBytes(handle, bytes, wanted);
    if (got < 0) failed = true;
    // After the last numbered record one more whole record tells that there
    // are records no number reaches.
    tooMany = false;
    if (!failed && static_cast<uint64_t>(got) == kMostBytes) {
      FileRecord next;
      const long more = ReadBytes(handle, next.Bytes, kFileRecordSize);
      failed = more < 0;
      tooMany = more == kFileRecordSize;
    }
    if (!failed) failed = !HandleChangeMark(handle, &after);
    settled = !failed && before == after;
  }
  HandleClose(handle);
  if (failed) {
    ReleaseFileBytes(bytes, wanted);
    ShowErrorf("Error during read - %.95s", path);
    return kDatabaseFailed;
  }
  database.Records = reinterpret_cast<FileRecord*>(bytes);
  database.HeldBytes = wanted;
  database.Count = static_cast<uint32_t>(got / kFileRecordSize);
  database.PieceBytes = static_cast<uint16_t>(got % kFileRecordSize);
  database.TooMany = tooMany;
  database.Unsettled = !settled;
  database.Held = true;
  return kDatabaseRead;
}

void ReleaseDatabase(FileDatabase& database) {
  ReleaseFileBytes(database.Records, database.HeldBytes);
  database = FileDatabase{};
}

int DatabaseRecord(const FileDatabase& database, uint32_t number, FileRecord& record) {
  if (number < database.Count) {
    std::memcpy(record.Bytes, database.Records[number].Bytes, kFileRecordSize);
    return kRecordRead;
  }
  return number == database.Count ? database.PieceBytes : kRecordMissing;
}

void PrefetchDatabaseRecord(const FileDatabase& database, uint32_t number) {
  // By address and without a condition (a compiler may drop a prefetch that
  // stands alone in a branch); a prefetch never faults, wherever it points.
  const uintptr_t record = reinterpret_cast<uintptr_t>(database.Records) +
                           uintptr_t{number < database.Count ? number : 0u} * kFileRecordSize;
  // Every cache line of 64 bytes the record's 178 touch.
  __builtin_prefetch(reinterpret_cast<const void*>(record));
  __builtin_prefetch(reinterpret_cast<const void*>(record + 64));
  __builtin_prefetch(reinterpret_cast<const void*>(record + 128));
  __builtin_prefetch(reinterpret_cast<const void*>(record + kFileRecordSize - 1));
}
