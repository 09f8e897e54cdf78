// Today's date: the local date of the operating system, or the UTC date of
// SOURCE_DATE_EPOCH when that is set, for reproducible lists.
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

void ClockToday(int* year, int* month, int* day) {
  std::tm parts{};
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  char* end = nullptr;
  long long fixed = epoch != nullptr ? std::strtoll(epoch, &end, 10) : 0;
  if (epoch != nullptr && *epoch != '\0' && end != nullptr && *end == '\0') {
    std::time_t t = static_cast<std::time_t>(fixed);
    gmtime_r(&t, &parts);
  } else {
    std::time_t t = std::time(nullptr);
    localtime_r(&t, &parts);
  }
  *year = parts.tm_year + 1900;
  *month = parts.tm_mon + 1;
  *day = parts.tm_mday;
}
