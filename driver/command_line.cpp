// The command line: one argument, a second is refused. "/s" is setup; "-"
// runs the option letters a (mm/dd/yy), d, e, f, n, r and s, the last letter
// deciding between the list and the help text; anything else is help. What
// was wrong is left in a note for standard error.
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

// The unknown letters of an option run, each once, as typed: printable ones
// as themselves, any other byte as \xNN, joined by ", ".
struct UnknownLetters {
  char Seen[256];  // the bytes already named, in order
  int Count;
  char Text[96];  // the names joined; cut at its end when very many
};

static void NoteUnknown(UnknownLetters& unknown, char c) {
  for (int i = 0; i < unknown.Count; ++i) {
    if (unknown.Seen[i] == c) return;
  }
  unknown.Seen[unknown.Count++] = c;
  const size_t used = std::strlen(unknown.Text);
  const size_t room = sizeof unknown.Text - used;
  const char* comma = unknown.Count > 1 ? ", " : "";
  const unsigned char byte = static_cast<unsigned char>(c);
  if (std::isprint(byte)) {
    std::snprintf(unknown.Text + used, room, "%s%c", comma, c);
  } else {
    std::snprintf(unknown.Text + used, room, "%s\\x%02X", comma, byte);
  }
}

// "letter x" or "letters x, y" for the note.
static void NoteLetters(CommandLineNote* note, const UnknownLetters& unknown, const char* argument,
                        const char* ending) {
  if (note == nullptr) return;
  std::snprintf(note->Text, sizeof note->Text, "unknown option letter%s %s %sin %.60s",
                unknown.Count > 1 ? "s" : "", unknown.Text, ending, argument);
}

// The note's text: before, the argument (cut at 60 characters), after.
static void Note(CommandLineNote* note, const char* before, const char* argument = "", const char* after = "") {
  if (note != nullptr) std::snprintf(note->Text, sizeof note->Text, "%s%.60s%s", before, argument, after);
}

int ParseOptions(int argc, char** argv, CommandLineNote* note) {
  if (note != nullptr) *note = CommandLineNote{};
  if (argc > 2) {
    Note(note, "only one argument is read; write the options together, as in -en or -ea01/01/90");
    return kActionHelp;
  }
  CutoffDate cutoff = {1980, 1, 1};
  int action = kActionList;
  if (argc > 1) {
    const char* argument = argv[1];
    // The help text asked for is no wrong line.
    const bool helpAsked = HelpAskedFor(argc, argv);
    const int first = Lower(argument[0]);
    if (first == '/') {
      if (Lower(argument[1]) == 's') return kActionSetup;
      if (helpAsked) return kActionHelp;
      if (argument[1] == '\0') {
        Note(note, "no action letter after /: setup is /s, help is /h");
      } else {
        Note(note, "unknown action in ", argument, ": setup is /s, help is /h");
      }
      return kActionHelp;
    }
    if (first != '-') {
      action = kActionHelp;
      if (argument[0] == '\0') {
        Note(note, "an empty argument: the options follow a -, as in -e; setup is /s");
      } else if (!helpAsked) {
        Note(note, "unknown argument ", argument, ": the options follow a -, as in -e; setup is /s");
      }
    } else {
      UnknownLetters unknown = {};
      for (const char* p = argument; *p != '\0'; ++p) {
        const int letter = Lower(*p);
        if (letter == 'a') {
          if (!ParseDate(argument, p + 1, cutoff)) {
            if (note != nullptr) note->DateError = true;
            return kActionHelp;
          }
          p += 8;
          action = kActionList;
          continue;
        }
        const FlagLetter* flag = FindFlag(letter);
        if (flag == nullptr) {
          action = kActionHelp;
          // The leading "-" is no letter.
          if (p != argument) NoteUnknown(unknown, *p);
          continue;
        }
        if (flag->Field != nullptr) Options.*(flag->Field) = flag->Value;
        action = kActionList;
      }
      if (argument[1] == '\0') {
        Note(note, "no option letter after -");
      } else if (unknown.Count > 0 && !helpAsked) {
        // Before a known last letter the unknown ones are passed over.
        NoteLetters(note, unknown, argument, action == kActionList ? "ignored " : "");
      }
    }
  }
  Options.AfterTime = CutoffSeconds(cutoff);
  return action;
}

bool HelpAskedFor(int argc, char** argv) {
  if (argc != 2) return false;
  const char* argument = argv[1];
  if (std::strcmp(argument, "--help") == 0) return true;
  // "h" or "?", alone or after one "-" or "/".
  const char* letter = (argument[0] == '-' || argument[0] == '/') ? argument + 1 : argument;
  return (Lower(letter[0]) == 'h' || letter[0] == '?') && letter[1] == '\0';
}

bool VersionAskedFor(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "--version") == 0; }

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
