// A QUENDRIX.CNF of any bytes (512 of them: anything else is outdated and
// removed) loaded and drawn by the setup screens with every row selected:
// every text field ends inside its field and nothing is drawn off the screen.
#include <cstring>

#include "config/config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only the first-run menu could follow other sizes; Escape ends it.
  const FuzzInput input("\x1b");
  FuzzWriteFile("QUENDRIX.CNF", data, size);
  ConfigRecord record;
  const int loaded = LoadConfig(record);
  if (size != sizeof record) {
    FUZZ_CHECK(loaded == kConfigNone);
    return 0;
  }
  FUZZ_CHECK(loaded == kConfigLoaded);
  const char* fields[] = {record.ConfigWCPath, record.FileSpecPath, record.OutputPath, record.FormatPath};
  for (const char* field : fields) FUZZ_CHECK(TerminatedWithin(field, 96));
  FUZZ_CHECK(TerminatedWithin(record.ExcludeAreas, sizeof record.ExcludeAreas));
  DrawScreen();
  DrawSetupFrame();
  for (int row = 0; row < 6; ++row) {
    DrawSetupFields(record, row);
    for (const char* field : fields) FUZZ_CHECK(TerminatedWithin(field, 96));
    FUZZ_CHECK(TerminatedWithin(record.ExcludeAreas, sizeof record.ExcludeAreas));
  }
  return 0;
}
