// The command line as one table: the argument typed, the action, the options
// it leaves and exactly what it prints; and the help text byte for byte.
#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/host.h"
#include "screen/run_options.h"
#include "tests/support/test_support.h"

namespace {

// Expected bytes for HelpTextBytes at the end. The table does not use it: ParseOptions only
// returns kActionHelp and ShowHelp does the printing, so the help rows expect no output.
const std::string kHelp = HelpText();

// One row of OptionTable. The flags are the whole state expected after the call, so a row also
// shows which options its argument must leave untouched.
struct OptionCase {
  std::vector<std::string> args;  // after the program name
  int action;
  bool event, sortIndex, nameOnly, defaultFormat, byRecord;
  int32_t afterTime;    // checked when the action is not setup
  std::string printed;  // standard output of ParseOptions itself
};

// Both are midnight five hours west of UTC: 1980-01-01 is 315532800 in UTC, plus 18000 gives
// 315550800.
constexpr int32_t k1980 = 315550800;
constexpr int32_t kXmas90 = 662101200;

class CommandLineTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // With TZ set, the zone would come from the environment and the fixed seconds in the tables
    // would no longer match. LocalToSeconds in the rows is also called after this, in the test
    // body.
    unsetenv("TZ");
  }
};

TEST_F(CommandLineTest, OptionTable) {
  // The last letter decides the action: -ex ends in help although e has already set event mode,
  // while -xe lists. A year takes two digits, so -a12/25/1990 is read as 2019 and the 9 and 0 left
  // over are taken as letters. Month 0 is January and day 0 the day before the 1st, so 00/00/90 is
  // 1989-12-31, 631083600. The July row lies in daylight time, four hours from UTC. One row
  // appends its zero byte as a char, because inside a literal it would end the string.
  const std::vector<OptionCase> cases = {
      {{}, kActionList, false, true, false, false, false, k1980, ""},
      {{"-"}, kActionHelp, false, true, false, false, false, k1980, ""},
      {{"-?"}, kActionHelp, false, true, false, false, false, k1980, ""},
      {{"-h"}, kActionHelp, false, true, false, false, false, k1980, ""},
      {{"/h"}, kActionHelp, false, true, false, false, false, 0, ""},
      {{"/?"}, kActionHelp, false, true, false, false, false, 0, ""},
      {{"/x"}, kActionHelp, false, true, false, false, false, 0, ""},
      {{"/"}, kActionHelp, false, true, false, false, false, 0, ""},
      {{"x"}, kActionHelp, false, true, false, false, false, k1980, ""},
      {{"?"}, kActionHelp, false, true, false, false, false, k1980, ""},
      {{""}, kActionHelp, false, true, false, false, false, k1980, ""},
      {{"/s"}, kActionSetup, false, true, false, false, false, 0, ""},
      {{"/S"}, kActionSetup, false, true, false, false, false, 0, ""},
      {{"/setup"}, kActionSetup, false, true, false, false, false, 0, ""},
      {{"-e"}, kActionList, true, true, false, false, false, k1980, ""},
      {{"-E"}, kActionList, true, true, false, false, false, k1980, ""},
      {{"-en"}, kActionList, true, true, true, false, false, k1980, ""},
      {{"-ex"}, kActionHelp, true, true, false, false, false, k1980, ""},
      {{"-xe"}, kActionList, true, true, false, false, false, k1980, ""},
      {{"-e", "-n"}, kActionHelp, false, true, false, false, false, 0, ""},
      {{"-f"}, kActionList, false, true, false, false, false, k1980, ""},
      {{"-D"}, kActionList, false, true, false, true, false, k1980, ""},
      {{"-r"}, kActionList, false, true, false, false, true, k1980, ""},
      {{"-s"}, kActionList, false, false, false, false, false, k1980, ""},
      {{"--e"}, kActionList, true, true, false, false, false, k1980, ""},
      {{"-a12/25/90"}, kActionList, false, true, false, false, false, kXmas90, ""},
      {{"-A12/25/90"}, kActionList, false, true, false, false, false, kXmas90, ""},
      {{"-a12125190"}, kActionList, false, true, false, false, false, kXmas90, ""},
      {{"-a12-25-90"}, kActionHelp, false, true, false, false, false, 0,
       "Error in date format -a12-25-90 : -\n"},
      {{"-a13/01/90"}, kActionHelp, false, true, false, false, false, 0, "Error in date format 13\n"},
      {{"-a01/32/90"}, kActionHelp, false, true, false, false, false, 0, "Error in date format 01\n"},
      {{"-a1/1/90"}, kActionHelp, false, true, false, false, false, 0,
       std::string("Error in date format -a1/1/90 : ") + '\0' + "\n"},
      {{"-a12/25/1990"}, kActionHelp, false, true, false, false, false,
       LocalToSeconds(2019, 12, 25, 0, 0, 0), ""},
      {{"-a00/00/90"}, kActionList, false, true, false, false, false, 631083600, ""},
      {{"-a01/01/90s"}, kActionList, false, false, false, false, false,
       LocalToSeconds(1990, 1, 1, 0, 0, 0), ""},
      {{"-ea07/04/90n"}, kActionList, true, true, true, false, false, 647064000, ""},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> storage = {"quendrix"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers are taken once storage is complete, since a later insertion could move the
    // strings. The closing null is not counted in the argument count passed below.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    // Only the first argument is the label, so a failure in the row -e -n is reported as -e.
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    // Options is shared by the whole program; without the reset, a flag set by one row would still
    // be set in the next.
    ResetRunOptions();
    testing::internal::CaptureStdout();
    int action = ParseOptions(static_cast<int>(storage.size()), argv.data());
    // The capture ends before the first check, because the test library reports failures on
    // standard output too.
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(action, c.action) << label;
    EXPECT_EQ(printed, c.printed) << label;
    if (!c.printed.empty()) continue;  // a date error leaves the cutoff unconverted
    EXPECT_EQ(Options.EventMode, c.event) << label;
    EXPECT_EQ(Options.UseSortIndex, c.sortIndex) << label;
    EXPECT_EQ(Options.NameSortOnly, c.nameOnly) << label;
    EXPECT_EQ(Options.UseDefaultFormat, c.defaultFormat) << label;
    EXPECT_EQ(Options.SortByRecord, c.byRecord) << label;
    EXPECT_EQ(Options.AfterTime, c.afterTime) << label;
  }
}

// The two-digit year of -a: 69..99 are 1969..1999, 00..68 are 2000..2068.
// A cutoff from 2038-01-19 on is held at the last 32-bit moment.
TEST_F(CommandLineTest, CutoffYearTable) {
  using namespace std::chrono;
  // 00:00 of a winter day in the default zone, five hours west of UTC.
  auto winterMidnight = [](int y, unsigned m, unsigned d) {
    // Holds only for dates in standard time and up to 2038-01-18, which gives 2147403600. The next
    // midnight would be 2147490000, above the 32-bit limit of 2147483647, so later rows expect
    // kHeld.
    return static_cast<int32_t>(sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count() * 86400 + 18000);
  };
  constexpr int32_t kHeld = std::numeric_limits<int32_t>::max();
  const struct {
    const char* Arg;
    int32_t AfterTime;
  } cases[] = {
      {"-a01/01/69", winterMidnight(1969, 1, 1)},
      {"-a12/31/99", winterMidnight(1999, 12, 31)},
      {"-a01/01/00", winterMidnight(2000, 1, 1)},
      {"-a12/01/26", winterMidnight(2026, 12, 1)},
      {"-a12/31/37", winterMidnight(2037, 12, 31)},
      {"-a01/18/38", winterMidnight(2038, 1, 18)},
      {"-a01/00/38", winterMidnight(2037, 12, 31)},
      {"-a01/19/38", kHeld},
      {"-a00/19/38", kHeld},  // month 0 is January
      {"-a02/00/38", kHeld},  // 2038-01-31
      {"-a12/31/68", kHeld},
      {"-a01/01/68", kHeld},
  };
  for (const auto& c : cases) {
    std::string program = "quendrix";
    std::string arg = c.Arg;
    char* argv[] = {program.data(), arg.data(), nullptr};
    ResetRunOptions();
    // A date alone leaves the action at the list, even when the cutoff is held at the limit.
    EXPECT_EQ(ParseOptions(2, argv), kActionList) << c.Arg;
    EXPECT_EQ(Options.AfterTime, c.AfterTime) << c.Arg;
  }
}

TEST_F(CommandLineTest, HelpTextBytes) {
  testing::internal::CaptureStdout();
  ShowHelp();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kHelp);
}

}  // namespace
