// A root run in the working directory: with the rights of the directory's
// owner where that is another user, so that nothing a writer of the
// directory plants there (a settings file naming root's files, a link under
// an input's name) is read or written with root's rights; refused where root
// owns the directory and others may write it.
//
// The one-run-per-directory lock: a write lock of an open file description
// on QUENDRIX.LCK in the working directory, held until the process ends. The
// file is private to the user whose run made it (mode 0600), so a user who
// may only read the directory can neither open nor lock it; another user's
// private lock file that a run cannot open counts as held while the
// kernel's lock table shows a lock on it. A run puts a fresh one, locked
// already, only where nothing stands under the name; whatever else stands
// there (a link, a FIFO, another user's file, an open mode) is removed
// first, one run at a time, so that no run ever removes a lock file that
// another run holds.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform_internal.h"

namespace {

// Stays -1 until flock succeeds, so a failed attempt can be retried, while a call after success
// returns kLockTaken at once.
int gLockFd = -1;

// How many times the entry may change under a run before it gives up.
constexpr int kLockAttempts = 8;
// An attempt's outcome when the entry changed under it: try again.
constexpr int kLockAgain = 2;

// A fresh lock file's name until it stands under kLockFileName.
constexpr char kFreshPattern[] = ".QUENDRIX.LCK.XXXXXX";
// How long a run waits for another's removal of an untrusted entry: polls
// of the directory's flock, a millisecond apart.
constexpr int kRemovalPolls = 2000;

// True when both describe the same file.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True for a lock file as every run makes it: a regular file with mode 0600,
// which nobody but its owner (and root) can open, so nobody else can lock it.
bool Private(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0600; }

// True for a lock file a run may use: a private one of the running user's,
// or any private one for root, who can open it.
bool Trusted(const struct stat& st) { return Private(st) && (st.st_uid == geteuid() || geteuid() == 0); }

// True when the kernel's table of file locks (/proc/locks) has a lock on
// the file: another user's private lock file that this run cannot open may
// be the lock of a run of theirs. Where the table cannot be read, the file
// counts as locked.
bool LockedByAnyone(const struct stat& st) {
  FILE* table = std::fopen("/proc/locks", "re");
  if (table == nullptr) return true;
  bool locked = false;
  char line[256];
  while (!locked && std::fgets(line, sizeof line, table) != nullptr) {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long inode = 0;
    // "1: OFDLCK ADVISORY WRITE -1 fd:01:1234 0 EOF"; a waiter's line has "->".
    const char* fields = std::strstr(line, "->") != nullptr ? std::strstr(line, "->") + 2 : line;
    if (std::sscanf(fields, "%*d: %*s %*s %*s %*s %x:%x:%lu", &major, &minor, &inode) == 3) {
      locked = major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino;
    }
  }
  std::fclose(table);
  return locked;
}

// Takes the write lock of the whole file: kLockTaken, kLockHeld, or
// kLockFailed with the reason noted.
int LockWhole(int fd) {
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return kLockTaken;
  if (errno == EAGAIN || errno == EACCES) return kLockHeld;
  NoteFileFailureErrno(errno);
  return kLockFailed;
}

// Keeps the locked fd as the lock when kLockFileName still names its file;
// otherwise closes it (its lock goes with it) for another attempt.
int KeepIfStillNamed(int fd) {
  struct stat held;
  struct stat named;
  if (fstat(fd, &held) == 0 && fstatat(AT_FDCWD, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(held, named)) {
    gLockFd = fd;
    return kLockTaken;
  }
  close(fd);
  return kLockAgain;
}

// Locks the trusted file that was seen under the name, opened without
// following a link and checked to be that same file.
int LockExisting(const struct stat& seen) {
  const int fd = open(kLockFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return kLockAgain;
    NoteFileFailureErrno(errno);
    return kLockFailed;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !SameFile(opened, seen) || !Trusted(opened)) {
    close(fd);
    return kLockAgain;
  }
  const int locked = LockWhole(fd);
  if (locked != kLockTaken) {
    close(fd);
    return locked;
  }
  return KeepIfStillNamed(fd);
}

// Puts a fresh lock file under the name where nothing stands: made under a
// name of its own (exclusive creation, mode 0600), locked, then linked. A
// link never replaces an entry, so of runs that race here one puts its file
// there, already locked, and the others find it.
int CreateFresh() {
  char fresh[sizeof kFreshPattern];
  std::memcpy(fresh, kFreshPattern, sizeof fresh);
  const int fd = mkostemp(fresh, O_CLOEXEC);
  if (fd < 0) {
    NoteFileFailureErrno(errno);
    return kLockFailed;
  }
  int step = kLockFailed;
  if (fchmod(fd, 0600) != 0) {
    NoteFileFailureErrno(errno);
  } else if ((step = LockWhole(fd)) == kLockTaken) {
    if (linkat(AT_FDCWD, fresh, AT_FDCWD, kLockFileName, 0) != 0) {
      step = errno == EEXIST ? kLockAgain : kLockFailed;
      if (step == kLockFailed) NoteFileFailureErrno(errno);
    }
  }
  unlinkat(AT_FDCWD, fresh, 0);
  if (step == kLockTaken) return KeepIfStillNamed(fd);
  close(fd);
  return step;
}

// Notes why the entry under the name could not be removed.
void NoteNotRemoved(const char* why) {
  char reason[160];
  std::snprintf(reason, sizeof reason, "%s is not a private file of this user's and cannot be removed: %s",
                kLockFileName, why);
  NoteFileFailure(reason);
}

// Removes an untrusted entry under the name, then another attempt follows.
// Removals are made one at a time, under an exclusive flock of the
// directory, each after a fresh look at the entry: since runs put lock
// files only where nothing stands, an untrusted entry seen then stays until
// it is removed. (A user who may only read the directory can hold that
// flock, and so delay a removal, but only a writer's entry calls for one.)
int RemoveUntrusted() {
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    NoteFileFailureErrno(errno);
    return kLockFailed;
  }
  for (int polls = 0; flock(dir, LOCK_EX | LOCK_NB) != 0; ++polls) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || polls == kRemovalPolls) {
      NoteNotRemoved(errno == EWOULDBLOCK ? "another process holds the directory's lock" : std::strerror(errno));
      close(dir);
      return kLockFailed;
    }
    usleep(1000);
  }
  int step = kLockAgain;
  struct stat seen;
  if (fstatat(dir, kLockFileName, &seen, AT_SYMLINK_NOFOLLOW) == 0 && !Trusted(seen) && !S_ISDIR(seen.st_mode) &&
      !(Private(seen) && LockedByAnyone(seen)) && unlinkat(dir, kLockFileName, 0) != 0 && errno != ENOENT) {
    NoteNotRemoved(std::strerror(errno));
    step = kLockFailed;
  }
  close(dir);
  return step;
}

// One attempt at the lock, from a look at what stands under the name.
int AttemptLock() {
  struct stat seen;
  if (fstatat(AT_FDCWD, kLockFileName, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return CreateFresh();
    NoteFileFailureErrno(errno);
    return kLockFailed;
  }
  if (S_ISDIR(seen.st_mode)) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "%s is a directory", kLockFileName);
    NoteFileFailure(reason);
    return kLockFailed;
  }
  if (Trusted(seen)) return LockExisting(seen);
  // Another user's private lock file, held by a run of theirs: that run
  // works in this directory.
  if (Private(seen) && LockedByAnyone(seen)) return kLockHeld;
  return RemoveUntrusted();
}

}  // namespace

int LockWorkDirectory() {
  if (gLockFd >= 0) return kLockTaken;
  if (FaultHit()) return kLockFailed;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int step = AttemptLock();
    if (step != kLockAgain) return step;
  }
  char reason[96];
  std::snprintf(reason, sizeof reason, "%s changed at every attempt to lock it", kLockFileName);
  NoteFileFailure(reason);
  return kLockFailed;
}

bool WorkDirectoryPath(char* out, size_t capacity) {
  if (capacity == 0) return false;
  char path[4096];
  if (getcwd(path, sizeof path) == nullptr) {
    out[0] = '\0';
    return false;
  }
  // A longer path is cut to fit, still returning true: capacity 4 turns "/home" into "/ho".
  std::snprintf(out, capacity, "%s", path);
  return true;
}

// ---------------------------------------------------------------- a root run

namespace {

// The working directory's path for the messages ("." when it cannot be told).
std::string DirectoryForMessages() {
  char path[4096];
  if (!WorkDirectoryPath(path, sizeof path)) return ".";
  return path;
}

// Tells a line on standard error after the program's name.
void Tell(const char* program, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program, line.c_str());
  std::fflush(stderr);
}

// The refusal of a directory of root's that others may write, and its remedy.
bool RefuseShared(const char* program, const std::string& dir, const struct stat& st) {
  const std::string who = (st.st_mode & S_IWOTH) != 0 ? "others" : "group " + GroupName(st.st_gid);
  Tell(program, "refusing to run as root in " + dir + ": it is writable by " + who);
  Tell(program, "make it writable by root alone (chmod go-w " + dir + "), or give it to the board's user (chown USER " +
                    dir + "), whose rights a root run then takes");
  return false;
}

// True when the process holds no capability at all, permitted or effective.
bool NoCapabilities() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const __user_cap_data_struct& d : data) {
    if (d.permitted != 0 || d.effective != 0) return false;
  }
  return true;
}

// Gives up root for the owner's uid, gid and groups, in that order, and
// checks that every id changed and that root cannot be had back. "" when
// done, else what failed.
std::string BecomeOwner(uid_t uid, gid_t gid, const char* name) {
  const int grouped = name != nullptr ? initgroups(name, gid) : setgroups(0, nullptr);
  if (grouped != 0) return std::string(name != nullptr ? "initgroups" : "setgroups") + ": " + std::strerror(errno);
  if (setresgid(gid, gid, gid) != 0) return std::string("setresgid: ") + std::strerror(errno);
  if (setresuid(uid, uid, uid) != 0) return std::string("setresuid: ") + std::strerror(errno);
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0 || ru != uid || eu != uid || su != uid ||
      rg != gid || eg != gid || sg != gid) {
    return "the user and group ids did not all change";
  }
  if (setresuid(0, 0, 0) == 0 || !NoCapabilities()) return "root's rights could still be had back";
  return "";
}

}  // namespace

bool RunAsWorkDirectoryOwner(const char* program) {
  if (geteuid() != 0) return true;
  struct stat st;
  if (stat(".", &st) != 0) {
    Tell(program, "cannot look at the working directory: " + std::string(std::strerror(errno)));
    return false;
  }
  const std::string dir = DirectoryForMessages();
  if (st.st_uid == 0) {
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return RefuseShared(program, dir, st);
    return true;
  }
  // The owner's own group and groups where the system knows the user;
  // otherwise the directory's group alone, which must not be root's.
  const struct passwd* pw = getpwuid(st.st_uid);
  const std::string user = pw != nullptr ? "user " + std::string(pw->pw_name) + " (uid " + std::to_string(st.st_uid) + ")"
                                         : "uid " + std::to_string(st.st_uid);
  if (pw == nullptr && st.st_gid == 0) {
    Tell(program, "refusing to run as root in " + dir + ": its owner, uid " + std::to_string(st.st_uid) +
                      ", is no user of this system and its group is root's");
    Tell(program, "give it the board's group (chgrp GROUP " + dir + ") or its owner a user entry");
    return false;
  }
  const std::string name = pw != nullptr ? pw->pw_name : "";
  const gid_t gid = pw != nullptr ? pw->pw_gid : st.st_gid;
  const std::string failed = BecomeOwner(st.st_uid, gid, pw != nullptr ? name.c_str() : nullptr);
  if (!failed.empty()) {
    Tell(program, "cannot take the rights of " + user + ", the owner of " + dir + ": " + failed);
    return false;
  }
  return true;
}
