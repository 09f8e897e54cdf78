// ISO 8601 dates and times for the exports: calendar arithmetic only, so
// the same database gives the same text in every time zone.
#include <cstdio>
#include <ctime>

#include "host/host.h"
#include "tools/quendrix-export/export.h"

std::string IsoDay(int32_t dayNumber) {
  int32_t year = 0;
  int month = 0;
  int day = 0;
  DayNumberToCivil(dayNumber, &year, &month, &day);
  char text[32];
  if (year >= 0 && year <= 9999) {
    // Written directly: the page and the document give two dates a file.
    const int y = static_cast<int>(year);
    const char digits[] = {static_cast<char>('0' + y / 1000), static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10), '-',
                           static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '-',
                           static_cast<char>('0' + day / 10), static_cast<char>('0' + day % 10)};
    return std::string(digits, sizeof digits);
  } else {
    std::snprintf(text, sizeof text, "%c%05lld-%02d-%02d", year < 0 ? '-' : '+',
                  year < 0 ? -static_cast<long long>(year) : static_cast<long long>(year), month, day);
  }
  return text;
}

bool IsPlainIsoDay(int32_t dayNumber) {
  int32_t year = 0;
  int month = 0;
  int day = 0;
  DayNumberToCivil(dayNumber, &year, &month, &day);
  return year >= 0 && year <= 9999;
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
