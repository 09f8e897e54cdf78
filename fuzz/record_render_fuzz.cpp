// A FILESPEC.DAT record of any bytes, normalised and rendered through a
// template that holds every field code: no byte outside the record is read
// or changed, every string ends inside its field, every field's text fits.
#include <cstring>
#include <span>

#include "config/config.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"
#include "listing/listing.h"

namespace {

// Every field code 1..19 once, as the format file's control bytes.
const char kEveryField[] =
    "\x01|\x02|\x03|\x04|\x05|\x06|\x07|\x08|\x09\n"
    "\x0b|\x0c|\x0d|\x0e|\x0f|\x10|\x11|\x12|\x13\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kFileRecordSize) return -1;
  const FuzzInput input;
  static FormatTemplate format;
  static bool loaded = false;
  if (!loaded) {
    FuzzWriteFile("EVERY.FMT", reinterpret_cast<const uint8_t*>(kEveryField), sizeof kEveryField - 1);
    ConfigRecord config{};
    std::snprintf(config.FormatPath, sizeof config.FormatPath, "%s", "EVERY.FMT");
    FUZZ_CHECK(LoadFormat(config, format) == 1);
    loaded = true;
  }
  FileRecord record;
  std::memcpy(record.Bytes, data, kFileRecordSize);
  const uint16_t number = static_cast<uint16_t>(size > kFileRecordSize ? data[kFileRecordSize] * 257 : 0);
  // The record's neighbours in memory are guarded by the sanitizer; the
  // bytes that are no string field must not change.
  FileRecord before = record;
  NormalizeRecord(record);
  static constexpr int kStrings[][2] = {{kOffFileName, 13}, {kOffPassword, 13}, {kOffDescription1, 41},
                                        {kOffDescription2, 41}, {kOffExtraText, 38}};
  for (const auto& field : kStrings) {
    FUZZ_CHECK(TerminatedWithin(reinterpret_cast<const char*>(record.Bytes + field[0]), field[1]));
    std::memset(record.Bytes + field[0], 0, field[1]);
    std::memset(before.Bytes + field[0], 0, field[1]);
  }
  FUZZ_CHECK(std::memcmp(record.Bytes, before.Bytes, kFileRecordSize) == 0);
  std::memcpy(record.Bytes, data, kFileRecordSize);
  NormalizeRecord(record);

  for (int code = 0; code < kFieldCodes; ++code) {
    char text[kFieldTextBytes];
    const int n = FieldText(code, record, number, std::span<char, kFieldTextBytes>(text));
    FUZZ_CHECK(n >= 0 && n < kFieldTextBytes);
    FUZZ_CHECK(static_cast<size_t>(n) == std::strlen(text));
  }
  (void)PassesCutoff(record, static_cast<int32_t>(static_cast<uint32_t>(number) << 16));
  DosStream* out = StreamOpen("OUT.TXT", "w");
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(RenderRecord(record, number, format, out) == 0);
  FUZZ_CHECK(StreamClose(out) == 0);
  return 0;
}
