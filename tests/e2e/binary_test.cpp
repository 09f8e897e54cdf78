// The built program, headless, driven as cron or a shell would: help text,
// date errors, why a command line is refused, exit statuses, and that
// standard output carries nothing but the help text and the date errors.
#include <string>

#include "tests/support/test_support.h"

namespace {

class BinaryTest : public ScratchDirTest {};

// Command lines as typed at a shell: the exit status, whether standard output
// is the help text (after the date message, if any) or nothing, and standard
// error exactly. Help asked for exits 0; a refused line exits 2 with help and
// says why on standard error (the date errors say it on standard output); an
// unknown letter before a known last one is passed over with one warning and
// the list action runs (here it ends at the missing QUENDRIX.CNF).
TEST_F(BinaryTest, CommandLineTable) {
  const std::string help = HelpText();
  const std::string noConfig =
      "quendrix: no QUENDRIX.CNF: do the first setup with \"quendrix /s\" at a terminal "
      "(or give its keys on standard input)\n";
  const std::string oneArgument =
      "quendrix: only one argument is read; write the options together, as in -en or -ea01/01/90\n";
  const std::string notOption = ": the options follow a -, as in -e; setup is /s\n";
  const struct {
    std::string args;
    int status;
    std::string out;  // standard output, whole
    std::string err;  // standard error, whole
  } cases[] = {
      {"-?", 0, help, ""},
      {"/h", 0, help, ""},
      {"-H", 0, help, ""},
      {"--help", 0, help, ""},
      {"x", 2, help, "quendrix: unknown argument x" + notOption},
      {"''", 2, help, "quendrix: an empty argument" + notOption},
      {"-", 2, help, "quendrix: no option letter after -\n"},
      {"/x", 2, help, "quendrix: unknown action in /x: setup is /s, help is /h\n"},
      {"/", 2, help, "quendrix: no action letter after /: setup is /s, help is /h\n"},
      {"-ex", 2, help, "quendrix: unknown option letter x in -ex\n"},
      {"'-x?x'", 2, help, "quendrix: unknown option letters x, ? in -x?x\n"},
      {"-a12/25/1990", 2, help, "quendrix: unknown option letters 9, 0 in -a12/25/1990\n"},
      {"-e -n", 2, help, oneArgument},
      {"-e -a01/01/90", 2, help, oneArgument},
      {"-e --bogus", 2, help, oneArgument},
      {"-h x", 2, help, oneArgument},
      {"--version x", 2, help, oneArgument},
      {"-a12-25-90", 2, "Error in date format -a12-25-90 : -\n" + help, ""},
      {"-a13/01/90", 2, "Error in date format 13\n" + help, ""},
      {"-xa13/01/90", 2, "Error in date format 13\n" + help, ""},
      {"-e", 1, "", noConfig},
      {"-xe", 1, "", "quendrix: unknown option letter x ignored in -xe\n" + noConfig},
      {"-XxE", 1, "", "quendrix: unknown option letters X, x ignored in -XxE\n" + noConfig},
      {"--bogus-e", 1, "", "quendrix: unknown option letters -, b, o, g, u ignored in --bogus-e\n" + noConfig},
      {"\"$(printf '\\055\\001e')\"", 1, "",
       "quendrix: unknown option letter \\x01 ignored in -\001e\n" + noConfig},
  };
  for (const auto& c : cases) {
    RunResult r = RunProgram(dir_, c.args);
    EXPECT_EQ(r.Status, c.status) << c.args;
    EXPECT_EQ(r.Out, c.out) << c.args;
    EXPECT_EQ(r.Err, c.err) << c.args;
    EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.CNF")) << c.args;
    EXPECT_FALSE(FileExists(dir_ / "ALLFILES.TXT")) << c.args;
  }
}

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
    EXPECT_EQ(r.Err.empty(), status == 0) << args;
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
