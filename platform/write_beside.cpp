// An output's bytes handed to the kernel by a thread beside the program: the
// program fills one buffer while the thread writes the other, so copying
// the list into the page cache is no longer the program's own time. The
// stream's C library buffer is unused (the stream is unbuffered there); its
// memory is the first of the two buffers, the second is made when the
// thread starts, at the first full buffer, so a small file costs nothing
// more. A write the thread finds failing is told at the next hand-over or
// at the drain, so the program still sees every failure before it puts the
// file in place.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform_internal.h"

struct StreamWriter {
  int Fd = -1;
  char* Buffers[2] = {nullptr, nullptr};
  std::unique_ptr<char[]> Second;
  int Filling = 0;     // the buffer the program fills
  size_t Used = 0;     // bytes in it
  size_t Pending = 0;  // bytes of the other one, handed to the thread
  // Hand-overs made (with the top bit once the thread is to end), and of
  // them those the thread is done with.
  std::atomic<uint32_t> Handed{0};
  std::atomic<uint32_t> Written{0};
  int Error = 0;  // errno of the thread's failed write, read once Written says so
  std::atomic<bool> Discarding{false};
  bool Running = false;
  bool Alone = false;  // the program writes the buffers itself: no thread could be made, or
                      // the file never filled one
  std::thread Thread;
};

namespace {

constexpr uint32_t kStopBit = 0x80000000u;

// Writes all n bytes to fd; 0, or the errno of the failure.
int WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t done = write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return done < 0 ? errno : EIO;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return 0;
}

void WriteHanded(StreamWriter* w) {
  uint32_t done = 0;
  for (;;) {
    uint32_t word = w->Handed.load(std::memory_order_acquire);
    while ((word & ~kStopBit) == done) {
      if ((word & kStopBit) != 0) return;
      w->Handed.wait(word, std::memory_order_acquire);
      word = w->Handed.load(std::memory_order_acquire);
    }
    // The buffer not being filled; after a failure nothing more is written.
    if (w->Error == 0 && !w->Discarding.load(std::memory_order_relaxed)) w->Error = WriteAll(w->Fd, w->Buffers[w->Filling ^ 1], w->Pending);
    ++done;
    w->Written.store(done, std::memory_order_release);
    w->Written.notify_one();
  }
}

// Waits until the thread is done with every hand-over; the errno of a failed
// write, or 0.
int WaitWritten(StreamWriter* w) {
  const uint32_t handed = w->Handed.load(std::memory_order_relaxed) & ~kStopBit;
  for (uint32_t written = w->Written.load(std::memory_order_acquire); written != handed;
       written = w->Written.load(std::memory_order_acquire)) {
    w->Written.wait(written, std::memory_order_acquire);
  }
  return w->Error;
}

// Hands the full buffer to the thread (writing it at once where no thread
// runs) and goes on in the other; false, errno set, when a write failed.
bool HandOver(StreamWriter* w) {
  if (w->Alone) {
    const int error = WriteAll(w->Fd, w->Buffers[w->Filling], w->Used);
    w->Used = 0;
    errno = error;
    return error == 0;
  }
  if (!w->Running) {
    w->Second.reset(new char[kStreamBuffer]);
    w->Buffers[1] = w->Second.get();
    // The fault seam may refuse the thread like any other call; a refusal,
    // like a thread that cannot be made, leaves the noted reason as it was:
    // the program then writes the buffers itself.
    char reason[160];
    char hint[160];
    std::snprintf(reason, sizeof reason, "%s", FileFailureReason());
    std::snprintf(hint, sizeof hint, "%s", FileFailureHint());
    w->Running = !FaultHit() && StartQuietThread(&w->Thread, [w] { WriteHanded(w); });
    if (!w->Running) {
      NoteFileFailure(reason, hint[0] != '\0' ? hint : nullptr);
      w->Alone = true;
      return HandOver(w);
    }
  }
  const int error = WaitWritten(w);
  if (error != 0) {
    errno = error;
    return false;
  }
  w->Pending = w->Used;
  w->Used = 0;
  w->Filling ^= 1;
  w->Handed.fetch_add(1, std::memory_order_release);
  w->Handed.notify_one();
  LetThreadRun();
  return true;
}

// Ends the thread; the errno of a failed write, or 0.
int EndWriter(StreamWriter* w) {
  if (!w->Running) return 0;
  const int error = WaitWritten(w);
  w->Handed.fetch_or(kStopBit, std::memory_order_release);
  w->Handed.notify_one();
  w->Thread.join();
  w->Running = false;
  return error;
}

}  // namespace

void StartWritingBeside(DosStream* s) {
  if (s->Buffer == nullptr) return;
  auto* w = new StreamWriter;
  w->Fd = fileno(s->File);
  w->Buffers[0] = s->Buffer.get();
  // Everything goes through the writer: the C library holds nothing.
  std::setvbuf(s->File, nullptr, _IONBF, 0);
  s->Writer = w;
}

bool WriterPut(DosStream* s, const void* data, size_t n) {
  StreamWriter* w = s->Writer;
  const auto* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const size_t room = kStreamBuffer - w->Used;
    const size_t take = n < room ? n : room;
    std::memcpy(w->Buffers[w->Filling] + w->Used, bytes, take);
    w->Used += take;
    bytes += take;
    n -= take;
    if (w->Used == kStreamBuffer && !HandOver(w)) return false;
  }
  return true;
}

int DrainWriter(DosStream* s) {
  StreamWriter* w = s->Writer;
  if (w == nullptr) return 0;
  // A file that never filled a buffer is written here, without a thread.
  if (!w->Running) w->Alone = true;
  int error = w->Used > 0 && !HandOver(w) ? errno : 0;
  const int written = EndWriter(w);
  if (error == 0) error = written;
  delete w;
  s->Writer = nullptr;
  return error;
}

void DiscardWriter(DosStream* s) {
  StreamWriter* w = s->Writer;
  if (w == nullptr) return;
  w->Discarding.store(true, std::memory_order_relaxed);
  EndWriter(w);
  delete w;
  s->Writer = nullptr;
}
