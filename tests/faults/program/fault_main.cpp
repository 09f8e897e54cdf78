// The program with the fault seam switched on (tests only). QUENDRIX_FAIL_CALL=N
// fails the N-th file-service call; after the run the number of calls it made
// is written to the file named by QUENDRIX_FAULT_COUNT_FILE, so that a test
// knows how many faults there are to try. It always runs headless, takes its
// keys from standard input read whole, and skips the error box's waits, so
// that hundreds of faulty runs take seconds.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "platform/test_seams.h"

int main(int argc, char** argv) {
  std::string keys((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  PlatformUseHeadless();
  HeadlessReset();
  HeadlessFeedKeys(keys);
  const int status = ProcessEntry(argc, argv);
  if (const char* path = std::getenv("QUENDRIX_FAULT_COUNT_FILE")) {
    if (FILE* f = std::fopen(path, "w")) {
      std::fprintf(f, "%ld\n", FaultCallCount());
      std::fclose(f);
    }
  }
  return status;
}
