// What the root-run suites share: the built programs started as children
// (headless, from a chosen directory, optionally held at a gate so that two
// start together), an unprivileged user's commands, and a secret of root's
// that no run may read or write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

// The unprivileged user that owns a board or plants files in it.
inline constexpr uid_t kAttacker = 65534;
inline constexpr int kLockedStatus = 75;

// Skips the test unless it runs as root with setpriv at hand.
#define SKIP_UNLESS_ROOT_WITH_SETPRIV()                                                                 \
  do {                                                                                                  \
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's, the planted files another's"; \
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed"; \
  } while (0)

// A child run of a built program, prepared before fork so that the child
// only calls what is safe after a fork.
struct Child {
  std::string Dir;
  std::vector<std::string> Args;  // the program's path first
  std::vector<std::string> Env;   // the test's own, with the list's date fixed
  std::string ErrFile;            // standard output and error
  int Input = -1;                 // standard input: this descriptor, or /dev/null
  int Keys = -1;                  // the write end of a pipe on standard input, kept open
  int Gate[2] = {-1, -1};         // a pipe to wait on before the run until its write end closes
  pid_t Pid = -1;
};

// A child of the program (quendrix, quendrix-export) in dir with the
// arguments, its output into errFile; started through the wrapper (a
// command and its arguments before the program's, such as setpriv's) where
// one is given.
Child MakeChild(const std::filesystem::path& dir, const std::string& program, const std::vector<std::string>& args,
                const std::string& errFile, const std::vector<std::string>& wrapper = {});
// Forks and runs the child (in a session of its own, so that it is headless).
void StartChild(Child& child);
// Waits for the child: its exit status (128 + signal when killed).
int WaitChild(Child& child);
// Gives the child a pipe as standard input, whose write end the test keeps
// (call before StartChild): a run that waits for a key then waits until
// CloseKeys, whose end of input is Escape.
void GiveKeys(Child& child);
void CloseKeys(Child& child);
// True when some process holds the run lock of dir (a lock on its lock file).
bool LockIsHeld(const std::filesystem::path& dir);
// Waits up to the seconds given until LockIsHeld; true when it was.
bool WaitForLock(const std::filesystem::path& dir, int seconds);
// A run of the program to its end: the exit status and what it wrote.
struct Ran {
  int Status;
  std::string Err;
};
Ran RunChild(const std::filesystem::path& dir, const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& wrapper = {});
// The path of setpriv, for a wrapper.
std::string SetprivPath();

// Runs a shell command as the unprivileged user; true when it succeeded.
bool AsAttacker(const std::string& command);
// Quotes a path for the shell.
std::string Quoted(const std::filesystem::path& path);
// A sample board of 300 records made by the built quendrix-sample in
// dir/board (dir opened to others so that they may pass through it), of
// mode 0755: its path, or "" when it could not be made.
std::filesystem::path MakeSampleBoard(const std::filesystem::path& dir, int seed);

// A file of root's (mode 0600) in a directory only root may enter (0700),
// with bytes that must never reach any output.
struct Secret {
  std::filesystem::path Path;
  std::string Bytes;
  // True when the file still holds its bytes, mode and owner.
  bool Kept() const;
};
Secret MakeSecret(const std::filesystem::path& under);

// The entries of dir (names, links not followed) with their bytes ("" for
// anything but a regular file).
std::vector<std::pair<std::string, std::string>> Entries(const std::filesystem::path& dir);
// The owner and mode of path, link not followed.
struct stat StatOf(const std::filesystem::path& path);
