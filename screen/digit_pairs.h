// "00" to "99" in one string, the two characters of n at 2 * n: numbers are
// written two digits at a time from it (the progress rows, the list's fields,
// the exports).
#pragma once

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
static_assert(sizeof kDigitPairs == 201);
