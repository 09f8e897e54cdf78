// Helpers for the index tests: index entries built from names, whole work
// files of entries written and read back, and FILESPEC.DAT records.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "index/index.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/run_options.h"
#include "screen/screen.h"
#include "tests/support/test_support.h"

// An entry with the name (at most 12 bytes), area and record number; the
// unused name bytes are zero.
inline IndexEntry MakeEntry(const std::string& name, char area = 'A', uint16_t number = 0) {
  IndexEntry e{};
  std::memcpy(e.Name, name.data(), name.size() < 12 ? name.size() : 12);
  e.AreaLetter = static_cast<uint8_t>(area);
  SetEntryRecordNumber(e, number);
  return e;
}

// The entry's terminated name.
inline std::string EntryName(const IndexEntry& e) { return std::string(e.Name, strnlen(e.Name, sizeof e.Name)); }

// The raw bytes of a sequence of entries.
inline std::string EntryBytes(const std::vector<IndexEntry>& entries) {
  return std::string(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(IndexEntry));
}

// A whole file of entries; a trailing piece shorter than an entry fails the test.
inline std::vector<IndexEntry> ReadEntries(const std::string& path) {
  std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes.size() % sizeof(IndexEntry), 0u) << path;
  std::vector<IndexEntry> entries(bytes.size() / sizeof(IndexEntry));
  if (!entries.empty()) std::memcpy(entries.data(), bytes.data(), entries.size() * sizeof(IndexEntry));
  return entries;
}

// One FILESPEC.DAT record: status, file name (length byte + characters, at
// most 12), area letter; every other byte 0x5A, so that nothing depends on it.
inline std::string MakeFileRecord(int32_t status, const std::string& name, char area) {
  std::string r(kFileRecordSize, '\x5A');
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(status) >> (8 * i)) & 0xFF);
  r[kOffFileName] = static_cast<char>(name.size());
  r.replace(kOffFileName + 1, name.size(), name);
  r[kOffAreaLetter] = area;
  return r;
}

// BuildIndex from a copy of FILESPEC.DAT read afresh, as a run's first step
// reads it.
inline int BuildFromFile(const ConfigRecord& config) {
  FileDatabase database{};
  const int result = BuildIndex(config, database);
  ReleaseDatabase(database);
  return result;
}

// The run files sortNN.mrg present in the current directory.
inline std::set<std::string> RunFilesPresent() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    std::string n = e.path().filename().string();
    if (n.size() == 10 && n.rfind("sort", 0) == 0 && n.substr(6) == ".mrg") names.insert(n);
  }
  return names;
}

// A scratch directory with errors going to the list instead of waiting for
// a key, and no keys waiting.
class IndexTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    Options.EventMode = true;
    FillColourRoles(3);
    Fresh();
  }
  // A blank screen, no errors shown and no keys waiting.
  static void Fresh() {
    HeadlessReset();
    HeadlessFeedKeys("");
  }
};
