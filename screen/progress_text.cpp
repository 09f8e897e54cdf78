// The pieces of the progress lines that change with every record or entry
// (a counter, a file name), written digit by digit into the caller's line
// buffer: the same bytes as the formatted-print conversions they stand for,
// without a formatted print per record.
#include <cstdint>
#include <cstring>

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
