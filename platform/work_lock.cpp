// The one-run-per-directory lock: an flock on a descriptor of the working
// directory, held open until the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace {

int gLockFd = -1;

}  // namespace

int LockWorkDirectory() {
  if (gLockFd >= 0) return 1;
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    NoteFileFailureErrno(errno);
    return -1;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return 0;
    NoteFileFailureErrno(error);
    return -1;
  }
  gLockFd = fd;
  return 1;
}
