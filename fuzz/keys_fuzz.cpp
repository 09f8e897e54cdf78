// A headless key stream of any bytes driving the line editor (first byte
// even) or the setup editor (first byte odd): the edited text stays within
// its buffer and terminated, the record's other bytes stay as they were, and
// the editors end at the end of the keys.
#include <cstring>
#include <string>

#include "config/config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  const std::string keys(reinterpret_cast<const char*>(data + 2), size - 2);
  const FuzzInput input(keys);
  if ((data[0] & 1) == 0) {
    // A field of 1..62 characters, holding text of some length first.
    const int length = 1 + data[1] % 62;
    char buffer[96];
    std::memset(buffer, 0x5A, sizeof buffer);
    const int initial = (data[1] / 62) % (length + 1);
    std::memset(buffer, 'x', static_cast<size_t>(initial));
    buffer[initial] = '\0';
    const int key = EditLine(8, 6, AttrEdit, buffer, length);
    FUZZ_CHECK(key == 13 || key == 27 || key == 0x48 || key == 0x50);
    FUZZ_CHECK(TerminatedWithin(buffer, static_cast<size_t>(length) + 1));
    for (size_t i = static_cast<size_t>(length) + 1; i < sizeof buffer; ++i) FUZZ_CHECK(buffer[i] == 0x5A);
    return 0;
  }
  ConfigRecord record{};
  std::snprintf(record.ConfigWCPath, sizeof record.ConfigWCPath, "%s", "C:\\WC\\CONFIGWC.BBS");
  std::snprintf(record.FileSpecPath, sizeof record.FileSpecPath, "%s", "C:\\WC\\FILES\\FILESPEC.DAT");
  std::snprintf(record.OutputPath, sizeof record.OutputPath, "%s", "ALLFILES.TXT");
  std::snprintf(record.FormatPath, sizeof record.FormatPath, "%s", "QUENDRIX.FMT");
  record.SortingMode = static_cast<int8_t>(data[1]);
  DrawScreen();
  DrawSetupFrame();
  const int changed = EditSetup(record);
  FUZZ_CHECK(changed == 0 || changed == 1);
  const char* fields[] = {record.ConfigWCPath, record.FileSpecPath, record.OutputPath, record.FormatPath};
  for (const char* field : fields) FUZZ_CHECK(TerminatedWithin(field, 96));
  FUZZ_CHECK(TerminatedWithin(record.ExcludeAreas, sizeof record.ExcludeAreas));
  for (uint8_t byte : record.Reserved) FUZZ_CHECK(byte == 0);
  return 0;
}
