// The pieces of the progress lines that change with every record or entry
// (a counter, a file name), written digit by digit into the caller's line
// buffer: the same bytes as the formatted-print conversions they stand for,
// without a formatted print per record; and the record progress row, whose
// changing cells are stored straight into the screen's cells.
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "screen/digit_pairs.h"
#include "screen/screen.h"

// "%*u": the digits, after as many spaces as fill width columns. Short
// loops: the texts are a few characters long.
char* PutCount(char* out, uint32_t number, int width) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

// "%-*.*s": at most width characters of text, then spaces up to width.
char* PutPadded(char* out, const char* text, int width) {
  int n = 0;
  for (; n < width && text[n] != '\0'; ++n) *out++ = text[n];
  for (; n < width; ++n) *out++ = ' ';
  return out;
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

// One cell: the character, then the attribute (stored together).
inline void StoreCell(uint8_t* cell, char character, uint8_t attribute) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(character), attribute};
  std::memcpy(cell, bytes, 2);
}

}  // namespace

void ShowRecordProgress(RecordProgressRow& row, uint32_t number, const char* name) {
  constexpr uint32_t kFiveColumns = 100000;
  if (!row.Shown || number >= kFiveColumns) {
    char text[40];
    FormatRecordProgress(text, number, row.Separator, name);
    PutString(row.Column, row.Row, row.Attribute, text);
    row.NameColumn = row.Column + 5 + static_cast<int>(std::strlen(row.Separator)) + 1;
    row.Number = number;
    // Only a row that fits the screen whole is stored cell by cell after this.
    row.Shown = number < kFiveColumns && row.Column >= 0 && row.Row >= 0 && row.Row < kScreenRows &&
                row.NameColumn + 13 <= kScreenCols;
    return;
  }
  // Taken out of the row first: the cell stores could alias it.
  const uint8_t attribute = row.Attribute;
  uint8_t* const line = ScreenMemory() + row.Row * kScreenCols * 2;
  uint8_t* const numberCells = line + row.Column * 2;
  uint8_t* const nameCells = line + row.NameColumn * 2;
  if (number == row.Number + 1) {
    // "%5u" of the next number: counted up in the cells' characters, a
    // carry turning nines to zeros and the blank before them into a one
    // (the attributes are those already stored).
    int i = 4;
    while (i >= 0 && numberCells[2 * i] == '9') numberCells[2 * i--] = '0';
    if (i >= 0) numberCells[2 * i] = numberCells[2 * i] == ' ' ? '1' : static_cast<uint8_t>(numberCells[2 * i] + 1);
  } else {
    // "%5u", the digits from the last, two at a time.
    char digits[5] = {' ', ' ', ' ', ' ', ' '};
    PutDigitsBefore(digits + 5, number);
    for (int k = 0; k < 5; ++k) StoreCell(numberCells + 2 * k, digits[k], attribute);
  }
  row.Number = number;
  // "%-12.12s".
  int k = 0;
  for (; k < 12; ++k) {
    const char c = name[k];
    if (c == '\0') break;
    StoreCell(nameCells + 2 * k, c, attribute);
  }
  for (; k < 12; ++k) StoreCell(nameCells + 2 * k, ' ', attribute);
}
