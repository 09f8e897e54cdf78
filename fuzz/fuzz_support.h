// Shared set-up of the fuzz targets: each process works headless in a
// private scratch directory of its own (the current directory from the
// first input on), with the error box's waits skipped, and writes each
// input to the file the procedure under test reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/run_options.h"
#include "screen/screen.h"

// Enters the scratch directory once per process and resets the headless
// screen, the key buffer and the run options for one input.
inline void FuzzBegin(const std::string& keys = "") {
  static bool ready = false;
  if (!ready) {
    char dir[] = "/tmp/quendrix-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    PlatformUseHeadless();
    VideoInit();
    FillColourRoles(Video.Mode);
    ready = true;
  }
  HeadlessReset();
  HeadlessFeedKeys(keys);
  ResetRunOptions();
}

// Writes the bytes to a file of the scratch directory, replacing it.
inline void FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

// A broken invariant: abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

// True when the text has its terminator within capacity bytes.
inline bool TerminatedWithin(const char* text, size_t capacity) {
  for (size_t i = 0; i < capacity; ++i) {
    if (text[i] == '\0') return true;
  }
  return false;
}
