// Read-only handles over POSIX: eight slots, each a descriptor and a position.
// A read goes straight into the caller's buffer at the handle's position,
// one system call for as many bytes as the caller asks (the file database is
// read whole in one). The file's length is cached and asked again only where
// the position reaches it, so a file that grows or shrinks while it is read
// is still seen. The room a file read whole is held in comes from here too.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/invariant.h"
#include "platform/platform_internal.h"

namespace {

constexpr int kHandles = 8;

struct HandleState {
  int Fd = -1;
  uint64_t Position = 0;
  long long Length = -1;
};
HandleState gHandles[kHandles];

// The state of an open handle. A handle that HandleOpenRead did not give, or
// that is closed, is a caller's broken invariant; release builds answer it
// as a failed call.
HandleState* Lookup(int handle) {
  QUENDRIX_ASSERT(handle >= 0 && handle < kHandles && gHandles[handle].Fd >= 0);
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
  if (FaultHit()) return kNoHandle;
  std::string resolved;
  if (!ResolveHostPath(path, &resolved)) return kNoHandle;
  int slot = -1;
  for (int i = 0; i < kHandles; ++i) {
    if (gHandles[i].Fd < 0) {
      slot = i;
      break;
    }
  }
  // The program holds at most a few handles at once: running out of slots
  // means one was never closed.
  QUENDRIX_ASSERT(slot >= 0);
  if (slot < 0) {
    NoteFileFailureErrno(EMFILE);
    return kNoHandle;
  }
  const int fd = OpenRegularInput(resolved, true);
  if (fd < 0) return kNoHandle;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    NoteFileFailureErrno(errno);
    close(fd);
    return kNoHandle;
  }
  HandleState& h = gHandles[slot];
  h.Fd = fd;
  h.Position = 0;
  h.Length = static_cast<long long>(st.st_size);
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
    ssize_t got;
    do {
      got = pread(h->Fd, out + done, count - done, static_cast<off_t>(h->Position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return done > 0 ? static_cast<int>(done) : -1;
    if (got == 0) {
      // The file's current end.
      h->Length = static_cast<long long>(h->Position);
      break;
    }
    done += static_cast<unsigned>(got);
    h->Position += static_cast<uint64_t>(got);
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

bool HandleChangeMark(int handle, HandleMark* mark) {
  HandleState* h = Lookup(handle);
  struct stat st;
  if (h == nullptr || fstat(h->Fd, &st) != 0) return false;
  *mark = HandleMark{static_cast<long long>(st.st_size), static_cast<long long>(st.st_ctim.tv_sec),
                     static_cast<long>(st.st_ctim.tv_nsec)};
  return true;
}

void HandleClose(int handle) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return;
  close(h->Fd);
  h->Fd = -1;
}

namespace {

// The room's size: whole pages.
size_t RoomFor(size_t size) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

void* HoldFileBytes(size_t size) {
  if (size == 0) return nullptr;
  const size_t room = RoomFor(size);
  void* bytes = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) return nullptr;
  // Huge pages where the system gives them: a file of 11 MiB read whole
  // then costs a few page faults instead of some three thousand, and as few
  // pages to free. The room's last part, short of a huge page, stays in
  // small ones, so no more memory is taken than the file needs.
  madvise(bytes, room, MADV_HUGEPAGE);
  return bytes;
}

void ReleaseFileBytes(void* bytes, size_t size) {
  if (bytes != nullptr) munmap(bytes, RoomFor(size));
}
