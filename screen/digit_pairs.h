// "00" to "99" in one string, the two characters of n at 2 * n: numbers are
// written two digits at a time from it (the progress rows, the list's fields,
// the exports).
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
static_assert(sizeof kDigitPairs == 201);

// Writes the decimal digits of magnitude so that the last lands just before
// end, two at a time from the last; where the first landed.
inline char* PutDigitsBefore(char* end, uint64_t magnitude) {
  char* first = end;
  while (magnitude >= 100) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * (magnitude % 100), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * magnitude, 2);
  } else {
    *--first = static_cast<char>('0' + magnitude);
  }
  return first;
}
