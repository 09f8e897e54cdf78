// Date and time conversions: the zone from TZ, printed dates, transfer times,
// record time stamps and the cutoff, and the local-time conversions checked
// hour by hour against an independent calendar and the C library.
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "host/host.h"

namespace {

using namespace std::chrono;

// Sets TZ (or removes it) for one scope and puts the old value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* value) {
    if (const char* old = getenv("TZ")) saved_ = old;
    if (value == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", value, 1);
    }
    tzset();
  }
  ~ZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Days since 1970-01-01 of a calendar date, by the standard library.
int64_t DaysOf(int y, unsigned m, unsigned d) {
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

// The host's day number of a calendar date.
int32_t DayNumber(int y, unsigned m, unsigned d) { return static_cast<int32_t>(DaysOf(y, m, d) + kDayNumber1970); }

std::string Format(int32_t dayNumber) {
  char text[21];
  return FormatDate(dayNumber, text);
}

FileRecord RecordDated(int32_t fileDate, int32_t fileTime) {
  FileRecord r{};
  for (int i = 0; i < 4; ++i) {
    r.Bytes[kOffFileDate + i] = static_cast<uint8_t>(static_cast<uint32_t>(fileDate) >> (8 * i));
    r.Bytes[kOffFileTime + i] = static_cast<uint8_t>(static_cast<uint32_t>(fileTime) >> (8 * i));
  }
  return r;
}

// ---------------------------------------------------------------- LoadZone

TEST(LoadZone, AcceptedAndRejectedValues) {
  struct Case {
    const char* tz;  // nullptr: not set
    const char* standard;
    int32_t offset;
    bool daylight;
    const char* daylightName;
  };
  const Case cases[] = {
      {nullptr, "EST", 18000, true, "EDT"},
      {"EST5EDT", "EST", 18000, true, "EDT"},
      {"PST8PDT", "PST", 28800, true, "PDT"},
      {"GMT0", "GMT", 0, false, ""},
      {"CET-1", "CET", -3600, false, ""},
      {"CET-1CEST", "CET", -3600, true, "CES"},
      {"ABC+5", "ABC", 18000, false, ""},
      {"abc-10xyz", "abc", -36000, true, "xyz"},
      {"ABC5DE", "ABC", 18000, false, ""},
      {"ABC12D3EF", "ABC", 43200, false, ""},
      // Not accepted: the defaults.
      {"EST", "EST", 18000, true, "EDT"},
      {"5EST", "EST", 18000, true, "EDT"},
      {"ABC+", "EST", 18000, true, "EDT"},
      {"ABC+X5", "EST", 18000, true, "EDT"},
      {"AB1C5", "EST", 18000, true, "EDT"},
      {"ABCD5", "EST", 18000, true, "EDT"},
      {"", "EST", 18000, true, "EDT"},
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.tz);
    ZoneSettings z = LoadZone();
    SCOPED_TRACE(c.tz ? c.tz : "(unset)");
    EXPECT_STREQ(z.StandardName, c.standard);
    EXPECT_EQ(z.Offset, c.offset);
    EXPECT_EQ(z.Daylight, c.daylight);
    EXPECT_STREQ(z.DaylightName, c.daylightName);
  }
}

TEST(LoadZone, ReadsTzAfreshAtEveryConversion) {
  {
    ZoneScope zone(nullptr);
    EXPECT_EQ(SecondsToLocal(0).Hour, 19);
    setenv("TZ", "GMT0", 1);
    EXPECT_EQ(SecondsToLocal(0).Hour, 0);
    EXPECT_EQ(LocalToSeconds(1970, 1, 1, 0, 0, 0), 0);
    setenv("TZ", "PST8PDT", 1);
    EXPECT_EQ(LocalToSeconds(1970, 1, 1, 0, 0, 0), 28800);
  }
}

TEST(LoadZone, HugeHourCountsWrapWithoutFault) {
  ZoneScope zone("ABC99999999999999999999");
  ZoneSettings z = LoadZone();
  EXPECT_STREQ(z.StandardName, "ABC");
  // Whatever the wrapped offset, the conversions stay defined, and a
  // printed date does not depend on the zone at all.
  EXPECT_EQ(Format(DayNumber(1990, 7, 4)), "07/04/90");
  (void)SecondsToLocal(INT32_MAX);
  (void)LocalToSeconds(2037, 12, 31, 23, 59, 59);
}

// ---------------------------------------------------------------- IsDaylightTime

TEST(IsDaylightTime, ChangeoverDaysAndHours) {
  struct Case {
    int y;
    unsigned m, d;
    int hour;
    bool expected;
  };
  const Case cases[] = {
      {1986, 4, 26, 23, false},  // the Saturday before the last Sunday in April
      {1986, 4, 27, 1, false},   // the last Sunday in April, before 2:00
      {1986, 4, 27, 2, true},
      {1986, 4, 6, 12, false},   // first Sunday in April: not yet before 1987
      {1987, 4, 5, 1, false},    // first Sunday in April from 1987 on
      {1987, 4, 5, 2, true},
      {1990, 4, 1, 0, false},
      {1990, 4, 1, 2, true},
      {1990, 10, 28, 0, true},   // last Sunday in October
      {1990, 10, 28, 1, true},
      {1990, 10, 28, 2, false},
      {1990, 10, 27, 23, true},
      {1990, 3, 31, 12, false},
      {1990, 7, 4, 12, true},
      {1990, 11, 1, 12, false},
      {1992, 4, 5, 2, true},     // a leap year: the day of year shifts by one
      {1992, 4, 4, 23, false},
      {1965, 7, 4, 0, true},     // years before 1970 follow the same rule
      {1965, 4, 25, 2, true},
      {1965, 4, 24, 12, false},
  };
  for (const Case& c : cases) {
    int yday = static_cast<int>(DaysOf(c.y, c.m, c.d) - DaysOf(c.y, 1, 1));
    EXPECT_EQ(IsDaylightTime(c.y, yday, c.hour), c.expected) << c.y << "-" << c.m << "-" << c.d << " " << c.hour;
  }
}

// ---------------------------------------------------------------- FormatDate

struct DateRow {
  int32_t dayNumber;
  const char* printed;
};

// The zones every printed date is checked under: a day number is a date, so
// none of them may change it.
const char* const kZones[] = {nullptr, "GMT0", "PST8PDT", "CET-1"};

// "mm/dd/yy" of a calendar date as the standard library gives it.
std::string LibraryText(const year_month_day& ymd) {
  char text[16];
  const int y = static_cast<int>(ymd.year());
  std::snprintf(text, sizeof text, "%02u/%02u/%02d", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), (y % 100 + 100) % 100);
  return text;
}

// The library's date of a day number within its own year range.
year_month_day LibraryDate(int64_t dayNumber) { return year_month_day{sys_days{days{dayNumber - kDayNumber1970}}}; }

// The Gregorian calendar repeats every 400 years, 146097 days. A day number
// beyond the library's years (about +-32767) is taken whole cycles back into
// 1600..1999; its year is 400 times the cycles later, its last two digits
// the same.
struct CycleDate {
  year_month_day Date;  // the date of the day number moved into 1600..1999
  int64_t Cycles;       // how many 400-year cycles it was moved
};
CycleDate LibraryDateByCycles(int64_t dayNumber) {
  const int64_t cycles = dayNumber >= 0 ? dayNumber / 146097 : -((-dayNumber + 146096) / 146097);
  return {LibraryDate(dayNumber - cycles * 146097), cycles};
}

TEST(FormatDate, WorkedValuesInEveryZone) {
  const DateRow rows[] = {
      {142459, "01/15/90"}, {142629, "07/04/90"}, {142535, "04/01/90"}, {142746, "10/29/90"},
      {141100, "04/27/86"}, {138792, "01/01/80"}, {135140, "01/01/70"}, {134959, "07/04/69"},
      {134469, "03/01/68"}, {133479, "06/15/65"}, {146279, "07/01/00"}, {159995, "01/19/38"},
      {0, "01/01/00"},      {152000, "02/29/16"}, {146096, "12/31/99"}, {146097, "01/01/00"},
      {159994, "01/18/38"}, {182621, "12/31/99"},  // 2099-12-31
      {-2, "12/30/99"},     // 1599-12-30
  };
  for (const char* tz : kZones) {
    ZoneScope zone(tz);
    SCOPED_TRACE(tz ? tz : "(unset)");
    for (const DateRow& r : rows) {
      EXPECT_EQ(Format(r.dayNumber), r.printed) << r.dayNumber;
      // The table itself agrees with the library's calendar.
      EXPECT_EQ(LibraryText(LibraryDate(r.dayNumber)), r.printed) << r.dayNumber;
    }
    EXPECT_EQ(Format(-1), "00/00/00");
  }
}

TEST(FormatDate, EveryDayFrom1600To2100MatchesTheLibraryCalendar) {
  // Under a zone far from UTC, where the day's moment would once have fallen
  // on the day before.
  ZoneScope zone("PST8PDT");
  const int64_t first = DaysOf(1600, 1, 1) + kDayNumber1970;
  const int64_t last = DaysOf(2100, 12, 31) + kDayNumber1970;
  ASSERT_EQ(first, 0);
  for (int64_t n = first; n <= last; ++n) {
    const year_month_day ymd = LibraryDate(n);
    const auto dayNumber = static_cast<int32_t>(n);
    int32_t y = 0;
    int m = 0;
    int d = 0;
    DayNumberToCivil(dayNumber, &y, &m, &d);
    ASSERT_EQ(y, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(m, static_cast<int>(static_cast<unsigned>(ymd.month()))) << n;
    ASSERT_EQ(d, static_cast<int>(static_cast<unsigned>(ymd.day()))) << n;
    if (dayNumber == -1) continue;
    ASSERT_EQ(Format(dayNumber), LibraryText(ymd)) << n;
  }
}

TEST(FormatDate, SampleOfTheWhole32BitRangeIsEightCharacters) {
  ZoneScope zone("CET-1");
  int checked = 0;
  auto check = [&](int64_t n) {
    const auto dayNumber = static_cast<int32_t>(n);
    const CycleDate c = LibraryDateByCycles(n);
    int32_t y = 0;
    int m = 0;
    int d = 0;
    DayNumberToCivil(dayNumber, &y, &m, &d);
    EXPECT_EQ(y, static_cast<int64_t>(static_cast<int>(c.Date.year())) + 400 * c.Cycles) << n;
    EXPECT_EQ(m, static_cast<int>(static_cast<unsigned>(c.Date.month()))) << n;
    EXPECT_EQ(d, static_cast<int>(static_cast<unsigned>(c.Date.day()))) << n;
    if (dayNumber == -1) return;
    const std::string text = Format(dayNumber);
    EXPECT_EQ(text.size(), 8u) << n;
    EXPECT_EQ(text, LibraryText(c.Date)) << n;
    ++checked;
  };
  // A stride prime to the 400-year cycle lands on a different day of it
  // each time; then the ends.
  for (int64_t n = INT32_MIN; n <= INT32_MAX; n += 104729) check(n);
  check(INT32_MIN);
  check(INT32_MAX);
  check(-1);
  // Either side of the days counted from 0000-03-01 that 31 bits hold and
  // of those that 30 bits hold (the conversion takes narrower ways up to
  // each), and of 0000-03-01 itself.
  constexpr int64_t kMarch0 = 719468 - kDayNumber1970;  // 0000-03-01 is day number -kMarch0
  for (int64_t edge : {int64_t{INT32_MAX} - kMarch0, (int64_t{1} << 30) - kMarch0, -kMarch0}) {
    for (int64_t n = edge - 800; n <= edge + 800; ++n) check(n);
  }
  EXPECT_GT(checked, 41000);
  // The ends: 5881210-07-11 and -5878011-06-22 (a negative year, 89 past
  // the century -5878100).
  EXPECT_EQ(Format(INT32_MAX), "07/11/10");
  EXPECT_EQ(Format(INT32_MIN), "06/22/89");
}

// ---------------------------------------------------------------- TransferTime

TEST(TransferTime, MinutesAndSecondsAt228BytesASecond) {
  struct Case {
    int32_t size;
    int32_t minutes, seconds;
  };
  const Case cases[] = {
      {0, 0, 0},
      {227, 0, 0},
      {228, 0, 1},
      {13680, 1, 0},
      {100000, 7, 18},
      {1354320, 99, 0},
      {7471103, 546, 7},
      {7471104, 546, 8},          // no 16-bit wrap
      {41943040, 3066, 0},        // 40 MB: no 32-bit wrap of size x 60 either
      {INT32_MAX, 156979, 47},    // 9,418,787 seconds
      // Negative (corrupt) sizes keep the signed 16-bit arithmetic.
      {-1, 0, 0},
      {-228, 0, -1},
      {-7471104, -546, -8},
      {-7471332, 546, 7},         // the 16-bit total wrapped to +32767
      {INT32_MIN, 0, 0},          // size x 60 wraps to 0
  };
  for (const Case& c : cases) {
    int32_t minutes = -99, seconds = -99;
    TransferTime(c.size, &minutes, &seconds);
    EXPECT_EQ(minutes, c.minutes) << c.size;
    EXPECT_EQ(seconds, c.seconds) << c.size;
  }
}

// ---------------------------------------------------------------- LocalToSeconds

TEST(LocalToSeconds, WorkedValuesAndDayArithmetic) {
  ZoneScope zone(nullptr);
  EXPECT_EQ(LocalToSeconds(1980, 1, 1, 0, 0, 0), 315550800);
  EXPECT_EQ(LocalToSeconds(1990, 12, 25, 0, 0, 0), 662101200);
  EXPECT_EQ(LocalToSeconds(1990, 7, 4, 0, 0, 0), 647064000);
  EXPECT_EQ(LocalToSeconds(1990, 1, 0, 0, 0, 0), 631083600);
  EXPECT_EQ(LocalToSeconds(1990, 2, 31, 0, 0, 0), LocalToSeconds(1990, 3, 3, 0, 0, 0));
  EXPECT_EQ(LocalToSeconds(1992, 2, 30, 0, 0, 0), LocalToSeconds(1992, 3, 1, 0, 0, 0));
  EXPECT_EQ(LocalToSeconds(1990, 0, 5, 0, 0, 0), LocalToSeconds(1990, 1, 5, 0, 0, 0));
  EXPECT_EQ(LocalToSeconds(1990, 1, 1, 13, 14, 15), 631170000 + 13 * 3600 + 14 * 60 + 15);
  // Daylight saving: not yet at 00:00 of the first Sunday in April 1990,
  // from 02:00 on; still at 00:00 of the last Sunday in October.
  int64_t april1 = DaysOf(1990, 4, 1) * 86400;
  EXPECT_EQ(LocalToSeconds(1990, 4, 1, 0, 0, 0), april1 + 18000);
  EXPECT_EQ(LocalToSeconds(1990, 4, 1, 2, 0, 0), april1 + 2 * 3600 + 14400);
  int64_t october28 = DaysOf(1990, 10, 28) * 86400;
  EXPECT_EQ(LocalToSeconds(1990, 10, 28, 0, 0, 0), october28 + 14400);
  EXPECT_EQ(LocalToSeconds(1990, 10, 28, 2, 0, 0), october28 + 2 * 3600 + 18000);
  // Before 1970 (the -a years 1900 to 1969): negative, daylight rule as ever.
  EXPECT_EQ(LocalToSeconds(1965, 7, 4, 0, 0, 0), DaysOf(1965, 7, 4) * 86400 + 14400);
  EXPECT_EQ(LocalToSeconds(1965, 1, 15, 0, 0, 0), DaysOf(1965, 1, 15) * 86400 + 18000);
  // 1900 is no leap year; its moment wraps below the 32-bit range.
  EXPECT_EQ(LocalToSeconds(1900, 3, 1, 0, 0, 0),
            static_cast<int32_t>(static_cast<uint32_t>(DaysOf(1900, 3, 1) * 86400 + 18000)));
}

TEST(LocalToSeconds, OtherZones) {
  {
    ZoneScope zone("GMT0");
    EXPECT_EQ(LocalToSeconds(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(LocalToSeconds(1990, 7, 4, 0, 0, 0), DaysOf(1990, 7, 4) * 86400);
  }
  {
    ZoneScope zone("PST8PDT");
    EXPECT_EQ(LocalToSeconds(1990, 7, 4, 0, 0, 0), DaysOf(1990, 7, 4) * 86400 + 28800 - 3600);
    EXPECT_EQ(LocalToSeconds(1990, 1, 4, 0, 0, 0), DaysOf(1990, 1, 4) * 86400 + 28800);
  }
  {
    ZoneScope zone("CET-1");
    EXPECT_EQ(LocalToSeconds(1990, 7, 4, 0, 0, 0), DaysOf(1990, 7, 4) * 86400 - 3600);
  }
}

// ---------------------------------------------------------------- SecondsToLocal

// Whether our fields equal the C library's for the same moment.
::testing::AssertionResult SameAsLibrary(const LocalTimeFields& f, const tm& t, int64_t seconds) {
  if (f.Year == t.tm_year && f.Month == t.tm_mon && f.Day == t.tm_mday && f.Hour == t.tm_hour &&
      f.Minute == t.tm_min && f.Second == t.tm_sec && f.Weekday == t.tm_wday && f.YearDay == t.tm_yday &&
      (f.IsDaylight != 0) == (t.tm_isdst > 0)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "at " << seconds << ": ours " << f.Year << "/" << f.Month << "/" << f.Day
                                       << " " << f.Hour << ":" << f.Minute << ":" << f.Second << " wd " << f.Weekday
                                       << " yd " << f.YearDay << " dst " << f.IsDaylight << ", library "
                                       << t.tm_year << "/" << t.tm_mon << "/" << t.tm_mday << " " << t.tm_hour << ":"
                                       << t.tm_min << ":" << t.tm_sec << " wd " << t.tm_wday << " yd " << t.tm_yday
                                       << " dst " << t.tm_isdst;
}

TEST(SecondsToLocal, AgreesWithTheLibraryForEveryHourUnderGmt) {
  ZoneScope zone("GMT0");
  for (int64_t s = 0; s <= INT32_MAX; s += 3600 + 61) {
    time_t tt = static_cast<time_t>(s);
    tm t{};
    gmtime_r(&tt, &t);
    ASSERT_TRUE(SameAsLibrary(SecondsToLocal(static_cast<int32_t>(s)), t, s));
  }
}

TEST(SecondsToLocal, AgreesWithTheLibraryUnderTheDefaultRules) {
  // The same zone in the library's notation: EST/EDT, starting at 2:00
  // standard time on the last (until 1986) or first (from 1987) Sunday in
  // April, ending at 2:00 standard time on the last Sunday in October. Our
  // zone reader takes these strings as the default zone.
  struct Era {
    const char* tz;
    int firstYear, lastYear;
  };
  const Era eras[] = {{"EST5EDT,M4.5.0/2,M10.5.0/3", 1970, 1986}, {"EST5EDT,M4.1.0/2,M10.5.0/3", 1987, 2037}};
  for (const Era& era : eras) {
    ZoneScope zone(era.tz);
    int64_t from = std::max<int64_t>(18000, DaysOf(era.firstYear, 1, 1) * 86400 + 18000);
    int64_t to = std::min<int64_t>(INT32_MAX, DaysOf(era.lastYear + 1, 1, 1) * 86400 + 18000 - 1);
    for (int64_t s = from; s <= to; s += 1800 + 7) {
      time_t tt = static_cast<time_t>(s);
      tm t{};
      localtime_r(&tt, &t);
      ASSERT_TRUE(SameAsLibrary(SecondsToLocal(static_cast<int32_t>(s)), t, s));
    }
  }
}

TEST(SecondsToLocal, MomentsBeforeLocal1970) {
  ZoneScope zone(nullptr);
  // Less than a day before local 1970-01-01 00:00 standard time: the date
  // stays 1970-01-01 (this keeps day 135140 printing 01/01/70).
  LocalTimeFields f = SecondsToLocal(0);
  EXPECT_EQ(f.Year, 70);
  EXPECT_EQ(f.Month, 0);
  EXPECT_EQ(f.Day, 1);
  EXPECT_EQ(f.YearDay, 0);
  // A day or more before: the true date, with the daylight rule.
  int32_t july4 = LocalToSeconds(1965, 7, 4, 0, 0, 0);
  f = SecondsToLocal(july4);
  EXPECT_EQ(f.Year, 65);
  EXPECT_EQ(f.Month, 6);
  EXPECT_EQ(f.Day, 4);
  EXPECT_EQ(f.Hour, 0);
  EXPECT_EQ(f.IsDaylight, 1);
  EXPECT_EQ(f.Weekday, 0);  // a Sunday
  f = SecondsToLocal(-86400 + 18000);
  EXPECT_EQ(f.Year, 69);
  EXPECT_EQ(f.Month, 11);
  EXPECT_EQ(f.Day, 31);
}

TEST(LocalTime, RoundTripsEveryHourFrom1970To2037) {
  // Every wall-clock hour maps to a moment and back, except the hour that
  // does not exist on the first day of daylight saving (02:00).
  ZoneScope zone(nullptr);
  int checked = 0;
  for (sys_days d = sys_days{1970y / 1 / 1}; d <= sys_days{2037y / 12 / 31}; d += days{1}) {
    year_month_day ymd{d};
    int y = static_cast<int>(ymd.year());
    int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    int yday = static_cast<int>((d - sys_days{ymd.year() / 1 / 1}).count());
    sys_days start = y >= 1987 ? sys_days{ymd.year() / April / Sunday[1]} : sys_days{ymd.year() / April / Sunday[last]};
    for (int hour = 0; hour < 24; ++hour) {
      if (d == start && hour == 2) continue;
      int32_t s = LocalToSeconds(y, m, dd, hour, 0, 0);
      LocalTimeFields f = SecondsToLocal(s);
      ASSERT_EQ(f.Year + 1900, y) << y << "-" << m << "-" << dd << " " << hour;
      ASSERT_EQ(f.Month + 1, m) << y << "-" << m << "-" << dd << " " << hour;
      ASSERT_EQ(f.Day, dd) << y << "-" << m << "-" << dd << " " << hour;
      ASSERT_EQ(f.Hour, hour) << y << "-" << m << "-" << dd << " " << hour;
      ASSERT_EQ(f.YearDay, yday);
      ++checked;
    }
  }
  // 68 years of hours, less one skipped hour a year.
  EXPECT_EQ(checked, (sys_days{2038y / 1 / 1} - sys_days{1970y / 1 / 1}).count() * 24 - 68);
}

// ---------------------------------------------------------------- RecordStamp and the cutoff

TEST(RecordStamp, ThirtyTwoBitWrappingArithmetic) {
  struct Case {
    int32_t fileDate, fileTime, stamp;
  };
  const Case cases[] = {
      {135140, 0, 14400},
      {142629, 0, 647064000},
      {142629, 86399, 647150399},
      {-1, 0, 1208733888},           // no date: passes every cutoff before that moment
      {159995, 0, -2147480896},      // 2038-01-19 wraps negative
      {159994, 86399, -2147480897},  // the sum leaves the range and wraps too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordStamp(RecordDated(c.fileDate, c.fileTime)), c.stamp) << c.fileDate << " " << c.fileTime;
  }
}

TEST(PassesCutoff, StrictlyNewerThanTheCutoff) {
  ZoneScope zone(nullptr);
  // A daylight-time day: local midnight is the record's 14400 seconds.
  int32_t july4 = LocalToSeconds(1990, 7, 4, 0, 0, 0);
  EXPECT_FALSE(PassesCutoff(RecordDated(DayNumber(1990, 7, 4), 0), july4));
  EXPECT_TRUE(PassesCutoff(RecordDated(DayNumber(1990, 7, 4), 1), july4));
  EXPECT_FALSE(PassesCutoff(RecordDated(DayNumber(1990, 7, 3), 86399), july4));
  // A standard-time day: local midnight is 3600 seconds later still.
  int32_t january15 = LocalToSeconds(1990, 1, 15, 0, 0, 0);
  EXPECT_FALSE(PassesCutoff(RecordDated(DayNumber(1990, 1, 15), 3600), january15));
  EXPECT_TRUE(PassesCutoff(RecordDated(DayNumber(1990, 1, 15), 3601), january15));
  EXPECT_TRUE(PassesCutoff(RecordDated(DayNumber(1990, 1, 16), 0), january15));
  // A record without a date passes the default cutoff; one from 2038 on
  // fails every cutoff from 1970 on.
  int32_t defaultCutoff = LocalToSeconds(1980, 1, 1, 0, 0, 0);
  EXPECT_TRUE(PassesCutoff(RecordDated(-1, 0), defaultCutoff));
  EXPECT_FALSE(PassesCutoff(RecordDated(159995, 0), 0));
}

}  // namespace
