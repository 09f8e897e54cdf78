// The built program, headless, driven as cron or a shell would: help text,
// date errors, exit statuses, and that standard output carries nothing but
// the help text and the date errors.
#include <string>

#include "tests/support/test_support.h"

namespace {

class BinaryTest : public ScratchDirTest {};

TEST_F(BinaryTest, HelpGoesToStandardOutputAlone) {
  // Help asked for exits 0; help printed for a wrong argument exits 2.
  const struct {
    const char* args;
    int status;
  } cases[] = {{"-?", 0}, {"/h", 0}, {"x", 2}, {"-ex", 2}};
  for (const auto& [args, status] : cases) {
    RunResult r = RunProgram(dir_, args);
    EXPECT_EQ(r.Status, status) << args;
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
  // No QUENDRIX.CNF: the File Paths menu comes even in event mode; without a
  // terminal no key is read, so Escape answers it at once and the run ends
  // without a configuration, saying how the first setup is done.
  RunResult r = RunProgram(dir_, "-e");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err,
            "quendrix: no QUENDRIX.CNF: do the first setup with \"quendrix /s\" at a terminal "
            "(or give its keys on standard input)\n");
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
  EXPECT_EQ(r.Err, "quendrix: Cannot access [NOWHERE.BBS]: No such file or directory\n");
  EXPECT_EQ(ReadFile(dir_ / "QUENDRIX.CNF"), record);
}

}  // namespace
