// A CONFIGWC.BBS of any bytes and length: the area table and the database
// path read from it always hold terminated texts within their entries, and
// a file too short for what is read is refused with a message.
#include <cstring>

#include "config/config.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  FuzzWriteFile("CONFIGWC.BBS", data, size);
  AreaTable table;
  std::memset(&table, 0x55, sizeof table);
  const int areas = ReadAreaNames(table, "CONFIGWC.BBS");
  FUZZ_CHECK(areas == 1 || areas == -1);
  if (areas == 1) {
    FUZZ_CHECK(size >= static_cast<size_t>(kConfigWCMinForAreas));
    for (const auto& name : table.AreaNames) FUZZ_CHECK(TerminatedWithin(name, sizeof name));
  } else {
    FUZZ_CHECK(!HeadlessErrors().empty());
  }
  ConfigRecord config{};
  std::snprintf(config.ConfigWCPath, sizeof config.ConfigWCPath, "%s", "CONFIGWC.BBS");
  const int path = ReadFileSpecPath(config);
  FUZZ_CHECK(path == 1 || path == 0);
  FUZZ_CHECK(TerminatedWithin(config.FileSpecPath, sizeof config.FileSpecPath));
  if (path == 1) FUZZ_CHECK(size >= static_cast<size_t>(kConfigWCMinForDirectory));
  return 0;
}
