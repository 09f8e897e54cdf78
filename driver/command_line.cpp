// The command line: only the first argument counts. "/s" is setup; "-" runs
// the option letters a (mm/dd/yy), d, e, f, n, r and s, the last letter
// deciding between the list and the help text; anything else is help.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "driver/driver.h"
#include "host/host.h"
#include "screen/run_options.h"
#include "screen/screen.h"

// The cutoff while parsing: a calendar date at 00:00:00.
struct CutoffDate {
  int Year;   // full year, e.g. 1990
  int Month;  // 0..12 as typed (0 counts as January)
  int Day;    // 0..31 as typed
};

static int Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// A two-character date field as a number from its leading digits.
static int FieldValue(const char* field) {
  int value = 0;
  for (int i = 0; i < 2 && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
  return value;
}

// Reads the 8 characters after "a" at date; false after printing an error.
static bool ParseDate(const char* argument, const char* date, CutoffDate& cutoff) {
  for (int i = 0; i < 8; ++i) {
    char c = date[i];
    if (!((c >= '0' && c <= '9') || c == '/')) {
      std::printf("Error in date format %s : %c\n", argument, c);
      return false;
    }
  }
  const int month = FieldValue(date);
  const int day = FieldValue(date + 3);
  const int year = FieldValue(date + 6);
  if (month > 12 || day > 31) {
    std::printf("Error in date format %.2s\n", date);
    return false;
  }
  // Two digits name 1969 to 1999 (69..99) or 2000 to 2068 (00..68).
  cutoff.Year = year >= 69 ? 1900 + year : 2000 + year;
  cutoff.Month = month;
  cutoff.Day = day;
  return true;
}

// A cutoff from 2038-01-19 on lies past the last signed 32-bit moment: it is
// held at that moment, so no dated file passes it. Month 0 is January, and
// a day past January's end is in February or later.
static int32_t CutoffSeconds(const CutoffDate& cutoff) {
  const bool pastRange = cutoff.Year > 2038 || (cutoff.Year == 2038 && (cutoff.Month > 1 || cutoff.Day >= 19));
  if (pastRange) return std::numeric_limits<int32_t>::max();
  return LocalToSeconds(cutoff.Year, cutoff.Month, cutoff.Day, 0, 0, 0);
}

// The letters of the first argument besides a: the option each sets, and
// to what (f sets none; it only asks for the list).
struct FlagLetter {
  char Letter;
  bool RunOptions::*Field;
  bool Value;
};
constexpr FlagLetter kFlagLetters[] = {
    {'d', &RunOptions::UseDefaultFormat, true}, {'e', &RunOptions::EventMode, true},
    {'f', nullptr, false},                      {'n', &RunOptions::NameSortOnly, true},
    {'r', &RunOptions::SortByRecord, true},     {'s', &RunOptions::UseSortIndex, false},
};

// The flag for a lower-case letter, or nullptr when it is none.
static const FlagLetter* FindFlag(int letter) {
  for (const FlagLetter& flag : kFlagLetters) {
    if (flag.Letter == letter) return &flag;
  }
  return nullptr;
}

int ParseOptions(int argc, char** argv, bool* dateError) {
  CutoffDate cutoff = {1980, 1, 1};
  int action = kActionList;
  if (argc > 1) {
    const char* argument = argv[1];
    const int first = Lower(argument[0]);
    if (first == '/') return Lower(argument[1]) == 's' ? kActionSetup : kActionHelp;
    if (first != '-') {
      action = kActionHelp;
    } else {
      for (const char* p = argument; *p != '\0'; ++p) {
        const int letter = Lower(*p);
        if (letter == 'a') {
          if (!ParseDate(argument, p + 1, cutoff)) {
            if (dateError != nullptr) *dateError = true;
            return kActionHelp;
          }
          p += 8;
          action = kActionList;
          continue;
        }
        const FlagLetter* flag = FindFlag(letter);
        if (flag == nullptr) {
          action = kActionHelp;
          continue;
        }
        if (flag->Field != nullptr) Options.*(flag->Field) = flag->Value;
        action = kActionList;
      }
    }
  }
  Options.AfterTime = CutoffSeconds(cutoff);
  return action;
}

bool HelpAskedFor(int argc, char** argv) {
  if (argc < 2) return false;
  const char* argument = argv[1];
  if (std::strcmp(argument, "--help") == 0) return true;
  // "h" or "?", alone or after one "-" or "/".
  const char* letter = (argument[0] == '-' || argument[0] == '/') ? argument + 1 : argument;
  return (Lower(letter[0]) == 'h' || letter[0] == '?') && letter[1] == '\0';
}

bool VersionAskedFor(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "--version") == 0; }

// The help text after the banner, line by line.
constexpr const char* kHelpText[] = {
    "\nSyntax:  Quendrix /<action> -<options>\n\n",
    "actions:\n",
    "\t\th, ?\thelp screen\n",
    "\t\ts\tsetup\n",
    "\noptions:\n",
    "\t\tamm/dd/yy\tafter date\n",
    "\t\td\t\tuse default format\n",
    "\t\te\t\tevent, never wait for keypress\n",
    "\t\tn\t\tname sort only\n",
    "\t\tr\t\tsort by record number\n",
    "\t\ts\t\tbypass sorting index file\n",
};

// The banner line and the notice line.
static void PrintBanner() {
  std::printf("%s  v%s  Oct 15 1990\n", kProgramFile, kVersion);
  std::printf("%s\n", kNotice);
}

void ShowHelp() {
  PrintBanner();
  for (const char* line : kHelpText) std::fputs(line, stdout);
  std::fflush(stdout);
}

void ShowVersion() {
  PrintBanner();
  std::printf("quendrix %s\n", kVersion);
  std::fflush(stdout);
}
