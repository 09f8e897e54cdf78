// The FILESPEC.DAT record: 178 raw bytes per file, record n at byte n * 178.
// Records in file order come through the handle's read-ahead; a record by
// number from the file's read-only mapping (HandleReadAt).
//
// Model: the record stays the bytes of the file; integers are decoded byte by
// byte (little-endian, several unaligned) and string fields are a length byte
// and characters until NormalizeRecord terminates them in place. Nothing here
// reads or writes outside the 178 bytes, whatever the length bytes say.
#include <array>
#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "platform/platform.h"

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

// Reads the rest of a record from the handle's position, got bytes of it
// being there already: the byte count, or kRecordReadError on a read error.
int ReadWholeRecord(int handle, FileRecord& record, int got = 0) {
  while (got < kFileRecordSize) {
    int n = HandleRead(handle, record.Bytes + got, static_cast<unsigned>(kFileRecordSize - got));
    if (n < 0) return kRecordReadError;
    if (n == 0) break;
    got += n;
  }
  return got;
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

int ReadNextRecord(int handle, FileRecord& record) { return ReadWholeRecord(handle, record); }

void PrefetchRecord(int handle, uint32_t number) {
  HandlePrefetchAt(handle, number * static_cast<uint32_t>(kFileRecordSize), kFileRecordSize);
}

bool ReadRecordFromMapping(int handle, uint32_t number, FileRecord& record) {
  const uint32_t offset = number * static_cast<uint32_t>(kFileRecordSize);
  return HandleReadMappedAt(handle, offset, record.Bytes, kFileRecordSize) == kFileRecordSize;
}

// From the file's mapping where it can be: no system call per record.
int ReadRecordByNumber(int handle, uint32_t number, FileRecord& record) {
  uint32_t offset = number * static_cast<uint32_t>(kFileRecordSize);
  int got = HandleReadAt(handle, offset, record.Bytes, kFileRecordSize);
  if (got <= kRecordMissing || got == kRecordRead) return got;
  return ReadWholeRecord(handle, record, got);
}
