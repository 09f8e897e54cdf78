// The one path for broken invariants in checked builds.
#include "platform/invariant.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

void InvariantFailed(const char* condition, const char* file, int line) {
  PlatformStop();
  std::fprintf(stderr, "quendrix: broken invariant (%s) at %s:%d\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}
