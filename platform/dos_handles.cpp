// Read-only handles over POSIX: eight slots, each with a read-ahead block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/invariant.h"
#include "platform/platform_internal.h"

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
constexpr size_t kReadAhead = 128 * 1024;

struct HandleState {
  int Fd = -1;
  uint64_t Position = 0;
  uint64_t BlockStart = 0;
  size_t BlockLength = 0;
  long long Length = -1;
  std::vector<unsigned char> Block;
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
