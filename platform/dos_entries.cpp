// Directory entries: delete, a rename that never replaces, a work file put
// durably in another's place, and the removal of the entries that spell a
// name in other cases of letters.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/platform_internal.h"

bool ForEachSpelling(const std::string& path, const std::function<void(int, const char*)>& visit) {
  const std::string name = HostBaseName(path);
  DIR* d = opendir(HostDirName(path).c_str());
  if (d == nullptr) {
    NoteFileFailureErrno(errno);
    return false;
  }
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) visit(dirfd(d), e->d_name);
  }
  closedir(d);
  return true;
}

bool RemoveOtherCases(const std::string& path, bool exactToo) {
  const std::string name = HostBaseName(path);
  bool ok = true;
  const bool listed = ForEachSpelling(path, [&](int directory, const char* entry) {
    if (!exactToo && name == entry) return;
    if (FaultHit() || unlinkat(directory, entry, 0) != 0) {
      NoteFileFailureErrno(errno);
      ok = false;
    }
  });
  return listed && ok;
}

int UnlinkResolved(const std::string& resolved) {
  if (unlink(resolved.c_str()) == 0) return kFileDone;
  NoteFileFailureErrno(errno);
  return kFileFailed;
}

int DosDelete(const char* path) {
  if (FaultHit()) return kFileFailed;
  std::string resolved;
  if (!ResolveHostPath(path, &resolved)) return kFileFailed;
  const int removed = UnlinkResolved(resolved);
  ForgetMadeWorkFile(path);
  return removed;
}

// link() then unlink() gives a rename that fails when the target exists,
// atomically; where the file system has no hard links, renameat2 with
// RENAME_NOREPLACE does the same.
int DosRename(const char* from, const char* to) {
  if (FaultHit()) return kFileFailed;
  std::string source;
  std::string target;
  if (!ResolveHostPath(from, &source) || !ResolveHostPath(to, &target)) return kFileFailed;
  if (!HostPathExists(source)) return kFileFailed;
  if (HostPathExists(target)) return kFileFailed;
  if (link(source.c_str(), target.c_str()) == 0) {
    unlink(source.c_str());
    ForgetMadeWorkFile(from);
    return kFileDone;
  }
  if (errno == EEXIST) return kFileFailed;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    ForgetMadeWorkFile(from);
    return kFileDone;
  }
  return kFileFailed;
}

int DosPutWorkFileInPlace(const char* from, const char* to) {
  if (FaultHit()) return kFileFailed;
  std::string source;
  std::string target;
  if (!ResolveHostPath(from, &source) || !ResolveHostPath(to, &target)) return kFileFailed;
  const int fd = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    NoteFileFailureErrno(errno);
    return kFileFailed;
  }
  // The bytes reach the disk before the name does, so a crash leaves the
  // old file or the whole new one.
  int error = FaultHit() || FaultSyncNames(source) ? EIO : 0;
  if (error == 0 && fsync(fd) != 0) error = errno;
  close(fd);
  if (error == 0) {
    if (FaultHit()) {
      error = EIO;
    } else if (rename(source.c_str(), target.c_str()) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    NoteFileFailureErrno(error);
    return kFileFailed;
  }
  ForgetMadeWorkFile(from);
  const int dir = open(HostDirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return kFileDone;
}
