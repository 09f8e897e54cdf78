// Invariant checks: QUENDRIX_ASSERT(condition) stops the program with the
// condition, file and line when a broken invariant is met in a debug,
// sanitizer or fuzz build (QUENDRIX_CHECKS), and compiles to nothing in a
// release build, where the code that follows it keeps the program safe on its
// own (a clamp or an early return). User errors never go through here; they
// are reported through the error box.
#pragma once

// Writes "quendrix: broken invariant ..." to standard error, restores the
// terminal and aborts.
[[noreturn]] void InvariantFailed(const char* condition, const char* file, int line);

#ifdef QUENDRIX_CHECKS
#define QUENDRIX_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : InvariantFailed(#condition, __FILE__, __LINE__))
#else
#define QUENDRIX_ASSERT(condition) static_cast<void>(0)
#endif
