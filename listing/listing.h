// Listing: the format file parsed into a template, one record rendered
// through it, and the list file written from the index or the database.
#pragma once

#include <cstdint>
#include <span>

#include "host/host.h"

struct ConfigRecord;
struct DosStream;
struct RunOptions;

// ---------------------------------------------------------------- format_template.cpp

inline constexpr int kTemplateLines = 16;
inline constexpr int kTemplateLineBytes = 256;
inline constexpr int kFieldCodes = 20;

// The bytes 0..19 of a format file. 0 ends a line's content, 9, 10 and 13
// are copied as text, 19 vanishes; every other one is a field code.
enum FieldCode : uint8_t {
  kCodeEnd = 0,
  kCodeNoField = 1,
  kCodeStatus = 2,
  kCodeFileName = 3,
  kCodePassword = 4,
  kCodeFileDate = 5,
  kCodeSecondDate = 6,
  kCodeDescription1 = 7,
  kCodeDescription2 = 8,
  kCodeTab = 9,
  kCodeLineFeed = 10,
  kCodeExtraText = 11,
  kCodeAreaLetter = 12,
  kCodeCarriageReturn = 13,
  kCodeAccessCount = 14,
  kCodeFileSize = 15,
  kCodePasswordFlag = 16,
  kCodeTransferTime = 17,
  kCodeRecordNumber = 18,
  kCodeSkip = 19,
};

// What each of those bytes is: the columns a field takes in its template
// line, and the name quendrix-fmt's readable form gives it (nullptr for the
// bytes that are no field or have no name). The template loader, the
// renderer and quendrix-fmt all read this one table.
struct FieldCodeInfo {
  uint8_t Code;
  int8_t Width;
  const char* Placeholder;
};
inline constexpr FieldCodeInfo kFieldCodeTable[kFieldCodes] = {
    {kCodeEnd, 0, nullptr},           {kCodeNoField, 0, "nofield"},      {kCodeStatus, 6, "status"},
    {kCodeFileName, 12, "name"},      {kCodePassword, 12, "password"},   {kCodeFileDate, 8, "date"},
    {kCodeSecondDate, 8, "date2"},    {kCodeDescription1, 40, "desc1"},  {kCodeDescription2, 40, "desc2"},
    {kCodeTab, 0, nullptr},           {kCodeLineFeed, 0, nullptr},       {kCodeExtraText, 37, "extra"},
    {kCodeAreaLetter, 1, "area"},     {kCodeCarriageReturn, 0, nullptr}, {kCodeAccessCount, 4, "access"},
    {kCodeFileSize, 6, "size"},       {kCodePasswordFlag, 1, "pvt"},     {kCodeTransferTime, 5, "time"},
    {kCodeRecordNumber, 4, "rec"},    {kCodeSkip, 0, "skip"},
};
static_assert([] {
  for (int i = 0; i < kFieldCodes; ++i) {
    if (kFieldCodeTable[i].Code != i) return false;
  }
  return true;
}(), "the table holds each code at its own index");
// The width of field code 0..19.
constexpr int FieldWidth(int code) { return kFieldCodeTable[code].Width; }

// Where a field code's value goes.
struct FieldSlot {
  int16_t Column;  // 0-based column in its line
  int16_t Line;    // index into Lines, or -1 when the code does not occur
};

// The parsed format file.
struct FormatTemplate {
  char Lines[kTemplateLines][kTemplateLineBytes];  // fields already blanked
  FieldSlot Slots[kFieldCodes];                    // one per field code
  uint8_t LineCount;                               // lines in use, 0..16
};

// The list run's work record: the area table and the template together.
struct WorkRecord {
  AreaTable Areas;
  FormatTemplate Template;
};

// Results of LoadFormat.
inline constexpr int kFormatLoaded = 1;   // opened and read (also when it holds no lines)
inline constexpr int kFormatFailed = -1;  // it cannot be opened or read (reported)
// Parses FormatPath into the template; one of the results above.
int LoadFormat(const ConfigRecord& record, FormatTemplate& format);

// ---------------------------------------------------------------- field_renderer.cpp

// Room for the longest field text any code forms (a description's 40
// characters) and a terminator.
inline constexpr int kFieldTextBytes = 48;

// Forms the text of field code 0..19 for the record (after NormalizeRecord)
// and its record number; empty for codes that write nothing. Its length.
int FieldText(int code, const FileRecord& record, uint16_t number, std::span<char, kFieldTextBytes> text);

// Results of RenderRecord.
inline constexpr int kRenderWritten = 0;
inline constexpr int kRenderFailed = -1;  // a write failed
// Writes the record's LineCount lines through the template; one of the
// results above.
int RenderRecord(const FileRecord& record, uint16_t number, const FormatTemplate& format,
                 DosStream* out);

// A field as the renderer places it: its code and its column.
struct FieldPlace {
  uint8_t Code;
  uint8_t Column;
};

// The template worked out once for a run of records: each line's text and
// length, and the fields standing on it in code order. A list run lays its
// template out once instead of measuring the lines again for every record.
struct RecordLayout {
  char Lines[kTemplateLines][kTemplateLineBytes];  // the template's lines (Lengths[i] characters of each)
  uint8_t Lengths[kTemplateLines];                 // characters of each line
  FieldPlace Fields[kFieldCodes];                  // line by line, code order within a line
  uint8_t FieldsFrom[kTemplateLines + 1];          // line i's fields: FieldsFrom[i] up to FieldsFrom[i + 1]
  uint8_t LineCount;                               // lines written per record, 0..16
  bool LineFeeds;                                  // a line's text holds a line feed
};

// Lays the template out for RenderLaidOut.
void LayOutTemplate(const FormatTemplate& format, RecordLayout& layout);
// RenderRecord through a laid-out template: the same bytes, one write.
int RenderLaidOut(const FileRecord& record, uint16_t number, const RecordLayout& layout, DosStream* out);
// The room one record's lines are assembled in: the most bytes they take,
// and after them room for a field's text that runs past the last line's end.
inline constexpr size_t kRecordTextBytes = kTemplateLines * (kTemplateLineBytes + 1) + kFieldTextBytes;

// ---------------------------------------------------------------- list_generator.cpp

// The optional text copied into the list after its first lines.
inline constexpr char kHeaderFileName[] = "QUENDRIX.HDR";

// Results of GenerateList.
inline constexpr int kListWritten = 1;   // the complete list is in place
inline constexpr int kListStopped = 0;   // Escape ended the walk: the list was not put in place
inline constexpr int kListFailed = -1;   // a failure (reported): the list was not put in place
inline constexpr int kListCut = 2;       // in place, but without the records past the 16-bit
                                         // record numbers (reported)
inline constexpr int kListShort = 3;     // in place, but index entries named records past the
                                         // database's end, their passes ended there (reported)

// Writes the list file from the run's copy of FILESPEC.DAT (reading it into
// the copy first unless the copy holds it), in the order and with the
// cutoff the options ask for; one of the results above.
int GenerateList(ConfigRecord& record, WorkRecord& work, FileDatabase& database, const RunOptions& options);
// Protects from the replace streams every file a list run reads or owns,
// however its name is spelled: the host's two files, QUENDRIX.CNF, the
// configured format file and DEFAULT.FMT, QUENDRIX.HDR, the index's work
// files and run files, and the directory's lock file.
void ProtectRunFiles(const ConfigRecord& record);
// The list's own name, in the output directory when OutputPath names one.
inline constexpr char kListFileName[] = "ALLFILES.TXT";
// An OutputPath that names an existing directory becomes the list file
// ALLFILES.TXT inside it, in the record in memory (a path that would not
// fit is left as it is, and its open then fails).
void PlaceListInOutputDirectory(ConfigRecord& record);
// Upper-cases ExcludeAreas in place up to its terminator, as the list run
// does before testing letters against it; its length.
int UpperCaseExclusions(ConfigRecord& record);
