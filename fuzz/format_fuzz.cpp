// A format file of any bytes parsed into the template and a fixed record
// rendered through it: at most 16 lines, every line terminated within its
// buffer, every slot inside its line, and the record's lines written.
#include <cstring>

#include "config/config.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"
#include "listing/listing.h"

namespace {

// A listable record with every string at its full length.
FileRecord SampleRecord() {
  FileRecord r{};
  auto put = [&r](int offset, const char* text) {
    const size_t n = std::strlen(text);
    r.Bytes[offset] = static_cast<uint8_t>(n);
    std::memcpy(r.Bytes + offset + 1, text, n);
  };
  put(kOffFileName, "ABCDEFGH.ZIP");
  put(kOffPassword, "SECRET");
  put(kOffDescription1, "0123456789012345678901234567890123456789");
  put(kOffDescription2, "abcdefghijabcdefghijabcdefghijabcdefghij");
  put(kOffExtraText, "extra text of thirty-seven characters");
  r.Bytes[kOffAreaLetter] = 'C';
  r.Bytes[kOffFileSize] = 0xFF;
  r.Bytes[kOffFileSize + 3] = 0x7F;
  r.Bytes[kOffPasswordRequired] = 1;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  FuzzWriteFile("FUZZ.FMT", data, size);
  ConfigRecord config{};
  std::snprintf(config.FormatPath, sizeof config.FormatPath, "%s", "FUZZ.FMT");
  static FormatTemplate format;
  FUZZ_CHECK(LoadFormat(config, format) == 1);
  FUZZ_CHECK(format.LineCount <= kTemplateLines);
  for (int i = 0; i < format.LineCount; ++i) FUZZ_CHECK(TerminatedWithin(format.Lines[i], kTemplateLineBytes));
  for (const FieldSlot& slot : format.Slots) {
    FUZZ_CHECK(slot.Line >= -1 && slot.Line < format.LineCount);
    if (slot.Line >= 0) FUZZ_CHECK(slot.Column >= 0 && slot.Column < kTemplateLineBytes);
  }
  FileRecord record = SampleRecord();
  NormalizeRecord(record);
  DosStream* out = StreamOpen("OUT.TXT", "w");
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(RenderRecord(record, 65535, format, out) == 0);
  FUZZ_CHECK(StreamClose(out) == 0);
  return 0;
}
