// The built program, headless, driven as cron or a shell would: help text,
// date errors, exit statuses, and that standard output carries nothing but
// the help text and the date errors.
#include <string>

#include "tests/support/test_support.h"

namespace {

class BinaryTest : public ScratchDirTest {};

TEST_F(BinaryTest, HelpGoesToStandardOutputAlone) {
  for (const char* args : {"-?", "/h", "x", "-ex"}) {
    RunResult r = RunProgram(dir_, args);
    EXPECT_EQ(r.Status, 0) << args;
    EXPECT_EQ(r.Out.rfind("Quendrix.exe  v2.2d  Oct 15 1990\n", 0), 0u) << args;
    EXPECT_NE(r.Out.find("\t\ts\t\tbypass sorting index file\n"), std::string::npos) << args;
    EXPECT_EQ(r.Err, "") << args;
    EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.CNF")) << args;
  }
}

TEST_F(BinaryTest, DateErrorsPrintTheMessageThenHelpAndExitTwo) {
  RunResult bad = RunProgram(dir_, "-a12-25-90");
  EXPECT_EQ(bad.Status, 2);
  EXPECT_EQ(bad.Out.rfind("Error in date format -a12-25-90 : -\nQuendrix.exe  v2.2d", 0), 0u);
  RunResult month = RunProgram(dir_, "-a13/01/90");
  EXPECT_EQ(month.Status, 2);
  EXPECT_EQ(month.Out.rfind("Error in date format 13\nQuendrix.exe", 0), 0u);
  EXPECT_EQ(month.Err, "");
}

TEST_F(BinaryTest, FirstRunWithoutKeysEndsAtTheMenuWithNothingWritten) {
  // No QUENDRIX.CNF: the File Paths menu waits even in event mode; the end of
  // input answers it with Escape, so the run ends without a configuration.
  RunResult r = RunProgram(dir_, "-e");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.CNF"));
  EXPECT_FALSE(FileExists(dir_ / "ALLFILES.TXT"));
}

TEST_F(BinaryTest, MissingHostConfigurationIsReportedOnStandardError) {
  std::string record(512, '\0');
  auto put = [&record](size_t offset, const std::string& text) { record.replace(offset, text.size(), text); };
  put(0, "NOWHERE.BBS");
  put(96, "FILESPEC.DAT");
  put(192, "ALLFILES.TXT");
  record[288] = 1;
  put(289, "QUENDRIX.FMT");
  WriteFile(dir_ / "QUENDRIX.CNF", record);
  RunResult r = RunProgram(dir_, "-e");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "Cannot access [NOWHERE.BBS]\n");
  EXPECT_EQ(ReadFile(dir_ / "QUENDRIX.CNF"), record);
}

}  // namespace
