// Every file-service call of a run failed in turn: for each list mode and
// for the setup save, the run with the N-th open, read, write, rename, close
// or delete failing, for every N up to the number of such calls in a clean
// run. Each faulty run must end without a crash, say why when it gives up,
// leave the host's files byte for byte as they were, and leave the previous
// list and configuration in place unless a complete new one replaced them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOldList[] = "the previous list\r\n";
// A fixed "today", so that every run writes the same header line.
constexpr char kToday[] = "SOURCE_DATE_EPOCH=660000000";

struct Outcome {
  int Status;       // exit status, or 128 + signal
  std::string Err;  // standard error
  long Calls;       // file-service calls counted
};

// Runs the fault build in dir, failing call failAt (0: none).
Outcome RunFaulty(const fs::path& dir, const std::string& args, long failAt, const std::string& keys = "") {
  const fs::path keysFile = dir / ".keys";
  const fs::path errFile = dir / ".err";
  const fs::path countFile = dir / ".count";
  WriteFile(keysFile, keys);
  std::string cmd = "cd '" + dir.string() + "' && env -u QUENDRIX_SCREEN_LOG " + kToday +
                    " QUENDRIX_FAIL_CALL=" + std::to_string(failAt) + " QUENDRIX_FAULT_COUNT_FILE=.count " +
                    BuiltProgram("quendrix-faults") + " " + args + " <.keys >.out 2>.err";
  const int raw = std::system(cmd.c_str());
  Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), ReadFile(errFile), -1};
  if (FileExists(countFile)) o.Calls = std::atol(ReadFile(countFile).c_str());
  fs::remove(keysFile);
  fs::remove(errFile);
  fs::remove(countFile);
  return o;
}

void CopyDir(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
}

// Names a faulty run in a failure message.
std::string Describe(const std::string& run, long n, long calls, const Outcome& o) {
  return run + " with call " + std::to_string(n) + " of " + std::to_string(calls) + " failing (status " +
         std::to_string(o.Status) + ", stderr: " + o.Err + ")";
}

// Files a faulty run may leave beside the list and configuration: the work
// files of the index. Anything else new (a temporary list) is a leak.
bool IsWorkFile(const std::string& name) {
  return name == "QUENDRIX.TMP" || name == "QUENDRIX.IDX" ||
         (name.size() == 10 && name.rfind("sort", 0) == 0 && name.substr(6) == ".mrg");
}

class FaultTest : public ScratchDirTest {
 protected:
  // A small board with an index and a list from an earlier run, the list
  // then replaced by a marker so that any change to it shows.
  void MakeBoard() {
    base_ = dir_ / "base";
    const std::string sample = BuiltProgram("quendrix-sample") + " '" + base_.string() +
                               "' --records 24 --areas 3 --seed 7 >'" + (dir_ / "sample.log").string() + "'";
    ASSERT_EQ(std::system(sample.c_str()), 0);
    ASSERT_EQ(RunFaulty(base_, "-e", 0).Status, 0);
    WriteFile(base_ / "ALLFILES.TXT", kOldList);
    hostConfig_ = ReadFile(base_ / "CONFIGWC.BBS");
    hostDatabase_ = ReadFile(base_ / "FILESPEC.DAT");
    oldConfig_ = ReadFile(base_ / "QUENDRIX.CNF");
  }

  // What every run, faulty or not, must keep: the host's files, no crash,
  // no sanitizer report, a message whenever it gives up, no stray files.
  // A run that may create a file the board did not have names it in mayCreate.
  void CheckCommon(const fs::path& run, const Outcome& o, const std::string& what,
                   const std::string& mayCreate = "") {
    SCOPED_TRACE(what);
    EXPECT_LT(o.Status, 128) << o.Err;
    EXPECT_EQ(o.Err.find("Sanitizer"), std::string::npos) << o.Err;
    EXPECT_EQ(o.Err.find("runtime error"), std::string::npos) << o.Err;
    if (o.Status != 0) {
      EXPECT_FALSE(o.Err.empty()) << "gave up without a message";
    }
    EXPECT_EQ(ReadFile(run / "CONFIGWC.BBS"), hostConfig_);
    EXPECT_EQ(ReadFile(run / "FILESPEC.DAT"), hostDatabase_);
    for (const auto& e : fs::directory_iterator(run)) {
      const std::string name = e.path().filename().string();
      if (!FileExists(base_ / name) && !IsWorkFile(name) && name != mayCreate) {
        ADD_FAILURE() << "left behind: " << name;
      }
    }
  }

  // The list after a faulty run: the previous one (and then a failed run),
  // or the complete new one, which a failed sort gives in database order.
  void CheckList(const fs::path& run, const Outcome& o, const std::string& good, const std::string& what) {
    const std::string list = FileExists(run / "ALLFILES.TXT") ? ReadFile(run / "ALLFILES.TXT") : "(missing)";
    if (list == kOldList) {
      EXPECT_NE(o.Status, 0) << what << ": the list was not written, yet the run reports success";
    } else if (list != good) {
      EXPECT_EQ(SortedLines(list), SortedLines(good)) << what << ": an incomplete list replaced the previous one";
    }
  }

  fs::path base_;
  std::string hostConfig_;
  std::string hostDatabase_;
  std::string oldConfig_;
};

class ListModeFaults : public FaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ListModeFaults, EveryFailedCallKeepsThePreviousListOrWritesACompleteOne) {
  MakeBoard();
  const std::string mode = GetParam();
  const fs::path run = dir_ / "run";
  CopyDir(base_, run);
  const Outcome clean = RunFaulty(run, mode, 0);
  ASSERT_EQ(clean.Status, 0) << clean.Err;
  ASSERT_GT(clean.Calls, 10);
  const std::string good = ReadFile(run / "ALLFILES.TXT");
  ASSERT_NE(good, kOldList);

  for (long n = 1; n <= clean.Calls; ++n) {
    CopyDir(base_, run);
    const Outcome o = RunFaulty(run, mode, n);
    const std::string what = Describe(mode, n, clean.Calls, o);
    CheckCommon(run, o, what);
    EXPECT_EQ(ReadFile(run / "QUENDRIX.CNF"), oldConfig_) << what;
    CheckList(run, o, good, what);
    // An index that could not be written is told, and the run is no success.
    if (o.Err.find("Error during write to QUENDRIX.IDX") != std::string::npos) {
      EXPECT_NE(o.Status, 0) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ListModeFaults, ::testing::Values("-e", "-en", "-er", "-es", "-ed"),
                         [](const auto& mode) { return std::string(mode.param + 1); });

// Sets an environment variable for the runs of its lifetime.
struct ScopedEnv {
  const char* Name;
  ScopedEnv(const char* name, const char* value) : Name(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(Name); }
};

// True when the index's entries are in record order (RecordNumber, the
// little-endian word at offset 14 of each 16-byte entry, ascending).
bool InRecordOrder(const std::string& index) {
  unsigned last = 0;
  for (size_t at = 0; at + 16 <= index.size(); at += 16) {
    const unsigned number = static_cast<unsigned char>(index[at + 14]) | static_cast<unsigned char>(index[at + 15]) << 8;
    if (at > 0 && number <= last) return false;
    last = number;
  }
  return true;
}

// A sync of the list or of the index that fails, or the write-back of their
// filled parts while they are written (a board of 40,000 listable records
// in one area, so that the list in record order has the same lines: a list
// of several mebibytes, an index of 625 KiB): the run says so and is
// no success. The list keeps its previous one; a failed index fails the
// sort, whose unsorted QUENDRIX.TMP becomes the index of a complete list in
// record order. (The index of a single short run is written by that run,
// whose message names sort00.mrg.)
TEST_F(FaultTest, AFailedSyncOrWriteBackIsToldAndThePreviousFileKept) {
  MakeBoard();
  const fs::path large = dir_ / "large";
  const std::string sample = BuiltProgram("quendrix-sample") + " '" + large.string() +
                             "' --records 40000 --areas 1 --listable-only --seed 7 >'" + (dir_ / "sample.log").string() + "'";
  ASSERT_EQ(std::system(sample.c_str()), 0);
  ASSERT_EQ(RunFaulty(large, "-e", 0).Status, 0);
  WriteFile(large / "ALLFILES.TXT", kOldList);
  struct Case {
    const char* Fault;  // the fault seam's variable
    const char* File;
    bool Large;
    int Status;
    const char* Message;
  } cases[] = {
      {"QUENDRIX_FAULT_SYNC", "ALLFILES.TXT", false, 1, "Error during write to ALLFILES.TXT"},
      {"QUENDRIX_FAULT_WRITEBACK", "ALLFILES.TXT", true, 1, "Error during write to ALLFILES.TXT"},
      {"QUENDRIX_FAULT_SYNC", "QUENDRIX.IDX", false, 4, "Error during write to sort00.mrg"},
      {"QUENDRIX_FAULT_SYNC", "QUENDRIX.IDX", true, 4, "Error during write to QUENDRIX.IDX"},
      {"QUENDRIX_FAULT_WRITEBACK", "QUENDRIX.IDX", true, 4, "Error during write to QUENDRIX.IDX"},
  };
  const fs::path run = dir_ / "run";
  for (const Case& c : cases) {
    const fs::path& board = c.Large ? large : base_;
    CopyDir(board, run);
    const Outcome clean = RunFaulty(run, "-e", 0);
    ASSERT_EQ(clean.Status, 0) << clean.Err;
    const std::string good = ReadFile(run / "ALLFILES.TXT");
    const std::string sorted = ReadFile(run / "QUENDRIX.IDX");
    CopyDir(board, run);
    Outcome o;
    {
      ScopedEnv fault(c.Fault, c.File);
      o = RunFaulty(run, "-e", 0);
    }
    const std::string what = std::string(c.Fault) + "=" + c.File + (c.Large ? " (large board)" : "");
    EXPECT_EQ(o.Status, c.Status) << what << ": " << o.Err;
    for (const char* host : {"CONFIGWC.BBS", "FILESPEC.DAT"}) {
      EXPECT_TRUE(ReadFile(run / host) == ReadFile(board / host)) << what << ": " << host << " changed";
    }
    for (const auto& e : fs::directory_iterator(run)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(FileExists(board / name) || IsWorkFile(name)) << what << ": left behind " << name;
    }
    EXPECT_NE(o.Err.find(c.Message), std::string::npos) << what << ": " << o.Err;
    const std::string list = ReadFile(run / "ALLFILES.TXT");
    const std::string index = ReadFile(run / "QUENDRIX.IDX");
    if (c.Status == 1) {
      EXPECT_EQ(list, kOldList) << what;
      EXPECT_EQ(index, sorted) << what;
    } else {
      EXPECT_TRUE(list != good && SortedLines(list) == SortedLines(good)) << what << ": not the complete list in record order";
      EXPECT_EQ(index.size(), sorted.size()) << what;
      EXPECT_TRUE(InRecordOrder(index)) << what << ": QUENDRIX.IDX is not the unsorted index";
    }
  }
}

// The setup editor: area Z typed into Exclude Areas, then saved on Escape.
constexpr char kSetupKeys[] = "\0\x50\0\x50\0\x50\0\x50\rZ\r\x1b";

TEST_F(FaultTest, EveryFailedCallOfTheSetupSaveKeepsTheOldConfigurationOrWritesTheNewOne) {
  MakeBoard();
  const std::string keys(kSetupKeys, sizeof kSetupKeys - 1);
  const fs::path run = dir_ / "run";
  CopyDir(base_, run);
  const Outcome clean = RunFaulty(run, "/s", 0, keys);
  ASSERT_EQ(clean.Status, 0) << clean.Err;
  const std::string saved = ReadFile(run / "QUENDRIX.CNF");
  ASSERT_EQ(saved.size(), 512u);
  ASSERT_NE(saved, oldConfig_);
  ASSERT_GT(clean.Calls, 0);

  for (long n = 1; n <= clean.Calls; ++n) {
    CopyDir(base_, run);
    const Outcome o = RunFaulty(run, "/s", n, keys);
    const std::string what = Describe("setup", n, clean.Calls, o);
    CheckCommon(run, o, what);
    EXPECT_EQ(ReadFile(run / "ALLFILES.TXT"), kOldList) << what;
    const std::string config = ReadFile(run / "QUENDRIX.CNF");
    if (o.Status == 0) {
      EXPECT_EQ(config, saved) << what;
    } else {
      EXPECT_TRUE(config == oldConfig_ || config == saved) << what << ": a partial configuration was left";
    }
  }
}

// A first run: no QUENDRIX.CNF, so the list run asks in the File Paths menu
// ([1]: the database path from CONFIGWC.BBS), saves the new configuration,
// opens the setup editor (left at once with Escape) and then lists.
TEST_F(FaultTest, EveryFailedCallOfAFirstRunKeepsThePreviousFilesOrWritesCompleteOnes) {
  MakeBoard();
  fs::remove(base_ / "QUENDRIX.CNF");
  fs::remove(base_ / "QUENDRIX.IDX");
  const std::string keys = "1\x1b";
  const fs::path run = dir_ / "run";
  CopyDir(base_, run);
  const Outcome clean = RunFaulty(run, "-e", 0, keys);
  ASSERT_EQ(clean.Status, 0) << clean.Err;
  ASSERT_TRUE(clean.Err.empty()) << clean.Err;
  const std::string saved = ReadFile(run / "QUENDRIX.CNF");
  ASSERT_EQ(saved.size(), 512u);
  const std::string good = ReadFile(run / "ALLFILES.TXT");
  ASSERT_NE(good, kOldList);
  ASSERT_GT(clean.Calls, 10);

  for (long n = 1; n <= clean.Calls; ++n) {
    CopyDir(base_, run);
    const Outcome o = RunFaulty(run, "-e", n, keys);
    const std::string what = Describe("first run", n, clean.Calls, o);
    CheckCommon(run, o, what, "QUENDRIX.CNF");
    if (FileExists(run / "QUENDRIX.CNF")) {
      EXPECT_EQ(ReadFile(run / "QUENDRIX.CNF"), saved) << what << ": a partial configuration was left";
    } else {
      EXPECT_NE(o.Status, 0) << what << ": the configuration was not saved, yet the run reports success";
    }
    CheckList(run, o, good, what);
  }
}

}  // namespace
