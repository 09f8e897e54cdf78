// The index generator: goes through FILESPEC.DAT once in file order and
// writes QUENDRIX.TMP, one 16-byte IndexEntry per listable record, in record
// order.
//
// Model: the records come from the run's copy of the database (read whole
// here when the run has not read it yet), one 178-byte record at a time into
// a buffer on the stack, reused for every record; the entries are gathered in
// a fixed block of 1024 and written a block at a time. The copy holds records
// 0 to 65535 only, those a 16-bit entry number reaches; whole records after
// them are told of. The loop stops, leaving the key unread, as soon as a key
// is waiting. Screen: the "Index Generator" window at column 19, row 3 (40 by
// 10), left on the screen for the sort.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/config_record.h"
#include "host/host.h"
#include "index/index.h"
#include "platform/platform.h"
#include "screen/screen.h"

static_assert(static_cast<uint32_t>(kMaxRuns) * kRunEntries == kMaxRecords,
              "the runs hold every record a 16-bit number reaches");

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
// bytes are zero.
void FillEntry(IndexEntry& entry, const FileRecord& record, uint32_t n) {
  const char* name = RecordFileName(record);
  std::memset(entry.Name, 0, sizeof entry.Name);
  std::memcpy(entry.Name, name, strnlen(name, sizeof entry.Name - 1));
  entry.AreaLetter = RecordAreaLetter(record);
  SetEntryRecordNumber(entry, static_cast<uint16_t>(n));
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
int BuildIndex(const ConfigRecord& record, FileDatabase& database) {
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

  if (ReadDatabase(path, database) == kDatabaseFailed) return kIndexFailed;

  DosStream* tmp = StreamCreateWork(kTmpFileName);
  if (tmp == nullptr) {
    ShowErrorf("Cannot access %s", kIdxFileName);
    return kIndexFailed;
  }

  FileRecord fileRecord;
  size_t gathered = 0;
  bool stopped = false;
  // Where no key can come (event mode without a terminal) the test for one
  // is left out: it would find nothing.
  const bool keysMayCome = ConKeysMayCome();
  RecordProgressRow progress{29, 6, AttrField, " : ", false, 0};
  // Every whole record, then the piece of one cut short (read, skipped and
  // counted like any record that is not listed).
  const uint32_t steps = database.Count + (database.PieceBytes > 0 ? 1 : 0);
  for (uint32_t n = 0; n < steps; ++n) {
    if (keysMayCome && ConKeyReady()) {
      stopped = true;
      break;
    }
    if (DatabaseRecord(database, n, fileRecord) == kRecordRead && RecordListable(fileRecord)) {
      NormalizeFileName(fileRecord);
      ShowRecordProgress(progress, n, RecordFileName(fileRecord));
      FillEntry(EntryBlock[gathered++], fileRecord, n);
      if (gathered == EntryBlock.size()) {
        if (!WriteEntries(tmp, &gathered)) return GiveUpBuild();
      }
    }
  }

  if (!WriteEntries(tmp, &gathered)) return GiveUpBuild();
  if (StreamClose(tmp) != kFileDone) {
    ReportTmpWriteError();
    return GiveUpBuild();
  }
  if (stopped) return kIndexStopped;
  if (database.TooMany) {
    ShowErrorf(kTooManyRecordsFormat, path);
    return kIndexCut;
  }
  return kIndexBuilt;
}
