// A DOS file name of at most 12 characters handled as two little-endian
// words (the first byte in memory the lowest): its length found and its
// unused bytes set without a loop over its characters. The progress rows
// and the index entries take a name for every record.
#pragma once

#include <bit>
#include <cstdint>

// The low n bytes of a word set (n from 0 to 8), in two shifts that stay
// under the word's width.
inline uint64_t LowBytes(unsigned n) { return ((uint64_t{1} << (4 * n)) << (4 * n)) - 1; }

// The high bit of w's lowest zero byte, exact, and of some bytes above it
// (a byte 0x01 just above a zero byte is marked too): all a terminator's
// search needs, in fewer operations than marks exact for every byte.
inline uint64_t FirstZeroByteMarks(uint64_t w) { return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull; }

// The length of the name whose bytes 0 to 7 are low and 8 to 11 the low
// four bytes of high: its first NUL, or 12.
inline unsigned NameLength(uint64_t low, uint64_t high) {
  const uint64_t zeroLow = FirstZeroByteMarks(low);
  const uint64_t zeroHigh = FirstZeroByteMarks(high) & 0x80808080u;
  return zeroLow != 0    ? static_cast<unsigned>(std::countr_zero(zeroLow)) / 8
         : zeroHigh != 0 ? 8 + static_cast<unsigned>(std::countr_zero(zeroHigh)) / 8
                         : 12;
}
