// ISO 8601 dates and times for the exports: calendar arithmetic only, so
// the same database gives the same text in every time zone.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/host.h"
#include "screen/digit_pairs.h"
#include "tools/quendrix-export/export.h"

namespace {

// IsoDay's text of the calendar date into text (room for 18 bytes); its
// length.
size_t FormatIsoDay(int32_t year, int month, int day, char* text) {
  if (year >= 0 && year <= 9999) {
    // Written directly: the page and the document give two dates a file.
    const int y = static_cast<int>(year);
    const char digits[] = {static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10), '-',
                           static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '-',
                           static_cast<char>('0' + day / 10), static_cast<char>('0' + day % 10)};
    std::memcpy(text, digits, sizeof digits);
    return sizeof digits;
  }
  const int n = std::snprintf(text, 18, "%c%05lld-%02d-%02d", year < 0 ? '-' : '+',
                              year < 0 ? -static_cast<long long>(year) : static_cast<long long>(year), month, day);
  return static_cast<size_t>(n);
}

}  // namespace

std::string IsoDay(int32_t dayNumber) {
  int32_t year = 0;
  int month = 0;
  int day = 0;
  DayNumberToCivil(dayNumber, &year, &month, &day);
  char text[18];
  return std::string(text, FormatIsoDay(year, month, day, text));
}

bool IsoTimeOfDay(int32_t seconds, std::string& out) {
  if (seconds < 0 || seconds >= 86400) return false;
  const int hours = seconds / 3600;
  const int minutes = seconds / 60 % 60;
  const int rest = seconds % 60;
  const char digits[] = {static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
                         static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10), ':',
                         static_cast<char>('0' + rest / 10), static_cast<char>('0' + rest % 10)};
  out.assign(digits, sizeof digits);
  return true;
}

std::string IsoMoment(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

namespace {

char* PutTwoDigits(char* to, unsigned value) {
  std::memcpy(to, kDigitPairs + 2 * value, 2);
  return to + 2;
}

// The days met last, by the low bits of the day number: 8,192 slots, more
// than 22 years of days.
constexpr size_t kCachedDays = 8192;
IsoDayText gDays[kCachedDays];
bool gDaysFilled = false;

void FillDay(IsoDayText& entry, int32_t dayNumber) {
  int32_t year = 0;
  int month = 0;
  int day = 0;
  DayNumberToCivil(dayNumber, &year, &month, &day);
  entry.Day = dayNumber;
  entry.Length = static_cast<uint8_t>(FormatIsoDay(year, month, day, entry.Text));
}

}  // namespace

const IsoDayText& CachedIsoDay(int32_t dayNumber) {
  if (!gDaysFilled) {
    // Every slot starts with a day of its own, so that a lookup needs no
    // mark of emptiness.
    for (size_t i = 0; i < kCachedDays; ++i) FillDay(gDays[i], static_cast<int32_t>(i));
    gDaysFilled = true;
  }
  IsoDayText& entry = gDays[static_cast<uint32_t>(dayNumber) % kCachedDays];
  if (entry.Day != dayNumber) FillDay(entry, dayNumber);
  return entry;
}

char* PutTimeOfDay(char* to, int32_t seconds) {
  to = PutTwoDigits(to, static_cast<unsigned>(seconds / 3600));
  *to++ = ':';
  to = PutTwoDigits(to, static_cast<unsigned>(seconds / 60 % 60));
  *to++ = ':';
  return PutTwoDigits(to, static_cast<unsigned>(seconds % 60));
}

char* PutDecimal(char* to, int64_t value) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *to++ = '-';
    magnitude = 0 - magnitude;
  }
  // The digits from the right into a scratch space, two at a time.
  char digits[20];
  const char* start = PutDigitsBefore(digits + sizeof digits, magnitude);
  const size_t length = static_cast<size_t>(digits + sizeof digits - start);
  std::memcpy(to, start, length);
  return to + length;
}
