// The list file: header, optional QUENDRIX.HDR text, the explanatory lines
// of the default format, then every listed record rendered through the
// template, in one of three orders: by area then name (one pass per area,
// each through that letter's entries of QUENDRIX.IDX), by name only (one
// pass), or in FILESPEC.DAT order.
//
// Model: the records come from the run's copy of FILESPEC.DAT (read whole
// here when the run has not read it yet), by record number (unsigned
// 16-bit). QUENDRIX.IDX is read once, at the first pass, into fixed tables
// of at most 65,536 entries: each entry's record number, grouped by the pass
// that takes it. An entry that names a record the copy does not hold whole
// ends its pass (a piece of a record, the walk); the list is still put in
// place, and the run is told how many entries of the index lie past the
// database's end. The list is written as DOS text into a temporary file
// beside OutputPath and put in place only when it was written completely; a
// write failure leaves the previous list as it was. Progress goes into the
// "List Generator" window (columns 19..58, rows 3..17); where a key can
// come, the keyboard is polled after each record the walk takes, and Escape
// ends the walk, the list written so far then being thrown away.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/config_record.h"
#include "index/index.h"
#include "listing/listing.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "screen/run_options.h"
#include "screen/screen.h"

namespace {

// The texts that explain DEFAULT.FMT's layout, written in this order; the
// second and fourth are continued by the text after them.
constexpr const char* kExplanations[] = {
    "This is the format of the output file:\n\n",
    "FILENAME.EXT  FISIZE  FILEDATE  *    | ",
    "DESCRIPTION_NUMBER_1____________________\n",
    "              pvt:_   tt:mm:ss  ++   | ",
    "DESCRIPTION_NUMBER_2____________________\n\n",
    " * is File Area\n ++ is number of accesses\n",
    " tt:mm:ss is transfer time for Zmodem at 2400 baud\n",
    " pvt:_ is Y or N if a password is required or not\n\n\n",
};

// QUENDRIX.IDX as the passes walk it: the record numbers of its entries
// grouped by the pass that takes them, in index order within each pass;
// pass p's stand from PassStart[p] up to PassStart[p + 1]. In area mode an
// entry's pass is its area letter; in name-only mode it is 0, or 1 for an
// entry of an excluded area, which no pass takes. Made once, by a counting
// sort, so that each pass goes straight through its own records.
std::array<uint8_t, kMaxRecords> EntryPass;
std::array<uint16_t, kMaxRecords> EntryNumber;
std::array<uint16_t, kMaxRecords> PassRecords;
std::array<uint32_t, 257> PassStart;

// How many steps ahead of the one taken a pass asks for a record.
constexpr uint32_t kFetchAhead = 8;

// The order the walk takes the records in.
enum class WalkMode { Area, NameOnly, RecordNumber };

// Everything one list run works with while it walks the records.
struct ListRun {
  const ConfigRecord* Config;    // paths and the upper-cased exclusions
  const WorkRecord* Work;        // area names and the template
  const RunOptions* Asked;       // the cutoff, the order and the rows shown
  WalkMode Mode;                 // the order of the walk
  const FileDatabase* Database;  // the run's copy of FILESPEC.DAT
  DosStream* Index;              // QUENDRIX.IDX, or nullptr in record-number mode
  bool Gathered;                 // the index is read into the pass tables
  uint32_t EntriesPastEnd;       // entries of the index naming no whole record of the copy
  bool PastEnd;                  // the walk met such an entry
  DosStream* Out;                // the list file being written
  int ExcludeLength;             // letters in ExcludeAreas before its terminator
  uint16_t Written;              // records rendered so far (16-bit, as the count row shows)
  bool Stop;                     // Escape, a failed read or a failed write ended the walk
  bool Escaped;                  // Escape ended the walk
  bool Cut;                      // records past the 16-bit record numbers were left out
  bool WriteFailed;              // a write to the list file failed
  bool KeysMayCome;              // a key poll can find a key
  const char* ReadFailed;        // the input whose read failed, or nullptr
  bool Refused;                  // an input was refused, its message shown
  RecordLayout Layout;           // the template laid out once for every record
  RecordProgressRow Progress;    // "Writing Record # " and the record's number and name
};

// Shows "Cannot access " immediately followed by the path.
void ReportCannotAccess(const char* path) {
  ShowErrorf("Cannot access %.95s", path);
}

// Writes a terminated text to the list, noting a failure.
void Write(ListRun& run, const char* text) {
  if (StreamPuts(text, run.Out) != kFileDone) run.WriteFailed = true;
}

// True when the letter is one of the excluded area letters (never 0: the
// letters end before ExcludeAreas' terminator).
bool IsExcluded(const ListRun& run, uint8_t letter) {
  return std::memchr(run.Config->ExcludeAreas, letter, static_cast<size_t>(run.ExcludeLength)) != nullptr;
}

// The header line, the notice line and its empty line.
void WriteHeader(ListRun& run) {
  int year = 0;
  int month = 0;
  int day = 0;
  ClockToday(&year, &month, &day);
  char line[96];
  std::snprintf(line, sizeof line, "Generated by %s  v%s on %02d/%02d/%02d\n", kProgramFile, kVersion, month, day,
                YearOfCentury(year));
  Write(run, line);
  std::snprintf(line, sizeof line, "%s\n\n", kNotice);
  Write(run, line);
}

// Copies QUENDRIX.HDR into the list unchanged, NUL bytes included; a missing
// file adds nothing.
void CopyHeaderFile(ListRun& run) {
  DosStream* in = StreamOpenTrusted(kHeaderFileName, "r");
  if (in == nullptr && FileFailureUntrusted()) {
    // Lines someone else could have written are never published.
    ShowUntrusted(kHeaderFileName);
    run.Refused = true;
    return;
  }
  if (in == nullptr) {
    // Only a header that is not there is left out; one that fails to open
    // would make an incomplete list.
    if (PathExists(kHeaderFileName)) {
      run.ReadFailed = kHeaderFileName;
    } else {
      // A header that is not there is no failure for a later message to quote.
      ClearFileFailure();
    }
    return;
  }
  char piece[kTemplateLineBytes];
  int n = 0;
  while ((n = StreamGets(piece, sizeof piece, in)) > 0) {
    if (StreamWrite(piece, 1, static_cast<size_t>(n), run.Out) != static_cast<size_t>(n)) {
      run.WriteFailed = true;
      break;
    }
  }
  // A header cut short by a read error would make an incomplete list.
  if (StreamError(in)) run.ReadFailed = kHeaderFileName;
  StreamClose(in);
}

// The status rows 6 to 10 and the label of the progress row.
void ShowSettings(const ListRun& run) {
  static constexpr const char* kModeNames[] = {"Name and Area", "File Name Only", "Record Number"};
  char line[128];
  std::snprintf(line, sizeof line, "Sort by : %s", kModeNames[static_cast<int>(run.Mode)]);
  PutString(20, 6, AttrWindow, line);
  std::snprintf(line, sizeof line, "Format: %.95s", run.Config->FormatPath);
  PutString(20, 7, AttrWindow, line);
  // Local standard seconds are 32-bit too: east of UTC the last hours of the
  // range (where a cutoff past 2038 is held) would wrap to 1901, so the row
  // shows the last moment that converts, which falls on the same local day.
  int32_t shown = run.Asked->AfterTime;
  const int32_t offset = LoadZone().Offset;
  if (static_cast<int64_t>(shown) - offset > INT32_MAX) shown = INT32_MAX + offset;
  const LocalTimeFields after = SecondsToLocal(shown);
  std::snprintf(line, sizeof line, "Only files after %02d/%02d/%02d", after.Month + 1, after.Day,
                YearOfCentury(1900 + after.Year));
  PutString(20, 8, AttrWindow, line);
  if (run.ExcludeLength == 0) {
    std::snprintf(line, sizeof line, "Excluding Areas: %s", "None");
  } else {
    std::snprintf(line, sizeof line, "Excluding Areas: %.*s", run.ExcludeLength, run.Config->ExcludeAreas);
  }
  PutString(20, 9, AttrWindow, line);
  std::snprintf(line, sizeof line, "Running Event? : %s", run.Asked->EventMode ? "Yes" : "No");
  PutString(20, 10, AttrWindow, line);
  PutString(20, 13, AttrWindow, "Writing Record # ");
}

// Polls the keyboard once; Escape ends the walk, other keys are dropped. A
// run that can never see a key (event mode without a terminal) leaves the
// poll out: it would find nothing.
void PollForEscape(ListRun& run) {
  if (run.KeysMayCome && KeyPoll() == kKeyEscape) {
    run.Stop = true;
    run.Escaped = true;
  }
}

// Results of one taken step of a pass.
enum class StepEnd { Next, PassEnds };

// Takes record number from the copy and, when it passes the filters,
// renders it. A record the copy does not hold ends the pass; a piece of one
// cut short ends the walk.
StepEnd ListRecord(ListRun& run, uint16_t number) {
  FileRecord record;
  const int got = DatabaseRecord(*run.Database, number, record);
  if (got != kRecordRead) {
    // Only an index entry names such a record: the pass in record order
    // ends at the last whole one.
    run.PastEnd = true;
    if (got != kRecordMissing) run.Stop = true;
    return StepEnd::PassEnds;
  }
  if (!RecordListable(record)) return StepEnd::Next;
  if (run.Mode == WalkMode::RecordNumber && IsExcluded(run, RecordAreaLetter(record))) return StepEnd::Next;
  if (!PassesCutoff(record, run.Asked->AfterTime)) return StepEnd::Next;
  NormalizeRecord(record);
  ShowRecordProgress(run.Progress, number, RecordFileName(record));
  if (RenderLaidOut(record, number, run.Layout, run.Out) != kRenderWritten) {
    run.WriteFailed = true;
    run.Stop = true;
    return StepEnd::PassEnds;
  }
  ++run.Written;
  return StepEnd::Next;
}

// The pass that takes an index entry of the letter (see PassStart).
uint8_t PassOf(const ListRun& run, uint8_t letter) {
  if (run.Mode == WalkMode::Area) return letter;
  return IsExcluded(run, letter) ? 1 : 0;
}

// Reads QUENDRIX.IDX into the pass tables and counts its entries past the
// copy's whole records; false, the walk stopped, when a read failed.
bool GatherIndex(ListRun& run) {
  static std::array<IndexEntry, 1024> block;
  PassStart.fill(0);
  uint32_t count = 0;
  size_t got = 0;
  do {
    // The size was checked when the index was opened: a file grown since
    // is read no further than the tables hold.
    const size_t room = kMaxRecords - count < block.size() ? kMaxRecords - count : block.size();
    got = room == 0 ? 0 : StreamRead(block.data(), sizeof(IndexEntry), room, run.Index);
    for (size_t i = 0; i < got; ++i, ++count) {
      const uint8_t pass = PassOf(run, block[i].AreaLetter);
      EntryPass[count] = pass;
      EntryNumber[count] = EntryRecordNumber(block[i]);
      if (EntryNumber[count] >= run.Database->Count) ++run.EntriesPastEnd;
      ++PassStart[pass + 1u];
    }
  } while (got == block.size());
  if (StreamError(run.Index)) {
    run.ReadFailed = kIdxFileName;
    run.Stop = true;
    return false;
  }
  for (size_t p = 1; p < PassStart.size(); ++p) PassStart[p] += PassStart[p - 1];
  // Each pass's next free place, counted up from its start.
  std::array<uint32_t, 256> place;
  std::memcpy(place.data(), PassStart.data(), sizeof place);
  for (uint32_t i = 0; i < count; ++i) PassRecords[place[EntryPass[i]]++] = EntryNumber[i];
  run.Gathered = true;
  return true;
}

// One pass over the index: in area mode the entries of the letter's area,
// in name-only mode every entry of an area not excluded.
void IndexPass(ListRun& run, uint8_t letter) {
  if (!run.Gathered && !GatherIndex(run)) return;
  const uint8_t pass = PassOf(run, letter);
  const uint32_t end = PassStart[pass + 1u];
  for (uint32_t k = PassStart[pass]; k < end && !run.Stop; ++k) {
    // The records of a pass lie far apart in the copy: each is asked for a
    // few steps before it is taken.
    PrefetchDatabaseRecord(*run.Database, PassRecords[k + kFetchAhead < end ? k + kFetchAhead : k]);
    if (ListRecord(run, PassRecords[k]) == StepEnd::PassEnds) return;
    PollForEscape(run);
  }
}

// The pass over FILESPEC.DAT in record order, up to the last record a
// 16-bit record number reaches; a piece of a record after the last whole
// one ends it as the file's end does.
void RecordPass(ListRun& run) {
  const FileDatabase& database = *run.Database;
  for (uint32_t number = 0; number < database.Count && !run.Stop; ++number) {
    ListRecord(run, static_cast<uint16_t>(number));
    PollForEscape(run);
  }
  if (run.Stop) return;
  // Record 65535 was the last one reachable; say so when whole records follow.
  if (database.TooMany) {
    ShowErrorf(kTooManyRecordsFormat, run.Config->FileSpecPath);
    run.Cut = true;
  }
}

// Walks the areas A.. up to AreaCount (at most 26); the single-pass modes
// make their one pass inside the first.
void Walk(ListRun& run) {
  const AreaTable& areas = run.Work->Areas;
  char line[96];
  for (int i = 0; i < areas.AreaCount && i < 26 && !run.Stop; ++i) {
    const uint8_t letter = static_cast<uint8_t>('A' + i);
    if (run.Mode == WalkMode::Area) {
      if (IsExcluded(run, letter)) continue;
      std::snprintf(line, sizeof line, "Area %c - %-30.30s", letter, areas.AreaNames[i]);
      PutString(20, 12, AttrWindow, line);
      std::snprintf(line, sizeof line, "Area %c - %.30s\n", letter, areas.AreaNames[i]);
      Write(run, line);
      if (run.WriteFailed) return;
    }
    if (run.Mode == WalkMode::RecordNumber) {
      RecordPass(run);
    } else {
      IndexPass(run, letter);
    }
    if (run.Mode != WalkMode::Area) return;
  }
}

// Closes the index, if open; the list file itself is closed by the caller.
void CloseInputs(ListRun& run) {
  if (run.Index != nullptr) StreamClose(run.Index);
}

// Tells how many entries of the index name records the database does not
// hold whole (the walk met the first of them).
void ReportEntriesPastEnd(const ListRun& run) {
  if (run.EntriesPastEnd == 1) {
    ShowErrorf("%s: 1 entry names a record past the end of %.95s", kIdxFileName, run.Config->FileSpecPath);
  } else {
    ShowErrorf("%s: %u entries name records past the end of %.95s", kIdxFileName,
               static_cast<unsigned>(run.EntriesPastEnd), run.Config->FileSpecPath);
  }
}

}  // namespace

int GenerateList(ConfigRecord& record, WorkRecord& work, FileDatabase& database, const RunOptions& options) {
  DrawWindow(19, 3, 40, 15, "List Generator");
  ListRun run{};
  run.Config = &record;
  run.Work = &work;
  run.Asked = &options;
  run.Database = &database;
  run.KeysMayCome = ConKeysMayCome();
  if (ReadDatabase(record.FileSpecPath, database) == kDatabaseFailed) return kListFailed;

  if (options.SortByRecord) {
    run.Mode = WalkMode::RecordNumber;
  } else {
    run.Mode = options.NameSortOnly ? WalkMode::NameOnly : WalkMode::Area;
    run.Index = StreamOpenWork(kIdxFileName);
    if (run.Index == nullptr || !IndexSizeFits(run.Index)) {
      ReportCannotAccess(kIdxFileName);
      CloseInputs(run);
      return kListFailed;
    }
  }

  char line[128];
  std::snprintf(line, sizeof line, "Opening file %.95s", record.OutputPath);
  PutString(2, 2, AttrWindow, line);
  run.Out = StreamOpenReplace(record.OutputPath, "w");
  if (run.Out == nullptr) {
    ReportCannotAccess(record.OutputPath);
    CloseInputs(run);
    return kListFailed;
  }

  WriteHeader(run);
  CopyHeaderFile(run);
  if (options.UseDefaultFormat) {
    std::snprintf(record.FormatPath, sizeof record.FormatPath, "%s", kDefaultFormatName);
    for (const char* text : kExplanations) Write(run, text);
  }
  run.ExcludeLength = UpperCaseExclusions(record);
  ShowSettings(run);
  LayOutTemplate(work.Template, run.Layout);
  run.Progress = RecordProgressRow{38, 13, AttrField, " ", false, 0};

  if (!run.WriteFailed && run.ReadFailed == nullptr && !run.Refused) Walk(run);

  std::snprintf(line, sizeof line, "Closing file  %.95s", record.OutputPath);
  PutString(2, 2, AttrWindow, line);
  std::snprintf(line, sizeof line, "%u Records written", static_cast<unsigned>(run.Written));
  PutString(20, 14, AttrWindow, line);
  CloseInputs(run);

  // The list replaces the previous one only when every byte of it was written.
  if (run.Refused) {
    StreamDiscard(run.Out);
    return kListFailed;
  }
  if (run.ReadFailed != nullptr) {
    StreamDiscard(run.Out);
    ShowErrorf("Error during read - %.95s", run.ReadFailed);
    return kListFailed;
  }
  bool failed = run.WriteFailed || StreamError(run.Out);
  if (failed || run.Escaped) {
    // A list cut short by Escape is no list to publish either.
    StreamDiscard(run.Out);
  } else {
    failed = StreamClose(run.Out) != kFileDone;
  }
  if (failed) {
    ShowErrorf("Error during write to %.95s", record.OutputPath);
    return kListFailed;
  }
  if (run.Escaped) return kListStopped;
  if (run.PastEnd) {
    ReportEntriesPastEnd(run);
    return kListShort;
  }
  return run.Cut ? kListCut : kListWritten;
}

void PlaceListInOutputDirectory(ConfigRecord& record) {
  if (!PathIsDirectory(record.OutputPath)) return;
  const size_t length = strnlen(record.OutputPath, sizeof record.OutputPath);
  const char last = length > 0 ? record.OutputPath[length - 1] : '\\';
  const bool separated = last == '\\' || last == '/' || last == ':';
  char joined[sizeof record.OutputPath];
  const int written = std::snprintf(joined, sizeof joined, "%.*s%s%s", static_cast<int>(length), record.OutputPath,
                                    separated ? "" : "\\", kListFileName);
  if (written < 0 || static_cast<size_t>(written) >= sizeof joined) return;
  std::memcpy(record.OutputPath, joined, sizeof joined);
}

void ProtectRunFiles(const ConfigRecord& record) {
  ClearProtectedFiles();
  for (const char* path : {record.FileSpecPath, record.ConfigWCPath, record.FormatPath, kDefaultFormatName,
                           kHeaderFileName, kConfigFileName, kIdxFileName, kTmpFileName, kLockFileName}) {
    ProtectFromReplace(path);
  }
  for (int i = 0; i < kMaxRuns; ++i) {
    char name[16];
    RunFileName(name, sizeof name, i);
    ProtectFromReplace(name);
  }
}

int UpperCaseExclusions(ConfigRecord& record) {
  const int length = static_cast<int>(strnlen(record.ExcludeAreas, sizeof record.ExcludeAreas));
  for (int i = 0; i < length; ++i) {
    char& c = record.ExcludeAreas[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return length;
}
