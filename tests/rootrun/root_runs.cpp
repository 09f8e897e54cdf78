/*
 * Prepares, starts and reaps child processes for the tests, and builds and inspects the
 * directories they run in. A run is a Child record that passes from MakeChild, through GiveKeys
 * where standard input must stay open, to StartChild and then WaitChild; RunChild makes that trip
 * in one call. Lock state is probed from outside through the lock file. The remaining helpers make
 * boards and secrets and take snapshots that can be compared before and after a run.
 */
#include "tests/rootrun/root_runs.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>


namespace fs = std::filesystem;

Child MakeChild(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
                const std::string& errFile, const std::vector<std::string>& wrapper) {
  Child c;
  c.Dir = dir.string();
  c.Args = wrapper;
  c.Args.push_back(BuiltProgram(program));
  c.Args.insert(c.Args.end(), args.begin(), args.end());
  c.ErrFile = errFile;
  for (char** e = environ; *e != nullptr; ++e) {
    // The lengths take in the equals sign, so only these exact names match. The inherited date is
    // dropped so that the one added below is the only one.
    if (std::strncmp(*e, "QUENDRIX_SCREEN_LOG=", 20) != 0 && std::strncmp(*e, "SOURCE_DATE_EPOCH=", 18) != 0) {
      c.Env.emplace_back(*e);
    }
  }
  // A fixed date for the list's header, so that runs compare equal.
  c.Env.emplace_back("SOURCE_DATE_EPOCH=660000000");
  return c;
}

void StartChild(Child& child) {
  // These arrays borrow the strings of child and are built before the fork, so the new process
  // allocates nothing.
  std::vector<char*> argv;
  for (const std::string& a : child.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : child.Env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) {
    child.Pid = pid;
    if (child.Input >= 0) close(child.Input);
    child.Input = -1;
    return;
  }
  setsid();
  if (child.Gate[0] >= 0) {
    // The child's own copy of the write end would keep the read below from ever seeing end of
    // file.
    close(child.Gate[1]);
    char c;
    while (read(child.Gate[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  const int in = child.Input >= 0 ? child.Input : open("/dev/null", O_RDONLY);
  const int err = open(child.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || err < 0 || chdir(child.Dir.c_str()) != 0) _exit(126);
  // Descriptors made by dup2 stay open across execve, while the close-on-exec pipe ends go,
  // including the child's copy of Keys; CloseKeys can then bring end of input.
  dup2(in, 0);
  dup2(err, 1);
  dup2(err, 2);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

int WaitChild(Child& child) {
  int raw = 0;
  while (waitpid(child.Pid, &raw, 0) < 0 && errno == EINTR) {
  }
  child.Pid = -1;
  // A run killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

void GiveKeys(Child& child) {
  int keys[2];
  if (pipe2(keys, O_CLOEXEC) != 0) return;
  child.Input = keys[0];
  child.Keys = keys[1];
}

void CloseKeys(Child& child) {
  if (child.Keys >= 0) close(child.Keys);
  child.Keys = -1;
}

bool LockIsHeld(const fs::path& dir) {
  // Without O_NONBLOCK, a FIFO under this name would block the open until a writer came.
  const int fd = open((dir / kLockFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  // The kernel sets l_type to F_UNLCK when a read lock could be placed, so only another's write
  // lock counts as held. The zeroed l_pid is required for this query.
  const bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return held;
}

bool WaitForLock(const fs::path& dir, int seconds) {
  for (int waited = 0; waited < seconds * 1000; waited += 2) {
    if (LockIsHeld(dir)) return true;
    usleep(2000);
  }
  return false;
}

Ran RunChild(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& wrapper) {
  // The output goes beside dir, not in it, so that it adds no entry there: x/board gives
  // x/board.err.
  const std::string err = (dir.parent_path() / (dir.filename().string() + ".err")).string();
  Child c = MakeChild(dir, program, args, err, wrapper);
  StartChild(c);
  const int status = WaitChild(c);
  Ran r{status, ReadFile(err)};
  fs::remove(err);
  return r;
}

std::string SetprivPath() {
  // StartChild uses execve, which does not search PATH, so a wrapper needs a full path.
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv", "/usr/sbin/setpriv"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "setpriv";
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool AsAttacker(const std::string& command) {
  const std::string id = std::to_string(kAttacker);
  const std::string line =
      "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups sh -c " + Quoted(command) + " </dev/null";
  return std::system(line.c_str()) == 0;
}

bool Secret::Kept() const {
  struct stat st;
  // Because lstat does not follow links, a link put in the file's place fails the check.
  return lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0600 &&
         ReadFile(Path) == Bytes;
}

Secret MakeSecret(const fs::path& under) {
  const fs::path vault = under / "vault";
  fs::create_directory(vault);
  // The directory is closed before the secret is written into it.
  chmod(vault.c_str(), 0700);
  Secret s{vault / "secret", "root's secret: 7f3e9a1c\n"};
  WriteFile(s.Path, s.Bytes);
  chmod(s.Path.c_str(), 0600);
  return s;
}

std::vector<std::pair<std::string, std::string>> Entries(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Links and FIFOs are listed but not read; reading a FIFO could block.
    const bool regular = fs::is_regular_file(e.symlink_status());
    entries.emplace_back(e.path().filename().string(), regular ? ReadFile(e.path()) : "");
  }
  // Directory order is unspecified; sorting lets two snapshots be compared with ==.
  std::sort(entries.begin(), entries.end());
  return entries;
}

struct stat StatOf(const fs::path& path) {
  // Zeroed so that a failed lstat yields mode 0, which is no regular file.
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

fs::path MakeSampleBoard(const fs::path& dir, int seed) {
  chmod(dir.c_str(), 0755);
  const fs::path board = dir / "board";
  const std::string sample = BuiltProgram("quendrix-sample") + " " + Quoted(board) + " --records 300 --seed " +
                             std::to_string(seed) + " >/dev/null";
  if (std::system(sample.c_str()) != 0) return {};
  chmod(board.c_str(), 0755);
  return board;
}
