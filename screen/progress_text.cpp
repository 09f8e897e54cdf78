// The pieces of the progress lines that change with every record or entry
// (a counter, a file name), written digit by digit into the caller's line
// buffer: the same bytes as the formatted-print conversions they stand for,
// without a formatted print per record; and the record progress row, of
// which a step stores only the cells that change.
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "screen/digit_pairs.h"
#include "screen/screen.h"

// "%*u": the digits, after as many spaces as fill width columns.
char* PutCount(char* out, uint32_t number, int width) {
  char digits[10];
  char* const end = digits + sizeof digits;
  const char* first = PutDigitsBefore(end, number);
  for (int pad = width - static_cast<int>(end - first); pad > 0; --pad) *out++ = ' ';
  while (first < end) *out++ = *first++;
  return out;
}

// "%-*.*s": at most width characters of text, then spaces up to width.
char* PutPadded(char* out, const char* text, int width) {
  const size_t columns = width > 0 ? static_cast<size_t>(width) : 0;
  std::memset(out, ' ', columns);
  std::memcpy(out, text, strnlen(text, columns));
  return out + columns;
}

// The number in five columns, the separator, then the name in brackets
// filled to twelve: "%5u<separator>[%-12.12s]".
void FormatRecordProgress(char* text, uint32_t number, const char* separator, const char* name) {
  char* out = PutCount(text, number, 5);
  while (*separator != '\0') *out++ = *separator++;
  *out++ = '[';
  out = PutPadded(out, name, 12);
  *out++ = ']';
  *out = '\0';
}

namespace {

// Stores the N characters of text as N cells of the attribute.
template <size_t N>
void StoreCells(uint8_t* cells, const char (&text)[N], uint8_t attribute) {
  for (size_t k = 0; k < N; ++k) {
    cells[2 * k] = static_cast<uint8_t>(text[k]);
    cells[2 * k + 1] = attribute;
  }
}

}  // namespace

void ShowRecordProgress(RecordProgressRow& row, uint32_t number, const char* name) {
  constexpr uint32_t kFiveColumns = 100000;
  if (!row.Shown || number >= kFiveColumns) {
    char text[40];
    FormatRecordProgress(text, number, row.Separator, name);
    PutString(row.Column, row.Row, row.Attribute, text);
    row.NameColumn = row.Column + 5 + static_cast<int>(std::strlen(row.Separator)) + 1;
    // Only a row that fits the screen whole is stored cell by cell after
    // this; a wider number moves the name, so it is stored whole again.
    row.Shown = number < kFiveColumns && row.Column >= 0 && row.Row >= 0 && row.Row < kScreenRows &&
                row.NameColumn + 13 <= kScreenCols;
    return;
  }
  // Only the number's and the name's cells change.
  char numberText[5];
  char nameText[12];
  std::memset(numberText, ' ', sizeof numberText);
  PutDigitsBefore(numberText + sizeof numberText, number);  // "%5u": the number fits
  PutPadded(nameText, name, sizeof nameText);
  uint8_t* const line = ScreenMemory() + row.Row * kScreenCols * 2;
  StoreCells(line + row.Column * 2, numberText, row.Attribute);
  StoreCells(line + row.NameColumn * 2, nameText, row.Attribute);
}
