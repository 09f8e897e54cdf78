// The command line: --text, --html and --json name the outputs; --after,
// --exclude and --order select and order the records as the list's -a, the
// excluded areas and -n / -r do. "--option VALUE" and "--option=VALUE" both
// work.
#include <cctype>
#include <cstring>

#include "tools/quendrix-export/export.h"

// Turns the program's arguments into an ExportRequest, or into one message saying what is wrong
// with them, and holds the text that --help prints. ParseExportArguments goes through the
// arguments once, left to right, splits off each value and stores it directly or hands it to
// ParseAfter, ParseExclude or ParseOrder. Those three share one contract: true with the request
// filled in, or false with the reason in why. No file is touched here, so whether an output path
// is usable shows later, when the run opens it.
const char kExportHelpText[] =
    "usage: quendrix-export [--text FILE] [--html FILE] [--html-dir DIR] [--json FILE]\n"
    "                       [--after DATE] [--exclude LETTERS] [--order area|name|record]\n"
    "                       [--title TEXT]\n"
    "       quendrix-export --help | --version\n"
    "\n"
    "Run in the board's Quendrix directory (where QUENDRIX.CNF is), like quendrix -e.\n"
    "  --text FILE        the list as quendrix writes it, in UTF-8 with LF line ends\n"
    "  --html FILE        one self-contained web page of the listed files\n"
    "  --html-dir DIR     the same as a set of pages: DIR/index.html and a page per area\n"
    "  --json FILE        every listed file as a JSON document\n"
    "  --after DATE       only files dated after YYYY-MM-DD (or mm/dd/yy, as quendrix -a)\n"
    "  --exclude LETTERS  leave out these areas (default: QUENDRIX.CNF's Exclude Areas;\n"
    "                     --exclude '' leaves out none)\n"
    "  --order ORDER      area (by area, then name; the default), name, or record\n"
    "  --title TEXT       the pages' title (default: the board's name from QUENDRIX.HDR,\n"
    "                     else \"Files on this board\")\n"
    "Exit status: 0 done, 1 error (nothing replaced), 2 command line wrong,\n"
    "3 stopped (nothing replaced), 4 in place but not as asked (in record order: the\n"
    "sort failed; or without the records past 65535), 75 another run holds the lock.\n";

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A two-character field of an mm/dd/yy date as quendrix -a reads it: the
// number its leading digits form.
int ShortField(const char* field) {
  // Stops at the first character that is not a digit: "07" gives 7, "5/" gives 5 and "/5" gives 0.
  int value = 0;
  for (int i = 0; i < 2 && IsDigit(field[i]); ++i) value = value * 10 + (field[i] - '0');
  return value;
}

int DaysInMonth(int year, int month) {
  // The month indexes the table, so it must be 1 to 12; ParseAfter tests that first in the same
  // condition. For February, 2000 gives 29 (divisible by 400) and 1900 gives 28.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// YYYY-MM-DD, a real calendar day in the years whose midnight a 32-bit time
// holds, or mm/dd/yy exactly as quendrix -a takes it.
bool ParseAfter(const std::string& text, ExportRequest& request, std::string& why) {
  const char* t = text.c_str();
  if (text.size() == 10 && t[4] == '-' && t[7] == '-') {
    // Positions 4 and 7 hold the dashes tested above. The digits must be proven before the
    // arithmetic below, which would turn any other character into a wrong number.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
      if (!IsDigit(t[i])) {
        why = "--after " + text + ": not a date YYYY-MM-DD";
        return false;
      }
    }
    const int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const int month = (t[5] - '0') * 10 + (t[6] - '0');
    const int day = (t[8] - '0') * 10 + (t[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
      why = "--after " + text + ": no such day";
      return false;
    }
    if (year < 1900 || year > 2037) {
      why = "--after " + text + ": the year must be 1900 to 2037";
      return false;
    }
    // Stored after the last check, so a refused date leaves the request's cutoff as it was.
    request.AfterYear = year;
    request.AfterMonth = month;
    request.AfterDay = day;
    return true;
  }
  bool shortForm = text.size() == 8;
  for (char c : text) shortForm = shortForm && (IsDigit(c) || c == '/');
  if (!shortForm) {
    why = "--after " + text + ": not a date YYYY-MM-DD or mm/dd/yy";
    return false;
  }
  const int month = ShortField(t);
  const int day = ShortField(t + 3);
  // Month 0 and day 0 pass, as does a day its month lacks, such as 02/31/95. The JSON document's
  // head therefore tests for 0 and writes null as its cutoff.
  if (month > 12 || day > 31) {
    why = "--after " + text + ": month or day out of range";
    return false;
  }
  // Two-digit years count from 1900: 95 is 1995 and 05 is 1905. A later year needs the long form.
  request.AfterYear = 1900 + ShortField(t + 6);
  request.AfterMonth = month;
  request.AfterDay = day;
  return true;
}

bool ParseExclude(const std::string& text, ExportRequest& request, std::string& why) {
  std::string letters;
  for (char c : text) {
    // The cast keeps bytes above 7Fh from reaching toupper as negative numbers, for which its
    // behaviour is undefined.
    const int u = std::toupper(static_cast<unsigned char>(c));
    if (u < 'A' || u > 'Z') {
      why = "--exclude " + text + ": only area letters A to Z";
      return false;
    }
    // Repeats are dropped, so "aba" becomes "AB" and the result never exceeds 26 letters.
    if (letters.find(static_cast<char>(u)) == std::string::npos) letters += static_cast<char>(u);
  }
  request.Exclude = letters;
  // Recorded apart from the letters, so that an empty value still replaces the configured areas,
  // with none.
  request.ExcludeGiven = true;
  return true;
}

bool ParseOrder(const std::string& text, ExportRequest& request, std::string& why) {
  if (text == "area") {
    request.Order = ExportOrder::Area;
  } else if (text == "name") {
    request.Order = ExportOrder::Name;
  } else if (text == "record") {
    request.Order = ExportOrder::Record;
  } else {
    why = "--order " + text + ": must be area, name or record";
    return false;
  }
  return true;
}

}  // namespace

// Stops at the first wrong argument, when the request may already hold values from earlier ones.
// An option given twice keeps its last value.
bool ParseExportArguments(int argc, char** argv, ExportRequest& request, std::string& why) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      request.Help = true;
      // Later arguments are still checked, so --help followed by an unknown option fails.
      continue;
    }
    if (option == "--version") {
      request.Version = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    // The first equals sign splits, so --title=a=b gives the title "a=b". The value is copied out
    // before the option is cut short.
    const size_t equals = option.find('=');
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
      hasValue = true;
    }
    static constexpr const char* kValued[] = {"--text", "--html", "--html-dir", "--json", "--after",
                                              "--exclude", "--order", "--title"};
    bool known = false;
    for (const char* name : kValued) known = known || option == name;
    if (!known) {
      why = "unknown option " + option;
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        why = option + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--text --html" names a file called
      // --html.
      value = argv[++i];
    }
    bool ok = true;
    if (option == "--text" || option == "--html" || option == "--json" || option == "--html-dir") {
      // An empty path in the request means that output was not asked for, so an empty value cannot
      // be stored.
      if (value.empty()) {
        why = option + (option == "--html-dir" ? " needs a directory name" : " needs a file name");
        return false;
      }
      (option == "--text"   ? request.TextPath
       : option == "--html" ? request.HtmlPath
       : option == "--json" ? request.JsonPath
                            : request.HtmlDir) = value;
    } else if (option == "--after") {
      ok = ParseAfter(value, request, why);
      request.AfterGiven = true;
    } else if (option == "--exclude") {
      ok = ParseExclude(value, request, why);
    } else if (option == "--order") {
      ok = ParseOrder(value, request, why);
    } else {
      // Reached by --title alone; a name added to kValued without its own branch would land here
      // too.
      request.Title = value;
    }
    if (!ok) return false;
  }
  if (!request.Help && !request.Version && request.TextPath.empty() && request.HtmlPath.empty() &&
      request.JsonPath.empty() && request.HtmlDir.empty()) {
    why = "nothing to export: give --text, --html, --html-dir or --json";
    return false;
  }
  return true;
}
