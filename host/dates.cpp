// Date and time conversions between the host's day numbers (day 135140 is
// 1970-01-01, -1 is no date), seconds since 1970-01-01 00:00:00 UTC, local
// wall-clock time and the printed "mm/dd/yy" text.
//
// Model: the calendar is the proleptic Gregorian one; weekdays count from
// 1970-01-01, a Thursday. A day number is a date, not a moment: FormatDate
// prints its calendar date whatever the zone. The zone comes from TZ, read
// afresh by every conversion between seconds and local time. Seconds values
// are signed 32-bit and wrap modulo 2^32, so all wrapping sums are done in
// uint32_t; the calendar itself works on 64-bit day counts, so every 32-bit
// day number has its date.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "screen/digit_pairs.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days before each month's first day in a common year.
constexpr int16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// A split local moment with a full-width year, used before narrowing.
struct WideLocal {
  int64_t Year;     // calendar year, e.g. 1990
  int Month;        // 0..11
  int Day;          // 1..31
  int YearDay;      // 0..365
  int Weekday;      // 0..6, Sunday 0
  int Hour;         // 0..23
  int Minute;       // 0..59
  int Second;       // 0..59
  bool IsDaylight;  // daylight saving was applied
};

// A calendar date from a day count since 1970-01-01.
struct CivilDate {
  int64_t Year;  // calendar year
  int Month;     // 0..11
  int Day;       // 1..31
  int YearDay;   // 0..365
};

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }

// True in a Gregorian leap year.
bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to January 1 of the year (negative before 1970).
int64_t DaysBeforeYear(int64_t year) {
  int64_t y = year - 1;
  int64_t leapsBefore = FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
  constexpr int64_t kLeapsBefore1970 = 1969 / 4 - 1969 / 100 + 1969 / 400;
  return (year - 1970) * 365 + (leapsBefore - kLeapsBefore1970);
}

// The weekday (Sunday 0) of a day count since 1970-01-01, a Thursday.
int WeekdayOf(int64_t days) { return static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4); }

// The calendar date of a day count since 1970-01-01. The counts here come
// from 32-bit moments less a 32-bit zone offset, well inside the day
// numbers' 32-bit range.
CivilDate DateOfDays(int64_t days) {
  int32_t year = 0;
  int month = 0;
  CivilDate d{};
  DayNumberToCivil(static_cast<int32_t>(days + kDayNumber1970), &year, &month, &d.Day);
  d.Year = year;
  d.Month = month - 1;
  d.YearDay = static_cast<int>(days - DaysBeforeYear(d.Year));
  return d;
}

// Whether daylight saving holds at a local date and hour of any year.
bool IsDaylightWide(int64_t year, int64_t yearDay, int hour) {
  int64_t jan1 = DaysBeforeYear(year);
  int leap = IsLeapYear(year) ? 1 : 0;
  int64_t april1 = 90 + leap;
  int64_t start;
  if (year >= 1987) {
    start = april1 + (7 - WeekdayOf(jan1 + april1)) % 7;  // first Sunday in April
  } else {
    int64_t april30 = april1 + 29;
    start = april30 - WeekdayOf(jan1 + april30);  // last Sunday in April
  }
  int64_t october31 = 303 + leap;
  int64_t end = october31 - WeekdayOf(jan1 + october31);  // last Sunday in October
  bool afterStart = yearDay > start || (yearDay == start && hour >= 2);
  bool beforeEnd = yearDay < end || (yearDay == end && hour <= 1);
  return afterStart && beforeEnd;
}

// Splits seconds of local standard time into fields, without daylight saving.
// A moment less than a day before 1970 keeps the date 1970-01-01 (its clock
// fields are those of the true moment); earlier moments get their true date.
WideLocal SplitStandard(int64_t s) {
  int64_t days = FloorDiv(s, kSecondsPerDay);
  int64_t clock = s - days * kSecondsPerDay;
  if (s < 0 && s > -kSecondsPerDay) days = 0;
  CivilDate date = DateOfDays(days);
  WideLocal f{};
  f.Year = date.Year;
  f.Month = date.Month;
  f.Day = date.Day;
  f.YearDay = date.YearDay;
  f.Weekday = WeekdayOf(days);
  f.Hour = static_cast<int>(clock / 3600);
  f.Minute = static_cast<int>(clock / 60 % 60);
  f.Second = static_cast<int>(clock % 60);
  f.IsDaylight = false;
  return f;
}

// Local time of a moment given in local standard seconds, daylight applied.
WideLocal LocalOfStandard(int64_t s, const ZoneSettings& zone) {
  WideLocal f = SplitStandard(s);
  if (zone.Daylight && IsDaylightWide(f.Year, f.YearDay, f.Hour)) {
    f = SplitStandard(s + 3600);
    f.IsDaylight = true;
  }
  return f;
}

// True for an ASCII letter.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True for an ASCII digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A signed 32-bit value wrapped from 64-bit arithmetic.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

bool ZoneTextRead(const char* tz) {
  if (tz == nullptr || std::strlen(tz) < 4) return false;
  if (!IsLetter(tz[0]) || !IsLetter(tz[1]) || !IsLetter(tz[2])) return false;
  if (!(tz[3] == '+' || tz[3] == '-' || IsDigit(tz[3]))) return false;
  return IsDigit(tz[3]) || IsDigit(tz[4]);
}

ZoneSettings LoadZone() {
  ZoneSettings zone{{'E', 'S', 'T', 0}, 18000, true, {'E', 'D', 'T', 0}};
  const char* tz = std::getenv("TZ");
  if (!ZoneTextRead(tz)) return zone;

  std::memcpy(zone.StandardName, tz, 3);
  zone.StandardName[3] = 0;
  zone.DaylightName[0] = 0;
  zone.Daylight = false;

  // Hours west of UTC; an absurdly long number wraps like any 32-bit value.
  const char* p = tz + 3;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  uint32_t hours = 0;
  for (; IsDigit(*p); ++p) hours = hours * 10u + static_cast<uint32_t>(*p - '0');
  uint32_t offset = hours * 3600u;
  zone.Offset = static_cast<int32_t>(negative ? 0u - offset : offset);

  for (const char* q = tz + 3; *q != 0; ++q) {
    if (!IsLetter(*q)) continue;
    if (IsLetter(q[1]) && IsLetter(q[2])) {
      std::memcpy(zone.DaylightName, q, 3);
      zone.DaylightName[3] = 0;
      zone.Daylight = true;
    }
    break;
  }
  return zone;
}

bool IsDaylightTime(int year, int yearDay, int hour) { return IsDaylightWide(year, yearDay, hour); }

LocalTimeFields SecondsToLocal(int32_t seconds) {
  ZoneSettings zone = LoadZone();
  int32_t s = static_cast<int32_t>(static_cast<uint32_t>(seconds) - static_cast<uint32_t>(zone.Offset));
  WideLocal w = LocalOfStandard(s, zone);
  LocalTimeFields f{};
  f.Second = static_cast<int16_t>(w.Second);
  f.Minute = static_cast<int16_t>(w.Minute);
  f.Hour = static_cast<int16_t>(w.Hour);
  f.Day = static_cast<int16_t>(w.Day);
  f.Month = static_cast<int16_t>(w.Month);
  f.Year = static_cast<int16_t>(w.Year - 1900);  // 1901..2038 for 32-bit seconds
  f.Weekday = static_cast<int16_t>(w.Weekday);
  f.YearDay = static_cast<int16_t>(w.YearDay);
  f.IsDaylight = static_cast<int16_t>(w.IsDaylight ? 1 : 0);
  return f;
}

int32_t LocalToSeconds(int year, int month, int day, int hour, int minute, int second) {
  ZoneSettings zone = LoadZone();
  // Month 0 counts as January; months past December are taken as December.
  int m = month < 1 ? 1 : (month > 12 ? 12 : month);
  int64_t y = kDaysBeforeMonth[m - 1] + static_cast<int64_t>(day) - 1;
  if (IsLeapYear(year) && m >= 3) y += 1;
  int64_t d = DaysBeforeYear(year) + y;
  // The 64-bit sum wrapped once equals the 32-bit wrapping sum.
  int64_t r = d * kSecondsPerDay + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 +
              second + zone.Offset;
  if (zone.Daylight && y >= 0 && IsDaylightWide(year, y, hour)) r -= 3600;
  return Wrap32(r);
}

namespace {

// The date of day doe (0..146096) of 400-year era era, the years starting in
// March so that the leap day ends them. T is wide enough for era * 400.
template <typename T>
void CivilOfEraDay(T era, T doe, int32_t* year, int* month, int* day) {
  const T yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const T doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0..365
  const T mp = (5 * doy + 2) / 153;                                     // 0..11, March first
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int32_t>(yoe + era * 400 + static_cast<T>(*month <= 2 ? 1 : 0));
}

}  // namespace

namespace {

// Days from 0000-03-01 to day number 0 (1600-01-01).
constexpr int64_t kDaysFromMarch0ToDay0 = 719468 - kDayNumber1970;
// Counts of days from 0000-03-01 below this take the short way.
constexpr int64_t kShortWayDays = int64_t{1} << 30;

// A date of the years 0 to about 2.9 million, split as the short way gives it.
struct ShortDate {
  uint32_t Century;
  uint32_t YearInCentury;  // 0..100: 100 for January and February after a century's year 99
  uint32_t Month;          // 1..12
  uint32_t Day;            // 1..31
};

// The date of days (0 .. 2^30 - 1) counted from 0000-03-01: the centuries,
// the year in the century and the day in the year each by one
// multiplication (Neri and Schneider's affine forms of the calendar; 4z + 3
// fits 32 bits). The months run from March; January and February end the year.
inline ShortDate ShortWay(uint32_t days) {
  const uint32_t n1 = 4 * days + 3;
  const uint32_t century = n1 / 146097;
  const uint32_t n2 = n1 % 146097 / 4 * 4 + 3;
  const uint64_t p2 = uint64_t{2939745} * n2;
  const uint32_t yearInCentury = static_cast<uint32_t>(p2 >> 32);
  const uint32_t dayInYear = static_cast<uint32_t>(p2) / 2939745 / 4;  // 0 is March 1st
  const uint32_t n3 = 2141 * dayInYear + 197913;
  const uint32_t januaryOrFebruary = dayInYear >= 306 ? 1 : 0;
  return ShortDate{century, yearInCentury + januaryOrFebruary, (n3 >> 16) - 12 * januaryOrFebruary,
                   (n3 & 0xFFFF) / 2141 + 1};
}

}  // namespace

void DayNumberToCivil(int32_t dayNumber, int32_t* year, int* month, int* day) {
  // Days since 0000-03-01, counted in 400-year eras of 146097 days.
  const int64_t z = static_cast<int64_t>(dayNumber) + kDaysFromMarch0ToDay0;
  if (z >= 0 && z < kShortWayDays) {
    const ShortDate date = ShortWay(static_cast<uint32_t>(z));
    *year = static_cast<int32_t>(100 * date.Century + date.YearInCentury);
    *month = static_cast<int>(date.Month);
    *day = static_cast<int>(date.Day);
    return;
  }
  if (z >= 0 && z <= INT32_MAX) {
    // Every date from the year 0 on: 32-bit unsigned arithmetic is enough,
    // and cheaper.
    const uint32_t days = static_cast<uint32_t>(z);
    const uint32_t era = days / 146097;
    CivilOfEraDay<uint32_t>(era, days - era * 146097, year, month, day);
    return;
  }
  const int64_t era = FloorDiv(z, 146097);
  CivilOfEraDay<int64_t>(era, z - era * 146097, year, month, day);
}

int YearOfCentury(int32_t year) {
  const int r = static_cast<int>(year % 100);
  return r < 0 ? r + 100 : r;
}

void PutDate(int32_t dayNumber, char* text) {
  if (dayNumber == -1) {
    std::memcpy(text, "00/00/00", 8);
    return;
  }
  int32_t year = 0;
  int month = 0;
  int day = 0;
  DayNumberToCivil(dayNumber, &year, &month, &day);
  const int yy = YearOfCentury(year);
  std::memcpy(text, kDigitPairs + 2 * month, 2);
  text[2] = '/';
  std::memcpy(text + 3, kDigitPairs + 2 * day, 2);
  text[5] = '/';
  std::memcpy(text + 6, kDigitPairs + 2 * yy, 2);
}

char* FormatDate(int32_t dayNumber, char* text) {
  PutDate(dayNumber, text);
  text[8] = 0;
  return text;
}

void TransferTime(int32_t size, int32_t* minutes, int32_t* seconds) {
  if (size < 0) {
    // Corrupt sizes keep the 16-bit arithmetic of the transfer-time field.
    int32_t p = static_cast<int32_t>(static_cast<uint32_t>(size) * 60u);
    int32_t q = p / 13680;
    int16_t total = static_cast<int16_t>(static_cast<uint16_t>(q));
    *minutes = total / 60;
    *seconds = total % 60;
    return;
  }
  // 228 bytes a second; minutes are never carried into hours.
  int64_t total = static_cast<int64_t>(size) * 60 / 13680;
  *minutes = static_cast<int32_t>(total / 60);
  *seconds = static_cast<int32_t>(total % 60);
}

int32_t RecordStamp(const FileRecord& record) {
  uint32_t days = static_cast<uint32_t>(RecordFileDate(record)) - static_cast<uint32_t>(kDayNumber1970);
  uint32_t stamp = days * 86400u + 14400u + static_cast<uint32_t>(RecordFileTime(record));
  return static_cast<int32_t>(stamp);
}

bool PassesCutoff(const FileRecord& record, int32_t afterTime) { return RecordStamp(record) > afterTime; }
