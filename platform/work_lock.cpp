// The one-run-per-directory lock: an flock on a descriptor of the working
// directory, held open until the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform_internal.h"

namespace {

// Stays -1 until flock succeeds, so a failed attempt can be retried, while a call after success
// returns kLockTaken at once.
int gLockFd = -1;

}  // namespace

int LockWorkDirectory() {
  if (gLockFd >= 0) return kLockTaken;
  if (FaultHit()) return kLockFailed;
  // Close-on-exec keeps a program started later from inheriting the descriptor and holding the
  // lock after this process ends.
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    NoteFileFailureErrno(errno);
    return kLockFailed;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return kLockHeld;
    NoteFileFailureErrno(error);
    return kLockFailed;
  }
  gLockFd = fd;
  return kLockTaken;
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
