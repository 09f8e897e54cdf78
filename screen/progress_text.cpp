// The pieces of the progress lines that change with every record or entry
// (a counter, a file name), written digit by digit into the caller's line
// buffer: the same bytes as the formatted-print conversions they stand for,
// without a formatted print per record.
#include <cstdint>
#include <cstring>

#include "screen/screen.h"

// "%*u": the digits, after as many spaces as fill width columns.
char* PutCount(char* out, uint32_t number, int width) {
  char digits[10];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const int n = static_cast<int>(digits + sizeof digits - first);
  if (width > n) {
    std::memset(out, ' ', static_cast<size_t>(width - n));
    out += width - n;
  }
  std::memcpy(out, first, static_cast<size_t>(n));
  return out + n;
}

// "%-*.*s": at most width characters of text, then spaces up to width.
char* PutPadded(char* out, const char* text, int width) {
  if (width <= 0) return out;
  const size_t n = strnlen(text, static_cast<size_t>(width));
  std::memcpy(out, text, n);
  std::memset(out + n, ' ', static_cast<size_t>(width) - n);
  return out + width;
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
