// Files removed beside the program: work files whose removal need not hold
// up the run (the run files once merged, the old index, QUENDRIX.TMP) are
// removed by a thread of their own while the run goes on. A removal can
// take a millisecond where the file's blocks were on the disk (they are
// freed, and here discarded, there and then).
//
// The names wait in fixed slots of plain character arrays, in the order
// they were given, so the signal path can remove what is still waiting.
// Every file service on a name that still waits to be removed first waits
// for the removals, so a file made under that name afterwards is never
// the one removed; a fork waits for them too (the child has no remover),
// and so does the end of the program.
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// Enough for every run file, QUENDRIX.TMP and QUENDRIX.IDX of one sort.
constexpr uint32_t kRemovalSlots = 80;
// Work files live in the current directory: their names are short. A
// longer one is removed at once.
constexpr size_t kRemovalName = 64;
char gRemovals[kRemovalSlots][kRemovalName];

// The number of names given (the slots below it are filled), with the top
// bit set once the remover is to end after them.
constexpr uint32_t kStopBit = 0x80000000u;
std::atomic<uint32_t> gGiven{0};
// Of them, the number the remover has removed.
std::atomic<uint32_t> gRemoved{0};
std::thread gRemover;
bool gRemoverRuns = false;
// The fork and the exit wait for the removals once the remover has run.
bool gWaitsSet = false;

void RemoveGiven() {
  uint32_t done = 0;
  for (;;) {
    uint32_t word = gGiven.load(std::memory_order_acquire);
    while ((word & ~kStopBit) == done) {
      if ((word & kStopBit) != 0) return;
      gGiven.wait(word, std::memory_order_acquire);
      word = gGiven.load(std::memory_order_acquire);
    }
    for (const uint32_t given = word & ~kStopBit; done < given; ++done) {
      unlink(gRemovals[done]);
      gRemoved.store(done + 1, std::memory_order_release);
    }
  }
}

// Starts the remover; false where no thread can be made.
bool StartRemover() {
  // A refused start leaves the removals to be made at once.
  if (ThreadStartRefused()) return false;
  if (!gWaitsSet) {
    pthread_atfork(WaitRemovalsBeside, nullptr, nullptr);
    std::atexit(WaitRemovalsBeside);
    gWaitsSet = true;
  }
  gRemoverRuns = StartQuietThread(&gRemover, RemoveGiven);
  return gRemoverRuns;
}

}  // namespace

const char* LastPathComponent(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') last = p + 1;
  }
  return last;
}

void AwaitWorkBeside(const char* path) {
  FinishClosingOf(path);
  AwaitRemovalOf(path);
}

int DosDeleteBeside(const char* path) {
  if (FaultHit()) return kFileFailed;
  std::string resolved;
  if (!ResolveHostPath(path, &resolved)) return kFileFailed;
  if (gGiven.load(std::memory_order_relaxed) == kRemovalSlots) WaitRemovalsBeside();
  if (resolved.size() >= kRemovalName || (!gRemoverRuns && !StartRemover())) {
    const int removed = UnlinkResolved(resolved);
    ForgetMadeWorkFile(path);
    return removed;
  }
  const uint32_t given = gGiven.load(std::memory_order_relaxed);
  std::memcpy(gRemovals[given], resolved.c_str(), resolved.size() + 1);
  gGiven.store(given + 1, std::memory_order_release);
  // Waiting now, the signal path removes it as such: no moment is left in
  // which it would be neither.
  ForgetMadeWorkFile(path);
  gGiven.notify_one();
  if (given == 0) LetThreadRun();
  return kFileDone;
}

void WaitRemovalsBeside() {
  if (!gRemoverRuns) return;
  gGiven.fetch_or(kStopBit, std::memory_order_release);
  gGiven.notify_one();
  gRemover.join();
  gRemoverRuns = false;
  gGiven.store(0, std::memory_order_relaxed);
  gRemoved.store(0, std::memory_order_relaxed);
}

void AwaitRemovalOf(const char* path) {
  if (!gRemoverRuns || path == nullptr) return;
  const char* name = LastPathComponent(path);
  const uint32_t given = gGiven.load(std::memory_order_relaxed) & ~kStopBit;
  for (uint32_t i = gRemoved.load(std::memory_order_acquire); i < given; ++i) {
    if (strcasecmp(LastPathComponent(gRemovals[i]), name) == 0) {
      WaitRemovalsBeside();
      return;
    }
  }
}

void RemoveWaitingFiles() {
  const uint32_t given = gGiven.load(std::memory_order_acquire) & ~kStopBit;
  for (uint32_t i = gRemoved.load(std::memory_order_acquire); i < given; ++i) unlink(gRemovals[i]);
}
