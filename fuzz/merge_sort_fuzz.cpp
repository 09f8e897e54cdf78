// QUENDRIX.TMP of any bytes sorted into QUENDRIX.IDX: on success the index
// holds exactly the whole entries of the file, in name order (equal names
// in record number order), and the scratch directory holds nothing but
// QUENDRIX.TMP and QUENDRIX.IDX (no run file, no temporary); the sort fails
// exactly when the file has more entries than 64 runs of 1,024 hold, and
// then with a message.
//
// The file is the input itself (fuzz/run.sh keeps it to 256 entries),
// except for one input in kExpandOneIn, chosen by a hash of its bytes: its
// bytes are laid down again and again into a file of 1 to 64 runs (or one
// entry past the 64th), the count taken from the hash, every entry's record
// number made its own. A sort of 64 runs costs as much as a few hundred
// small ones; chosen so, it stays one execution in kExpandOneIn however the
// corpus grows (the mutants of a unit kept for what its expansion reached
// are mostly not expanded), while inputs of that size, or even of one run,
// kept in the corpus make most executions that slow.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "index/index.h"

namespace {

constexpr uint64_t kExpandOneIn = 1024;

// A hash of the bytes (FNV-1a over 64-bit words, then the tail).
uint64_t HashOf(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    h = (h ^ word) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  h ^= h >> 32;
  return h * 0x9e3779b97f4a7c15ull;
}

// The entries of the expansion chosen by the hash: 1 to 64 runs, in three
// cases of four the last of them cut short (after 64 full runs: one entry
// more than the sort takes).
size_t ExpandedEntries(uint64_t h) {
  const size_t runs = 1 + (h >> 16) % 64;
  if ((h >> 24) % 4 == 0) return runs * kRunEntries;
  if (runs == static_cast<size_t>(kMaxRuns)) return runs * kRunEntries + 1;
  return (runs - 1) * kRunEntries + 1 + (h >> 32) % (kRunEntries - 1);
}

// The bytes laid down one after another into count entries, entry e's
// record number then XORed with e.
void Expand(const uint8_t* data, size_t size, size_t count, std::vector<uint8_t>* expanded) {
  std::vector<uint8_t>& bytes = *expanded;
  bytes.resize(count * sizeof(IndexEntry));
  for (size_t done = 0; done < bytes.size(); done += size) {
    std::memcpy(bytes.data() + done, data, std::min(size, bytes.size() - done));
  }
  for (size_t e = 0; e < count; ++e) {
    uint8_t* number = bytes.data() + e * sizeof(IndexEntry) + offsetof(IndexEntry, RecordNumber);
    number[0] ^= static_cast<uint8_t>(e);
    number[1] ^= static_cast<uint8_t>(e >> 8);
  }
}

// The whole file into bytes (emptied when it cannot be read).
void Slurp(const char* name, std::string* bytes) {
  bytes->clear();
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    bytes->resize(static_cast<size_t>(st.st_size));
    if (read(fd, bytes->data(), bytes->size()) != st.st_size) bytes->clear();
  }
  close(fd);
}

// True when the current directory holds no entry but QUENDRIX.TMP and
// QUENDRIX.IDX, spelt so.
bool OnlyTmpAndIdxLeft() {
  DIR* d = opendir(".");
  if (d == nullptr) return false;
  bool only = true;
  while (const dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0 && std::strcmp(n, kTmpFileName) != 0 &&
        std::strcmp(n, kIdxFileName) != 0) {
      std::fprintf(stderr, "left in the scratch directory: %s\n", n);
      only = false;
    }
  }
  closedir(d);
  return only;
}

const IndexEntry* EntryAt(const void* bytes, size_t i) {
  return reinterpret_cast<const IndexEntry*>(static_cast<const char*>(bytes) + i * sizeof(IndexEntry));
}

// strncmp over the 13 name bytes, then the record numbers: <0, 0, >0.
int EntryOrder(const IndexEntry& a, const IndexEntry& b) {
  for (size_t i = 0; i < sizeof a.Name; ++i) {
    const auto x = static_cast<unsigned char>(a.Name[i]);
    const auto y = static_cast<unsigned char>(b.Name[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return EntryRecordNumber(a) - EntryRecordNumber(b);
}

// An entry as two numbers, for a total order cheaper than memcmp's, which
// the sanitizers intercept.
struct EntryBits {
  uint64_t First;
  uint64_t Second;
  auto operator<=>(const EntryBits&) const = default;
};
static_assert(sizeof(EntryBits) == sizeof(IndexEntry));

// The first count entries at bytes, in ascending order as numbers.
void SortAsNumbers(const void* bytes, size_t count, std::vector<EntryBits>* numbers) {
  numbers->resize(count);
  if (count > 0) std::memcpy(numbers->data(), bytes, count * sizeof(IndexEntry));
  std::sort(numbers->begin(), numbers->end());
}

// Buffers kept from input to input, so that the checks take no fresh memory.
std::vector<uint8_t> Expanded;
std::string Index;
std::vector<EntryBits> InNumbers;
std::vector<EntryBits> OutNumbers;

// Whether files other than QUENDRIX.TMP and QUENDRIX.IDX may be left (a
// failed sort leaves its run files): they are removed before the next input.
bool LeftFiles = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInput input;
  // After a success only QUENDRIX.TMP and QUENDRIX.IDX are left (checked).
  if (LeftFiles) FuzzClearScratch();
  std::remove(kIdxFileName);
  const uint64_t h = HashOf(data, size);
  if (size > 0 && h % kExpandOneIn == 0) {
    Expand(data, size, ExpandedEntries(h), &Expanded);
    data = Expanded.data();
    size = Expanded.size();
  }
  FuzzWriteFile(kTmpFileName, data, size);
  LeftFiles = true;
  const int sorted = SortIndex();
  const size_t entries = size / sizeof(IndexEntry);
  const bool fits = entries <= static_cast<size_t>(kMaxRuns) * kRunEntries;
  if (sorted == 0) {
    FUZZ_CHECK(!HeadlessErrors().empty());
    FUZZ_CHECK(!fits);
    return 0;
  }
  FUZZ_CHECK(sorted == 1);
  FUZZ_CHECK(fits);
  Slurp(kIdxFileName, &Index);
  FUZZ_CHECK(Index.size() == entries * sizeof(IndexEntry));
  // The entry order taken afresh (unsigned bytes up to the terminator or
  // the 13th, then the record numbers), not through the sort's own code;
  // CompareEntries must agree.
  for (size_t i = 1; i < entries; ++i) {
    const IndexEntry* a = EntryAt(Index.data(), i - 1);
    const IndexEntry* b = EntryAt(Index.data(), i);
    const int order = EntryOrder(*a, *b);
    FUZZ_CHECK(order <= 0);
    const int compared = CompareEntries(*a, *b);
    FUZZ_CHECK((compared < 0) == (order < 0) && (compared == 0) == (order == 0));
  }
  // The same entries, each as often: both sides sorted as numbers.
  SortAsNumbers(data, entries, &InNumbers);
  SortAsNumbers(Index.data(), entries, &OutNumbers);
  FUZZ_CHECK(InNumbers == OutNumbers);
  FUZZ_CHECK(OnlyTmpAndIdxLeft());
  LeftFiles = false;
  return 0;
}
