// One export run in the board's Quendrix directory: the lock, the
// configuration, the area names, the index, then the outputs.
//
// Model: the program's own procedures do the reading and the list; their
// error boxes are written to standard error one line each, as in any
// headless run, and never wait (no keys are read). The text copy is
// GenerateList's list, written into a scratch file (unnamed, never synced:
// nobody keeps it) and converted into the output. FILESPEC.DAT is read once,
// into the run's copy (by the index build, or first thing in record order):
// the index, the list, the page and the document all come from that copy,
// the database as it was at one moment. The page and the document
// go through the copy in file order once (which records are listed, and
// their areas), then walk the index in the list's order, taking each listed
// record from the copy by number; beside the text copy, helper processes
// do that while the run writes the list. Every
// output is a replace stream, unbuffered behind a fixed buffer of the
// export's own, whose filled parts go to the disk as it grows; all are put
// in place only after all were written.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <string>

#include "config/config.h"
#include "host/host.h"
#include "index/index.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "screen/run_options.h"
#include "screen/screen.h"
#include "tools/quendrix-export/export.h"

namespace {

// The name GenerateList writes the list under, in code page 437, while the
// text copy is made from it: a scratch name, whose replace stream writes an
// unnamed file and leaves the name itself alone.
constexpr char kListWorkFile[] = "QUENDRIX.EXP";
constexpr char kDefaultTitle[] = "Files on this board";
constexpr int kFormatVersion = 1;
// The page's section for records whose area letter names no area in use.
constexpr int kOtherSection = 26;
constexpr int kSections = 27;
// Output is handed to its stream in pieces of about this size.
constexpr size_t kFlushBytes = 64 * 1024;
// The most any one writer adds to an output before it is flushed: a row, an
// entry, or a converted piece of the list (kListPieceBytes read).
constexpr size_t kRoomBytes = 128 * 1024;
constexpr size_t kListPieceBytes = 32 * 1024;
static_assert(kListPieceBytes * 3 + 1 + kRoomSlack <= kRoomBytes);

// What the walk works from, fixed in size: of the index only what the walk
// reads of each entry (its area letter and record number, 3 bytes of its
// 16), and, for every record number, whether the record is listed and its
// area letter.
struct WalkTables {
  uint8_t EntryLetter[kMaxRecords];
  uint16_t EntryNumber[kMaxRecords];
  uint32_t EntryCount;
  uint8_t Kept[kMaxRecords];    // 1: listable and newer than the cutoff
  uint8_t Letter[kMaxRecords];  // the record's area letter
  uint32_t RecordCount;         // whole records of the copy
};
WalkTables gTables;

// One requested output.
struct Output {
  const std::string* Path;  // as given on the command line
  DosStream* Stream;        // the replace stream, once opened
  int File = -1;            // or, for a file of a set, its descriptor
  char* Pending;            // written but not yet handed to the stream: one of
  size_t Used;              // the fixed buffers below, and its bytes in use
};

// Each output's buffer: less than kFlushBytes in use between writers, so
// that every writer has kRoomBytes of room.
char gTextBuffer[kFlushBytes + kRoomBytes];
char gHtmlBuffer[kFlushBytes + kRoomBytes];
char gJsonBuffer[kFlushBytes + kRoomBytes];
// A set's page and search data being written.
char gPageBuffer[kFlushBytes + kRoomBytes];
char gDataBuffer[kFlushBytes + kRoomBytes];

struct ExportRun {
  const ExportRequest* Request;
  ConfigRecord Config;
  WorkRecord Work;
  int ExcludeLength;              // letters in ExcludeAreas
  int AreasInUse;                 // AreaCount within 0..26
  bool Unsorted;                  // the sort failed: the index is in record order
  bool Cut;                       // records past the 16-bit record numbers were left out
  bool Stopped;                   // a step was stopped (the run reads no keys, so only in theory)
  bool Short;                     // index entries named records past the database's end (the
                                  // list's own index, built from the same copy, names none)
  RunOptions ListOptions;         // the cutoff and the order, as the list is asked for them
  FileDatabase Database;          // the run's copy of FILESPEC.DAT
  bool Failed;                    // a failure was reported; nothing is to be replaced
  Output Text, Html, Json;
  PageSet Set;                    // --html-dir's new set, once made
  bool SetOpen;
  Output Page, Data;              // the set's page and search data being written
  std::string PageFile, DataFile; // their DIR/NAME, for messages
  bool InHelper;                  // this is the helper process writing the page and the document
  bool SelectionCut;              // the helper's selection stopped at the last record number
  uint32_t SectionCounts[kSections];
  int64_t SectionBytes[kSections];  // the sizes of their files, summed
  uint32_t Total;                 // rows in the page and the document
  int64_t TotalBytes;
  std::string Header;             // QUENDRIX.HDR's lines (LF), for the pages
  std::string GeneratedAt;        // ISO 8601 moment of the run
};

// ---------------------------------------------------------------- messages

// In the helper process, the messages held for the run to give in their
// place; nullptr elsewhere.
std::string* gHeldMessages = nullptr;

void Say(const std::string& message) {
  if (gHeldMessages != nullptr) {
    *gHeldMessages += std::string(kExportName) + ": " + message + "\n";
    return;
  }
  std::fprintf(stderr, "%s: %s\n", kExportName, message.c_str());
  std::fflush(stderr);
}

// The message, then the reason the last file service noted, if any.
void SayWithReason(const std::string& message) {
  const char* reason = FileFailureReason();
  Say(*reason != '\0' ? message + ": " + reason : message);
  const char* hint = FileFailureHint();
  if (*hint != '\0') Say(hint);
}

// ---------------------------------------------------------------- inputs

// True when QUENDRIX.CNF is there with its 512 bytes, so that LoadConfig
// reads it and never opens the File Paths menu (nor removes a file of
// another size). One that someone else could have written is refused
// (FileFailureUntrusted).
bool ConfigFilePresent() {
  ClearFileFailure();
  DosStream* stream = StreamOpenTrusted(kConfigFileName, "rb");
  if (stream == nullptr) return false;
  const long length = StreamLength(stream);
  StreamClose(stream);
  return length == static_cast<long>(sizeof(ConfigRecord));
}

bool IsExcluded(const ExportRun& run, uint8_t letter) {
  if (letter == 0) return false;
  return std::memchr(run.Config.ExcludeAreas, letter, static_cast<size_t>(run.ExcludeLength)) != nullptr;
}

// The device and inode of an existing file, by its DOS path.
bool Identify(const char* path, dev_t* device, ino_t* inode) {
  char resolved[4096];
  struct stat st;
  if (!DosResolvePath(path, resolved, sizeof resolved) || stat(resolved, &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

// True when two outputs name one file: the same path, or the same existing
// file by another name. The replace streams would put one over the other.
bool SameOutput(const std::string& a, const std::string& b) {
  char first[4096];
  char second[4096];
  if (!DosResolvePath(a.c_str(), first, sizeof first) || !DosResolvePath(b.c_str(), second, sizeof second)) {
    return false;  // fails at its open
  }
  if (std::strcmp(first, second) == 0) return true;
  dev_t d1 = 0, d2 = 0;
  ino_t n1 = 0, n2 = 0;
  return Identify(a.c_str(), &d1, &n1) && Identify(b.c_str(), &d2, &n2) && d1 == d2 && n1 == n2;
}

bool OutputsDistinct(const ExportRun& run) {
  const Output* outputs[] = {&run.Text, &run.Html, &run.Json};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      const std::string& a = *outputs[i]->Path;
      const std::string& b = *outputs[j]->Path;
      if (!a.empty() && !b.empty() && SameOutput(a, b)) {
        Say(a + " is given for two outputs: choose another output file");
        return false;
      }
    }
  }
  return true;
}

// Every file the board or a list run owns, however its name is spelled,
// protected from the replace streams: those of a list run, quendrix's list,
// and (while the outputs are opened) the export's own copy of the list.
void ProtectExportFiles(const ConfigRecord& config, bool withListWorkFile) {
  ProtectRunFiles(config);
  ProtectFromReplace(config.OutputPath);
  if (withListWorkFile) ProtectFromReplace(kListWorkFile);
}

// Builds QUENDRIX.TMP and sorts it into QUENDRIX.IDX as the list run does;
// a failed sort leaves the unsorted index in its place (run.Unsorted). False
// when no index could be built, or a step was stopped. Either way neither
// QUENDRIX.TMP nor a run file is left.
bool MakeIndex(ExportRun& run) {
  const int built = PrepareIndex(run.Config, run.Database, &run.Unsorted);
  if (built == kIndexCut) run.Cut = true;
  if (built == kIndexStopped) run.Stopped = true;
  return built == kIndexBuilt || built == kIndexCut;
}

// The message of records past the last record number, unless the index
// build or the list gave it already.
void SayTooManyRecords(ExportRun& run) {
  if (run.Cut) return;
  char message[160];
  std::snprintf(message, sizeof message, kTooManyRecordsFormat, run.Config.FileSpecPath);
  Say(message);
}

// Goes through the copy of FILESPEC.DAT in file order: which records the
// list takes (listable, newer than the cutoff) and their area letters.
void ReadSelection(ExportRun& run) {
  const FileDatabase& database = run.Database;
  for (uint32_t n = 0; n < database.Count; ++n) {
    const FileRecord& record = database.Records[n];
    gTables.Kept[n] = RecordListable(record) && PassesCutoff(record, run.ListOptions.AfterTime) ? 1 : 0;
    gTables.Letter[n] = RecordAreaLetter(record);
  }
  gTables.RecordCount = database.Count;
  if (database.TooMany) {
    // Past the last record number: no output can hold these. The index
    // build and the list say so themselves; the record-order walk of the
    // page and the document alone says it here. The helper says so through
    // the run, which alone knows whether the list has said it already.
    if (run.InHelper) {
      run.SelectionCut = true;
    } else {
      SayTooManyRecords(run);
    }
    run.Cut = true;
  }
}

bool LoadIndex() {
  DosStream* in = StreamOpen(kIdxFileName, "rb");
  if (in == nullptr) {
    SayWithReason(std::string("cannot read ") + kIdxFileName);
    return false;
  }
  // Read in blocks of its own: no copy in the stream's buffer.
  StreamSetUnbuffered(in);
  static IndexEntry block[4096];
  uint32_t count = 0;
  size_t got = 0;
  while (count < kMaxRecords) {
    const size_t want = kMaxRecords - count < std::size(block) ? kMaxRecords - count : std::size(block);
    got = StreamRead(block, sizeof(IndexEntry), want, in);
    for (size_t i = 0; i < got; ++i, ++count) {
      gTables.EntryLetter[count] = block[i].AreaLetter;
      gTables.EntryNumber[count] = EntryRecordNumber(block[i]);
    }
    if (got < want) break;
  }
  gTables.EntryCount = count;
  const bool failed = StreamError(in);
  StreamClose(in);
  if (failed) SayWithReason(std::string("cannot read ") + kIdxFileName);
  return !failed;
}

// ---------------------------------------------------------------- the walk

// The page's section of an area letter.
int SectionOf(const ExportRun& run, uint8_t letter) {
  return letter >= 'A' && letter < 'A' + run.AreasInUse ? letter - 'A' : kOtherSection;
}

// How many entries ahead of the one visited a walk that reads the records
// asks for a record: in name and area order each record lies far from the
// one before, and the step would otherwise wait for its bytes.
constexpr uint32_t kFetchAhead = 8;

// Calls visit(record number, area letter) for every listed record of the
// section (or of all, for section -1) in the list's order: the index per
// area, the index in name order, or the database in record order. With
// Fetches, the records to be visited are asked for a few entries ahead.
template <bool Fetches = true, typename Visit>
void ForEachRow(const ExportRun& run, int section, Visit visit) {
  if (run.AreasInUse == 0) return;  // the list walks nothing without areas
  const ExportOrder order = run.Request->Order;
  if (order == ExportOrder::Record) {
    for (uint32_t n = 0; n < gTables.RecordCount; ++n) {
      if (!gTables.Kept[n] || IsExcluded(run, gTables.Letter[n])) continue;
      if (section >= 0 && SectionOf(run, gTables.Letter[n]) != section) continue;
      if (!visit(n, gTables.Letter[n])) return;
    }
    return;
  }
  if (order == ExportOrder::Name) {
    // One pass over the entries of every area not left out.
    for (uint32_t i = 0; i < gTables.EntryCount; ++i) {
      if (Fetches && i + kFetchAhead < gTables.EntryCount) {
        PrefetchDatabaseRecord(run.Database, gTables.EntryNumber[i + kFetchAhead]);
      }
      const uint8_t letter = gTables.EntryLetter[i];
      if (IsExcluded(run, letter)) continue;
      const uint32_t n = gTables.EntryNumber[i];
      if (n >= gTables.RecordCount) return;  // as the list: no such record ends the pass
      if (!gTables.Kept[n]) continue;
      if (section >= 0 && SectionOf(run, letter) != section) continue;
      if (!visit(n, letter)) return;
    }
    return;
  }
  // One pass per area, each going straight to the entries of its letter.
  for (int area = 0; area < run.AreasInUse; ++area) {
    const auto letter = static_cast<uint8_t>('A' + area);
    if (IsExcluded(run, letter) || (section >= 0 && section != area)) continue;
    const uint8_t* const letters = gTables.EntryLetter;
    const uint32_t count = gTables.EntryCount;
    // The entry of this letter kFetchAhead entries of it ahead of the one
    // visited, whose record was asked for last.
    uint32_t ahead = 0;
    uint32_t asked = 0;
    const auto askNext = [&] {
      while (ahead < count && letters[ahead] != letter) ++ahead;
      if (ahead == count) return;
      PrefetchDatabaseRecord(run.Database, gTables.EntryNumber[ahead]);
      ++ahead;
      ++asked;
    };
    if (Fetches) {
      while (asked < kFetchAhead && ahead < count) askNext();
    }
    for (uint32_t i = 0; i < count; ++i) {
      while (i < count && letters[i] != letter) ++i;
      if (i == count) break;
      if (Fetches) askNext();
      const uint32_t n = gTables.EntryNumber[i];
      if (n >= gTables.RecordCount) break;  // as the list: no such record ends the pass
      if (!gTables.Kept[n]) continue;
      if (!visit(n, letter)) return;
    }
  }
}

// The rows of every section, in one walk: what ForEachRow would visit for
// each section (in area order each area's pass ends at its own first entry
// past the database).
void CountRows(ExportRun& run) {
  if (run.AreasInUse == 0) return;
  const ExportOrder order = run.Request->Order;
  if (order != ExportOrder::Area) {
    ForEachRow<false>(run, -1, [&](uint32_t n, uint8_t letter) {
      ++run.SectionCounts[SectionOf(run, letter)];
      run.SectionBytes[SectionOf(run, letter)] += RecordFileSize(run.Database.Records[n]);
      return true;
    });
    return;
  }
  bool ended[26] = {};
  for (int area = 0; area < run.AreasInUse; ++area) {
    ended[area] = IsExcluded(run, static_cast<uint8_t>('A' + area));
  }
  for (uint32_t i = 0; i < gTables.EntryCount; ++i) {
    const int area = gTables.EntryLetter[i] - 'A';
    if (area < 0 || area >= run.AreasInUse || ended[area]) continue;
    const uint32_t n = gTables.EntryNumber[i];
    if (n >= gTables.RecordCount) {
      ended[area] = true;
    } else if (gTables.Kept[n]) {
      ++run.SectionCounts[area];
      run.SectionBytes[area] += RecordFileSize(run.Database.Records[n]);
    }
  }
}

// Record n of the copy (one the walk visits), normalised for writing.
FileRecord RowRecord(const ExportRun& run, uint32_t n) {
  FileRecord record = run.Database.Records[n];
  NormalizeRecord(record);
  return record;
}

// Writes a set's file's bytes; false with the reason noted.
bool WriteFile(int file, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(file, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      NoteFileFailureErrno(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void Flush(ExportRun& run, Output& out, bool all) {
  if (out.File >= 0) {
    if (!all && out.Used < kFlushBytes) return;
    ClearFileFailure();
    if (!WriteFile(out.File, out.Pending, out.Used)) {
      if (!run.Failed) SayWithReason("cannot write " + *out.Path);
      run.Failed = true;
    }
    out.Used = 0;
    return;
  }
  if (out.Stream == nullptr || (!all && out.Used < kFlushBytes)) return;
  if (out.Used > 0 && StreamWrite(out.Pending, 1, out.Used, out.Stream) != out.Used) {
    if (!run.Failed) SayWithReason("cannot write " + *out.Path);
    run.Failed = true;
  }
  out.Used = 0;
}

// Where a writer puts its bytes: kRoomBytes of room.
char* Room(Output& out) { return out.Pending + out.Used; }

// Takes the bytes a writer put at Room(out), up to end, and hands a full
// piece to the stream.
void Took(ExportRun& run, Output& out, const char* end) {
  out.Used = static_cast<size_t>(end - out.Pending);
  Flush(run, out, false);
}

// Appends a text of any length (the heads and the tails).
void Append(ExportRun& run, Output& out, std::string_view text) {
  while (!text.empty()) {
    const size_t n = text.size() < kRoomBytes ? text.size() : kRoomBytes;
    std::memcpy(Room(out), text.data(), n);
    Took(run, out, Room(out) + n);
    text.remove_prefix(n);
  }
}

template <size_t N>
char* Put(char* to, const char (&text)[N]) {
  std::memcpy(to, text, N - 1);
  return to + (N - 1);
}

// A record's terminated string field (capacity characters at most), as
// NormalizeRecord leaves it.
std::string_view Field(const char* text, size_t capacity) { return std::string_view(text, strnlen(text, capacity)); }

// ---------------------------------------------------------------- the page

std::string Number(long long value) { return std::to_string(value); }

// The id of a section's element, and the name of its page in a set.
std::string SectionId(int section) {
  return section == kOtherSection ? "other" : std::string("area-") + static_cast<char>('A' + section);
}

// The area's heading text, "Area A - Name", escaped.
void AppendSectionTitle(const ExportRun& run, int section, std::string& out) {
  if (section == kOtherSection) {
    out += "Other files";
    return;
  }
  out += "Area ";
  out += static_cast<char>('A' + section);
  const char* name = run.Work.Areas.AreaNames[section];
  const size_t length = strnlen(name, sizeof run.Work.Areas.AreaNames[section]);
  if (length > 0) {
    out += " - ";
    AppendHtmlText(out, std::string_view(name, length));
  }
}

// "12 files, 1.2 MB": a section's or the page's count and size.
std::string CountText(uint32_t files, int64_t bytes) {
  return Number(files) + (files == 1 ? " file, " : " files, ") + ReadableSize(bytes);
}

// Reads QUENDRIX.HDR, when it is there, into run.Header; false after a
// message when it is there but cannot be read, or someone else could have
// written it (lines someone else could have written are never published).
bool ReadHeader(ExportRun& run) {
  run.Header.clear();
  DosStream* in = StreamOpenTrusted(kHeaderFileName, "r");
  if (in == nullptr && FileFailureUntrusted()) {
    SayWithReason(kHeaderFileName);
    run.Failed = true;
    return false;
  }
  if (in == nullptr) {
    if (!PathExists(kHeaderFileName)) return true;
    SayWithReason(std::string("cannot read ") + kHeaderFileName);
    run.Failed = true;
    return false;
  }
  char piece[kTemplateLineBytes];
  int n = 0;
  while ((n = StreamGets(piece, sizeof piece, in)) > 0) run.Header.append(piece, static_cast<size_t>(n));
  const bool failed = StreamError(in);
  StreamClose(in);
  if (failed) {
    SayWithReason(std::string("cannot read ") + kHeaderFileName);
    run.Failed = true;
  }
  return !failed;
}

// The header as a preformatted banner, as the list shows it.
void AppendBanner(const ExportRun& run, std::string& out) {
  if (run.Header.empty()) return;
  // Focusable, so that a keyboard scrolls it where it is wider than the screen.
  out += "<pre class=\"banner\" tabindex=\"0\">";
  std::string_view rest = run.Header;
  for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    AppendHtmlText(out, rest.substr(0, end));
    out += '\n';
    rest.remove_prefix(end + 1);
  }
  AppendHtmlText(out, rest);
  out += "</pre>\n";
}

// The document's title: --title, or the fixed default.
const std::string& PageTitle(const ExportRun& run) {
  static const std::string kDefault = kDefaultTitle;
  return run.Request->Title.empty() ? kDefault : run.Request->Title;
}

// The pages' title, escaped: --title, else the board's name from the
// header's first line that holds one, else the fixed default.
std::string PageTitleHtml(const ExportRun& run) {
  std::string out;
  const std::string fromHeader = HeaderTitle(run.Header);
  if (run.Request->Title.empty() && !fromHeader.empty()) {
    AppendHtmlText(out, fromHeader);
  } else {
    AppendHtmlUtf8(out, PageTitle(run));
  }
  return out;
}

bool SectionShown(const ExportRun& run, int section) {
  if (section == kOtherSection) return run.SectionCounts[section] > 0;
  return section < run.AreasInUse && !IsExcluded(run, static_cast<uint8_t>('A' + section));
}

// Everything up to the body's first element, for a page titled title.
void AppendDocumentStart(const ExportRun& run, const std::string& title, std::string& out) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += title;
  out += "</title>\n<style>\n";
  out += kPageStyle;
  out += "</style>\n</head>\n<body data-day=\"" + run.GeneratedAt.substr(0, 10) + "\">\n";
}

// The tools: the filter and the views by date, hidden until the script
// shows them, and the count of what they let through.
void AppendTools(uint32_t files, int64_t bytes, std::string& out) {
  out += "<div class=\"tools\" id=\"tools\" role=\"search\" hidden>\n<label for=\"filter\">Filter</label>\n"
         "<input type=\"search\" id=\"filter\" autocomplete=\"off\" "
         "placeholder=\"words of a name or description\">\n"
         "<span role=\"group\" aria-label=\"Files by date\">"
         "<button type=\"button\" data-days=\"7\" aria-pressed=\"false\">Last 7 days</button> "
         "<button type=\"button\" data-days=\"30\" aria-pressed=\"false\">Last 30 days</button> "
         "<button type=\"button\" data-days=\"0\" aria-pressed=\"true\">All</button></span>\n"
         "<output aria-live=\"polite\"><span id=\"total\">" +
         Number(files) + (files == 1 ? " file" : " files") + "</span>, <span id=\"bytes\">" +
         ReadableSize(bytes) + "</span></output>\n</div>\n";
}

// The header: the moment of the export, the totals and the banner.
void AppendHeader(const ExportRun& run, std::string& out) {
  out += "<section class=\"about\" aria-label=\"About this list\">\n<p>Generated <time datetime=\"" +
         run.GeneratedAt + "\">" +
         run.GeneratedAt.substr(0, 10) + " " + run.GeneratedAt.substr(11, 5) + " UTC</time> by " + kExportName + " " +
         kVersion + ": " + CountText(run.Total, run.TotalBytes) + " in all";
  if (run.Unsorted) out += ", in record order (the index could not be sorted)";
  out += ".</p>\n";
  AppendBanner(run, out);
  out += "</section>\n";
}

// The contents: each area, its count and size, linked to its section (the
// single page) or its page (a set's index, where pages is true).
void AppendContents(const ExportRun& run, bool pages, std::string& out) {
  out += "<nav aria-label=\"Areas\">\n<h2>Areas</h2>\n<ol class=\"contents\">\n";
  for (int s = 0; s < kSections; ++s) {
    if (!SectionShown(run, s)) continue;
    const std::string id = SectionId(s);
    out += "<li id=\"nav-" + id + "\"";
    if (pages) out += " data-files=\"" + id + ".js\"";
    out += "><a href=\"" + (pages ? id + ".html" : "#" + id) + "\">";
    AppendSectionTitle(run, s, out);
    out += "</a> <span class=\"count\">" + CountText(run.SectionCounts[s], run.SectionBytes[s]) + "</span></li>\n";
  }
  out += "</ol>\n</nav>\n";
}

constexpr char kNoMatch[] = "<p class=\"nomatch\" id=\"nomatch\" hidden>No file matches.</p>\n";

// What every page begins with: its head (titled with what comes before the
// board's title, if anything), the board's title as the heading, and the
// tools, counting files of bytes.
void AppendPageStart(const ExportRun& run, const std::string& before, uint32_t files, int64_t bytes,
                     std::string& out) {
  const std::string title = PageTitleHtml(run);
  AppendDocumentStart(run, before + title, out);
  out += "<header id=\"top\">\n<h1 id=\"title\">" + title + "</h1>\n</header>\n";
  AppendTools(files, bytes, out);
}

void WritePageHead(ExportRun& run) {
  std::string out;
  AppendPageStart(run, "", run.Total, run.TotalBytes, out);
  AppendHeader(run, out);
  AppendContents(run, false, out);
  out += "<main id=\"files\">\n";
  out += kNoMatch;
  Append(run, run.Html, out);
}

// A section's heading, its count and size, and its table's head.
void WriteSectionHead(ExportRun& run, Output& page, int section) {
  std::string out;
  const std::string id = SectionId(section);
  out += "<section id=\"" + id + "\" aria-labelledby=\"h-" + id + "\">\n<h2 id=\"h-" + id + "\">";
  AppendSectionTitle(run, section, out);
  out += "</h2>\n<p class=\"count\">" + CountText(run.SectionCounts[section], run.SectionBytes[section]) + "</p>\n";
  if (run.SectionCounts[section] == 0) {
    out += "<p class=\"empty\">No files.</p>\n";
    Append(run, page, out);
    return;
  }
  out += "<table aria-labelledby=\"h-" + id +
         "\">\n<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Size</th><th scope=\"col\">Date</th>"
         "<th scope=\"col\">Hits</th><th scope=\"col\">Password</th><th scope=\"col\">Description</th>"
         "<th scope=\"col\">Uploaded</th><th scope=\"col\">Extra</th></tr></thead>\n<tbody>\n";
  Append(run, page, out);
}

void WriteSectionTail(ExportRun& run, Output& page, int section) {
  if (run.SectionCounts[section] > 0) Append(run, page, "</tbody>\n</table>\n");
  Append(run, page, "<p class=\"top\"><a href=\"#top\">Back to the top</a></p>\n</section>\n");
}

char* PutHtmlDate(char* to, int32_t dayNumber) {
  if (dayNumber == -1) return Put(to, "none");
  const IsoDayText& day = CachedIsoDay(dayNumber);
  std::memcpy(to, day.Text, day.Length);
  return to + day.Length;
}

// ---------------------------------------------------------------- the files' ids
//
// Each file's row has an id to link to: "A-NAME.ZIP" (its area letter and
// its name) when the name is made of letters, digits, '.', '_' and '-' and
// no file before it in the same area has that name; otherwise "rN" with
// its record number, which no name id can be (their second character is
// '-'). The names met are held as hashes in a fixed table: a hash met
// twice gives the second file its record number, which keeps every id
// unique whatever collides.
constexpr uint32_t kIdSlots = 1u << 17;  // more than twice the most rows
uint32_t gIdHashes[kIdSlots];

void ForgetIds() { std::memset(gIdHashes, 0, sizeof gIdHashes); }

bool IdCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c == '-';
}

// True the first time this letter and name come; false when they came
// before (or their hash did).
bool FirstOfName(uint8_t letter, std::string_view name) {
  uint32_t hash = 2166136261u ^ letter;
  hash *= 16777619u;
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  if (hash == 0) hash = 1;
  for (uint32_t slot = hash & (kIdSlots - 1);; slot = (slot + 1) & (kIdSlots - 1)) {
    if (gIdHashes[slot] == hash) return false;
    if (gIdHashes[slot] == 0) {
      gIdHashes[slot] = hash;
      return true;
    }
  }
}

// Writes the id of the row of record n (area section, name).
char* PutRowId(char* to, int section, uint32_t n, std::string_view name) {
  bool plain = section != kOtherSection && !name.empty();
  for (const char c : name) plain = plain && IdCharacter(c);
  if (plain && FirstOfName(static_cast<uint8_t>('A' + section), name)) {
    *to++ = static_cast<char>('A' + section);
    *to++ = '-';
    std::memcpy(to, name.data(), name.size());
    return to + name.size();
  }
  *to++ = 'r';
  return PutDecimal(to, n);
}

// One row of the page, written in place with no temporary strings: it runs
// once for every listed record. The cells carry no class (the style picks
// the columns by place) and the cells leave out the end tags HTML lets
// them omit, since a page of tens of thousands of rows is mostly its
// markup; the row's end tag keeps the line break out of its last cell. The
// id goes to *id (its bytes within the row), for the search data.
char* PutRow(char* to, const FileRecord& record, int section, uint32_t n, std::string_view* id) {
  to = Put(to, "<tr id=\"");
  const std::string_view name = Field(RecordFileName(record), 12);
  char* const idStart = to;
  to = PutRowId(to, section, n, name);
  *id = std::string_view(idStart, static_cast<size_t>(to - idStart));
  to = Put(to, "\"><td>");
  to = PutHtmlText(to, name.data(), name.size());
  to = Put(to, "<td title=\"");
  to = PutDecimal(to, RecordFileSize(record));
  to = Put(to, " bytes\">");
  to = PutReadableSize(to, RecordFileSize(record));
  to = Put(to, "<td>");
  to = PutHtmlDate(to, RecordFileDate(record));
  to = Put(to, "<td>");
  to = PutDecimal(to, RecordAccessCount(record));
  if (RecordPasswordRequired(record)) {
    to = Put(to, "<td>yes<td>");
  } else {
    to = Put(to, "<td>no<td>");
  }
  const std::string_view first = Field(RecordDescription1(record), 40);
  to = PutHtmlText(to, first.data(), first.size());
  const std::string_view second = Field(RecordDescription2(record), 40);
  if (!second.empty()) {
    to = Put(to, "<br>");
    to = PutHtmlText(to, second.data(), second.size());
  }
  to = Put(to, "<td>");
  to = PutHtmlDate(to, RecordSecondDate(record));
  to = Put(to, "<td>");
  const std::string_view extra = Field(RecordExtraText(record), 37);
  to = PutHtmlText(to, extra.data(), extra.size());
  return Put(to, "</tr>\n");
}

void WritePageTail(ExportRun& run, Output& page) {
  Append(run, page, "</main>\n<script>\n");
  Append(run, page, kPageScript);
  Append(run, page, "</script>\n</body>\n</html>\n");
}

// ---------------------------------------------------------------- the document

const char* OrderName(ExportOrder order) {
  switch (order) {
    case ExportOrder::Name:
      return "name";
    case ExportOrder::Record:
      return "record";
    default:
      return "area";
  }
}

void WriteDocumentHead(ExportRun& run) {
  std::string out;
  const ExportRequest& request = *run.Request;
  char after[16];
  std::snprintf(after, sizeof after, "%04d-%02d-%02d", request.AfterYear, request.AfterMonth, request.AfterDay);
  out += "{\n  \"format_version\": " + Number(kFormatVersion) + ",\n  \"generator\": ";
  AppendJsonUtf8(out, std::string(kExportName) + " " + kVersion);
  out += ",\n  \"generated\": \"" + run.GeneratedAt + "\",\n  \"title\": ";
  AppendJsonUtf8(out, PageTitle(run));
  out += ",\n  \"order\": \"" + std::string(OrderName(request.Order)) + "\",\n  \"sorted\": ";
  out += run.Unsorted || request.Order == ExportOrder::Record ? "false" : "true";
  out += ",\n  \"after\": ";
  // mm/dd/yy may name month or day 0, which is no calendar date.
  if (request.AfterMonth >= 1 && request.AfterDay >= 1) {
    out += "\"" + std::string(after) + "\"";
  } else {
    out += "null";
  }
  out += ",\n  \"excluded_areas\": ";
  AppendJsonString(out, std::string_view(run.Config.ExcludeAreas, static_cast<size_t>(run.ExcludeLength)));
  out += ",\n  \"areas\": [";
  bool first = true;
  for (int s = 0; s < run.AreasInUse; ++s) {
    if (!SectionShown(run, s)) continue;
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += "{\"letter\": \"";
    out += static_cast<char>('A' + s);
    out += "\", \"name\": ";
    const char* name = run.Work.Areas.AreaNames[s];
    AppendJsonString(out, std::string_view(name, strnlen(name, sizeof run.Work.Areas.AreaNames[s])));
    out += ", \"count\": " + Number(run.SectionCounts[s]) + "}";
  }
  out += first ? "],\n" : "\n  ],\n";
  out += "  \"records\": [";
  Append(run, run.Json, out);
}

char* PutJsonDate(char* to, int32_t dayNumber) {
  if (dayNumber == -1) return Put(to, "null");
  const IsoDayText& day = CachedIsoDay(dayNumber);
  *to++ = '"';
  std::memcpy(to, day.Text, day.Length);
  to += day.Length;
  *to++ = '"';
  return to;
}

// One entry of the document, written in place like the page's rows: one
// line each, without the blanks the head has, which would be a tenth of
// the document.
void WriteEntry(ExportRun& run, uint32_t n, const FileRecord& record, bool first) {
  char* to = Room(run.Json);
  if (first) {
    to = Put(to, "\n{\"record\":");
  } else {
    to = Put(to, ",\n{\"record\":");
  }
  to = PutDecimal(to, n);
  to = Put(to, ",\"area\":");
  const char letter = static_cast<char>(RecordAreaLetter(record));
  to = PutJsonString(to, &letter, 1);
  to = Put(to, ",\"name\":");
  const std::string_view name = Field(RecordFileName(record), 12);
  to = PutJsonString(to, name.data(), name.size());
  to = Put(to, ",\"size\":");
  to = PutDecimal(to, RecordFileSize(record));
  to = Put(to, ",\"date\":");
  to = PutJsonDate(to, RecordFileDate(record));
  to = Put(to, ",\"time\":");
  const int32_t seconds = RecordFileTime(record);
  if (seconds >= 0 && seconds < 86400) {
    *to++ = '"';
    to = PutTimeOfDay(to, seconds);
    *to++ = '"';
  } else {
    to = Put(to, "null");
  }
  to = Put(to, ",\"time_seconds\":");
  to = PutDecimal(to, seconds);
  to = Put(to, ",\"second_date\":");
  to = PutJsonDate(to, RecordSecondDate(record));
  to = Put(to, ",\"accesses\":");
  to = PutDecimal(to, RecordAccessCount(record));
  if (RecordPasswordRequired(record)) {
    to = Put(to, ",\"password_required\":true");
  } else {
    to = Put(to, ",\"password_required\":false");
  }
  to = Put(to, ",\"description\":[");
  const std::string_view first1 = Field(RecordDescription1(record), 40);
  to = PutJsonString(to, first1.data(), first1.size());
  to = Put(to, ",");
  const std::string_view second = Field(RecordDescription2(record), 40);
  to = PutJsonString(to, second.data(), second.size());
  to = Put(to, "],\"extra_text\":");
  const std::string_view extra = Field(RecordExtraText(record), 37);
  to = PutJsonString(to, extra.data(), extra.size());
  *to++ = '}';
  Took(run, run.Json, to);
}

void WriteDocumentTail(ExportRun& run) { Append(run, run.Json, run.Total > 0 ? "\n]\n}\n" : "]\n}\n"); }

// ---------------------------------------------------------------- outputs

// Opens the set's file name as out (run.Page or run.Data).
bool OpenSetFile(ExportRun& run, Output& out, const std::string& name) {
  std::string& path = &out == &run.Page ? run.PageFile : run.DataFile;
  path = run.Request->HtmlDir + "/" + name;
  out.Path = &path;
  out.Used = 0;
  out.File = CreateSetFile(run.Set, name);
  if (out.File < 0) {
    Say("cannot write " + path + ": " + std::strerror(errno));
    run.Failed = true;
    return false;
  }
  return true;
}

// Writes out the rest of the set's file, syncs it and closes it.
void CloseSetFile(ExportRun& run, Output& out) {
  if (out.File < 0) return;
  Flush(run, out, true);
  const bool synced = fdatasync(out.File) == 0;
  const int error = errno;
  const bool closed = close(out.File) == 0;
  if ((!synced || !closed) && !run.Failed) {
    Say("cannot write " + *out.Path + ": " + std::strerror(synced ? errno : error));
    run.Failed = true;
  }
  out.File = -1;
}

// A set's index: the areas with their counts and sizes, each linked to its
// page, and the filter across all files, which loads the areas' search data.
void WriteIndexPage(ExportRun& run) {
  if (!OpenSetFile(run, run.Page, "index.html")) return;
  std::string out;
  AppendPageStart(run, "", run.Total, run.TotalBytes, out);
  AppendHeader(run, out);
  AppendContents(run, true, out);
  out += "<main id=\"files\">\n<section id=\"found\" aria-labelledby=\"h-found\" hidden>\n"
         "<h2 id=\"h-found\">Files found</h2>\n<p id=\"shown\"></p>\n<table class=\"found\" aria-labelledby=\"h-found\">\n"
         "<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Size</th><th scope=\"col\">Date</th>"
         "<th scope=\"col\">Area</th><th scope=\"col\">Description</th></tr></thead>\n<tbody></tbody>\n</table>\n"
         "</section>\n";
  out += kNoMatch;
  out += "</main>\n<script>\n";
  out += kIndexScript;
  out += "</script>\n</body>\n</html>\n";
  Append(run, run.Page, out);
  CloseSetFile(run, run.Page);
}

// The head of an area's page in a set, and its search data's.
void WriteAreaPageHead(ExportRun& run, int section) {
  std::string out;
  std::string heading;
  AppendSectionTitle(run, section, heading);
  AppendPageStart(run, heading + " - ", run.SectionCounts[section], run.SectionBytes[section], out);
  out += "<section class=\"about\" aria-label=\"About this list\">\n<p><a href=\"index.html\">All areas</a> of the " +
         CountText(run.Total, run.TotalBytes) + " generated <time datetime=\"" + run.GeneratedAt + "\">" +
         run.GeneratedAt.substr(0, 10) + " " + run.GeneratedAt.substr(11, 5) + " UTC</time>.</p>\n</section>\n";
  out += "<main id=\"files\">\n";
  out += kNoMatch;
  Append(run, run.Page, out);
  Append(run, run.Data, "quendrixFiles(\"" + SectionId(section) + "\",[");
}

// One file in an area's search data: [name, id, description lines, extra
// text, size, date], the texts as the page shows them.
void WriteSearchEntry(ExportRun& run, const FileRecord& record, std::string_view id, bool first) {
  char* to = Room(run.Data);
  if (!first) *to++ = ',';
  to = Put(to, "\n[");
  const std::string_view name = Field(RecordFileName(record), 12);
  to = PutScriptString(to, name.data(), name.size());
  *to++ = ',';
  *to++ = '"';
  std::memcpy(to, id.data(), id.size());
  to += id.size();
  to = Put(to, "\",");
  const std::string_view first1 = Field(RecordDescription1(record), 40);
  to = PutScriptString(to, first1.data(), first1.size());
  *to++ = ',';
  const std::string_view second = Field(RecordDescription2(record), 40);
  to = PutScriptString(to, second.data(), second.size());
  *to++ = ',';
  const std::string_view extra = Field(RecordExtraText(record), 37);
  to = PutScriptString(to, extra.data(), extra.size());
  *to++ = ',';
  to = PutDecimal(to, RecordFileSize(record));
  to = Put(to, ",\"");
  to = PutHtmlDate(to, RecordFileDate(record));
  to = Put(to, "\"]");
  Took(run, run.Data, to);
}

// The halves of the work beside the list: the pages (the single page and
// the set) and the document.
constexpr int kPagesHalf = 1;
constexpr int kDocumentHalf = 2;
constexpr int kBothHalves = kPagesHalf | kDocumentHalf;

// Writes the page, the set and the document of the halves asked for, in one
// walk where their orders agree.
void WritePageAndDocument(ExportRun& run, int halves) {
  const bool html = (halves & kPagesHalf) != 0 && run.Html.Stream != nullptr;
  const bool json = (halves & kDocumentHalf) != 0 && run.Json.Stream != nullptr;
  const bool pages = (halves & kPagesHalf) != 0 && run.SetOpen;
  CountRows(run);
  for (int s = 0; s < kSections; ++s) {
    run.Total += run.SectionCounts[s];
    run.TotalBytes += run.SectionBytes[s];
  }
  ForgetIds();
  if ((html || pages) && !ReadHeader(run)) return;
  if (html) WritePageHead(run);
  if (pages) WriteIndexPage(run);
  if (json) WriteDocumentHead(run);
  bool firstEntry = true;
  // By area, the page's sections follow one another in the list's own order.
  const bool together = (html || pages) && json && run.Request->Order == ExportOrder::Area;
  for (int s = 0; (html || pages) && s < kSections && !run.Failed; ++s) {
    if (!SectionShown(run, s)) continue;
    if (html) WriteSectionHead(run, run.Html, s);
    if (pages) {
      if (!OpenSetFile(run, run.Page, SectionId(s) + ".html")) break;
      if (!OpenSetFile(run, run.Data, SectionId(s) + ".js")) break;
      WriteAreaPageHead(run, s);
      WriteSectionHead(run, run.Page, s);
    }
    bool firstInArea = true;
    // The row is written once, into the page or else the set's page, and
    // copied into the other.
    Output& rows = html ? run.Html : run.Page;
    ForEachRow(run, s, [&](uint32_t n, uint8_t) {
      const FileRecord record = RowRecord(run, n);
      std::string_view id;
      char* const start = Room(rows);
      char* const end = PutRow(start, record, s, n, &id);
      if (html && pages) {
        std::memcpy(Room(run.Page), start, static_cast<size_t>(end - start));
        Took(run, run.Page, Room(run.Page) + (end - start));
      }
      if (pages) {
        WriteSearchEntry(run, record, id, firstInArea);
        firstInArea = false;
      }
      Took(run, rows, end);
      if (together) {
        WriteEntry(run, n, record, firstEntry);
        firstEntry = false;
        Flush(run, run.Json, false);
      }
      return !run.Failed;
    });
    if (html) WriteSectionTail(run, run.Html, s);
    if (pages) {
      WriteSectionTail(run, run.Page, s);
      WritePageTail(run, run.Page);
      Append(run, run.Data, "]);\n");
      CloseSetFile(run, run.Page);
      CloseSetFile(run, run.Data);
    }
  }
  CloseSetFile(run, run.Page);
  CloseSetFile(run, run.Data);
  if (json && !together && !run.Failed) {
    ForEachRow(run, -1, [&](uint32_t n, uint8_t) {
      const FileRecord record = RowRecord(run, n);
      WriteEntry(run, n, record, firstEntry);
      firstEntry = false;
      Flush(run, run.Json, false);
      return !run.Failed;
    });
  }
  if (html) {
    WritePageTail(run, run.Html);
    Flush(run, run.Html, true);
  }
  if (json) {
    WriteDocumentTail(run);
    Flush(run, run.Json, true);
  }
}

// Converts the list in the scratch file into the text copy.
void WriteTextCopy(ExportRun& run) {
  DosStream* in = StreamOpenScratch();
  if (in == nullptr) {
    SayWithReason(std::string("cannot read the list in ") + kListWorkFile);
    run.Failed = true;
    return;
  }
  // Read in pieces of its own straight into one buffer: no second copy in
  // the stream's.
  StreamSetUnbuffered(in);
  static char piece[kListPieceBytes];
  TextCopyState state;
  size_t got = 0;
  while (!run.Failed && (got = StreamRead(piece, 1, sizeof piece, in)) > 0) {
    Took(run, run.Text, PutListPiece(Room(run.Text), piece, got, state));
  }
  char* to = Room(run.Text);
  if (state.PendingCr) *to++ = '\r';
  Took(run, run.Text, to);
  Flush(run, run.Text, true);
  if (StreamError(in) && !run.Failed) {
    SayWithReason(std::string("cannot read the list in ") + kListWorkFile);
    run.Failed = true;
  }
  StreamClose(in);
}

bool OpenOutput(ExportRun& run, Output& out) {
  if (out.Path->empty()) return true;
  ClearFileFailure();
  out.Stream = StreamOpenReplace(out.Path->c_str(), "wb");
  // The output's own buffer goes to the file in pieces: no second copy.
  StreamSetUnbuffered(out.Stream);
  if (out.Stream == nullptr) {
    // A protected file's refusal reads "Is the same file as NAME".
    const bool owned = std::strncmp(FileFailureReason(), "Is the same file as", 19) == 0;
    SayWithReason("cannot write " + *out.Path);
    if (owned) Say("the board or quendrix uses that file: choose another output file");
    run.Failed = true;
    return false;
  }
  return true;
}

// Puts every output in place, or none when the run failed. Each is put in
// place by its own rename: when a later one fails at its end (the disk full
// at the sync, say), the message names those already in place.
void FinishOutputs(ExportRun& run) {
  std::string placed;
  for (Output* out : {&run.Text, &run.Html, &run.Json}) {
    if (out->Stream == nullptr) continue;
    if (run.Failed) {
      StreamDiscard(out->Stream);
    } else {
      ClearFileFailure();
      if (StreamClose(out->Stream) == 0) {
        placed += (placed.empty() ? "" : ", ") + *out->Path;
      } else {
        SayWithReason("cannot write " + *out->Path);
        if (!placed.empty()) Say("already replaced: " + placed + "; no other output was");
        run.Failed = true;
      }
    }
    out->Stream = nullptr;
  }
  if (!run.SetOpen) return;
  run.SetOpen = false;
  std::string why;
  if (run.Failed) {
    DiscardPageSet(run.Set);
  } else if (!PlacePageSet(run.Set, why)) {
    Say("cannot put the pages in place in " + run.Request->HtmlDir + ": " + why);
    if (!placed.empty()) Say("already replaced: " + placed + "; no other output was");
    run.Failed = true;
  }
}

std::string GenerationMoment() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  char* end = nullptr;
  const long long fixed = epoch != nullptr ? std::strtoll(epoch, &end, 10) : 0;
  if (epoch != nullptr && *epoch != '\0' && end != nullptr && *end == '\0') return IsoMoment(fixed);
  return IsoMoment(static_cast<int64_t>(std::time(nullptr)));
}

// The cutoff as the list computes it: midnight local time, and years before
// 1902 (which a 32-bit time cannot hold) let every record pass.
int32_t CutoffSeconds(const ExportRequest& request) {
  if (request.AfterYear < 1902) return std::numeric_limits<int32_t>::min();
  return LocalToSeconds(request.AfterYear, request.AfterMonth, request.AfterDay, 0, 0, 0);
}

// The halves asked for, from the copy of FILESPEC.DAT and the index.
void WritePagePart(ExportRun& run, int halves) {
  ReadSelection(run);
  if (run.Request->Order == ExportOrder::Record || LoadIndex()) {
    WritePageAndDocument(run, halves);
  } else {
    run.Failed = true;
  }
}

// ---------------------------------------------------------------- the helper
//
// With the text copy and the page or the document asked for, a helper
// process (forked once the index is in place) writes the page and the
// document, and syncs them, while the run writes the list and its copy;
// with all three asked for, one helper writes the pages and another the
// document. They share no state but the files, which all only read, and the
// outputs' open files, each written by one of them. A helper's messages
// and outcome come back through a pipe and count only where the run would
// have reached that half itself, its messages given there: after the text
// copy, when nothing failed before. Every output is still put in place by
// the run, after both halves are complete.
struct Helper {
  bool Running;
  int Halves;
  pid_t Pid;
  int Results;  // the pipe's reading end
};

// In the helper: its halves, then their sync, and the outcome written to
// the pipe; it never returns.
[[noreturn]] void RunHelper(ExportRun& run, int results, int halves) {
  // A signal ends the helper as it comes; the run cleans up.
  PlatformDefaultSignals();
  std::string held;
  gHeldMessages = &held;
  run.InHelper = true;
  // The page and the document only; each output's stream syncs its file
  // while it is written, and the last of it is synced here.
  run.Text.Stream = nullptr;
  if ((halves & kPagesHalf) == 0) run.Html.Stream = nullptr;
  if ((halves & kDocumentHalf) == 0) run.Json.Stream = nullptr;
  WritePagePart(run, halves);
  for (Output* out : {&run.Html, &run.Json}) {
    if (run.Failed || out->Stream == nullptr) continue;
    if (StreamSyncWritten(out->Stream) != kFileDone) {
      Say("cannot write " + *out->Path + ": " + std::strerror(errno));
      run.Failed = true;
    }
  }
  std::string outcome;
  outcome += run.Failed ? '1' : '0';
  outcome += run.SelectionCut ? '1' : '0';
  outcome += held;
  size_t sent = 0;
  while (sent < outcome.size()) {
    const ssize_t n = write(results, outcome.data() + sent, outcome.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(1);
    sent += static_cast<size_t>(n);
  }
  // No clean-up of the run's: its files and its terminal are the run's.
  _exit(0);
}

// Starts a helper of the halves; false (the run then writes them itself)
// when no process can be made.
bool StartHelper(ExportRun& run, Helper& helper, int halves) {
  helper = Helper{};
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    close(ends[0]);
    RunHelper(run, ends[1], halves);
  }
  close(ends[1]);
  helper.Running = true;
  helper.Halves = halves;
  helper.Pid = pid;
  helper.Results = ends[0];
  return true;
}

// Waits for the helper and takes its outcome where the run reached the page
// and the document: its messages, in their place, and its failure.
void FinishHelper(ExportRun& run, Helper& helper) {
  if (!helper.Running) return;
  helper.Running = false;
  // A failed run wants nothing more of it.
  if (run.Failed) kill(helper.Pid, SIGTERM);
  std::string outcome;
  char piece[4096];
  for (;;) {
    const ssize_t n = read(helper.Results, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.append(piece, static_cast<size_t>(n));
  }
  close(helper.Results);
  int status = 0;
  while (waitpid(helper.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (run.Failed) return;
  if (outcome.size() < 2 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Say("the page and the document could not be written: no export written");
    run.Failed = true;
    return;
  }
  if (outcome[1] == '1') {
    SayTooManyRecords(run);
    run.Cut = true;
  }
  if (outcome.size() > 2) {
    std::fputs(outcome.c_str() + 2, stderr);
    std::fflush(stderr);
  }
  if (outcome[0] == '1') run.Failed = true;
}

// Everything after the lock is taken; the run's outputs are left open for
// FinishOutputs, the helpers (when there are) running for FinishHelper.
void Export(ExportRun& run, Helper (&helpers)[2]) {
  const ExportRequest& request = *run.Request;
  if (!ConfigFilePresent()) {
    if (FileFailureUntrusted()) {
      SayWithReason(kConfigFileName);
    } else {
      Say(std::string("no ") + kConfigFileName + " of 512 bytes here: run quendrix /s in this directory first");
    }
    run.Failed = true;
    return;
  }
  ClearFileFailure();
  if (LoadConfig(run.Config) != kConfigLoaded) {
    SayWithReason(std::string("cannot read ") + kConfigFileName);
    run.Failed = true;
    return;
  }
  PlaceListInOutputDirectory(run.Config);
  if (request.ExcludeGiven) {
    std::snprintf(run.Config.ExcludeAreas, sizeof run.Config.ExcludeAreas, "%s", request.Exclude.c_str());
  }
  run.ExcludeLength = UpperCaseExclusions(run.Config);
  // The outputs are opened first, so that one the run may not write is
  // refused before any work: their replace streams leave every target as it
  // is until all were written.
  if (!OutputsDistinct(run)) {
    run.Failed = true;
    return;
  }
  ProtectExportFiles(run.Config, true);
  if (!OpenOutput(run, run.Text) || !OpenOutput(run, run.Html) || !OpenOutput(run, run.Json)) return;
  if (!request.HtmlDir.empty()) {
    std::string why;
    if (!OpenPageSet(request.HtmlDir, run.Set, why)) {
      Say("cannot write " + request.HtmlDir + ": " + why);
      run.Failed = true;
      return;
    }
    run.SetOpen = true;
    for (const Output* out : {&run.Text, &run.Html, &run.Json}) {
      if (!out->Path->empty() && SetHolds(run.Set, *out->Path)) {
        Say(*out->Path + " is in " + request.HtmlDir + ", which the new pages replace: choose another output file");
        run.Failed = true;
        return;
      }
    }
  }
  // The list's own replace stream writes the work file.
  ProtectExportFiles(run.Config, false);
  run.ListOptions = Options;
  run.ListOptions.AfterTime = CutoffSeconds(request);
  run.ListOptions.NameSortOnly = request.Order == ExportOrder::Name;
  run.ListOptions.SortByRecord = request.Order == ExportOrder::Record;

  ClearFileFailure();
  if (ReadAreaNames(run.Work.Areas, run.Config.ConfigWCPath) == -1) {
    SayWithReason(std::string("cannot read the area names from ") + run.Config.ConfigWCPath);
    run.Failed = true;
    return;
  }
  run.AreasInUse = run.Work.Areas.AreaCount < 0 ? 0 : run.Work.Areas.AreaCount > 26 ? 26 : run.Work.Areas.AreaCount;
  ClearFileFailure();
  if (request.Order != ExportOrder::Record && !MakeIndex(run)) {
    if (!run.Stopped) Say("cannot build the index: no export written");
    run.Failed = true;
    return;
  }
  // The index build read the copy of the database; in record order it is
  // read here. Either way before the helper is made, so that the list, the
  // page and the document all come from that one copy.
  if (ReadDatabase(run.Config.FileSpecPath, run.Database) == kDatabaseFailed) {
    Say("the file database could not be read: no export written");
    run.Failed = true;
    return;
  }

  // The page and the document beside the list, in helpers made before
  // anything was written to the outputs.
  const bool pagesAsked = run.Html.Stream != nullptr || run.SetOpen;
  const bool documentAsked = run.Json.Stream != nullptr;
  if (run.Text.Stream != nullptr && pagesAsked && documentAsked) {
    if (StartHelper(run, helpers[0], kPagesHalf)) StartHelper(run, helpers[1], kDocumentHalf);
  } else if (run.Text.Stream != nullptr && (pagesAsked || documentAsked)) {
    StartHelper(run, helpers[0], kBothHalves);
  }
  if (run.Text.Stream != nullptr) {
    // The list itself, into the work file: GenerateList puts it there only
    // when it was written completely.
    ClearFileFailure();
    if (LoadFormat(run.Config, run.Work.Template) == -1) {
      SayWithReason(std::string("cannot read the format file ") + run.Config.FormatPath);
      run.Failed = true;
      return;
    }
    std::snprintf(run.Config.OutputPath, sizeof run.Config.OutputPath, "%s", kListWorkFile);
    // Nobody keeps the list: it goes to a scratch file, unnamed and never
    // synced, that the text copy reads back.
    ReplaceIntoScratch(kListWorkFile);
    ClearFileFailure();
    const int listed = GenerateList(run.Config, run.Work, run.Database, run.ListOptions);
    ReplaceIntoScratch(nullptr);
    if (listed == kListCut) run.Cut = true;
    if (listed == kListShort) run.Short = true;
    if (listed == kListStopped) run.Stopped = true;
    if (listed == kListFailed) Say("the list could not be written: no export written");
    if (listed == kListFailed || listed == kListStopped) {
      run.Failed = true;
      return;
    }
    WriteTextCopy(run);
  }
  if (run.Failed || (!pagesAsked && !documentAsked)) return;
  // What no helper writes, the run writes now.
  int halves = kBothHalves;
  for (const Helper& helper : helpers) {
    if (helper.Running) halves &= ~helper.Halves;
  }
  if (halves != 0) WritePagePart(run, halves);
}

}  // namespace

int RunExport(const ExportRequest& request) {
  // A root run takes the directory owner's rights before it opens anything.
  if (!RunAsWorkDirectoryOwner(kExportName)) return kExportFailed;
  PlatformUseHeadless();
  PlatformStart();
  // No keys: standard input is never read, no walk polls for a key, and an
  // error box, after its line on standard error, gives way at once.
  ConReadNoKeys();
  VideoInit();
  FillColourRoles(Video.Mode);
  ResetRunOptions();

  ClearFileFailure();
  const int lock = LockWorkDirectory();
  if (lock == 0) {
    Say("another run holds the lock of this directory; try again when it has ended");
    PlatformStop();
    return kExportLocked;
  }
  if (lock < 0) {
    SayWithReason("cannot lock this directory");
    PlatformStop();
    return kExportFailed;
  }

  static ExportRun run;
  run = ExportRun{};
  run.Request = &request;
  run.Text.Path = &request.TextPath;
  run.Html.Path = &request.HtmlPath;
  run.Json.Path = &request.JsonPath;
  run.Text.Pending = gTextBuffer;
  run.Html.Pending = gHtmlBuffer;
  run.Json.Pending = gJsonBuffer;
  run.Page.Pending = gPageBuffer;
  run.Data.Pending = gDataBuffer;
  run.GeneratedAt = GenerationMoment();
  static Helper helpers[2];
  helpers[0] = helpers[1] = Helper{};
  Export(run, helpers);
  for (Helper& helper : helpers) FinishHelper(run, helper);
  FinishOutputs(run);
  const bool unsettled = run.Database.Unsettled;
  ReleaseDatabase(run.Database);
  ReleaseScratch();
  ClearProtectedFiles();
  PlatformStop();
  if (run.Stopped) {
    Say("stopped: no export was replaced");
    return kExportStopped;
  }
  if (run.Failed) return kExportFailed;
  if (run.Unsorted) Say("the index could not be sorted: the exports are complete, in record order");
  if (run.Cut) Say("the exports are in place without the records past number 65535");
  if (unsettled) {
    char message[256];
    std::snprintf(message, sizeof message, kDatabaseUnsettledFormat, run.Config.FileSpecPath);
    Say(message);
  }
  return run.Unsorted || run.Cut || run.Short || unsettled ? kExportDegraded : kExportDone;
}
