// The pieces of the progress lines that change with every record or entry
// (a counter, a file name), written digit by digit into the caller's line
// buffer: the same bytes as the formatted-print conversions they stand for,
// without a formatted print per record; and the record progress row, whose
// changing cells are stored straight into the screen's cells.
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/name_words.h"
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

// Little-endian words of cells (the first byte in memory is the lowest):
// the four characters of chars, first in the lowest byte, each followed by
// the attribute, given as attribute * 0x0100010001000100.
inline uint64_t FourCells(uint32_t chars, uint64_t attributes) {
  uint64_t t = chars;
  t = (t | t << 16) & 0x0000FFFF0000FFFFull;
  t = (t | t << 8) & 0x00FF00FF00FF00FFull;
  return t | attributes;
}

// "%5u" of a number below 100000, stored as whole words of cells.
void StoreNumberCells(uint8_t* numberCells, uint32_t number, uint8_t attribute) {
  const uint64_t attributes = attribute * 0x0100010001000100ull;
  const uint32_t d0 = number / 10000;
  const uint32_t d1 = number / 1000 % 10;
  const uint32_t d2 = number / 100 % 10;
  const uint32_t d3 = number / 10 % 10;
  const uint32_t d4 = number % 10;
  const uint32_t c0 = number >= 10000 ? '0' + d0 : ' ';
  const uint32_t c1 = number >= 1000 ? '0' + d1 : ' ';
  const uint32_t c2 = number >= 100 ? '0' + d2 : ' ';
  const uint32_t c3 = number >= 10 ? '0' + d3 : ' ';
  const uint64_t numberWord = FourCells(c0 | c1 << 8 | c2 << 16 | c3 << 24, attributes);
  const uint16_t lastCell = static_cast<uint16_t>(('0' + d4) | attribute << 8);
  std::memcpy(numberCells, &numberWord, 8);
  std::memcpy(numberCells + 8, &lastCell, 2);
}

// "%-12.12s" of a name of at least 12 readable bytes, stored as whole words
// of cells: no loop over the characters, no branch on the name's length.
void StoreNameCells(uint8_t* nameCells, const char* name, uint8_t attribute) {
  const uint64_t attributes = attribute * 0x0100010001000100ull;
  uint64_t low = 0;
  uint32_t high = 0;
  std::memcpy(&low, name, 8);
  std::memcpy(&high, name + 8, 4);
  const unsigned n = NameLength(low, high);
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const unsigned inLow = n < 8 ? n : 8;
  const unsigned inHigh = n > 8 ? n - 8 : 0;
  const uint64_t keepLow = LowBytes(inLow);
  const uint64_t keepHigh = LowBytes(inHigh);
  low = (low & keepLow) | (kBlanks & ~keepLow);
  high = static_cast<uint32_t>((high & keepHigh) | (kBlanks & ~keepHigh));
  // Three stores of a word each: one store of the three words gathered in a
  // buffer first would wait for the buffer's stores.
  const uint64_t first = FourCells(static_cast<uint32_t>(low), attributes);
  const uint64_t second = FourCells(static_cast<uint32_t>(low >> 32), attributes);
  const uint64_t third = FourCells(high, attributes);
  std::memcpy(nameCells, &first, 8);
  std::memcpy(nameCells + 8, &second, 8);
  std::memcpy(nameCells + 16, &third, 8);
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
  // The cells stored a word at a time need the first byte in memory to be
  // the lowest.
  constexpr bool kWords = std::endian::native == std::endian::little;
  if (number == row.Number + 1) {
    // "%5u" of the next number: counted up in the cells' characters, a
    // carry turning nines to zeros and the blank before them into a one
    // (the attributes are those already stored).
    int i = 4;
    while (i >= 0 && numberCells[2 * i] == '9') numberCells[2 * i--] = '0';
    if (i >= 0) numberCells[2 * i] = numberCells[2 * i] == ' ' ? '1' : static_cast<uint8_t>(numberCells[2 * i] + 1);
  } else if (kWords) {
    StoreNumberCells(numberCells, number, attribute);
  } else {
    // "%5u", the digits from the last, two at a time.
    char digits[5] = {' ', ' ', ' ', ' ', ' '};
    PutDigitsBefore(digits + 5, number);
    for (int k = 0; k < 5; ++k) StoreCell(numberCells + 2 * k, digits[k], attribute);
  }
  row.Number = number;
  if (kWords) return StoreNameCells(nameCells, name, attribute);
  // "%-12.12s".
  int k = 0;
  for (; k < 12; ++k) {
    const char c = name[k];
    if (c == '\0') break;
    StoreCell(nameCells + 2 * k, c, attribute);
  }
  for (; k < 12; ++k) StoreCell(nameCells + 2 * k, ' ', attribute);
}
