// The replace stream: a new file written beside its target and renamed over
// it only when complete, so the target only ever holds a whole file, and
// sent to the disk while it is written (its filled parts' write-back), so
// that the sync at the close waits only for the rest. The target's path is
// walked once (path_walk.cpp): its directory is held open and the temporary
// file, its name, the check against the run's inputs, the rename and the
// directory's sync all go through that descriptor. The temporary is unnamed
// where the file system allows, else hidden under a name of this program's;
// the named ones stand in a registry that the exit and signal paths empty.
// Targets are checked first: links followed only when trusted, no device or
// directory, none of the run's own inputs.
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
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform_internal.h"

namespace {

// Temporary files of open replace streams, for the exit and signal paths:
// each a name in a directory the stream holds open. Fixed slots of plain
// values so a signal handler can read them.
constexpr int kUnfinishedSlots = 8;
struct UnfinishedSlot {
  int Dir;
  char Name[256];
};
UnfinishedSlot gUnfinished[kUnfinishedSlots];

void NoteUnfinished(int dir, const std::string& name) {
  for (auto& slot : gUnfinished) {
    if (slot.Name[0] == '\0') {
      slot.Dir = dir;
      std::snprintf(slot.Name, sizeof slot.Name, "%s", name.c_str());
      return;
    }
  }
}

void ForgetUnfinished(int dir, const std::string& name) {
  for (auto& slot : gUnfinished) {
    if (slot.Name[0] != '\0' && slot.Dir == dir && name == slot.Name) {
      slot.Name[0] = '\0';
      return;
    }
  }
}

// What marks a temporary file as this program's: ".NAME.quendrix-XXXXXX"
// beside its target NAME.
constexpr char kTemporaryMark[] = ".quendrix-";
constexpr size_t kTemporarySuffix = 6;
// How many names a new temporary file tries before it gives up.
constexpr int kNameAttempts = 16;

std::string TemporaryPrefix(const std::string& leaf) { return "." + leaf + kTemporaryMark; }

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

// Removes the temporary files that earlier runs left beside leaf in dir. A
// file is left alone while any process holds it open with its lock (every
// replace stream locks its file from creation to close), so only stale ones
// go.
void RemoveStaleTemporaries(int dir, const std::string& leaf) {
  const std::string prefix = TemporaryPrefix(leaf);
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* d = fdopendir(listing);
  if (d == nullptr) {
    close(listing);
    return;
  }
  while (dirent* e = readdir(d)) {
    if (!IsTemporaryName(e->d_name, prefix)) continue;
    const int fd = openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dir, e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

// True when /proc/self/fd can name an unnamed file into a directory.
bool ProcLinksWork() {
  static const bool works = access("/proc/self/fd", X_OK) == 0;
  return works;
}

// Creates a file in dir under a hidden name of this program's beside leaf,
// for reading and writing: its name into *temporary and registered for the
// exit and signal paths, or with temporary nullptr removed at once (the
// file is then unnamed). The descriptor, or -1 with the reason noted.
int CreateHidden(int dir, const std::string& leaf, std::string* temporary) {
  const std::string prefix = TemporaryPrefix(leaf);
  SignalHold hold;
  for (int attempt = 0;; ++attempt) {
    const std::string name = prefix + RandomSuffix();
    const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (temporary == nullptr) {
        unlinkat(dir, name.c_str(), 0);
      } else {
        *temporary = name;
        NoteUnfinished(dir, name);
      }
      return fd;
    }
    if (errno != EEXIST || attempt >= kNameAttempts) {
      NoteFileFailureErrno(errno);
      return -1;
    }
  }
}

// Opens an unnamed file in dir (O_TMPFILE, with the given access mode): the
// descriptor, -1 with the reason noted, or -2 when the file system has no
// unnamed files.
int OpenUnnamed(int dir, int access) {
  const int fd = openat(dir, ".", O_TMPFILE | access | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -2;
  NoteFileFailureErrno(errno);
  return -1;
}

// Creates the temporary file for leaf in dir: unnamed where the file system
// allows, else under a hidden name of this program's, registered for the
// exit and signal paths. Locked, so that no other run takes it for stale.
// The descriptor, or -1 with the reason noted.
int CreateTemporary(int dir, const std::string& leaf, bool* unnamed, std::string* temporary) {
  int fd = ProcLinksWork() ? OpenUnnamed(dir, O_WRONLY) : -2;
  if (fd == -1) return -1;
  *unnamed = fd >= 0;
  if (fd < 0) {
    fd = CreateHidden(dir, leaf, temporary);
    if (fd < 0) return -1;
  }
  flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// Gives the new file the old one's read and write bits (never a set-id,
// sticky or execute bit: a list is no program) and, when keepOwner is set
// and the process may, its owner and group (the group alone where the owner
// cannot be given); a new file gets the usual mode for the umask.
void TakeOverAttributes(int fd, const struct stat* old, bool keepOwner) {
  if (old == nullptr) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  if (keepOwner && (old->st_uid != geteuid() || old->st_gid != getegid())) {
    if (FaultHit() || fchown(fd, old->st_uid, old->st_gid) != 0) {
      // Where not even the group can be given, the new file keeps the run's.
      const bool groupGiven = fchown(fd, static_cast<uid_t>(-1), old->st_gid) == 0;
      static_cast<void>(groupGiven);
    }
  }
  fchmod(fd, old->st_mode & 0666);
}

// The input files a replace stream may not write over, as given (DOS paths).
std::vector<std::string> gProtected;

// True when a DOS path is a plain name in the working directory: no drive,
// no separator, no "." or "..".
bool PlainName(const std::string& path) {
  return !path.empty() && path != "." && path != ".." && path.find_first_of("/\\:") == std::string::npos;
}

// True when the target leaf in dir (whose status is old when it exists) is
// one of the protected inputs: the same file (device and inode), or the same
// name in any case in the same directory, each input's path walked as the
// target's was. A plain name (the program's own files) is looked at in the
// working directory as it stands, without reading the directory for other
// spellings. Notes which.
bool IsProtectedInput(int dir, const std::string& leaf, const struct stat* old) {
  struct stat own;
  struct stat here;
  if (fstat(dir, &own) != 0) return false;
  const bool inWorkDirectory = stat(".", &here) == 0 && here.st_dev == own.st_dev && here.st_ino == own.st_ino;
  for (const std::string& input : gProtected) {
    bool sameName = false;
    bool sameFile = false;
    struct stat st;
    if (PlainName(input)) {
      sameName = inWorkDirectory && strcasecmp(input.c_str(), leaf.c_str()) == 0;
      sameFile = old != nullptr && fstatat(AT_FDCWD, input.c_str(), &st, 0) == 0 && st.st_dev == old->st_dev &&
                 st.st_ino == old->st_ino;
    } else {
      std::string resolved;
      int inputDir = -1;
      std::string inputLeaf;
      if (!ResolveHostPath(input.c_str(), &resolved) || !WalkToParent(resolved, true, &inputDir, &inputLeaf)) continue;
      sameName = fstat(inputDir, &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino &&
                 strcasecmp(inputLeaf.c_str(), leaf.c_str()) == 0;
      sameFile = old != nullptr && fstatat(inputDir, inputLeaf.c_str(), &st, 0) == 0 && st.st_dev == old->st_dev &&
                 st.st_ino == old->st_ino;
      close(inputDir);
    }
    if (sameName || sameFile) {
      char reason[160];
      std::snprintf(reason, sizeof reason, "Is the same file as %s", input.c_str());
      NoteFileFailure(reason);
      return true;
    }
  }
  return false;
}

// Looks at a replace target, leaf in dir, before anything is written: its
// status into *old (*exists false when it is not there). False, the reason
// noted, when it is refused.
bool CheckTarget(int dir, const std::string& leaf, struct stat* old, bool* exists) {
  *exists = false;
  if (FaultHit()) return false;
  if (fstatat(dir, leaf.c_str(), old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!RegularOrNote(*old)) return false;
    *exists = true;
  } else if (errno != ENOENT) {
    NoteFileFailureErrno(errno);
    return false;
  }
  return true;
}

// Opens the replace stream on leaf in dir (which the stream takes over, or
// AT_FDCWD for a work file);
// target is the host path it was reached by, old the target's status when
// it exists.
DosStream* OpenReplacing(int dir, const std::string& leaf, const std::string& target, const struct stat* old,
                         bool text, bool keepOwner, bool workName) {
  RemoveStaleTemporaries(dir, leaf);
  bool unnamed = false;
  std::string temporary;
  const int fd = CreateTemporary(dir, leaf, &unnamed, &temporary);
  if (fd < 0) {
    if (dir >= 0) close(dir);
    return nullptr;
  }
  TakeOverAttributes(fd, workName ? nullptr : old, keepOwner);
  DosStream* s = WrapDescriptor(fd, true, text, target);
  if (s == nullptr) {
    if (!temporary.empty()) {
      unlinkat(dir, temporary.c_str(), 0);
      ForgetUnfinished(dir, temporary);
    }
    if (dir >= 0) close(dir);
    return nullptr;
  }
  s->Replace = true;
  s->Unnamed = unnamed;
  s->WorkName = workName;
  s->Target = target;
  s->Dir = dir;
  s->Leaf = leaf;
  s->Temporary = temporary;
  return s;
}

}  // namespace

// Names the complete temporary file (when unnamed) and renames it over its
// target. False, the reason noted, when that fails; the temporary's name,
// if it got one, stays in s->Temporary for the caller to remove.
bool PutInPlace(DosStream* s) {
  SignalHold hold;
  if (s->Unnamed) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(s->File));
    const std::string prefix = TemporaryPrefix(s->Leaf);
    for (int attempt = 0;; ++attempt) {
      const std::string name = prefix + RandomSuffix();
      if (FaultHit()) return false;
      if (linkat(AT_FDCWD, self, s->Dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        s->Temporary = name;
        NoteUnfinished(s->Dir, name);
        break;
      }
      if (errno != EEXIST || attempt >= kNameAttempts) {
        NoteFileFailureErrno(errno);
        return false;
      }
    }
    s->Unnamed = false;
  }
  if (s->WorkName && !RemoveOtherCases(s->Target, false)) return false;
  if (FaultHit() || renameat(s->Dir, s->Temporary.c_str(), s->Dir, s->Leaf.c_str()) != 0) {
    NoteFileFailureErrno(errno);
    return false;
  }
  ForgetUnfinished(s->Dir, s->Temporary);
  s->Temporary.clear();
  return true;
}

namespace {

// Directories of work files renamed into place whose sync waits for the next
// output's or the end of the program (host paths).
std::vector<std::string> gUnsyncedDirectories;

// Syncs a directory, if it opens; its device and inode into *id when given.
void SyncDirectory(const std::string& dir, struct stat* id) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (id != nullptr && fstat(fd, id) != 0) id->st_ino = 0;
  fsync(fd);
  close(fd);
}

}  // namespace

void SyncDirectoryAfterRename(const DosStream* s) {
  const std::string dir = HostDirName(s->Target);
  if (s->WorkName) {
    for (const std::string& waiting : gUnsyncedDirectories) {
      if (waiting == dir) return;
    }
    gUnsyncedDirectories.push_back(dir);
    return;
  }
  struct stat own {};
  if (fstat(s->Dir, &own) != 0) own.st_ino = 0;
  fsync(s->Dir);
  SyncUnsyncedDirectories(&own);
}

void SyncUnsyncedDirectories(const struct stat* synced) {
  for (const std::string& dir : gUnsyncedDirectories) {
    struct stat st;
    if (synced != nullptr && synced->st_ino != 0 && stat(dir.c_str(), &st) == 0 && st.st_dev == synced->st_dev &&
        st.st_ino == synced->st_ino) {
      continue;  // that sync covered this directory's renames too
    }
    SyncDirectory(dir, nullptr);
  }
  gUnsyncedDirectories.clear();
}

void WriteBackFilled(DosStream* s) {
  if (s->Failed) return;
  const long long ready = s->Handed - static_cast<long long>(kStreamBuffer);
  if (FaultHit() || s->WriteBackFails ||
      sync_file_range(fileno(s->File), s->WrittenBack, ready - s->WrittenBack, SYNC_FILE_RANGE_WRITE) != 0) {
    NoteFileFailureErrno(s->WriteBackFails ? EIO : errno);
    s->Failed = true;
    return;
  }
  s->WrittenBack = ready;
}

int SyncStreamFile(DosStream* s, bool dataOnly) {
  if (FaultHit()) return EIO;
  if (s->SyncFails) return EIO;
  const int fd = fileno(s->File);
  return (dataOnly ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : errno;
}

// Removes a replace stream's temporary file if it has a name.
void RemoveTemporary(DosStream* s) {
  if (s->Temporary.empty()) return;
  unlinkat(s->Dir, s->Temporary.c_str(), 0);
  ForgetUnfinished(s->Dir, s->Temporary);
  s->Temporary.clear();
}

void RemoveUnfinishedFiles() {
  for (auto& slot : gUnfinished) {
    if (slot.Name[0] != '\0') {
      unlinkat(slot.Dir, slot.Name, 0);
      slot.Name[0] = '\0';
    }
  }
}

void ProtectFromReplace(const char* path) {
  if (path != nullptr && *path != '\0') gProtected.emplace_back(path);
}

void ClearProtectedFiles() { gProtected.clear(); }

namespace {

// The scratch name, as given, and the scratch file that the last replace
// stream opened on it wrote (a descriptor of it, -1 when there is none).
std::string gScratchName;
int gScratchFd = -1;

// Creates an unnamed file in the directory of the host path target, for
// reading and writing: where the file system has no unnamed files, a hidden
// one of this program's, removed the moment it is made. The descriptor, or
// -1 with the reason noted.
int CreateScratch(const std::string& target) {
  int dir = -1;
  std::string leaf;
  if (!WalkToParent(target, false, &dir, &leaf)) return -1;
  int fd = OpenUnnamed(dir, O_RDWR);
  if (fd == -2) {
    RemoveStaleTemporaries(dir, leaf);
    fd = CreateHidden(dir, leaf, nullptr);
  }
  close(dir);
  return fd;
}

// The replace stream of the scratch name: a plain stream on a new scratch
// file, whose close flushes it and puts nothing in place.
DosStream* OpenScratch(const std::string& target, bool text) {
  ReleaseScratch();
  const int fd = CreateScratch(target);
  if (fd < 0) return nullptr;
  const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) {
    NoteFileFailureErrno(errno);
    close(fd);
    return nullptr;
  }
  DosStream* s = WrapDescriptor(fd, true, text, target);
  if (s == nullptr) {
    close(kept);
    return nullptr;
  }
  gScratchFd = kept;
  return s;
}

}  // namespace

void ReplaceIntoScratch(const char* path) {
  gScratchName = path != nullptr ? path : "";
}

DosStream* StreamOpenScratch() {
  if (FaultHit()) return nullptr;
  if (gScratchFd < 0) {
    NoteFileFailureErrno(ENOENT);
    return nullptr;
  }
  const int fd = fcntl(gScratchFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
    NoteFileFailureErrno(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  return WrapDescriptor(fd, false, false, gScratchName);
}

void ReleaseScratch() {
  if (gScratchFd >= 0) close(gScratchFd);
  gScratchFd = -1;
}

DosStream* StreamOpenReplace(const char* path, const char* mode) {
  bool writing = false;
  bool text = false;
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!ParseMode(mode, &writing, &text) || !writing || !ResolveHostPath(path, &resolved)) return nullptr;
  if (!gScratchName.empty() && gScratchName == path) return OpenScratch(resolved, text);
  // The path is walked here once; from now on only its directory's
  // descriptor and the last name are used.
  int dir = -1;
  std::string leaf;
  if (!WalkToParent(resolved, true, &dir, &leaf)) return nullptr;
  dir = ReadableDirectory(dir);
  struct stat old;
  bool exists = false;
  if (!CheckTarget(dir, leaf, &old, &exists) || IsProtectedInput(dir, leaf, exists ? &old : nullptr)) {
    close(dir);
    return nullptr;
  }
  const std::string target = HostDirName(resolved) + "/" + leaf;
  return OpenReplacing(dir, leaf, target, exists ? &old : nullptr, text, true, false);
}

DosStream* StreamReplaceWork(const char* name) {
  if (FaultHit()) return nullptr;
  const std::string path(name);
  // A directory under the name, in any case, could never be replaced.
  bool blocked = false;
  const bool listed = ForEachSpelling(path, [&](int directory, const char* entry) {
    struct stat st;
    if (fstatat(directory, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) blocked = true;
  });
  if (!listed) return nullptr;
  if (blocked) {
    NoteFileFailureErrno(EISDIR);
    return nullptr;
  }
  // Work files live in the working directory, which nobody can swap: its
  // names need no descriptor of their own.
  return OpenReplacing(AT_FDCWD, path, path, nullptr, false, false, true);
}
