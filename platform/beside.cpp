// Threads beside the program's own: the list walk's renderers, the index
// build's sorter. They hold back every signal but their own faults, so the
// program's handlers for the signals that end a run always run on its own
// thread, and they are joined before the work they share ends. Each keeps
// off the processor of the thread that started it.
#include <pthread.h>
#include <sched.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

std::array<std::thread, kMostBeside> gBeside;
int gBesideCount = 0;

// Keeps the calling thread off processor cpu where it may run elsewhere. A
// thread woken by the one that started it is otherwise often queued on the
// starter's processor, behind it, and the two take turns instead of working
// side by side.
void AvoidProcessor(int cpu) {
  cpu_set_t set;
  if (cpu < 0 || sched_getaffinity(0, sizeof set, &set) != 0 || !CPU_ISSET(cpu, &set) || CPU_COUNT(&set) < 2) return;
  CPU_CLR(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// The fault seam's count of a thread's start, which it may refuse like any
// other call: true when refused, the noted reason left as it was.
bool ThreadStartRefused() {
  char reason[160];
  char hint[160];
  std::snprintf(reason, sizeof reason, "%s", FileFailureReason());
  std::snprintf(hint, sizeof hint, "%s", FileFailureHint());
  if (!FaultHit()) return false;
  NoteFileFailure(reason, hint);
  return true;
}

// Starts a thread that takes no signal but its own faults. False where no
// thread can be made.
template <typename Work>
bool StartQuietThread(std::thread* thread, Work work) {
  sigset_t held;
  sigset_t previous;
  sigfillset(&held);
  for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&held, sig);
  pthread_sigmask(SIG_SETMASK, &held, &previous);
  bool started = true;
  try {
    *thread = std::thread(work);
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace

int StartBeside(int count, void (*work)(int index, void* context), void* context) {
  JoinBeside();
  if (count > kMostBeside) count = kMostBeside;
  const int starter = sched_getcpu();
  for (int i = 0; i < count; ++i) {
    if (ThreadStartRefused() || !StartQuietThread(&gBeside[static_cast<size_t>(i)], [work, i, context, starter] {
          AvoidProcessor(starter);
          work(i, context);
        })) {
      break;
    }
    ++gBesideCount;
  }
  // The new threads run at once rather than queued behind this one.
  if (gBesideCount > 0) sched_yield();
  return gBesideCount;
}

void JoinBeside() {
  for (int i = 0; i < gBesideCount; ++i) gBeside[static_cast<size_t>(i)].join();
  gBesideCount = 0;
}

int ProcessorsBeside() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  const int n = CPU_COUNT(&set);
  return n > 1 ? n - 1 : 0;
}
