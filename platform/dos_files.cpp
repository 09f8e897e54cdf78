// DOS file services over POSIX: path translation (separators, drive
// letters, case-insensitive components), buffered streams in binary and DOS
// text modes, read-only handles with a read-ahead buffer, delete, a rename
// that never replaces, the work files of the working directory and the
// replace-atomically stream. Inputs are opened only when they are regular
// files; work files are never opened through a symbolic link. Every open,
// read, write, link, rename, close, delete, owner change and target check
// passes the fault seam first.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform_internal.h"
#include "platform/test_seams.h"

// ---------------------------------------------------------------- fault seam

namespace {

long gFaultCalls = 0;
long gFaultAt = -1;  // -1: not yet read from the environment
// Names whose writes fail as on a full disk, and whose reads find nothing.
std::string gFaultFull;
std::string gFaultEmpty;

#ifdef QUENDRIX_FAULTS
void ReadFaultEnvironment() {
  if (gFaultAt >= 0) return;
  const char* env = std::getenv("QUENDRIX_FAIL_CALL");
  gFaultAt = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  if (const char* full = std::getenv("QUENDRIX_FAULT_FULL")) gFaultFull = full;
  if (const char* empty = std::getenv("QUENDRIX_FAULT_EMPTY")) gFaultEmpty = empty;
}
#endif

// True when the path's last component is the fault's name, in any case.
bool FaultNames(const std::string& fault, const std::string& path) {
#ifdef QUENDRIX_FAULTS
  ReadFaultEnvironment();
  if (fault.empty()) return false;
  const size_t slash = path.rfind('/');
  return strcasecmp(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), fault.c_str()) == 0;
#else
  (void)fault;
  (void)path;
  return false;
#endif
}

}  // namespace

bool FaultHit() {
#ifdef QUENDRIX_FAULTS
  ReadFaultEnvironment();
  ++gFaultCalls;
  if (gFaultAt > 0 && gFaultCalls == gFaultAt) {
    errno = EIO;
    NoteFileFailureErrno(EIO);
    return true;
  }
  return false;
#else
  ++gFaultCalls;
  return false;
#endif
}

void FaultFailAt(long n) { gFaultAt = n; }
long FaultCallCount() { return gFaultCalls; }
void FaultFullDisk(const char* name) { gFaultFull = name != nullptr ? name : ""; }
void FaultEmptyFile(const char* name) { gFaultEmpty = name != nullptr ? name : ""; }
void FaultReset() {
  gFaultCalls = 0;
  gFaultAt = 0;
  gFaultFull.clear();
  gFaultEmpty.clear();
}

// ---------------------------------------------------------------- paths

namespace {

constexpr size_t kPathMax = 4096;

// Finds name case-insensitively among the entries of dir; true and the
// entry's real name in found when one matches.
bool MatchInDirectory(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool matched = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      *found = e->d_name;
      matched = true;
      break;
    }
  }
  closedir(d);
  return matched;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Translates a DOS path: separators to '/', a drive letter to its mapped
// directory, then each component to the name that exists in any case.
bool Resolve(const char* path, std::string* out) {
  if (path == nullptr) return false;
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  std::string result;
  size_t start = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char var[] = "QUENDRIX_DRIVE_X";
    var[sizeof var - 2] = static_cast<char>(p[0] & ~0x20);
    const char* mapped = std::getenv(var);
    if (mapped == nullptr || *mapped == '\0') {
      char reason[40];
      char hint[96];
      std::snprintf(reason, sizeof reason, "drive %c: is not mapped", var[sizeof var - 2]);
      std::snprintf(hint, sizeof hint, "set %s to the directory that stands for drive %c:", var,
                    var[sizeof var - 2]);
      NoteFileFailure(reason, hint);
      return false;
    }
    result = mapped;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    start = 2;
    while (start < p.size() && p[start] == '/') ++start;
    if (result != "/") result += '/';
  } else if (!p.empty() && p[0] == '/') {
    result = "/";
    start = 1;
  }
  if (start >= p.size() && result.empty()) return false;
  // Walk the components; once one is missing, the rest are kept as given.
  bool walking = true;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string component = p.substr(start, end - start);
    start = end + 1;
    if (component.empty()) {
      if (end == p.size()) break;
      continue;
    }
    std::string candidate = result + component;
    if (walking && component != "." && component != ".." && !Exists(candidate)) {
      std::string found;
      std::string dir = result.empty() ? "." : result;
      if (MatchInDirectory(dir, component, &found)) {
        candidate = result + found;
      } else {
        walking = false;
      }
    }
    result = candidate;
    if (end < p.size()) result += '/';
  }
  if (result.empty() || result.size() >= kPathMax) {
    NoteFileFailureErrno(result.empty() ? ENOENT : ENAMETOOLONG);
    return false;
  }
  *out = result;
  return true;
}

// The directory part of a host path ("." when it has none) and its last
// component.
std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True for a regular file; otherwise notes why the file is refused.
bool RegularOrNote(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode)) {
    NoteFileFailureErrno(EISDIR);
  } else if (S_ISLNK(st.st_mode)) {
    NoteFileFailure("Is a symbolic link");
  } else {
    NoteFileFailure("Not a regular file");
  }
  return false;
}

// Opens an input for reading: only a regular file (a FIFO, device, socket
// or directory is refused before it is opened, and the open itself cannot
// block), and with followLinks false never through a symbolic link. The
// descriptor, or -1 with the reason noted.
int OpenInput(const std::string& path, bool followLinks) {
  struct stat st;
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    NoteFileFailureErrno(errno);
    return -1;
  }
  if (!RegularOrNote(st)) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    NoteFileFailureErrno(errno);
    return -1;
  }
  // The name may have changed between the two looks: the open file decides.
  if (fstat(fd, &st) != 0 || !RegularOrNote(st)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool DosResolvePath(const char* path, char* out, size_t capacity) {
  std::string resolved;
  if (!Resolve(path, &resolved) || resolved.size() + 1 > capacity) return false;
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return true;
}

bool PathExists(const char* path) {
  std::string resolved;
  if (!Resolve(path, &resolved)) return false;
  if (Exists(resolved)) return true;
  NoteFileFailureErrno(errno);
  return false;
}

// ---------------------------------------------------------------- streams

struct DosStream {
  FILE* File = nullptr;
  bool Text = false;
  bool Writing = false;
  bool Eof = false;        // end of file or Ctrl-Z seen
  bool Failed = false;     // a read or write failed
  bool Replace = false;    // writes a temporary file that replaces Target
  bool Unnamed = false;    // the temporary file has no name yet (O_TMPFILE)
  bool WorkName = false;   // Target is a work file: other cases of its name go
  bool FullDisk = false;   // fault seam: writes fail as on a full disk
  bool Empty = false;      // fault seam: reads find nothing
  std::string Target;      // resolved target of a replace stream
  std::string Temporary;   // the temporary file's name, while it has one
  std::unique_ptr<char[]> Buffer;  // the stream's buffer, freed after the close
};

namespace {

// Temporary files of open replace streams, for the exit and signal paths.
// Fixed slots of plain character arrays so a signal handler can read them.
constexpr int kUnfinishedSlots = 8;
char gUnfinished[kUnfinishedSlots][kPathMax];

void NoteUnfinished(const std::string& path) {
  for (auto& slot : gUnfinished) {
    if (slot[0] == '\0') {
      std::snprintf(slot, sizeof slot, "%s", path.c_str());
      return;
    }
  }
}

void ForgetUnfinished(const std::string& path) {
  for (auto& slot : gUnfinished) {
    if (slot[0] != '\0' && path == slot) {
      slot[0] = '\0';
      return;
    }
  }
}

// Holds the signals that clean up temporary files back for its lifetime, so
// that a handler never runs between a file's creation (or naming) and its
// registration.
struct SignalHold {
  sigset_t Previous;
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kCleanupSignals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &Previous);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &Previous, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

bool ParseMode(const char* mode, bool* writing, bool* text) {
  if (mode == nullptr) return false;
  if (std::strcmp(mode, "rb") == 0) {
    *writing = false;
    *text = false;
  } else if (std::strcmp(mode, "wb") == 0) {
    *writing = true;
    *text = false;
  } else if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0) {
    *writing = false;
    *text = true;
  } else if (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wt") == 0) {
    *writing = true;
    *text = true;
  } else {
    return false;
  }
  return true;
}

// Large enough that the list and the index passes cost few system calls.
// The C library ignores a size without a buffer, so the stream brings its
// own; it is left uninitialised, so a small file's stream touches little
// of it.
constexpr size_t kStreamBuffer = 64 * 1024;

DosStream* Wrap(FILE* file, bool writing, bool text, const std::string& path) {
  auto* s = new DosStream;
  s->File = file;
  s->Writing = writing;
  s->Text = text;
  s->FullDisk = writing && FaultNames(gFaultFull, path);
  s->Empty = !writing && FaultNames(gFaultEmpty, path);
  s->Buffer.reset(new char[kStreamBuffer]);
  std::setvbuf(file, s->Buffer.get(), _IOFBF, kStreamBuffer);
  return s;
}

// A descriptor's stream, or nullptr (descriptor closed) when none can be made.
DosStream* WrapDescriptor(int fd, bool writing, bool text, const std::string& path) {
  FILE* f = fdopen(fd, writing ? "wb" : "rb");
  if (f == nullptr) {
    NoteFileFailureErrno(errno);
    close(fd);
    return nullptr;
  }
  return Wrap(f, writing, text, path);
}

// ---------------------------------------------------------------- replacing files

// What marks a temporary file as this program's: ".NAME.quendrix-XXXXXX"
// beside its target NAME.
constexpr char kTemporaryMark[] = ".quendrix-";
constexpr size_t kTemporarySuffix = 6;

std::string TemporaryPrefix(const std::string& target) { return "." + BaseName(target) + kTemporaryMark; }

// True when name is prefix followed by six letters or digits.
bool IsTemporaryName(const char* name, const std::string& prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* suffix = name + prefix.size();
  if (std::strlen(suffix) != kTemporarySuffix) return false;
  for (const char* c = suffix; *c != '\0'; ++c) {
    if (!((*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) return false;
  }
  return true;
}

// Six random letters and digits for a temporary file's name.
std::string RandomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTemporarySuffix];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761UL ^ static_cast<unsigned long>(time(nullptr));
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// Removes the temporary files that earlier runs left beside target. A file
// is left alone while any process holds it open with its lock (every replace
// stream locks its file from creation to close), so only stale ones go.
void RemoveStaleTemporaries(const std::string& target) {
  const std::string prefix = TemporaryPrefix(target);
  DIR* d = opendir(DirName(target).c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (!IsTemporaryName(e->d_name, prefix)) continue;
    const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

// Removes the entries of path's directory that spell its last component in
// another case of letters (and the entry itself when exactToo). False, the
// reason noted, when one of them cannot be removed.
bool RemoveOtherCases(const std::string& path, bool exactToo) {
  const std::string name = BaseName(path);
  DIR* d = opendir(DirName(path).c_str());
  if (d == nullptr) {
    NoteFileFailureErrno(errno);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (!exactToo && name == e->d_name) continue;
    if (FaultHit() || unlinkat(dirfd(d), e->d_name, 0) != 0) {
      NoteFileFailureErrno(errno);
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

// True when /proc/self/fd can name an unnamed file into a directory.
bool ProcLinksWork() {
  static const bool works = access("/proc/self/fd", X_OK) == 0;
  return works;
}

// Creates the temporary file for target in target's directory: unnamed
// where the file system allows, else under a hidden name of this program's,
// registered for the exit and signal paths. Locked, so that no other run
// takes it for stale. The descriptor, or -1 with the reason noted.
int CreateTemporary(const std::string& target, bool* unnamed, std::string* temporary) {
  const std::string dir = DirName(target);
  int fd = -1;
  if (ProcLinksWork()) {
    fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      NoteFileFailureErrno(errno);
      return -1;
    }
  }
  *unnamed = fd >= 0;
  if (fd < 0) {
    std::string pattern = dir + "/" + TemporaryPrefix(target) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    SignalHold hold;
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      NoteFileFailureErrno(errno);
      return -1;
    }
    *temporary = name.data();
    NoteUnfinished(*temporary);
  }
  flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// Gives the new file the old one's mode and, when keepOwner is set and the
// process may, its owner and group (the group alone where the owner cannot
// be given); a new file gets the usual mode for the umask.
void TakeOverAttributes(int fd, const struct stat* old, bool keepOwner) {
  if (old == nullptr) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  if (keepOwner && (old->st_uid != geteuid() || old->st_gid != getegid())) {
    // Changing the owner clears set-id bits, so the mode follows it.
    if (FaultHit() || fchown(fd, old->st_uid, old->st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  }
  fchmod(fd, old->st_mode & 07777);
}

// Opens the replace stream on the resolved target; old is the target's
// status when it exists.
DosStream* OpenReplacing(const std::string& target, const struct stat* old, bool text, bool keepOwner,
                         bool workName) {
  RemoveStaleTemporaries(target);
  bool unnamed = false;
  std::string temporary;
  const int fd = CreateTemporary(target, &unnamed, &temporary);
  if (fd < 0) return nullptr;
  TakeOverAttributes(fd, workName ? nullptr : old, keepOwner);
  DosStream* s = WrapDescriptor(fd, true, text, target);
  if (s == nullptr) {
    if (!temporary.empty()) {
      unlink(temporary.c_str());
      ForgetUnfinished(temporary);
    }
    return nullptr;
  }
  s->Replace = true;
  s->Unnamed = unnamed;
  s->WorkName = workName;
  s->Target = target;
  s->Temporary = temporary;
  return s;
}

// Names the complete temporary file (when unnamed) and renames it over its
// target. False, the reason noted, when that fails; the temporary's name,
// if it got one, stays in s->Temporary for the caller to remove.
bool PutInPlace(DosStream* s) {
  SignalHold hold;
  if (s->Unnamed) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(s->File));
    const std::string prefix = DirName(s->Target) + "/" + TemporaryPrefix(s->Target);
    for (int attempt = 0;; ++attempt) {
      const std::string name = prefix + RandomSuffix();
      if (FaultHit()) return false;
      if (linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        s->Temporary = name;
        NoteUnfinished(name);
        break;
      }
      if (errno != EEXIST || attempt >= 16) {
        NoteFileFailureErrno(errno);
        return false;
      }
    }
    s->Unnamed = false;
  }
  if (s->WorkName && !RemoveOtherCases(s->Target, false)) return false;
  if (FaultHit() || std::rename(s->Temporary.c_str(), s->Target.c_str()) != 0) {
    NoteFileFailureErrno(errno);
    return false;
  }
  ForgetUnfinished(s->Temporary);
  s->Temporary.clear();
  return true;
}

// Makes a rename in the file's directory durable, so that after a power
// failure the directory names the new file, not a lost one. The new file is
// in place already; a directory that cannot be synced changes nothing.
void SyncDirectoryOf(const std::string& path) {
  int fd = open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Removes a replace stream's temporary file if it has a name.
void RemoveTemporary(DosStream* s) {
  if (s->Temporary.empty()) return;
  unlink(s->Temporary.c_str());
  ForgetUnfinished(s->Temporary);
  s->Temporary.clear();
}

// ---------------------------------------------------------------- replace targets

// The input files a replace stream may not write over, as given (DOS paths).
std::vector<std::string> gProtected;

// True when the two host paths have the same directory (device and inode)
// and the same last component in any case.
bool SameNameInSameDirectory(const std::string& a, const std::string& b) {
  if (strcasecmp(BaseName(a).c_str(), BaseName(b).c_str()) != 0) return false;
  struct stat da;
  struct stat db;
  return stat(DirName(a).c_str(), &da) == 0 && stat(DirName(b).c_str(), &db) == 0 && da.st_dev == db.st_dev &&
         da.st_ino == db.st_ino;
}

// True when target (whose status is old when it exists) is one of the
// protected inputs; notes which.
bool IsProtectedInput(const std::string& target, const struct stat* old) {
  for (const std::string& input : gProtected) {
    std::string resolved;
    if (!Resolve(input.c_str(), &resolved)) continue;
    struct stat st;
    const bool sameFile =
        old != nullptr && stat(resolved.c_str(), &st) == 0 && st.st_dev == old->st_dev && st.st_ino == old->st_ino;
    if (sameFile || SameNameInSameDirectory(target, resolved)) {
      char reason[160];
      std::snprintf(reason, sizeof reason, "Is the same file as %s", input.c_str());
      NoteFileFailure(reason);
      return true;
    }
  }
  return false;
}

// Follows symbolic links from path to the final target, which need not
// exist. False, the reason noted, on a loop or an unreadable link; owners
// receives the owner of each link passed.
bool FollowLinks(const std::string& path, std::string* target, std::vector<uid_t>* owners) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    owners->push_back(st.st_uid);
    char link[kPathMax];
    const ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
    if (n < 0) {
      NoteFileFailureErrno(errno);
      return false;
    }
    link[n] = '\0';
    current = link[0] == '/' ? std::string(link) : DirName(current) + "/" + link;
  }
  NoteFileFailureErrno(ELOOP);
  return false;
}

// A link is followed only when whoever made it could have replaced its
// target anyway: it belongs to this process's user, or to the owner of the
// target (of the target's directory while the target is not there).
bool LinksTrusted(const std::vector<uid_t>& owners, const std::string& target, const struct stat* old) {
  if (owners.empty()) return true;
  struct stat dir;
  uid_t targetOwner;
  if (old != nullptr) {
    targetOwner = old->st_uid;
  } else if (stat(DirName(target).c_str(), &dir) == 0) {
    targetOwner = dir.st_uid;
  } else {
    return true;  // nothing there to harm; the create will fail
  }
  for (uid_t owner : owners) {
    if (owner != geteuid() && owner != targetOwner) {
      NoteFileFailure("Is a symbolic link of another user to a file not theirs");
      return false;
    }
  }
  return true;
}

// Looks at a replace target before anything is written: its status into
// *old (*exists false when it is not there). False, the reason noted, when
// it is refused.
bool CheckTarget(const std::string& target, struct stat* old, bool* exists) {
  *exists = false;
  if (FaultHit()) return false;
  if (lstat(target.c_str(), old) == 0) {
    if (!RegularOrNote(*old)) return false;
    *exists = true;
  } else if (errno != ENOENT) {
    NoteFileFailureErrno(errno);
    return false;
  }
  return true;
}

}  // namespace

void RemoveUnfinishedFiles() {
  for (auto& slot : gUnfinished) {
    if (slot[0] != '\0') {
      unlink(slot);
      slot[0] = '\0';
    }
  }
}

void ProtectFromReplace(const char* path) {
  if (path != nullptr && *path != '\0') gProtected.emplace_back(path);
}

void ClearProtectedFiles() { gProtected.clear(); }

DosStream* StreamOpen(const char* path, const char* mode) {
  bool writing = false;
  bool text = false;
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!ParseMode(mode, &writing, &text) || !Resolve(path, &resolved)) return nullptr;
  if (!writing) {
    const int fd = OpenInput(resolved, true);
    return fd < 0 ? nullptr : WrapDescriptor(fd, false, text, resolved);
  }
  FILE* f = std::fopen(resolved.c_str(), "wb");
  if (f == nullptr) {
    NoteFileFailureErrno(errno);
    return nullptr;
  }
  return Wrap(f, writing, text, resolved);
}

DosStream* StreamOpenReplace(const char* path, const char* mode) {
  bool writing = false;
  bool text = false;
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!ParseMode(mode, &writing, &text) || !writing || !Resolve(path, &resolved)) return nullptr;
  std::string target;
  std::vector<uid_t> linkOwners;
  if (!FollowLinks(resolved, &target, &linkOwners)) return nullptr;
  struct stat old;
  bool exists = false;
  if (!CheckTarget(target, &old, &exists)) return nullptr;
  const struct stat* previous = exists ? &old : nullptr;
  if (!LinksTrusted(linkOwners, target, previous) || IsProtectedInput(target, previous)) return nullptr;
  return OpenReplacing(target, previous, text, true, false);
}

// ---------------------------------------------------------------- work files

DosStream* StreamOpenWork(const char* name) {
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!Resolve(name, &resolved)) return nullptr;
  const int fd = OpenInput(resolved, false);
  return fd < 0 ? nullptr : WrapDescriptor(fd, false, false, resolved);
}

DosStream* StreamCreateWork(const char* name) {
  if (FaultHit()) return nullptr;
  const std::string path(name);
  if (!RemoveOtherCases(path, true)) return nullptr;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    NoteFileFailureErrno(errno);
    return nullptr;
  }
  return WrapDescriptor(fd, true, false, path);
}

DosStream* StreamReplaceWork(const char* name) {
  if (FaultHit()) return nullptr;
  const std::string path(name);
  // A directory under the name, in any case, could never be replaced.
  DIR* d = opendir(DirName(path).c_str());
  if (d == nullptr) {
    NoteFileFailureErrno(errno);
    return nullptr;
  }
  bool blocked = false;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (strcasecmp(e->d_name, BaseName(path).c_str()) == 0 && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      blocked = true;
    }
  }
  closedir(d);
  if (blocked) {
    NoteFileFailureErrno(EISDIR);
    return nullptr;
  }
  return OpenReplacing(path, nullptr, false, false, true);
}

int StreamClose(DosStream* stream) {
  if (stream == nullptr) return -1;
  bool ok = !stream->Failed;
  if (FaultHit()) ok = false;
  if (stream->Writing && std::fflush(stream->File) != 0) {
    if (ok) NoteFileFailureErrno(errno);
    ok = false;
  }
  if (stream->Writing && std::ferror(stream->File)) ok = false;
  if (stream->Replace && ok && fsync(fileno(stream->File)) != 0) {
    NoteFileFailureErrno(errno);
    ok = false;
  }
  // The unnamed temporary is named from its open descriptor, so it is put
  // in place before the close.
  if (stream->Replace && ok) ok = PutInPlace(stream);
  if (std::fclose(stream->File) != 0 && !stream->Replace) {
    // A replace stream's data was synced before: its close cannot lose any.
    if (ok) NoteFileFailureErrno(errno);
    ok = false;
  }
  if (stream->Replace) {
    RemoveTemporary(stream);
    if (ok) SyncDirectoryOf(stream->Target);
  }
  delete stream;
  return ok ? 0 : -1;
}

void StreamDiscard(DosStream* stream) {
  if (stream == nullptr) return;
  std::fclose(stream->File);
  if (stream->Replace) RemoveTemporary(stream);
  delete stream;
}

namespace {

// The fault seam's full disk: true (reason noted) when the stream's writes
// are to fail.
bool FullDiskFails(DosStream* s) {
  if (!s->FullDisk) return false;
  NoteFileFailureErrno(ENOSPC);
  return true;
}

// One byte of a text stream: CR dropped, Ctrl-Z ends the file. -1 at end.
int TextGet(DosStream* s) {
  if (s->Eof) return -1;
  for (;;) {
    int c = getc_unlocked(s->File);
    if (c == EOF) {
      if (std::ferror(s->File)) s->Failed = true;
      s->Eof = true;
      return -1;
    }
    if (c == '\r') continue;
    if (c == 0x1A) {
      s->Eof = true;
      return -1;
    }
    return c;
  }
}

// Writes the text with each line feed as CR LF: the runs between line feeds
// are gathered with their line ends in a fixed buffer, so a record's lines
// cost one library call instead of two per line.
bool TextPut(DosStream* s, const char* data, size_t n) {
  char out[8192];
  size_t used = 0;
  while (n > 0) {
    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', n));
    const size_t run = lf != nullptr ? static_cast<size_t>(lf - data) : n;
    const size_t end = lf != nullptr ? 2 : 0;
    if (used + run + end > sizeof out) {
      // Flush what is gathered; a run longer than the buffer goes on its own.
      if (used > 0 && fwrite_unlocked(out, 1, used, s->File) != used) return false;
      used = 0;
      if (run + end > sizeof out) {
        if (fwrite_unlocked(data, 1, run, s->File) != run) return false;
        if (end > 0 && fwrite_unlocked("\r\n", 1, 2, s->File) != 2) return false;
        if (lf == nullptr) return true;
        data += run + 1;
        n -= run + 1;
        continue;
      }
    }
    std::memcpy(out + used, data, run);
    used += run;
    if (lf == nullptr) break;
    out[used++] = '\r';
    out[used++] = '\n';
    data += run + 1;
    n -= run + 1;
  }
  return used == 0 || fwrite_unlocked(out, 1, used, s->File) == used;
}

}  // namespace

size_t StreamRead(void* buffer, size_t size, size_t count, DosStream* stream) {
  if (stream == nullptr || stream->Writing || size == 0) return 0;
  if (FaultHit()) {
    stream->Failed = true;
    return 0;
  }
  if (stream->Empty) {
    stream->Eof = true;
    return 0;
  }
  if (!stream->Text) {
    size_t n = fread_unlocked(buffer, size, count, stream->File);
    if (n < count) {
      if (std::ferror(stream->File)) stream->Failed = true;
      else stream->Eof = true;
    }
    return n;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = size * count;
  size_t got = 0;
  while (got < total) {
    int c = TextGet(stream);
    if (c < 0) break;
    out[got++] = static_cast<unsigned char>(c);
  }
  return got / size;
}

size_t StreamWrite(const void* buffer, size_t size, size_t count, DosStream* stream) {
  if (stream == nullptr || !stream->Writing || size == 0) return 0;
  if (FaultHit() || FullDiskFails(stream)) {
    stream->Failed = true;
    return 0;
  }
  if (!stream->Text) {
    size_t n = std::fwrite(buffer, size, count, stream->File);
    if (n < count) {
      NoteFileFailureErrno(errno);
      stream->Failed = true;
    }
    return n;
  }
  if (!TextPut(stream, static_cast<const char*>(buffer), size * count)) {
    NoteFileFailureErrno(errno);
    stream->Failed = true;
    return 0;
  }
  return count;
}

int StreamPuts(const char* text, DosStream* stream) {
  if (stream == nullptr || !stream->Writing) return -1;
  if (FaultHit() || FullDiskFails(stream)) {
    stream->Failed = true;
    return -1;
  }
  size_t n = std::strlen(text);
  bool ok = stream->Text ? TextPut(stream, text, n) : std::fwrite(text, 1, n, stream->File) == n;
  if (!ok) {
    NoteFileFailureErrno(errno);
    stream->Failed = true;
    return -1;
  }
  return 0;
}

int StreamGets(char* buffer, int capacity, DosStream* stream) {
  if (stream == nullptr || stream->Writing || capacity < 2) return 0;
  if (FaultHit()) {
    stream->Failed = true;
    return 0;
  }
  if (stream->Empty) {
    stream->Eof = true;
    buffer[0] = '\0';
    return 0;
  }
  int n = 0;
  while (n < capacity - 1) {
    int c;
    if (stream->Text) {
      c = TextGet(stream);
    } else {
      c = getc_unlocked(stream->File);
      if (c == EOF) {
        if (std::ferror(stream->File)) stream->Failed = true;
        stream->Eof = true;
        c = -1;
      }
    }
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n;
}

bool StreamEof(DosStream* stream) { return stream == nullptr || stream->Eof; }
bool StreamError(DosStream* stream) { return stream == nullptr || stream->Failed || std::ferror(stream->File); }

void StreamRewind(DosStream* stream) {
  if (stream == nullptr) return;
  std::rewind(stream->File);
  stream->Eof = false;
  stream->Failed = false;
}

void StreamSetUnbuffered(DosStream* stream) {
  if (stream == nullptr) return;
  std::setvbuf(stream->File, nullptr, _IONBF, 0);
  stream->Buffer.reset();
}

long StreamLength(DosStream* stream) {
  if (stream == nullptr) return -1;
  if (stream->Writing) std::fflush(stream->File);
  struct stat st;
  if (fstat(fileno(stream->File), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

// ---------------------------------------------------------------- handles
//
// A handle reads through a read-ahead block so that reading records one by
// one in file order costs one system call per block, not two per record.
// A read that jumps elsewhere (records fetched by number in name order) asks
// for just the bytes wanted, so it costs one small read, not a whole block;
// the read-ahead starts again once reads follow on where the last one ended.
// The file's length is cached and asked again only where the position
// reaches it, so a database that grows or shrinks while it is read is still
// seen.

namespace {

constexpr int kHandles = 8;
constexpr size_t kReadAhead = 32 * 1024;

struct HandleState {
  int Fd = -1;
  uint64_t Position = 0;
  uint64_t BlockStart = 0;
  size_t BlockLength = 0;
  long long Length = -1;
  std::vector<unsigned char> Block;
};
HandleState gHandles[kHandles];

HandleState* Lookup(int handle) {
  if (handle < 0 || handle >= kHandles || gHandles[handle].Fd < 0) return nullptr;
  return &gHandles[handle];
}

long long Refresh(HandleState* h) {
  struct stat st;
  h->Length = fstat(h->Fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  return h->Length;
}

}  // namespace

int HandleOpenRead(const char* path) {
  if (FaultHit()) return -1;
  std::string resolved;
  if (!Resolve(path, &resolved)) return -1;
  int slot = -1;
  for (int i = 0; i < kHandles; ++i) {
    if (gHandles[i].Fd < 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    NoteFileFailureErrno(EMFILE);
    return -1;
  }
  const int fd = OpenInput(resolved, true);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    NoteFileFailureErrno(errno);
    close(fd);
    return -1;
  }
  HandleState& h = gHandles[slot];
  h.Fd = fd;
  h.Position = 0;
  h.BlockStart = 0;
  h.BlockLength = 0;
  h.Length = static_cast<long long>(st.st_size);
  h.Block.resize(kReadAhead);
  return slot;
}

long HandleSeek(int handle, uint32_t offset) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return -1;
  h->Position = offset;
  return static_cast<long>(offset);
}

int HandleRead(int handle, void* buffer, unsigned count) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return -1;
  if (FaultHit()) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    if (h->Position >= h->BlockStart && h->Position < h->BlockStart + h->BlockLength) {
      size_t offset = static_cast<size_t>(h->Position - h->BlockStart);
      size_t n = std::min<size_t>(h->BlockLength - offset, count - done);
      std::memcpy(out + done, h->Block.data() + offset, n);
      done += static_cast<unsigned>(n);
      h->Position += n;
      continue;
    }
    // Reads in file order get the whole block; a jump gets what was asked.
    bool follows = h->Position == h->BlockStart + h->BlockLength;
    size_t want = follows ? kReadAhead : std::min<size_t>(kReadAhead, count - done);
    ssize_t got;
    do {
      got = pread(h->Fd, h->Block.data(), want, static_cast<off_t>(h->Position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      h->BlockLength = 0;
      return done > 0 ? static_cast<int>(done) : -1;
    }
    h->BlockStart = h->Position;
    h->BlockLength = static_cast<size_t>(got);
    if (static_cast<size_t>(got) < want) {
      // The block reaches the file's current end.
      h->Length = static_cast<long long>(h->Position) + got;
    }
    if (got == 0) break;
  }
  return static_cast<int>(done);
}

bool HandleEof(int handle) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return true;
  if (h->Length >= 0 && static_cast<long long>(h->Position) < h->Length) return false;
  return static_cast<long long>(h->Position) >= Refresh(h);
}

long HandleLength(int handle) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return -1;
  return static_cast<long>(Refresh(h));
}

int HandleDescriptor(int handle) {
  HandleState* h = Lookup(handle);
  return h == nullptr ? -1 : h->Fd;
}

void HandleClose(int handle) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return;
  ReleaseHandleMap(handle);
  close(h->Fd);
  h->Fd = -1;
  h->BlockLength = 0;
}

// ---------------------------------------------------------------- delete, rename

int DosDelete(const char* path) {
  if (FaultHit()) return -1;
  std::string resolved;
  if (!Resolve(path, &resolved)) return -1;
  if (unlink(resolved.c_str()) == 0) return 0;
  NoteFileFailureErrno(errno);
  return -1;
}

// link() then unlink() gives a rename that fails when the target exists,
// atomically; where the file system has no hard links, renameat2 with
// RENAME_NOREPLACE does the same.
int DosRename(const char* from, const char* to) {
  if (FaultHit()) return -1;
  std::string source;
  std::string target;
  if (!Resolve(from, &source) || !Resolve(to, &target)) return -1;
  if (!Exists(source)) return -1;
  if (Exists(target)) return -1;
  if (link(source.c_str(), target.c_str()) == 0) {
    unlink(source.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return -1;
}
