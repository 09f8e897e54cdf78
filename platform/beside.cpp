// Threads beside the program's own: the list walk's renderers. They hold
// back every signal but their own faults, so the program's handlers for
// the signals that end a run always run on its own thread, and they are
// joined before the work they share ends.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <array>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

std::array<std::thread, kMostBeside> gBeside;
int gBesideCount = 0;

}  // namespace

int StartBeside(int count, void (*work)(int index, void* context), void* context) {
  JoinBeside();
  if (count > kMostBeside) count = kMostBeside;
  // A fault of the thread's own (a mapped page gone) is still its own to
  // take: the kernel would end the process for a blocked one.
  sigset_t held;
  sigset_t previous;
  sigfillset(&held);
  for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&held, sig);
  pthread_sigmask(SIG_SETMASK, &held, &previous);
  for (int i = 0; i < count; ++i) {
    // The fault seam may refuse a thread like any other call.
    if (FaultHit()) break;
    try {
      gBeside[static_cast<size_t>(i)] = std::thread(work, i, context);
    } catch (const std::system_error&) {
      break;
    }
    ++gBesideCount;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (gBesideCount > 0) LetThreadRun();
  return gBesideCount;
}

void JoinBeside() {
  for (int i = 0; i < gBesideCount; ++i) gBeside[static_cast<size_t>(i)].join();
  gBesideCount = 0;
}

void LetThreadRun() { sched_yield(); }

int ProcessorsBeside() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 1 ? static_cast<int>(n) - 1 : 0;
}
