// The one-run lock, end to end with the built programs: a user who may only
// read the board holds no run back however it locks the directory and the
// files in it, and whatever a writer of the board plants under the lock
// file's name (a link, a FIFO, another owner's file, a file others may
// open) never lets two runs work at once.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/rootrun/root_runs.h"

namespace fs = std::filesystem;

namespace {

class RunLockTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    SKIP_UNLESS_ROOT_WITH_SETPRIV();
    board_ = MakeSampleBoard(dir_, 5);
    ASSERT_FALSE(board_.empty());
  }
  fs::path board_;
};

// ---------------------------------------------------------------- readers

// A process of the unprivileged user holding an exclusive flock on the
// directory and, on every file of it that it can open, an flock and a
// record read lock, until Stop.
class ReaderLocks {
 public:
  explicit ReaderLocks(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
    const std::string lockFile = (dir / kLockFileName).string();
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release_[1]);
      if (setgroups(0, nullptr) != 0 || setresgid(kAttacker, kAttacker, kAttacker) != 0 ||
          setresuid(kAttacker, kAttacker, kAttacker) != 0) {
        _exit(126);
      }
      int held = 0;
      const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      if (d >= 0 && flock(d, LOCK_EX | LOCK_NB) == 0) ++held;
      for (const std::string& name : names) {
        const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fcntl(fd, F_SETLK, &range) == 0) ++held;
      }
      // The lock file is the running user's alone: it cannot be opened.
      const bool lockFileOpened = open(lockFile.c_str(), O_RDONLY | O_NONBLOCK) >= 0;
      const std::string report = std::to_string(held) + (lockFileOpened ? " opened" : " shut");
      if (write(ready[1], report.data(), report.size()) < 0) _exit(125);
      close(ready[1]);
      char c;
      while (read(release_[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char buffer[64] = {};
    const ssize_t n = read(ready[0], buffer, sizeof buffer - 1);
    close(ready[0]);
    report_ = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }
  ~ReaderLocks() { Stop(); }
  // "N shut": N locks held, the lock file not opened.
  const std::string& Report() const { return report_; }
  void Stop() {
    if (pid_ <= 0) return;
    close(release_[1]);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  std::string report_;
};

TEST_F(RunLockTest, LocksOfAUserWhoMayOnlyReadTheBoardHoldNoRunBack) {
  const std::string dir = fs::canonical(board_).string();
  std::string complete;
  // Before the first run (no lock file yet), and after it.
  for (const char* when : {"before the first run", "with the lock file there"}) {
    const size_t entries = static_cast<size_t>(std::distance(fs::directory_iterator(board_), {}));
    const bool lockFileThere = fs::exists(board_ / kLockFileName);
    ReaderLocks reader(board_);
    // The directory and every entry but the lock file.
    EXPECT_EQ(reader.Report(), std::to_string(entries + 1 - (lockFileThere ? 1 : 0)) + " shut") << when;
    const Ran list = RunChild(board_, "quendrix", {"-e"});
    EXPECT_EQ(list.Status, 0) << when << ": " << list.Err;
    EXPECT_EQ(list.Err, "") << when;
    if (complete.empty()) complete = ReadFile(board_ / "ALLFILES.TXT");
    EXPECT_TRUE(ReadFile(board_ / "ALLFILES.TXT") == complete) << when;
    const Ran exported = RunChild(board_, "quendrix-export", {"--text", "list.txt"});
    EXPECT_EQ(exported.Status, 0) << when << ": " << exported.Err;
    reader.Stop();
  }
  EXPECT_FALSE(complete.empty());
}

// ---------------------------------------------------------------- planted lock files

struct PlantCase {
  const char* Name;
  // Puts the entry under the lock file's name, in the attacker's board.
  std::function<bool()> Plant;
};

// Setups started together in one board (the gate of a pipe): the one that
// takes the lock waits in the editor for a key (standard input a pipe kept
// open), so that every other one meets it for certain and must be refused.
// Adds a failure for anything else; true when exactly one went on.
bool OneOfRunsStartedTogetherGoesOn(const fs::path& board, const fs::path& scratch, int runs, const std::string& what) {
  const std::string refused = "quendrix: another run is working in " + fs::canonical(board).string() + "\n";
  std::vector<Child> children(static_cast<size_t>(runs));
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return false;
  for (size_t i = 0; i < children.size(); ++i) {
    Child& c = children[i];
    c = MakeChild(board, "quendrix", {"/s"}, (scratch / ("run" + std::to_string(i) + ".err")).string());
    GiveKeys(c);
    c.Gate[0] = gate[0];
    c.Gate[1] = gate[1];
    StartChild(c);
  }
  close(gate[0]);
  close(gate[1]);  // all go
  int ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ended < runs - 1 && std::chrono::steady_clock::now() < deadline) {
    for (Child& c : children) {
      int raw = 0;
      if (c.Pid > 0 && waitpid(c.Pid, &raw, WNOHANG) == c.Pid) {
        c.Pid = -1;
        ++ended;
        const std::string err = ReadFile(c.ErrFile);
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), kLockedStatus) << what << ": " << err;
        EXPECT_EQ(err, refused) << what;
      }
    }
    usleep(1000);
  }
  const bool one = ended == runs - 1;
  if (one) {
    EXPECT_TRUE(LockIsHeld(board)) << what << ": the run that went on holds no lock";
    const struct stat st = StatOf(board / kLockFileName);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == kAttacker && (st.st_mode & 07777) == 0600)
        << what << ": the lock file is not the running user's own";
  } else {
    std::string alive;
    for (const Child& c : children) {
      if (c.Pid <= 0) continue;
      alive += "\n pid " + std::to_string(c.Pid) + ":";
      const std::string fds = "/proc/" + std::to_string(c.Pid) + "/fd";
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(fds, ec)) alive += " " + fs::read_symlink(e.path(), ec).string();
      alive += "\n  " + ReadFile("/proc/" + std::to_string(c.Pid) + "/wchan");
    }
    ADD_FAILURE() << what << ": " << runs - ended << " runs went on at once" << alive << "\n" << ReadFile("/proc/locks");
  }
  for (Child& c : children) {
    if (c.Pid > 0 && !one) kill(c.Pid, SIGKILL);
    CloseKeys(c);
    if (c.Pid > 0) {
      const int status = WaitChild(c);
      if (one) {
        EXPECT_EQ(status, 0) << what << ": " << ReadFile(c.ErrFile);
      }
    }
  }
  return one;
}

TEST_F(RunLockTest, AnEntryPlantedUnderTheLockFilesNameNeverLetsTwoRunsThrough) {
  ASSERT_EQ(chown(board_.c_str(), kAttacker, kAttacker), 0);
  const Secret secret = MakeSecret(dir_);
  const fs::path lock = board_ / kLockFileName;
  const std::string where = Quoted(lock);
  const PlantCase plants[] = {
      {"a link to root's file", [&] { return AsAttacker("ln -s " + Quoted(secret.Path) + " " + where); }},
      {"a FIFO", [&] { return AsAttacker("mkfifo " + where); }},
      {"the running user's file that others may open",
       [&] { return AsAttacker(": >" + where + " && chmod 666 " + where); }},
      {"root's file, mode 0600 (an earlier run's as root)",
       [&] {
         WriteFile(lock, "");
         return chmod(lock.c_str(), 0600) == 0;
       }},
  };
  // The board as it should be after the runs: its files and the lock file.
  auto expected = Entries(board_);
  expected.emplace_back(kLockFileName, "");
  std::sort(expected.begin(), expected.end());
  // A hundred pairs, then crowds, where runs that replace the planted
  // entry meet one another far more often.
  struct Rounds {
    int Count;
    int Runs;
  };
  for (const PlantCase& p : plants) {
    for (const Rounds& r : {Rounds{100, 2}, Rounds{20, 8}}) {
      for (int n = 0; n < r.Count; ++n) {
        const std::string what =
            std::string(p.Name) + ", " + std::to_string(r.Runs) + " runs together, round " + std::to_string(n);
        fs::remove(lock);
        ASSERT_TRUE(p.Plant()) << what;
        if (!OneOfRunsStartedTogetherGoesOn(board_, dir_, r.Runs, what)) return;
        if (n == 0 && r.Runs == 2) {
          // The export shares the lock: with a setup holding it, it gives way.
          Child setup = MakeChild(board_, "quendrix", {"/s"}, (dir_ / "setup.err").string());
          GiveKeys(setup);
          StartChild(setup);
          EXPECT_TRUE(WaitForLock(board_, 20)) << what;
          const Ran exported = RunChild(board_, "quendrix-export", {"--text", "list.txt"});
          EXPECT_EQ(exported.Status, kLockedStatus) << what;
          EXPECT_EQ(exported.Err,
                    "quendrix-export: another run holds the lock of this directory; try again when it has ended\n");
          CloseKeys(setup);
          WaitChild(setup);
        }
      }
    }
    EXPECT_TRUE(secret.Kept()) << p.Name;
    // Nothing left beside the board's files: no fresh lock file under a
    // name of its own, no planted entry swapped out.
    EXPECT_EQ(Entries(board_), expected) << p.Name;
  }
}

TEST_F(RunLockTest, ADirectoryUnderTheLockFilesNameIsAClearFailure) {
  ASSERT_EQ(chown(board_.c_str(), kAttacker, kAttacker), 0);
  ASSERT_TRUE(AsAttacker("mkdir " + Quoted(board_ / kLockFileName)));
  const std::string dir = fs::canonical(board_).string();
  const auto before = Entries(board_);
  const Ran list = RunChild(board_, "quendrix", {"-e"});
  EXPECT_EQ(list.Status, 1);
  EXPECT_EQ(list.Err, "quendrix: cannot lock " + dir + ": QUENDRIX.LCK is a directory\n");
  const Ran exported = RunChild(board_, "quendrix-export", {"--text", "list.txt"});
  EXPECT_EQ(exported.Status, 1);
  EXPECT_EQ(exported.Err, "quendrix-export: cannot lock this directory: QUENDRIX.LCK is a directory\n");
  EXPECT_EQ(Entries(board_), before);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(board_ / kLockFileName)));
}

// ---------------------------------------------------------------- two users

TEST_F(RunLockTest, TwoUsersWhoBothWriteTheBoardKeepToOneRunAtATime) {
  // A board both users may write (root's, open to all; neither run is
  // root's, so nothing is refused). The first user's setup holds the lock
  // on a lock file private to them, which the second cannot open.
  constexpr uid_t kOther = 4242;
  ASSERT_EQ(chmod(board_.c_str(), 0777), 0);
  for (const auto& e : fs::directory_iterator(board_)) chmod(e.path().c_str(), 0644);
  const std::string setpriv = SetprivPath();
  auto as = [&](uid_t uid) {
    return std::vector<std::string>{setpriv, "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                    "--clear-groups"};
  };
  Child holder = MakeChild(board_, "quendrix", {"/s"}, (dir_ / "holder.out").string(), as(kAttacker));
  GiveKeys(holder);
  StartChild(holder);
  ASSERT_TRUE(WaitForLock(board_, 10));
  const std::string dir = fs::canonical(board_).string();
  const Ran refused = RunChild(board_, "quendrix", {"-e"}, as(kOther));
  EXPECT_EQ(refused.Status, kLockedStatus) << refused.Err;
  EXPECT_EQ(refused.Err, "quendrix: another run is working in " + dir + "\n");
  EXPECT_EQ(StatOf(board_ / kLockFileName).st_uid, kAttacker) << "the held lock file was replaced";
  CloseKeys(holder);
  WaitChild(holder);
  // Once the first user's run has ended, their lock file is nobody's lock:
  // the second user's run makes its own and runs.
  const Ran after = RunChild(board_, "quendrix", {"-e"}, as(kOther));
  EXPECT_EQ(after.Status, 0) << after.Err;
  EXPECT_EQ(StatOf(board_ / kLockFileName).st_uid, kOther);
}

}  // namespace
