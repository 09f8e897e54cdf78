// Threads beside the program's own: the list walk's renderers, the index
// build's sorter. They hold back every signal but their own faults, so the
// program's handlers for the signals that end a run always run on its own
// thread, and they are joined before the work they share ends. Each keeps
// off the processor of the thread that started it.
#include <sched.h>

#include <array>
#include <cstdio>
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
  if (gBesideCount > 0) LetThreadRun();
  return gBesideCount;
}

void JoinBeside() {
  for (int i = 0; i < gBesideCount; ++i) gBeside[static_cast<size_t>(i)].join();
  gBesideCount = 0;
}

bool ThreadStartRefused() {
  char reason[160];
  char hint[160];
  std::snprintf(reason, sizeof reason, "%s", FileFailureReason());
  std::snprintf(hint, sizeof hint, "%s", FileFailureHint());
  if (!FaultHit()) return false;
  NoteFileFailure(reason, hint);
  return true;
}

void LetThreadRun() { sched_yield(); }

int ProcessorsBeside() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 1 ? static_cast<int>(n) - 1 : 0;
}
