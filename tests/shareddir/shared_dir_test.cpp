// A board directory that others share, end to end with the built program:
// an unprivileged user planting links under every work file name (root
// only), list targets that are devices, FIFOs, directories or the run's own
// inputs under another spelling, inputs that are FIFOs, two runs started
// together in one directory, and runs killed at random moments. Whatever
// happens, no file but the list is written, the list in place is the
// previous one or a complete one, and a run that did not write it says so
// and does not exit 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOldList[] = "the previous list\r\n";
constexpr int kLockedStatus = 75;
// The unprivileged user that plants the links.
constexpr uid_t kAttacker = 65534;

// A run of the built program: exit status (128 + signal when killed) and
// standard error.
struct Outcome {
  int Status;
  std::string Err;
};

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Everything a child needs, prepared before fork so that the child only
// calls what is safe after a fork in a threaded process.
struct Launch {
  std::string Dir;
  std::string ErrFile;
  std::vector<std::string> Args;
  std::vector<std::string> Env;
};

Launch MakeLaunch(const fs::path& dir, const std::string& args, const std::string& errFile) {
  Launch l{dir.string(), errFile, {BuiltProgram("quendrix"), args}, {}};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "QUENDRIX_SCREEN_LOG=", 20) != 0 && std::strncmp(*e, "SOURCE_DATE_EPOCH=", 18) != 0) {
      l.Env.emplace_back(*e);
    }
  }
  l.Env.emplace_back("SOURCE_DATE_EPOCH=660000000");
  return l;
}

// Starts the program headless (standard input /dev/null); given a gate (a
// pipe) it waits until the pipe's write end is closed, so that two runs
// start together.
pid_t Start(const Launch& l, const int* gate = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : l.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : l.Env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (gate != nullptr) {
    close(gate[1]);
    char c;
    while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(gate[0]);
  }
  const int in = open("/dev/null", O_RDONLY);
  if (chdir(l.Dir.c_str()) != 0 || in < 0) _exit(126);
  const int err = open(l.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err < 0) _exit(126);
  dup2(in, 0);
  dup2(err, 1);
  dup2(err, 2);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

Outcome Finish(pid_t pid, const std::string& errFile) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  Outcome o{StatusOf(raw), ReadFile(errFile)};
  fs::remove(errFile);
  return o;
}

Outcome RunIn(const fs::path& dir, const std::string& args) {
  const std::string err = (dir.parent_path() / (dir.filename().string() + ".err")).string();
  return Finish(Start(MakeLaunch(dir, args, err)), err);
}

void CopyBoard(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
}

std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (fs::is_regular_file(e.symlink_status())) files[e.path().filename().string()] = ReadFile(e.path());
  }
  return files;
}

// Entries a run may leave beside the board: the index's work files. After a
// kill, also the hidden name the list or the index has for an instant
// between naming the finished file and renaming it over its target; the next
// run that replaces that target removes it.
bool MayBeLeft(const std::string& name, bool killed) {
  if (name == "QUENDRIX.TMP" || name == "QUENDRIX.IDX") return true;
  if (name.size() >= 10 && name.rfind("sort", 0) == 0 && name.substr(name.size() - 4) == ".mrg") return true;
  return killed && (name.rfind(".ALLFILES.TXT.quendrix-", 0) == 0 || name.rfind(".QUENDRIX.IDX.quendrix-", 0) == 0);
}

// The entries of dir that are neither the board's files nor work files.
std::vector<std::string> Strays(const fs::path& dir, const fs::path& board, bool killed) {
  std::vector<std::string> strays;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!fs::exists(fs::symlink_status(board / name)) && name != "ALLFILES.TXT" && !MayBeLeft(name, killed)) {
      strays.push_back(name);
    }
  }
  return strays;
}

ConfigRecord ReadConfig(const fs::path& dir) {
  ConfigRecord record{};
  const std::string bytes = ReadFile(dir / "QUENDRIX.CNF");
  EXPECT_EQ(bytes.size(), sizeof record);
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  return record;
}

void WriteConfig(const fs::path& dir, const ConfigRecord& record) {
  WriteFile(dir / "QUENDRIX.CNF", std::string(reinterpret_cast<const char*>(&record), sizeof record));
}

// A shell command run as the other user.
std::string AsAttacker(const std::string& command) {
  return "setpriv --reuid=" + std::to_string(kAttacker) + " --regid=" + std::to_string(kAttacker) +
         " --clear-groups " + command;
}

class SharedDirTest : public ScratchDirTest {
 protected:
  // A sample board with its index and a complete list from a clean run, the
  // list kept as good_ and then replaced by a marker.
  void MakeBoard(int records) {
    board_ = dir_ / "board";
    const std::string sample = BuiltProgram("quendrix-sample") + " '" + board_.string() + "' --records " +
                               std::to_string(records) + " --seed 4 >/dev/null";
    ASSERT_EQ(std::system(sample.c_str()), 0);
    const Outcome clean = RunIn(board_, "-e");
    ASSERT_EQ(clean.Status, 0) << clean.Err;
    good_ = ReadFile(board_ / "ALLFILES.TXT");
    WriteFile(board_ / "ALLFILES.TXT", kOldList);
    inputs_ = Contents(board_);
  }

  // The board's files as they were, the list aside.
  void ExpectInputsKept(const fs::path& run, const std::string& what) {
    std::map<std::string, std::string> now = Contents(run);
    for (const auto& [name, bytes] : inputs_) {
      if (name != "ALLFILES.TXT") {
        EXPECT_EQ(now[name], bytes) << what << ": " << name << " changed";
      }
    }
  }

  // The list in place: the complete one after success, the previous one
  // after a failure, which must be told.
  void ExpectListRightOrRunRefused(const fs::path& run, const Outcome& o, const std::string& what) {
    const std::string list = ReadFile(run / "ALLFILES.TXT");
    if (o.Status == 0) {
      EXPECT_TRUE(list == good_) << what << ": exit 0 with a list that is not the complete one";
    } else {
      EXPECT_EQ(list, kOldList) << what << ": failed (" << o.Status << ") but replaced the list";
      EXPECT_FALSE(o.Err.empty()) << what << ": failed without a message";
    }
  }

  fs::path board_;
  std::string good_;
  std::map<std::string, std::string> inputs_;
};

// ---------------------------------------------------------------- links

TEST_F(SharedDirTest, LinksPlantedByAnotherUserUnderWorkFileNamesNeverReachTheirTargets) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's, the links another user's";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  MakeBoard(3000);  // three run files
  // Root's secret, in a directory only root may enter.
  const fs::path vault = dir_ / "vault";
  fs::create_directory(vault);
  chmod(vault.c_str(), 0700);
  const fs::path victim = vault / "secret";
  WriteFile(victim, "root's own bytes\n");
  chmod(victim.c_str(), 0600);
  const std::vector<std::string> names = {"QUENDRIX.TMP", "QUENDRIX.IDX", "sort00.mrg", "sort01.mrg", "sort02.mrg"};
  const fs::path run = dir_ / "run";
  int planted = 0;
  for (const std::string& upper : names) {
    std::string lower = upper;
    std::string other = upper;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : other) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {lower == upper ? other : lower, upper}) {
      const std::string what = "a link planted as " + name;
      // The board belongs to the other user, as a BBS's directory does.
      CopyBoard(board_, run);
      ASSERT_EQ(chown(run.c_str(), kAttacker, kAttacker), 0);
      fs::remove(run / name);  // the index of the earlier run, for one of them
      const std::string plant = AsAttacker("ln -s '" + victim.string() + "' '" + (run / name).string() + "'");
      ASSERT_EQ(std::system(plant.c_str()), 0) << plant;
      struct stat st;
      ASSERT_EQ(lstat((run / name).c_str(), &st), 0);
      ASSERT_EQ(st.st_uid, kAttacker);
      ++planted;
      const Outcome o = RunIn(run, "-e");
      EXPECT_EQ(ReadFile(victim), "root's own bytes\n") << what;
      ASSERT_EQ(stat(victim.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
      EXPECT_EQ(st.st_uid, 0u) << what;
      ExpectListRightOrRunRefused(run, o, what);
      ExpectInputsKept(run, what);
      EXPECT_EQ(Strays(run, board_, false), std::vector<std::string>{}) << what;
    }
  }
  EXPECT_EQ(planted, 10);
}

// ---------------------------------------------------------------- list targets

TEST_F(SharedDirTest, ListTargetsThatAreNotRegularFilesOrAreTheRunsInputsAreRefused) {
  MakeBoard(400);
  struct Case {
    const char* Output;  // OutputPath
    const char* Kind;    // what is made there first: "fifo", "dir", "device" or "" (an input's own name)
  };
  const Case cases[] = {
      {"LIST.FIFO", "fifo"},       {"LIST.DIR", "dir"},         {"LIST.DEV", "device"},
      {"filespec.dat", ""},        {"configwc.bbs", ""},        {"quendrix.fmt", ""},
      {"Quendrix.Hdr", ""},        {"quendrix.cnf", ""},        {"quendrix.idx", ""},
      {"Quendrix.Tmp", ""},        {".\\FileSpec.Dat", ""},     {"SORT05.MRG", ""},
      {"sort63.mrg", ""},          {"default.fmt", ""},         {"Quendrix.Lck", ""},
  };
  const fs::path run = dir_ / "run";
  for (const Case& c : cases) {
    const std::string kind = c.Kind;
    const std::string what = std::string("OutputPath ") + c.Output;
    if (kind == "device" && geteuid() != 0) continue;  // mknod needs root
    CopyBoard(board_, run);
    ConfigRecord config = ReadConfig(run);
    std::snprintf(config.OutputPath, sizeof config.OutputPath, "%s", c.Output);
    WriteConfig(run, config);
    const std::string target = (run / c.Output).string();
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
    } else if (kind == "dir") {
      // The list goes inside a directory given as the output, so the
      // directory's own ALLFILES.TXT is a directory too.
      fs::create_directories(fs::path(target) / "ALLFILES.TXT");
    } else if (kind == "device") {
      // A node of the null device, made here: never the machine's own.
      ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    const std::map<std::string, std::string> before = Contents(run);
    const Outcome o = RunIn(run, "-e");
    EXPECT_EQ(o.Status, 1) << what << ": " << o.Err;
    EXPECT_NE(o.Err.find(std::string("Cannot access ") + c.Output), std::string::npos) << what << ": " << o.Err;
    // Every file as it was; the index rebuilt from the same database is the same.
    EXPECT_EQ(Contents(run), before) << what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(run / "QUENDRIX.TMP"))) << what;
    if (!kind.empty()) {
      struct stat st;
      const bool kept = lstat(target.c_str(), &st) == 0 && (kind == "fifo"  ? S_ISFIFO(st.st_mode)
                                                            : kind == "dir" ? S_ISDIR(st.st_mode)
                                                                            : S_ISCHR(st.st_mode));
      EXPECT_TRUE(kept) << what << ": the node is not what it was";
      EXPECT_EQ(Strays(run, board_, false), std::vector<std::string>{c.Output}) << what;
    } else {
      EXPECT_EQ(Strays(run, board_, false), std::vector<std::string>{}) << what;
    }
  }
}

// ---------------------------------------------------------------- files that steer a run

// Root's secret, in a directory only root may enter: what no run of root's
// in a board directory may ever write or read out.
fs::path MakeVault(const fs::path& dir) {
  const fs::path vault = dir / "vault";
  fs::create_directory(vault);
  chmod(vault.c_str(), 0700);
  WriteFile(vault / "secret", "root's own bytes\n");
  chmod((vault / "secret").c_str(), 0600);
  return vault;
}

// The vault holds its secret as it was, and no entry but those named.
void ExpectVaultUntouched(const fs::path& vault, const std::string& what,
                          std::vector<std::string> entries = {"secret"}) {
  EXPECT_EQ(ReadFile(vault / "secret"), "root's own bytes\n") << what;
  struct stat st;
  ASSERT_EQ(stat((vault / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << what;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(vault)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, entries) << what;
}

TEST_F(SharedDirTest, FilesAnotherUserCouldHaveWrittenSteerNoRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's, the files another user's";
  MakeBoard(400);
  const fs::path vault = MakeVault(dir_);
  struct Case {
    const char* File;     // the file made another user's, or writable by others
    bool Theirs;          // owned by the other user (else mode 0666)
    const char* Args;
    const char* Message;  // the one line on standard error
  } cases[] = {
      {"QUENDRIX.CNF", true, "-e", "quendrix: QUENDRIX.CNF: owned by uid 65534\n"},
      {"QUENDRIX.CNF", false, "-e", "quendrix: QUENDRIX.CNF: writable by others\n"},
      {"QUENDRIX.FMT", true, "-e", "quendrix: QUENDRIX.FMT: owned by uid 65534\n"},
      {"DEFAULT.FMT", false, "-ed", "quendrix: DEFAULT.FMT: writable by others\n"},
      {"QUENDRIX.HDR", true, "-e", "quendrix: QUENDRIX.HDR: owned by uid 65534\n"},
      {"QUENDRIX.HDR", false, "-er", "quendrix: QUENDRIX.HDR: writable by others\n"},
  };
  const fs::path run = dir_ / "run";
  for (const Case& c : cases) {
    const std::string what = std::string(c.File) + (c.Theirs ? " of another user" : " writable by others");
    CopyBoard(board_, run);
    // The configuration points the list at root's secret and the format at
    // it too: a run that trusted either would write or publish the secret.
    ConfigRecord config = ReadConfig(run);
    if (std::string(c.File) == "QUENDRIX.CNF") {
      std::snprintf(config.OutputPath, sizeof config.OutputPath, "%s", (vault / "secret").c_str());
      std::snprintf(config.FormatPath, sizeof config.FormatPath, "%s", (vault / "secret").c_str());
      WriteConfig(run, config);
    }
    const fs::path file = run / c.File;
    if (c.Theirs) {
      ASSERT_EQ(chown(file.c_str(), kAttacker, kAttacker), 0);
    } else {
      ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    }
    const std::map<std::string, std::string> before = Contents(run);
    const Outcome o = RunIn(run, c.Args);
    EXPECT_EQ(o.Status, 1) << what;
    EXPECT_EQ(o.Err, c.Message) << what;
    EXPECT_EQ(ReadFile(run / "ALLFILES.TXT"), kOldList) << what;
    std::map<std::string, std::string> after = Contents(run);
    after.erase("QUENDRIX.IDX");  // rebuilt from the same database, before the format is read
    std::map<std::string, std::string> expected = before;
    expected.erase("QUENDRIX.IDX");
    EXPECT_EQ(after, expected) << what;
    ExpectVaultUntouched(vault, what);
  }
  // The export refuses them alike.
  CopyBoard(board_, run);
  ASSERT_EQ(chown((run / "QUENDRIX.CNF").c_str(), kAttacker, kAttacker), 0);
  const RunResult exported = RunProgram(run, "--text OUT.TXT", "", "", "quendrix-export");
  EXPECT_EQ(exported.Status, 1);
  EXPECT_EQ(exported.Err, "quendrix-export: QUENDRIX.CNF: owned by uid 65534\n");
  EXPECT_FALSE(fs::exists(run / "OUT.TXT"));
}

TEST_F(SharedDirTest, InputsAndHeaderReachedThroughAnotherUsersLinkAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's, the links another user's";
  MakeBoard(400);
  const fs::path vault = MakeVault(dir_);
  const fs::path run = dir_ / "run";
  struct Case {
    const char* Name;
    std::string Target;
    const char* Message;
  } cases[] = {
      {"QUENDRIX.HDR", (vault / "secret").string(),
       "quendrix: Error during read - QUENDRIX.HDR: Is a symbolic link of another user\n"},
      {"FILESPEC.DAT", (dir_ / "run.db").string(),
       "quendrix: Cannot access [.\\FILESPEC.DAT]: Is a symbolic link of another user\n"},
      {"CONFIGWC.BBS", (dir_ / "run.cfg").string(),
       "quendrix: Cannot access [CONFIGWC.BBS]: Is a symbolic link of another user\n"},
  };
  for (const Case& c : cases) {
    CopyBoard(board_, run);
    fs::copy_file(board_ / "FILESPEC.DAT", dir_ / "run.db", fs::copy_options::overwrite_existing);
    fs::copy_file(board_ / "CONFIGWC.BBS", dir_ / "run.cfg", fs::copy_options::overwrite_existing);
    fs::remove(run / c.Name);
    fs::create_symlink(c.Target, run / c.Name);
    ASSERT_EQ(lchown((run / c.Name).c_str(), kAttacker, kAttacker), 0);
    const Outcome o = RunIn(run, "-e");
    EXPECT_EQ(o.Status, 1) << c.Name;
    EXPECT_EQ(o.Err, c.Message) << c.Name;
    EXPECT_EQ(ReadFile(run / "ALLFILES.TXT"), kOldList) << c.Name;
    ExpectVaultUntouched(vault, c.Name);
  }
}

// ---------------------------------------------------------------- output directories


// A process of the other user's that swaps two entries of a directory of
// theirs (renameat2 RENAME_EXCHANGE) as fast as it can, until it is killed.
pid_t StartSwapping(const fs::path& a, const fs::path& b) {
  const std::string first = a.string();
  const std::string second = b.string();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setresgid(kAttacker, kAttacker, kAttacker) != 0 || setresuid(kAttacker, kAttacker, kAttacker) != 0) _exit(126);
  for (;;) renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
}

void StopSwapping(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(SharedDirTest, OutputDirectoriesSwappedByAnotherUserNeverLeadOutsideTheirReach) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the run is root's, the directories another user's";
  MakeBoard(400);
  const fs::path vault = MakeVault(dir_);
  WriteFile(vault / "ALLFILES.TXT", "root's list\n");
  chmod((vault / "ALLFILES.TXT").c_str(), 0600);
  // The other user's directory: PUB, a directory of theirs, and SWAP, their
  // link to root's vault, which they keep exchanging.
  const fs::path web = dir_ / "web";
  fs::create_directory(web);
  ASSERT_EQ(chown(web.c_str(), kAttacker, kAttacker), 0);
  const std::string plant = "cd '" + web.string() + "' && " + AsAttacker("sh -c 'mkdir PUB && ln -s " + vault.string() + " SWAP'");
  ASSERT_EQ(std::system(plant.c_str()), 0) << plant;
  const std::string target = (web / "PUB" / "ALLFILES.TXT").string();
  struct Kind {
    const char* Name;
    bool LinkedList;   // ALLFILES.TXT is their link to the target (else OutputPath names it)
    uid_t BoardOwner;  // of the board directory
    mode_t BoardMode;
    bool Refused;      // every run is refused before it starts
  } kinds[] = {
      {"a list linked into a directory of theirs", true, kAttacker, 0755, false},
      {"a directory of theirs on the output path", false, 0, 0755, false},
      {"a list linked so in a root board open to all", true, 0, 01777, true},
  };
  // A refused run waits a second in its error box: the runs go side by side.
  constexpr int kWorkers = 20;
  constexpr int kRunsEach = 25;
  for (const Kind& k : kinds) {
    std::vector<fs::path> boards;
    for (int w = 0; w < kWorkers; ++w) {
      const fs::path run = dir_ / ("run" + std::to_string(w));
      CopyBoard(board_, run);
      ConfigRecord config = ReadConfig(run);
      std::snprintf(config.OutputPath, sizeof config.OutputPath, "%s", k.LinkedList ? "ALLFILES.TXT" : target.c_str());
      WriteConfig(run, config);
      ASSERT_EQ(chown(run.c_str(), k.BoardOwner, k.BoardOwner), 0);
      ASSERT_EQ(chmod(run.c_str(), k.BoardMode), 0);
      if (k.LinkedList) {
        fs::remove(run / "ALLFILES.TXT");
        const std::string link = AsAttacker("ln -s '" + target + "' '" + (run / "ALLFILES.TXT").string() + "'");
        ASSERT_EQ(std::system(link.c_str()), 0) << link;
      }
      boards.push_back(run);
    }
    const pid_t swapper = StartSwapping(web / "PUB", web / "SWAP");
    std::vector<int> written(kWorkers);
    std::vector<int> silent(kWorkers);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
      threads.emplace_back([&, w] {
        for (int i = 0; i < kRunsEach; ++i) {
          const Outcome o = RunIn(boards[static_cast<size_t>(w)], "-er");
          if (o.Status == 0) ++written[static_cast<size_t>(w)];
          if (o.Status != 0 && o.Err.empty()) ++silent[static_cast<size_t>(w)];
          if (k.Refused && o.Err.find("refusing to run as root in") == std::string::npos) ++silent[static_cast<size_t>(w)];
        }
      });
    }
    for (std::thread& t : threads) t.join();
    StopSwapping(swapper);
    int wrote = 0;
    for (int w = 0; w < kWorkers; ++w) {
      wrote += written[static_cast<size_t>(w)];
      EXPECT_EQ(silent[static_cast<size_t>(w)], 0) << k.Name << ": a run failed without its message";
    }
    ExpectVaultUntouched(vault, k.Name, {"ALLFILES.TXT", "secret"});
    EXPECT_EQ(ReadFile(vault / "ALLFILES.TXT"), "root's list\n") << k.Name;
    std::printf("%s: %d of %d runs wrote their list, the others were refused\n", k.Name, wrote, kWorkers * kRunsEach);
    for (const fs::path& run : boards) fs::remove_all(run);
  }
}

// ---------------------------------------------------------------- inputs

TEST_F(SharedDirTest, InputsThatAreFifosAreRefusedWithoutWaiting) {
  MakeBoard(400);
  const ConfigRecord config = ReadConfig(board_);
  struct Case {
    std::string Input;    // the file made a FIFO
    std::string Message;  // the error line
  };
  const Case cases[] = {
      {config.FileSpecPath, std::string("Cannot access [") + config.FileSpecPath + "]"},
      {config.ConfigWCPath, std::string("Cannot access [") + config.ConfigWCPath + "]"},
      {config.FormatPath, std::string("Cannot access ") + config.FormatPath},
      {"QUENDRIX.HDR", "Error during read - QUENDRIX.HDR"},
  };
  const fs::path run = dir_ / "run";
  for (const Case& c : cases) {
    std::string name = c.Input;
    if (name.rfind(".\\", 0) == 0) name = name.substr(2);
    CopyBoard(board_, run);
    fs::remove(run / name);
    ASSERT_EQ(mkfifo((run / name).c_str(), 0644), 0);
    const std::string err = (dir_ / "fifo.err").string();
    const pid_t pid = Start(MakeLaunch(run, "-e", err));
    // A run that waits on the FIFO is stopped after a while and fails here.
    int raw = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &raw, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) usleep(2000);
    if (kill(pid, 0) == 0 && waitpid(pid, &raw, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      ADD_FAILURE() << c.Input << " as a FIFO: the run waited on it";
    }
    const std::string errText = ReadFile(err);
    EXPECT_EQ(StatusOf(raw), 1) << c.Input << ": " << errText;
    EXPECT_NE(errText.find(c.Message), std::string::npos) << c.Input << ": " << errText;
    EXPECT_EQ(ReadFile(run / "ALLFILES.TXT"), kOldList) << c.Input;
    EXPECT_EQ(Strays(run, board_, false), std::vector<std::string>{}) << c.Input;
  }
}

// ---------------------------------------------------------------- one run at a time

TEST_F(SharedDirTest, RunsStartedTogetherInOneDirectoryGiveTheCompleteListOrAreRefused) {
  MakeBoard(2000);
  const fs::path run = dir_ / "run";
  CopyBoard(board_, run);
  const std::string message = "quendrix: another run is working in " + fs::canonical(run).string() + "\n";
  int refused = 0;
  constexpr int kPairs = 100;
  for (int pair = 0; pair < kPairs; ++pair) {
    WriteFile(run / "ALLFILES.TXT", kOldList);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const std::string errA = (dir_ / "a.err").string();
    const std::string errB = (dir_ / "b.err").string();
    const pid_t a = Start(MakeLaunch(run, "-e", errA), gate);
    const pid_t b = Start(MakeLaunch(run, "-e", errB), gate);
    close(gate[0]);
    close(gate[1]);  // both go
    const Outcome first = Finish(a, errA);
    const Outcome second = Finish(b, errB);
    const std::string what = "pair " + std::to_string(pair);
    for (const Outcome* o : {&first, &second}) {
      if (o->Status == kLockedStatus) {
        ++refused;
        EXPECT_EQ(o->Err, message) << what;
      } else {
        EXPECT_EQ(o->Status, 0) << what << ": " << o->Err;
        EXPECT_EQ(o->Err, "") << what;
      }
    }
    EXPECT_FALSE(first.Status == kLockedStatus && second.Status == kLockedStatus) << what << ": both refused";
    EXPECT_TRUE(ReadFile(run / "ALLFILES.TXT") == good_) << what << ": the list in place is not the complete one";
    ExpectInputsKept(run, what);
  }
  // Runs that never met would prove nothing about the lock.
  EXPECT_GT(refused, 0);
  std::printf("%d of %d pairs had one run refused\n", refused, kPairs);
}

// ---------------------------------------------------------------- kills

TEST_F(SharedDirTest, RunsKilledAtAnyMomentLeaveTheCompleteListOrThePreviousOne) {
  MakeBoard(18000);
  // How long a clean run takes, for the moments to kill at.
  const fs::path probe = dir_ / "probe";
  CopyBoard(board_, probe);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunIn(probe, "-e").Status, 0);
  const long took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  fs::remove_all(probe);

  constexpr int kTrials = 100;
  const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
  std::vector<std::vector<std::string>> failures(static_cast<size_t>(workers));
  std::vector<int> killedCounts(static_cast<size_t>(workers));
  std::vector<int> refusedCounts(static_cast<size_t>(workers));
  auto worker = [&](int w) {
    std::vector<std::string>& fail = failures[static_cast<size_t>(w)];
    const fs::path run = dir_ / ("run" + std::to_string(w));
    CopyBoard(board_, run);
    std::mt19937 random(static_cast<unsigned>(2024 + w));
    for (int trial = w; trial < kTrials; trial += workers) {
      // Each trial starts where the last one ended, with the list marked.
      WriteFile(run / "ALLFILES.TXT", kOldList);
      const long delay = static_cast<long>(random() % static_cast<unsigned long>(took * 11 / 10 + 1));
      const std::string err = (dir_ / ("kill" + std::to_string(w) + ".err")).string();
      const pid_t pid = Start(MakeLaunch(run, "-e", err));
      usleep(static_cast<useconds_t>(delay));
      kill(pid, SIGKILL);
      const Outcome killed = Finish(pid, err);
      const std::string what = "killed after " + std::to_string(delay) + " us";
      if (killed.Status == 128 + SIGKILL) ++killedCounts[static_cast<size_t>(w)];
      std::string list = ReadFile(run / "ALLFILES.TXT");
      if (list != kOldList && list != good_) fail.push_back(what + ": a partial list is in place");
      for (const std::string& s : Strays(run, board_, true)) fail.push_back(what + ": left " + s);

      const Outcome reuse = RunIn(run, "-es");
      list = ReadFile(run / "ALLFILES.TXT");
      if (reuse.Status == 0 && list != good_) fail.push_back(what + ", then -es: exit 0 with an incomplete list");
      if (reuse.Status != 0) {
        ++refusedCounts[static_cast<size_t>(w)];
        if (reuse.Err.find("Cannot access QUENDRIX.IDX") == std::string::npos) {
          fail.push_back(what + ", then -es failed without the index message: " + reuse.Err);
        }
        if (list != kOldList && list != good_) fail.push_back(what + ", then -es: failed and changed the list");
      }
      const Outcome full = RunIn(run, "-e");
      if (full.Status != 0 || ReadFile(run / "ALLFILES.TXT") != good_) {
        fail.push_back(what + ", then -e: status " + std::to_string(full.Status) + " " + full.Err);
      }
      for (const std::string& s : Strays(run, board_, false)) fail.push_back(what + ", then -e: left " + s);
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) threads.emplace_back(worker, w);
  for (std::thread& t : threads) t.join();
  int killed = 0;
  int refused = 0;
  for (int w = 0; w < workers; ++w) {
    for (const std::string& f : failures[static_cast<size_t>(w)]) ADD_FAILURE() << f;
    killed += killedCounts[static_cast<size_t>(w)];
    refused += refusedCounts[static_cast<size_t>(w)];
  }
  // Most moments fall inside a run; kills that never happened prove nothing.
  EXPECT_GE(killed, kTrials / 3);
  std::printf("%d of %d runs killed; %d of the -es runs after them refused for want of an index\n", killed, kTrials,
              refused);
  ExpectInputsKept(dir_ / "run0", "after the kills");
}

}  // namespace
