// Listing: the format file parsed into a template, one record rendered
// through it, and the list file written from the index or the database.
#pragma once

#include <cstdint>
#include <span>

#include "host/host.h"

struct ConfigRecord;
struct DosStream;

// ---------------------------------------------------------------- format_template.cpp

inline constexpr int kTemplateLines = 16;
inline constexpr int kTemplateLineBytes = 256;
inline constexpr int kFieldCodes = 20;

// Width in columns of each field code 0..19.
extern const int8_t FieldWidths[kFieldCodes];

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

// Parses FormatPath into the template: 1, or -1 when it cannot be opened.
int LoadFormat(const ConfigRecord& record, FormatTemplate& format);

// ---------------------------------------------------------------- field_renderer.cpp

// Room for the longest field text any code forms (a description is 40
// characters, a date at most 20, two 32-bit numbers joined by a colon 23).
inline constexpr int kFieldTextBytes = 48;

// Forms the text of field code 0..19 for the record (after NormalizeRecord)
// and its record number; empty for codes that write nothing. Its length.
int FieldText(int code, const FileRecord& record, uint16_t number, std::span<char, kFieldTextBytes> text);

// Writes the record's LineCount lines through the template. 0, or -1 when a
// write failed.
int RenderRecord(const FileRecord& record, uint16_t number, const FormatTemplate& format,
                 DosStream* out);

// ---------------------------------------------------------------- list_generator.cpp

// The optional text copied into the list after its first lines.
inline constexpr char kHeaderFileName[] = "QUENDRIX.HDR";

// Results of GenerateList.
inline constexpr int kListWritten = 1;   // the complete list is in place
inline constexpr int kListStopped = 0;   // Escape ended the walk: the list was not put in place
inline constexpr int kListFailed = -1;   // a failure (reported): the list was not put in place
inline constexpr int kListCut = 2;       // in place, but without the records past the 16-bit
                                         // record numbers (reported)

// Writes the list file; one of the results above.
int GenerateList(ConfigRecord& record, WorkRecord& work);
