// QUENDRIX.TMP of any bytes sorted into QUENDRIX.IDX: on success the index
// holds exactly the whole entries of the input, in name order; on failure a
// message was shown. Run files never outlive a successful sort.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "index/index.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing index passes the size check
// below only when the input holds no whole entry.
std::string Slurp(const char* name) {
  std::string bytes;
  if (FILE* f = std::fopen(name, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBegin();
  // The scratch directory outlives each input, so an index left by an earlier one could otherwise
  // pass for this result.
  std::remove(kIdxFileName);
  FuzzWriteFile(kTmpFileName, data, size);
  const int sorted = SortIndex();
  if (sorted == 0) {
    FUZZ_CHECK(!HeadlessErrors().empty());
    // Runs left by a failed sort would trip the PathExists check of a later input that succeeds.
    for (int i = 0; i < kMaxRuns; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "sort%02d.mrg", i);
      std::remove(name);
    }
    return 0;
  }
  FUZZ_CHECK(sorted == 1);
  // The division drops a partial entry at the end: two entries and one spare byte count as 2.
  const size_t entries = size / sizeof(IndexEntry);
  const std::string index = Slurp(kIdxFileName);
  FUZZ_CHECK(index.size() == entries * sizeof(IndexEntry));
  std::vector<IndexEntry> in(entries);
  std::vector<IndexEntry> out(entries);
  if (entries > 0) {
    std::memcpy(in.data(), data, entries * sizeof(IndexEntry));
    std::memcpy(out.data(), index.data(), index.size());
  }
  // Name order is checked first, because the byte sorts below rearrange out.
  for (size_t i = 1; i < entries; ++i) FUZZ_CHECK(CompareEntries(out[i - 1], out[i]) <= 0);
  // Sorting both sides by raw bytes makes equal multisets identical, duplicates included, however
  // the index ordered entries that compare equal.
  auto byBytes = [](const IndexEntry& a, const IndexEntry& b) { return std::memcmp(&a, &b, sizeof a) < 0; };
  std::sort(in.begin(), in.end(), byBytes);
  std::sort(out.begin(), out.end(), byBytes);
  FUZZ_CHECK(entries == 0 || std::memcmp(in.data(), out.data(), entries * sizeof(IndexEntry)) == 0);
  for (int i = 0; i < kMaxRuns; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "sort%02d.mrg", i);
    FUZZ_CHECK(!PathExists(name));
  }
  return 0;
}
