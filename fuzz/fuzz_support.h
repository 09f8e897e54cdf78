// Shared set-up of the fuzz targets: each process works headless in a
// private scratch directory of its own, with the error box's waits skipped,
// and writes each input to the file the procedure under test reads. The
// scratch directory is the current directory during each input only: the
// targets return to the directory they started in before libFuzzer reads or
// writes a corpus file, so relative paths given to libFuzzer keep working.
// A failed FUZZ_CHECK goes back before it aborts; any other end inside an
// input (a sanitizer report, a timeout) has libFuzzer write the input while
// the scratch directory is current, so give it an absolute -artifact_prefix
// (fuzz/run.sh does).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/run_options.h"
#include "screen/screen.h"

// The directory the process started in and its scratch directory, as
// descriptors (-1 before the first input).
inline int FuzzStartDirectory = -1;
inline int FuzzScratchDirectory = -1;

// Removes every entry of the scratch directory (it holds no subdirectory).
inline void FuzzClearScratch() {
  // A description of its own: a duplicate's reading position is shared.
  const int fd = openat(FuzzScratchDirectory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (d == nullptr) std::abort();
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      unlinkat(FuzzScratchDirectory, e->d_name, 0);
    }
  }
  closedir(d);
}

// Makes the scratch directory: on a memory file system where /dev/shm is
// one, so the work files' syncs cost nothing, else under /tmp.
inline void FuzzMakeScratch() {
  constexpr long kTmpfsMagic = 0x01021994;
  struct statfs fs;
  char shm[] = "/dev/shm/quendrix-fuzz-XXXXXX";
  char tmp[] = "/tmp/quendrix-fuzz-XXXXXX";
  const char* dir = nullptr;
  if (statfs("/dev/shm", &fs) == 0 && fs.f_type == kTmpfsMagic) dir = mkdtemp(shm);
  if (dir == nullptr) dir = mkdtemp(tmp);
  if (dir == nullptr) std::abort();
  FuzzStartDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FuzzScratchDirectory = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FuzzStartDirectory < 0 || FuzzScratchDirectory < 0) std::abort();
  // At the end of the program (the platform's own waits, registered later,
  // run before this) the scratch directory goes; a crash leaves it.
  static std::string path(dir);
  std::atexit([] {
    FuzzClearScratch();
    rmdir(path.c_str());
  });
}

// One input: enters the scratch directory (made, and the headless screen
// set up, at the first input of the process) and resets the headless
// screen, the key buffer and the run options; the end of its scope waits
// for the files the platform removes beside the program (they are named
// relative to the scratch directory) and goes back to the starting one.
class FuzzInput {
 public:
  explicit FuzzInput(const std::string& keys = "") {
    if (FuzzScratchDirectory < 0) {
      FuzzMakeScratch();
      if (fchdir(FuzzScratchDirectory) != 0) std::abort();
      PlatformUseHeadless();
      VideoInit();
      FillColourRoles(Video.Mode);
    } else if (fchdir(FuzzScratchDirectory) != 0) {
      std::abort();
    }
    HeadlessReset();
    HeadlessFeedKeys(keys);
    ResetRunOptions();
  }
  ~FuzzInput() { Leave(); }
  FuzzInput(const FuzzInput&) = delete;
  FuzzInput& operator=(const FuzzInput&) = delete;

  // Back in the starting directory.
  static void Leave() {
    if (fchdir(FuzzStartDirectory) != 0) std::abort();
  }
};

// Writes the bytes to a file of the scratch directory, replacing it.
inline void FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

// A broken invariant: abort, so that libFuzzer keeps the input (in the
// starting directory, where a relative -artifact_prefix points).
#define FUZZ_CHECK(condition)                                              \
  do {                                                                     \
    if (!(condition)) {                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      FuzzInput::Leave();                                              \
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
