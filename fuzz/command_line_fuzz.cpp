// The first command-line argument and TZ of any bytes: the options parse
// without reading past the argument, and the cutoff and zone convert to
// local time and printed dates within their fields.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The help text and the date messages go to standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  // Up to the first NUL: the TZ value; after it: the argument.
  const char* text = reinterpret_cast<const char*>(data);
  const size_t tzLength = strnlen(text, size);
  const std::string tz(text, tzLength);
  const std::string argument = tzLength < size ? std::string(text + tzLength + 1, size - tzLength - 1) : "";
  setenv("TZ", tz.c_str(), 1);
  // The argument in a buffer of its exact size, so a read past it shows.
  char* arg = new char[argument.size() + 1];
  std::memcpy(arg, argument.c_str(), argument.size() + 1);
  char program[] = "quendrix";
  char* argv[] = {program, arg, nullptr};
  CommandLineNote note;
  const int action = ParseOptions(2, argv, &note);
  FUZZ_CHECK(action == kActionHelp || action == kActionSetup || action == kActionList);
  if (note.DateError) FUZZ_CHECK(action == kActionHelp);
  FUZZ_CHECK(TerminatedWithin(note.Text, sizeof note.Text));
  delete[] arg;

  const ZoneSettings zone = LoadZone();
  FUZZ_CHECK(TerminatedWithin(zone.StandardName, sizeof zone.StandardName));
  FUZZ_CHECK(TerminatedWithin(zone.DaylightName, sizeof zone.DaylightName));
  const LocalTimeFields local = SecondsToLocal(Options.AfterTime);
  FUZZ_CHECK(local.Month >= 0 && local.Month <= 11 && local.Day >= 1 && local.Day <= 31);
  FUZZ_CHECK(local.Hour >= 0 && local.Hour <= 23 && local.Minute >= 0 && local.Minute <= 59);
  (void)LocalToSeconds(local.Year + 1900, local.Month + 1, local.Day, local.Hour, local.Minute, local.Second);
  char date[21];
  FormatDate(static_cast<int32_t>(Options.AfterTime / 86400) + kDayNumber1970, date);
  FUZZ_CHECK(TerminatedWithin(date, sizeof date));
  FormatDate(Options.AfterTime, date);
  FUZZ_CHECK(TerminatedWithin(date, sizeof date));
  return 0;
}
