// quendrix-export: the board's files for the web, from the same run. It reads
// what `quendrix -e` reads (QUENDRIX.CNF, CONFIGWC.BBS, FILESPEC.DAT, the
// format file), takes the same directory lock and writes, each through a
// replace stream that is put in place only when every output is complete:
// the list as UTF-8 text, one self-contained HTML page, a set of pages (an
// index and a page per area, switched in as one directory), and a JSON
// document.
//
// Model: the list's own order comes from the program's own index
// (BuildIndex and SortIndex, work files in the working directory); the text
// copy is the list itself, written by GenerateList into a private work file
// and converted. The page and the document walk the same index over fixed
// tables of 65,536 entries, taking each listed record from the run's one
// copy of FILESPEC.DAT, which the index and the list read too. With
// the text copy asked for, helper processes write the pages and the
// document meanwhile; each output sends its filled parts to the disk as it
// grows (its replace stream's write-back). Every
// output is written through a fixed buffer by writers that never allocate.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// ---------------------------------------------------------------- exit statuses

inline constexpr int kExportDone = 0;        // every requested output written
inline constexpr int kExportFailed = 1;      // stopped at a failure; nothing replaced
inline constexpr int kExportUsage = 2;       // the command line was wrong
inline constexpr int kExportStopped = 3;     // a step was stopped; nothing replaced (the export
                                             // reads no keys, so no step of it is stopped today)
inline constexpr int kExportDegraded = 4;    // in place, but not quite as asked: in record order
                                             // (the sort failed), or without the records past 65535
inline constexpr int kExportLocked = 75;     // another run holds this directory's lock

inline constexpr char kExportName[] = "quendrix-export";

// ---------------------------------------------------------------- code_page.cpp
//
// Two readings of a code page 437 byte as UTF-8. The text copy maps 00h-1Fh
// and 7Fh to the control characters themselves, exactly as iconv's CP437
// does, so that it is byte for byte the list converted; the page shows every
// byte as the PC screen draws it (01h-1Fh as their glyphs, 7Fh as a house,
// 00h as a blank), since a browser shows control characters as nothing.
// Both map 80h-FFh alike (FFh is a no-break space).

enum class Glyphs { Controls, Screen };

// Appends the byte's UTF-8 form (1 to 3 bytes).
void AppendUtf8(std::string& out, uint8_t byte, Glyphs glyphs);
// The Unicode code point of the byte.
char32_t CodePoint(uint8_t byte, Glyphs glyphs);

// Converts a stream of list bytes into the text copy: UTF-8, every CR LF
// pair turned into LF. The state carries a CR at a piece's end to the next.
struct TextCopyState {
  bool PendingCr = false;
};
void ConvertListPiece(std::string_view piece, TextCopyState& state, std::string& out);
// Writes out a CR still held at the end of the list.
void FinishListCopy(TextCopyState& state, std::string& out);

// The writers below put their text at `to` in room the caller provides and
// return the end of what they wrote; they never allocate. Room they need:
// kRoomPerByte bytes for every byte they read, and kRoomSlack more (a
// character's form is copied as one 8-byte word).
inline constexpr size_t kRoomPerByte = 6;  // the longest form: "&quot;", "\u001f"
inline constexpr size_t kRoomSlack = 8;
// ConvertListPiece's writer (at most three bytes for each byte read).
char* PutListPiece(char* to, const char* from, size_t length, TextCopyState& state);

// What a byte becomes in one writer's reading (its UTF-8 form, an escape or
// an entity), padded to one 8-byte word so that a writer copies it with a
// single move; and the table of all 256, built once from a function.
struct ByteForm {
  char Bytes[7];
  uint8_t Length;
};
static_assert(sizeof(ByteForm) == 8);
using ByteForms = std::array<ByteForm, 256>;
ByteForms BuildByteForms(std::string (*form)(uint8_t byte));
// Writes the forms of the bytes one after another.
inline char* PutByteForms(char* to, const ByteForms& forms, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const ByteForm& f = forms[static_cast<uint8_t>(text[i])];
    std::memcpy(to, f.Bytes, 8);
    to += f.Length;
  }
  return to;
}

// ---------------------------------------------------------------- html_writer.cpp

// Appends code page 437 text converted with screen glyphs and escaped for
// HTML text and attribute values (& < > " ').
void AppendHtmlText(std::string& out, std::string_view cp437);
// Appends UTF-8 text (the command line's title) escaped for HTML.
void AppendHtmlUtf8(std::string& out, std::string_view utf8);
// AppendHtmlText's writer.
char* PutHtmlText(char* to, const char* cp437, size_t length);
// A size for a person: bytes below 1 KB ("512 B"), otherwise KB, MB, GB or
// TB (of 1024) with one decimal, rounded ("185.6 KB"); at most 24 bytes.
char* PutReadableSize(char* to, int64_t bytes);
std::string ReadableSize(int64_t bytes);
// The board's name from the header file's lines (code page 437, lines
// ending in LF or CR LF): the first line that holds a letter or a digit,
// without the blanks, rules and box-drawing characters around it; empty
// when no line has one.
std::string HeaderTitle(std::string_view header);

// ---------------------------------------------------------------- page_assets.cpp

// The style every page carries, and the scripts: of a page of files (the
// filter, the views by date, the sorting), and of a set's index (the filter
// across every area's search data).
extern const char kPageStyle[];
extern const char kPageScript[];
extern const char kIndexScript[];

// ---------------------------------------------------------------- json_writer.cpp

// Appends a JSON string (quotes included) of code page 437 text converted
// with control characters; ", \ and every control character are escaped.
void AppendJsonString(std::string& out, std::string_view cp437);
// The same for text that is UTF-8 already.
void AppendJsonUtf8(std::string& out, std::string_view utf8);
// AppendJsonString's writer (the quotes included).
char* PutJsonString(char* to, const char* cp437, size_t length);
// A string of a script (the quotes included) of code page 437 text with the
// page's glyphs, so that it holds no control character; " and \ escaped.
char* PutScriptString(char* to, const char* cp437, size_t length);

// ---------------------------------------------------------------- dates.cpp

// A host day number as an ISO 8601 calendar date: YYYY-MM-DD for years 0 to
// 9999, otherwise the expanded form, a sign and at least five digits
// ("+10000-01-01", "-00001-12-31"). Calendar only: no time zone plays a part.
std::string IsoDay(int32_t dayNumber);
// A second count as HH:MM:SS when it lies within one day (0..86399).
bool IsoTimeOfDay(int32_t seconds, std::string& out);
// A moment (seconds since 1970 UTC) as YYYY-MM-DDTHH:MM:SSZ.
std::string IsoMoment(int64_t seconds);

// IsoDay's text, from a small table of
// the days met last (a board's files share few dates), so that most days
// cost no calendar arithmetic.
struct IsoDayText {
  int32_t Day;
  uint8_t Length;  // 10 for a day of years 0000 to 9999, up to 17 otherwise
  char Text[18];
};
const IsoDayText& CachedIsoDay(int32_t dayNumber);
// HH:MM:SS of a second count within one day (0..86399), 8 bytes.
char* PutTimeOfDay(char* to, int32_t seconds);
// A number in decimal, at most 20 bytes.
char* PutDecimal(char* to, int64_t value);

// ---------------------------------------------------------------- page_set.cpp
//
// The directory of --html-dir, replaced as one set of pages.

struct PageSet {
  int Parent = -1;        // the directory that holds it, walked
  std::string Leaf;       // its name there
  std::string NewName;    // the new set's hidden name there, while it is written
  int NewDir = -1;        // the new set
  int OldDir = -1;        // the set in place, when there is one
};
// Walks to the directory, checks what stands there (nothing, or a directory
// of an export's pages alone) and makes the new set's directory beside it.
// False with the reason in why.
bool OpenPageSet(const std::string& path, PageSet& set, std::string& why);
// True when path names a file in the set in place (which the new set
// replaces whole).
bool SetHolds(const PageSet& set, const std::string& path);
// Creates a file of the new set (never through a link, never one that is
// there) for writing: its descriptor, or -1 with errno set.
int CreateSetFile(PageSet& set, const std::string& name);
// Syncs the new set's directory, puts it in place in one rename and removes
// the old set. False with the reason in why (the new set then removed and
// the old one left in place).
bool PlacePageSet(PageSet& set, std::string& why);
// Removes the new set; the old one stays.
void DiscardPageSet(PageSet& set);

// ---------------------------------------------------------------- command_line.cpp

enum class ExportOrder { Area, Name, Record };

struct ExportRequest {
  std::string TextPath;       // --text: the UTF-8 list, or empty
  std::string HtmlPath;       // --html: the page, or empty
  std::string JsonPath;       // --json: the document, or empty
  std::string HtmlDir;        // --html-dir: the set of pages, or empty
  ExportOrder Order = ExportOrder::Area;
  bool AfterGiven = false;    // --after given
  int AfterYear = 1980;       // the cutoff date (full year, month 1..12, day 1..31)
  int AfterMonth = 1;
  int AfterDay = 1;
  bool ExcludeGiven = false;  // --exclude given: Exclude replaces ExcludeAreas
  std::string Exclude;        // upper-case area letters, at most 26
  std::string Title;          // --title, UTF-8; empty for the default
  bool Help = false;          // --help
  bool Version = false;       // --version
};

// Parses the arguments after the program name. False with a message in why
// when they are wrong.
bool ParseExportArguments(int argc, char** argv, ExportRequest& request, std::string& why);
// The text --help prints.
extern const char kExportHelpText[];

// ---------------------------------------------------------------- export_run.cpp

// The whole export in the current directory; messages go to standard error.
// Returns the exit status.
int RunExport(const ExportRequest& request);
