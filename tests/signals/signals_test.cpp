// Interruptions of a large list run (index, merge of 16 runs, list) by
// SIGINT, SIGTERM and SIGHUP at random moments, headless: the program dies
// of the signal itself (no crash of its own), leaves no temporary list file
// and no work file of the index, QUENDRIX.IDX is the previous index or the
// new one (either serves a later run with -s), and the previous list, the
// configuration and the host's files stay as they were unless the run had
// finished and put a complete list in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOldList[] = "the previous list\r\n";

// Starts the program in dir on a list run, headless (standard input from
// /dev/null), with a fixed today.
pid_t StartListRun(const fs::path& dir) {
  const std::string program = BuiltProgram("quendrix");
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(126);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  setenv("SOURCE_DATE_EPOCH", "660000000", 1);
  unsetenv("QUENDRIX_SCREEN_LOG");
  execl(program.c_str(), program.c_str(), "-e", static_cast<char*>(nullptr));
  _exit(127);
}

void CopyDir(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
}

class SignalsTest : public ScratchDirTest {};

TEST_F(SignalsTest, InterruptedListRunLeavesNoTemporaryFileAndThePreviousListIntact) {
  const fs::path base = dir_ / "base";
  const std::string sample = BuiltProgram("quendrix-sample") + " '" + base.string() + "' --records 18000 --seed 4 >/dev/null";
  ASSERT_EQ(std::system(sample.c_str()), 0);

  // Clean runs give the complete list and how long a run takes: the
  // shortest of three, so that a first run slowed by a cold cache or a busy
  // machine does not put most moments past the end of the later runs.
  const fs::path run = dir_ / "run";
  int status = 0;
  std::chrono::microseconds took = std::chrono::microseconds::max();
  for (int clean = 0; clean < 3; ++clean) {
    CopyDir(base, run);
    const auto started = std::chrono::steady_clock::now();
    waitpid(StartListRun(run), &status, 0);
    took = std::min(took, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(run / ".err");
  }
  const std::string good = ReadFile(run / "ALLFILES.TXT");
  WriteFile(base / "ALLFILES.TXT", kOldList);
  // The previous index: the first half of the new one's entries.
  const std::string goodIndex = ReadFile(run / "QUENDRIX.IDX");
  const std::string oldIndex = goodIndex.substr(0, goodIndex.size() / 32 * 16);
  ASSERT_FALSE(oldIndex.empty());
  WriteFile(base / "QUENDRIX.IDX", oldIndex);
  const std::string hostConfig = ReadFile(base / "CONFIGWC.BBS");
  const std::string hostDatabase = ReadFile(base / "FILESPEC.DAT");
  const std::string config = ReadFile(base / "QUENDRIX.CNF");

  std::mt19937 random(2024);
  int interrupted = 0;
  constexpr int kTrials = 24;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (int trial = 0; trial < kTrials; ++trial) {
      CopyDir(base, run);
      // A moment anywhere in the run, a little past its usual end too.
      const long delay = static_cast<long>(random() % static_cast<unsigned long>(took.count() * 11 / 10 + 1));
      const pid_t pid = StartListRun(run);
      usleep(static_cast<useconds_t>(delay));
      kill(pid, sig);
      waitpid(pid, &status, 0);
      const std::string what = std::string(strsignal(sig)) + " after " + std::to_string(delay) + " us";
      const std::string err = ReadFile(run / ".err");
      fs::remove(run / ".err");
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig) << what << ": died of another signal; " << err;
        ++interrupted;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": " << err;
      }
      const std::string list = ReadFile(run / "ALLFILES.TXT");
      EXPECT_TRUE(list == kOldList || list == good) << what << ": the list is neither the previous one nor complete";
      const std::string index = FileExists(run / "QUENDRIX.IDX") ? ReadFile(run / "QUENDRIX.IDX") : "(missing)";
      EXPECT_TRUE(index == oldIndex || index == goodIndex) << what << ": QUENDRIX.IDX is neither the previous index nor the new one";
      EXPECT_EQ(ReadFile(run / "CONFIGWC.BBS"), hostConfig) << what;
      EXPECT_EQ(ReadFile(run / "FILESPEC.DAT"), hostDatabase) << what;
      EXPECT_EQ(ReadFile(run / "QUENDRIX.CNF"), config) << what;
      for (const auto& e : fs::directory_iterator(run)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.rfind("ALLFILES.TXT.", 0) == 0 || name.rfind("QUENDRIX.CNF.", 0) == 0)
            << what << ": left behind " << name;
        // The index's work files of the run go with it.
        const bool runFile = name.size() == 10 && name.rfind("sort", 0) == 0 && name.substr(6) == ".mrg";
        EXPECT_FALSE(name == "QUENDRIX.TMP" || runFile) << what << ": left behind " << name;
      }
    }
  }
  // Most moments fall inside the run; an interruption that never happened proves nothing.
  EXPECT_GE(interrupted, kTrials);
}

}  // namespace
