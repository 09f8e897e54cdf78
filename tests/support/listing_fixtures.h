// Builders for the listing tests and the list-run tests: FILESPEC.DAT records
// and QUENDRIX.IDX entries as raw bytes, format templates parsed from
// format-file bytes, and configuration records. Header-only, so that every
// suite that writes a small BBS shares one copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "host/host.h"
#include "listing/listing.h"
#include "tests/support/test_support.h"

// Tests name only the fields they care about in designated initializers; the
// rest keep their defaults, which GCC would otherwise warn about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

// The fields of one FILESPEC.DAT record as a test sets them.
struct RecordFields {
  int32_t Status = 0;
  std::string FileName;
  std::string Password;
  int32_t FileDate = 142629;  // 1990-07-04
  int32_t FileTime = 0;
  int32_t SecondDate = -1;
  std::string Description1;
  std::string Description2;
  std::string ExtraText;
  uint8_t AreaLetter = 'A';
  int32_t AccessCount = 0;
  int32_t FileSize = 0;
  uint8_t PasswordRequired = 0;
};

// Stores a little-endian 32-bit value at offset.
inline void PutLittle32(std::string& bytes, int offset, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(offset + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Stores a length byte and the characters at offset.
inline void PutCounted(std::string& bytes, int offset, const std::string& text) {
  bytes[static_cast<size_t>(offset)] = static_cast<char>(text.size());
  bytes.replace(static_cast<size_t>(offset + 1), text.size(), text);
}

// The 178 bytes of the record, strings length-prefixed.
inline std::string RecordBytes(const RecordFields& fields) {
  std::string bytes(kFileRecordSize, '\0');
  PutLittle32(bytes, kOffStatus, fields.Status);
  PutCounted(bytes, kOffFileName, fields.FileName);
  PutCounted(bytes, kOffPassword, fields.Password);
  PutLittle32(bytes, kOffFileDate, fields.FileDate);
  PutLittle32(bytes, kOffFileTime, fields.FileTime);
  PutLittle32(bytes, kOffSecondDate, fields.SecondDate);
  PutCounted(bytes, kOffDescription1, fields.Description1);
  PutCounted(bytes, kOffDescription2, fields.Description2);
  PutCounted(bytes, kOffExtraText, fields.ExtraText);
  bytes[kOffAreaLetter] = static_cast<char>(fields.AreaLetter);
  PutLittle32(bytes, kOffAccessCount, fields.AccessCount);
  PutLittle32(bytes, kOffFileSize, fields.FileSize);
  bytes[kOffPasswordRequired] = static_cast<char>(fields.PasswordRequired);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kFileRecordSize)) << "a string of " << fields.FileName << " too long";
  return bytes;
}

// The record as it stands in memory after NormalizeRecord.
inline FileRecord NormalizedRecord(const RecordFields& fields) {
  FileRecord record;
  std::memcpy(record.Bytes, RecordBytes(fields).data(), kFileRecordSize);
  NormalizeRecord(record);
  return record;
}

// One 16-byte index entry.
inline std::string EntryBytes(const std::string& name, uint8_t area, uint16_t number) {
  std::string bytes(16, '\0');
  bytes.replace(0, name.size(), name);
  bytes[13] = static_cast<char>(area);
  bytes[14] = static_cast<char>(number & 0xFF);
  bytes[15] = static_cast<char>(number >> 8);
  return bytes;
}

// A configuration record with the given paths and exclusions.
inline ConfigRecord MakeConfig(const std::string& fileSpec, const std::string& output, const std::string& format,
                               const std::string& exclude) {
  ConfigRecord config;
  std::memset(&config, 0, sizeof config);
  std::snprintf(config.ConfigWCPath, sizeof config.ConfigWCPath, "%s", "CONFIGWC.BBS");
  std::snprintf(config.FileSpecPath, sizeof config.FileSpecPath, "%s", fileSpec.c_str());
  std::snprintf(config.OutputPath, sizeof config.OutputPath, "%s", output.c_str());
  std::snprintf(config.FormatPath, sizeof config.FormatPath, "%s", format.c_str());
  std::snprintf(config.ExcludeAreas, sizeof config.ExcludeAreas, "%s", exclude.c_str());
  config.SortingMode = 1;
  return config;
}

// Parses format-file bytes (written to a scratch file) into a template.
inline FormatTemplate TemplateOf(const std::string& formatBytes) {
  WriteFile("TEMPLATE.FMT", formatBytes);
  ConfigRecord config = MakeConfig("FILESPEC.DAT", "ALLFILES.TXT", "TEMPLATE.FMT", "");
  FormatTemplate format;
  EXPECT_EQ(LoadFormat(config, format), 1);
  return format;
}
