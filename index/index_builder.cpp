// The index generator: reads FILESPEC.DAT once in file order and writes
// QUENDRIX.TMP, one 16-byte IndexEntry per listable record, in record order.
//
// Model: the database is read one 178-byte record at a time through a
// read-only handle; the record and text buffers live on the stack and are
// reused for every record; the entries are gathered in a fixed block of 1024
// and written a block at a time. Record numbers are counted in 32 bits so
// that none wraps: only records 0 to 65535 fit the entry's 16-bit number, and
// the index stops before the first record past them. The loop also stops,
// leaving the key unread, as soon as a key is waiting. Screen: the "Index
// Generator" window at column 19, row 3 (40 by 10), left on the screen for
// the sort.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/config_record.h"
#include "host/host.h"
#include "index/index.h"
#include "platform/name_words.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// Room for every text this file formats, with a path of a configuration field.
constexpr int kTextSize = 160;

// The largest number of characters a configuration path holds.
constexpr size_t kPathChars = sizeof(ConfigRecord::FileSpecPath) - 1;

// Shows the error box for a failed write to QUENDRIX.TMP.
void ReportTmpWriteError() {
  ShowErrorf("Error during write to %s", kTmpFileName);
}

// Fills the entry for record n from a normalised record; the name's unused
// bytes are zero. Every listable record makes one: on a little-endian
// machine the entry is put together in two words, without a call for the
// name's length or its copy.
void FillEntry(IndexEntry& entry, const FileRecord& record, uint32_t n) {
  const char* name = RecordFileName(record);
  if constexpr (std::endian::native == std::endian::little) {
    static_assert(kOffFileName + 13 <= kFileRecordSize && sizeof(IndexEntry) == 16);
    uint64_t low = 0;
    uint64_t high = 0;  // name bytes 8 to 12 in its low five bytes
    std::memcpy(&low, name, 8);
    std::memcpy(&high, name + 8, 5);
    const unsigned length = NameLength(low, high);
    low &= LowBytes(length < 8 ? length : 8);
    high &= LowBytes(length > 8 ? length - 8 : 0);
    high |= uint64_t{RecordAreaLetter(record)} << 40 | uint64_t{n & 0xFFFFu} << 48;
    auto* const bytes = reinterpret_cast<unsigned char*>(&entry);
    std::memcpy(bytes, &low, 8);
    std::memcpy(bytes + 8, &high, 8);
  } else {
    std::memset(entry.Name, 0, sizeof entry.Name);
    std::memcpy(entry.Name, name, strnlen(name, sizeof entry.Name - 1));
    entry.AreaLetter = RecordAreaLetter(record);
    SetEntryRecordNumber(entry, static_cast<uint16_t>(n));
  }
}

// Ends a build that failed after QUENDRIX.TMP was made (and closed), once
// its message is shown: QUENDRIX.TMP is removed, since nothing can be sorted
// or listed from a partial index.
int GiveUpBuild() {
  DosDelete(kTmpFileName);
  return kIndexFailed;
}

// The entries gathered for QUENDRIX.TMP, written 1024 at a time.
std::array<IndexEntry, 1024> EntryBlock;

// Writes the gathered entries and empties the block. On a failure, closes
// QUENDRIX.TMP, shows the error and gives false.
bool WriteEntries(DosStream* tmp, size_t* gathered) {
  const size_t count = *gathered;
  *gathered = 0;
  if ((count == 0 || StreamWrite(EntryBlock.data(), sizeof(IndexEntry), count, tmp) == count) && !StreamError(tmp)) {
    return true;
  }
  StreamClose(tmp);
  ReportTmpWriteError();
  return false;
}

}  // namespace

// QUENDRIX.TMP is written and closed for every result but kIndexFailed,
// also when a key or the record limit ended the loop early; every failure
// has been shown, and leaves no work file of the build.
int BuildIndex(const ConfigRecord& record) {
  // A terminated copy, whatever the configuration file held.
  char path[kPathChars + 1];
  std::memcpy(path, record.FileSpecPath, kPathChars);
  path[kPathChars] = '\0';

  char text[kTextSize];
  DrawWindow(19, 3, 40, 10, "Index Generator");
  std::snprintf(text, sizeof text, "Reading %s ...", path);
  PutString(2, 1, AttrWindow, text);
  std::snprintf(text, sizeof text, "Creating %s ...", kTmpFileName);
  PutString(20, 5, AttrWindow, text);
  PutString(20, 6, AttrWindow, "Record # ");

  int handle = OpenForRead(path);
  if (handle == kNoHandle) return kIndexFailed;

  DosStream* tmp = StreamCreateWork(kTmpFileName);
  if (tmp == nullptr) {
    HandleClose(handle);
    ShowErrorf("Cannot access %s", kIdxFileName);
    return kIndexFailed;
  }

  FileRecord fileRecord;
  size_t gathered = 0;
  uint32_t n = 0;
  bool tooMany = false;
  bool stopped = false;
  // Where no key can come (event mode without a terminal) the test for one
  // is left out: it would find nothing.
  const bool keysMayCome = ConKeysMayCome();
  RecordProgressRow progress{29, 6, AttrField, " : ", false, 0, 0};
  while (!HandleEof(handle)) {
    if (keysMayCome && ConKeyReady()) {
      stopped = true;
      break;
    }
    int got = ReadNextRecord(handle, fileRecord);
    if (got == kRecordReadError) {
      // A failed read would leave the index short without anyone knowing.
      StreamClose(tmp);
      HandleClose(handle);
      ShowErrorf("Error during read - %s", path);
      return GiveUpBuild();
    }
    if (got == kRecordMissing) break;  // the file ended earlier than its length said
    if (got == kRecordRead && n >= kMaxRecords) {
      // A whole record whose number does not fit 16 bits.
      tooMany = true;
      break;
    }
    if (got == kRecordRead && RecordListable(fileRecord)) {
      NormalizeFileName(fileRecord);
      ShowRecordProgress(progress, n, RecordFileName(fileRecord));
      FillEntry(EntryBlock[gathered++], fileRecord, n);
      if (gathered == EntryBlock.size()) {
        if (!WriteEntries(tmp, &gathered)) {
          HandleClose(handle);
          return GiveUpBuild();
        }
      }
    }
    ++n;
  }

  HandleClose(handle);
  if (!WriteEntries(tmp, &gathered)) return GiveUpBuild();
  if (StreamClose(tmp) != kFileDone) {
    ReportTmpWriteError();
    return GiveUpBuild();
  }
  if (stopped) return kIndexStopped;
  if (tooMany) {
    ShowErrorf(kTooManyRecordsFormat, path);
    return kIndexCut;
  }
  return kIndexBuilt;
}
