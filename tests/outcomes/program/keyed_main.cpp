// The program with its keys held back (tests only): standard input, read
// whole, is the key stream, but no key-ready test sees it before
// QUENDRIX_KEYS_HIDDEN_FOR of them have found none. The index build makes one
// such test per record of FILESPEC.DAT, so a key held back for as many tests
// as the file has records arrives at the merge's first poll. Runs headless;
// the error box's waits are skipped.
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "driver/driver.h"
#include "platform/platform.h"
#include "platform/test_seams.h"

int main(int argc, char** argv) {
  std::string keys((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const char* hidden = std::getenv("QUENDRIX_KEYS_HIDDEN_FOR");
  PlatformUseHeadless();
  HeadlessReset();
  HeadlessFeedKeysAfter(keys, hidden != nullptr ? std::strtoul(hidden, nullptr, 10) : 0);
  return ProcessEntry(argc, argv);
}
