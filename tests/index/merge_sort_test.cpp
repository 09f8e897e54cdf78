// The entry order, the merge heap, and SortIndex over generated QUENDRIX.TMP
// files: sizes around the run and slot limits, byte order of names, runs
// that take turns holding the smallest head, keys during the merge, and
// files that cannot be created, read or written.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "index/index.h"
#include "screen/screen.h"
#include "platform/platform.h"
#include "tests/index/index_files.h"

namespace fs = std::filesystem;

namespace {

// Sign of a comparison result.
int Sign(int v) { return (v > 0) - (v < 0); }

// Names drawn from a small alphabet, so that equal names and prefixes are
// common, with bytes above 7Fh among them.
std::vector<IndexEntry> RandomEntries(size_t count, unsigned seed) {
  static const std::string alphabet = "ABZab.9_\x80\xE9";
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::vector<IndexEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    std::string name;
    int n = length(rng) % 5 == 0 ? 12 : length(rng);
    for (int k = 0; k < n; ++k) name += alphabet[pick(rng)];
    entries.push_back(MakeEntry(name, static_cast<char>('A' + i % 26), static_cast<uint16_t>(i)));
  }
  return entries;
}

// The entries as comparable tuples (name, area, number), sorted: the
// multiset an index must hold.
std::vector<std::tuple<std::string, int, int>> Multiset(const std::vector<IndexEntry>& entries) {
  std::vector<std::tuple<std::string, int, int>> v;
  for (const IndexEntry& e : entries) v.emplace_back(EntryName(e), e.AreaLetter, EntryRecordNumber(e));
  std::sort(v.begin(), v.end());
  return v;
}

// The entry order taken afresh: names as unsigned bytes (std::string
// compares char so), equal names by record number.
bool EntryBefore(const IndexEntry& a, const IndexEntry& b) {
  return std::make_pair(EntryName(a), EntryRecordNumber(a)) < std::make_pair(EntryName(b), EntryRecordNumber(b));
}

// Checks that output holds exactly the input's entries, in ascending name
// order, equal names in ascending record number order.
void ExpectSortedPermutation(const std::vector<IndexEntry>& input, const std::vector<IndexEntry>& output) {
  ASSERT_EQ(output.size(), input.size());
  for (size_t i = 1; i < output.size(); ++i) {
    ASSERT_FALSE(EntryBefore(output[i], output[i - 1])) << "at " << i;
  }
  EXPECT_EQ(Multiset(output), Multiset(input));
}

std::string RunName(int i) {
  char name[16];
  RunFileName(name, sizeof name, i);
  return name;
}

// The status line at column 20 of row 8, trailing blanks cut.
std::string StatusLine() {
  std::string s = RowText(8, 20, 38);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class SortIndexTest : public IndexTest {
 protected:
  // Writes the entries as QUENDRIX.TMP.
  void WriteTmp(const std::vector<IndexEntry>& entries) { WriteFile(kTmpFileName, EntryBytes(entries)); }
};

// ---------------------------------------------------------------- entry order

TEST(CompareEntriesTest, OrdersNamesAsUnsignedBytesThenRecordNumbers) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"README.TXT", "ZIP.EXE", -1},  // upper case before upper case later in the alphabet
      {"ZIP.EXE", "abc.doc", -1},     // upper case before lower case
      {"ABC", "ABC.TXT", -1},         // a prefix first
      {"", "A", -1},
      {"zzz", "\x80", -1},            // bytes above 7Fh after ASCII
      {"\xE9T", "\x80Z", 1},
      {"SAME.ZIP", "SAME.ZIP", 1},    // equal names: record 0x0201 after 0x0102
      {"ABCDEFGH.ZIP", "ABCDEFGH.ZIP", 1},
  };
  for (const Case& c : cases) {
    // Area and record number go against the names' order, so that they
    // could only spoil it; the numbers' bytes in the other order too.
    IndexEntry a = MakeEntry(c.a, 'Z', 0x0201);
    IndexEntry b = MakeEntry(c.b, 'A', 0x0102);
    EXPECT_EQ(Sign(CompareEntries(a, b)), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareEntries(b, a)), -c.sign) << c.b << " vs " << c.a;
  }
  // Equal names and numbers from different areas are equal.
  EXPECT_EQ(CompareEntries(MakeEntry("SAME.ZIP", 'A', 7), MakeEntry("SAME.ZIP", 'B', 7)), 0);
}

TEST(CompareEntriesTest, StopsAtTheEndOfAnUnterminatedName) {
  IndexEntry a = MakeEntry("", 'A', 3);
  IndexEntry b = MakeEntry("", 'B', 3);
  std::memset(a.Name, 'X', sizeof a.Name);
  std::memset(b.Name, 'X', sizeof b.Name);
  EXPECT_EQ(CompareEntries(a, b), 0);
  SetEntryRecordNumber(b, 2);
  EXPECT_GT(CompareEntries(a, b), 0);
}

// The order compares names several bytes at a time: it must agree with the
// byte-wise comparison of the 13 name bytes, then of the record numbers,
// wherever the names end and whatever lies after their terminators or in
// the area byte.
TEST(CompareEntriesTest, AgreesWithByteWiseComparisonEverywhere) {
  std::mt19937 random(15);
  // Few byte values, so that long common prefixes and equal names occur.
  const unsigned char kBytes[] = {0, 0, 'A', 'B', 0x7F, 0x80, 0xFF};
  for (int round = 0; round < 200000; ++round) {
    IndexEntry a{};
    IndexEntry b{};
    auto* pa = reinterpret_cast<unsigned char*>(&a);
    auto* pb = reinterpret_cast<unsigned char*>(&b);
    // Each name byte of b copies a's or differs; a NUL ends a name early.
    for (size_t i = 0; i < sizeof(IndexEntry); ++i) {
      pa[i] = kBytes[random() % sizeof kBytes];
      pb[i] = random() % 4 == 0 ? kBytes[random() % sizeof kBytes] : pa[i];
    }
    int expected = Sign(std::strncmp(a.Name, b.Name, sizeof a.Name));
    if (expected == 0) expected = Sign(EntryRecordNumber(a) - EntryRecordNumber(b));
    ASSERT_EQ(Sign(CompareEntries(a, b)), expected) << "round " << round;
    ASSERT_EQ(Sign(CompareEntries(b, a)), -expected) << "round " << round;
  }
}

// ---------------------------------------------------------------- merge heap

// Slots with the given names (and record numbers, 0 where not given) at
// heap positions 0, 1, ...; each slot's area letter tells its first position.
struct HeapPicture {
  std::vector<MergeSlot> slots;
  std::vector<MergeSlot*> heap;
  explicit HeapPicture(const std::vector<std::string>& names, const std::vector<uint16_t>& numbers = {})
      : slots(names.size()) {
    for (size_t i = 0; i < names.size(); ++i) {
      slots[i].Head = MakeEntry(names[i], static_cast<char>('a' + i), i < numbers.size() ? numbers[i] : 0);
      slots[i].Stream = nullptr;
      heap.push_back(&slots[i]);
    }
  }
  std::vector<std::string> Names(int m) const {
    std::vector<std::string> v;
    for (int i = 0; i < m; ++i) v.push_back(EntryName(heap[static_cast<size_t>(i)]->Head));
    return v;
  }
  // The position the slot now at position i was made at.
  int Origin(int i) const { return heap[static_cast<size_t>(i)]->Head.AreaLetter - 'a'; }
};

// True when the first m positions have the merge heap's order: position 0
// not above any other, and position i >= 1 not above 2i and 2i + 1.
bool HasHeapOrder(const HeapPicture& p, int m) {
  auto name = [&](int i) { return EntryName(p.heap[static_cast<size_t>(i)]->Head); };
  for (int i = 1; i < m; ++i) {
    if (name(0) > name(i)) return false;
  }
  for (int i = 1; i < m; ++i) {
    for (int c : {2 * i, 2 * i + 1}) {
      if (c < m && name(i) > name(c)) return false;
    }
  }
  return true;
}

TEST(SiftDownTest, FollowsChildrenTwoIAndTwoIPlusOne) {
  // Position 1's children are 2 and 3, position 2's are 4 and 5: the new
  // head Z goes 0 -> 1 -> 2 -> 5.
  HeapPicture p({"Z", "A", "B", "X", "D", "C", "Y"});
  SiftDown(7, p.heap.data());
  EXPECT_EQ(p.Names(7), (std::vector<std::string>{"A", "B", "C", "X", "D", "Z", "Y"}));
}

TEST(SiftDownTest, TakesTheLowerPositionBetweenEqualChildren) {
  // Z swaps with position 1 (not 2), then goes on to position 1's child 2.
  // Taking position 2 first would end with the origins 2, 1, 0.
  HeapPicture p({"Z", "B", "B"});
  SiftDown(3, p.heap.data());
  EXPECT_EQ(p.Origin(0), 1);
  EXPECT_EQ(p.Origin(1), 2);
  EXPECT_EQ(p.Origin(2), 0);
}

TEST(SiftDownTest, TakesTheLowerRecordNumberBetweenEqualNames) {
  // Children of equal names: the one at position 2 has the lower number and
  // rises; the parent of the same name but a higher number goes below both.
  HeapPicture p({"B", "B", "B"}, {9, 5, 3});
  SiftDown(3, p.heap.data());
  EXPECT_EQ(p.Origin(0), 2);
  EXPECT_EQ(p.Origin(1), 1);
  EXPECT_EQ(p.Origin(2), 0);
  // A parent with the lowest number stays.
  HeapPicture q({"B", "B", "B"}, {2, 5, 3});
  SiftDown(3, q.heap.data());
  EXPECT_EQ(q.Origin(0), 0);
}

TEST(SiftDownTest, LooksOnlyAtPositionsInUse) {
  // Position 2 is past m and holds the smallest name: it must stay put.
  HeapPicture p({"M", "N", "A"});
  SiftDown(2, p.heap.data());
  EXPECT_EQ(p.Names(3), (std::vector<std::string>{"M", "N", "A"}));
  HeapPicture q({"Q", "P", "A"});
  SiftDown(2, q.heap.data());
  EXPECT_EQ(q.Names(3), (std::vector<std::string>{"P", "Q", "A"}));
}

TEST(SiftDownTest, RestoresHeapOrderAfterAnyNewHead) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> letter('A', 'H');
  for (int m = 1; m <= kMaxRuns; ++m) {
    for (int round = 0; round < 200; ++round) {
      std::vector<std::string> names;
      for (int i = 0; i < m; ++i) names.push_back(std::string(1, static_cast<char>(letter(rng))) + static_cast<char>(letter(rng)));
      std::sort(names.begin(), names.end());  // sorted is in heap order
      names[0] = std::string(1, static_cast<char>(letter(rng)));
      HeapPicture p(names);
      SiftDown(m, p.heap.data());
      ASSERT_TRUE(HasHeapOrder(p, m)) << "m=" << m << " round=" << round;
      std::vector<std::string> after = p.Names(m);
      std::sort(after.begin(), after.end());
      std::sort(names.begin(), names.end());
      ASSERT_EQ(after, names);
    }
  }
}

// ---------------------------------------------------------------- sizes

TEST_F(SortIndexTest, SortsEverySizeUpToTheLimit) {
  // 1023 and below go straight to QUENDRIX.IDX; 1024 and up are merged from
  // run files, the status line counting the entries from 0.
  // 18432 filled the 18 slots of old; 65536 is every record a 16-bit number
  // reaches, 64 full runs.
  for (size_t count : {size_t{1}, size_t{2}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{3000}, size_t{18432},
                       size_t{18433}, size_t{40000}, size_t{65536}}) {
    SCOPED_TRACE(count);
    Fresh();
    std::vector<IndexEntry> input = RandomEntries(count, static_cast<unsigned>(count));
    WriteTmp(input);
    ASSERT_EQ(SortIndex(), 1);
    EXPECT_TRUE(HeadlessErrors().empty());
    ExpectSortedPermutation(input, ReadEntries(kIdxFileName));
    EXPECT_EQ(ReadFile(kTmpFileName), EntryBytes(input)) << "QUENDRIX.TMP is the caller's";
    EXPECT_TRUE(RunFilesPresent().empty());
    if (count < 1024) {
      EXPECT_EQ(StatusLine(), "Sorting ...");
    } else {
      EXPECT_EQ(StatusLine(), "Writing index # " + std::to_string(count - 1));
    }
    fs::remove(kIdxFileName);
  }
}

TEST_F(SortIndexTest, EmptyInputLeavesAnEmptyIndex) {
  WriteTmp({});
  ASSERT_EQ(SortIndex(), 1);
  EXPECT_TRUE(HeadlessErrors().empty());
  ASSERT_TRUE(FileExists(kIdxFileName));
  EXPECT_EQ(fs::file_size(kIdxFileName), 0u);
  EXPECT_EQ(StatusLine(), "Sorting ...");
}

TEST_F(SortIndexTest, OneRunTooManyStopsAndRemovesTheRunFilesWritten) {
  // The 64 full runs are written before the entry past them is met.
  WriteTmp(RandomEntries(static_cast<size_t>(kMaxRuns) * kRunEntries + 1, 3));
  EXPECT_EQ(SortIndex(), 0);
  EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"Records exceeds max limit!"});
  EXPECT_TRUE(RunFilesPresent().empty());
  EXPECT_FALSE(FileExists(kIdxFileName));
  EXPECT_TRUE(FileExists(kTmpFileName)) << "QUENDRIX.TMP is the caller's";
}

TEST_F(SortIndexTest, ATrailingPieceShorterThanAnEntryIsNotAnEntry) {
  std::vector<IndexEntry> input = {MakeEntry("B"), MakeEntry("A")};
  WriteFile(kTmpFileName, EntryBytes(input) + std::string(9, 'Q'));
  ASSERT_EQ(SortIndex(), 1);
  ExpectSortedPermutation(input, ReadEntries(kIdxFileName));
}

// ---------------------------------------------------------------- order

TEST_F(SortIndexTest, NamesComeOutInByteOrderInMemoryAndMerged) {
  const std::vector<std::string> names = {"abc.doc", "ZIP.EXE", "ABC.TXT", "README.TXT", "ABC", "\x80X.ZIP"};
  const std::vector<std::string> expected = {"ABC", "ABC.TXT", "README.TXT", "ZIP.EXE", "abc.doc", "\x80X.ZIP"};
  // Merged: the names are spread over three runs among fillers that sort
  // before them all.
  for (size_t fillers : {size_t{0}, size_t{2100}}) {
    SCOPED_TRACE(fillers);
    std::vector<IndexEntry> input;
    for (size_t i = 0; i < fillers; ++i) input.push_back(MakeEntry("0", 'A', static_cast<uint16_t>(i)));
    for (size_t i = 0; i < names.size(); ++i) {
      size_t at = fillers == 0 ? input.size() : (i * 1000) % input.size();
      input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), MakeEntry(names[i]));
    }
    WriteTmp(input);
    ASSERT_EQ(SortIndex(), 1);
    std::vector<IndexEntry> output = ReadEntries(kIdxFileName);
    ASSERT_EQ(output.size(), fillers + names.size());
    std::vector<std::string> tail;
    for (size_t i = fillers; i < output.size(); ++i) tail.push_back(EntryName(output[i]));
    EXPECT_EQ(tail, expected);
    fs::remove(kIdxFileName);
  }
}

TEST_F(SortIndexTest, RunsTakingTurnsAtTheSmallestHeadMergeInOrder) {
  // Six runs; the k-th smallest name lies in run (k + k / 6) % 6, so the
  // smallest head moves to another run at every step, and run 0 holds both
  // the smallest and the largest name.
  std::vector<IndexEntry> input(6 * 1024);
  std::vector<int> filled(6, 0);
  for (int k = 0; k < 6 * 1024; ++k) {
    int run = (k + k / 6) % 6;
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.ZIP", k);
    input[static_cast<size_t>(run * 1024 + filled[static_cast<size_t>(run)]++)] = MakeEntry(name, 'C', static_cast<uint16_t>(k));
  }
  std::swap(input[1], input[5 * 1024 + 1023]);  // the largest name into run 0
  std::mt19937 rng(11);
  for (int run = 0; run < 6; ++run) {
    std::shuffle(input.begin() + run * 1024, input.begin() + (run + 1) * 1024, rng);
  }
  WriteTmp(input);
  ASSERT_EQ(SortIndex(), 1);
  std::vector<IndexEntry> output = ReadEntries(kIdxFileName);
  ExpectSortedPermutation(input, output);
}

TEST_F(SortIndexTest, EqualNamesComeOutInRecordNumberOrder) {
  // QUENDRIX.TMP holds the record numbers falling, so only the tie-break
  // puts equal names in rising order: inside one short run, and over three
  // runs, each of which holds every name and begins with the same one.
  const std::vector<std::string> names = {"DUP.ZIP", "A.ZIP", "LONGERNAME12", "LONGERNAME1"};
  for (size_t count : {size_t{300}, size_t{3000}}) {
    SCOPED_TRACE(count);
    std::vector<IndexEntry> input;
    for (size_t i = 0; i < count; ++i) {
      input.push_back(MakeEntry(names[i % names.size()], static_cast<char>('A' + i % 26),
                                static_cast<uint16_t>(count - 1 - i)));
    }
    WriteTmp(input);
    ASSERT_EQ(SortIndex(), 1);
    std::vector<IndexEntry> expected = input;
    std::sort(expected.begin(), expected.end(), EntryBefore);
    EXPECT_TRUE(ReadFile(kIdxFileName) == EntryBytes(expected)) << "QUENDRIX.IDX differs";
    fs::remove(kIdxFileName);
  }
}

TEST_F(SortIndexTest, RandomInputsMatchAnInMemorySort) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<size_t> size(1, static_cast<size_t>(kMaxRuns) * kRunEntries);
  for (int round = 0; round < 6; ++round) {
    size_t count = size(rng);
    SCOPED_TRACE(count);
    std::vector<IndexEntry> input = RandomEntries(count, static_cast<unsigned>(round + 100));
    WriteTmp(input);
    ASSERT_EQ(SortIndex(), 1);
    // Every record number is an entry's own: one order only, byte for byte.
    std::vector<IndexEntry> expected = input;
    std::sort(expected.begin(), expected.end(), EntryBefore);
    EXPECT_TRUE(ReadFile(kIdxFileName) == EntryBytes(expected)) << "QUENDRIX.IDX differs";
    fs::remove(kIdxFileName);
  }
}

// ---------------------------------------------------------------- keys

TEST_F(SortIndexTest, EscapeEndsTheMergeOtherKeysAreSwallowed) {
  struct Case {
    std::string keys;
    size_t written;  // entries merged when Escape came
  };
  const std::vector<Case> cases = {
      {"\x1b", 0},                       // left waiting by the index generator
      {"x\x1b", 1},
      {"xy\x1b", 2},
      {std::string("\0\x3b\x1b", 3), 1},  // an extended key is one key
  };
  std::vector<IndexEntry> input = RandomEntries(1025, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    HeadlessReset();
    HeadlessFeedKeys(c.keys);
    WriteTmp(input);
    EXPECT_EQ(SortIndex(), kSortStopped);
    EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"Aborted by ESC"});
    // The unfinished index never takes the name QUENDRIX.IDX.
    EXPECT_FALSE(FileExists(kIdxFileName));
    EXPECT_TRUE(RunFilesPresent().empty());
    EXPECT_EQ(StatusLine(), "Writing index # " + std::to_string(c.written));
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    fs::remove(kIdxFileName);
  }
}

TEST_F(SortIndexTest, KeysOtherThanEscapeDoNotStopTheMerge) {
  HeadlessFeedKeys("abc");
  std::vector<IndexEntry> input = RandomEntries(1500, 4);
  WriteTmp(input);
  ASSERT_EQ(SortIndex(), 1);
  ExpectSortedPermutation(input, ReadEntries(kIdxFileName));
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

TEST_F(SortIndexTest, ShortInputLeavesAWaitingKeyUnread) {
  HeadlessFeedKeys("\x1b");
  WriteTmp(RandomEntries(1023, 4));
  ASSERT_EQ(SortIndex(), 1);
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
}

// ---------------------------------------------------------------- failures

TEST_F(SortIndexTest, FilesThatCannotBeOpenedReadOrWritten) {
  struct Case {
    const char* what;
    long entries;         // in QUENDRIX.TMP; -1 for no file
    const char* blocker;  // a name taken over before the sort
    const char* target;   // "dir": a directory; "full": the file's disk is full; "empty": it reads as empty
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no input", -1, nullptr, nullptr, "Cannot open QUENDRIX.TMP"},
      {"empty input, index not creatable", 0, "QUENDRIX.IDX", "dir", "Cannot open QUENDRIX.IDX"},
      {"short run not creatable", 10, "QUENDRIX.IDX", "dir", "Unable to create sort00.mrg"},
      {"run file not creatable", 2100, "sort01.mrg", "dir", "Unable to create sort01.mrg"},
      {"index not creatable for the merge", 1025, "QUENDRIX.IDX", "dir", "Cannot open QUENDRIX.IDX"},
      {"short run on a full disk", 10, "QUENDRIX.IDX", "full", "Error during write to sort00.mrg"},
      {"run file on a full disk", 2100, "sort01.mrg", "full", "Error during write to sort01.mrg"},
      {"merge on a full disk", 1025, "QUENDRIX.IDX", "full", "Error during write to QUENDRIX.IDX"},
      {"small merge on a full disk", 1024, "QUENDRIX.IDX", "full", "Error during write to QUENDRIX.IDX"},
      {"run file that reads as empty", 5 * 1024 - 7, "sort03.mrg", "empty", "Error during read - sort03.mrg"},
      {"last of 64 run files not creatable", 64 * 1024, "sort63.mrg", "dir", "Unable to create sort63.mrg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    fs::remove_all("QUENDRIX.IDX");
    for (int i = 0; i < kMaxRuns; ++i) fs::remove_all(RunName(i));
    fs::remove(kTmpFileName);
    if (c.entries >= 0) WriteTmp(RandomEntries(static_cast<size_t>(c.entries), 1));
    if (c.blocker != nullptr) {
      const std::string target = c.target;
      if (target == "dir") fs::create_directory(c.blocker);
      FaultFullDisk(target == "full" ? c.blocker : nullptr);
      FaultEmptyFile(target == "empty" ? c.blocker : nullptr);
    }
    EXPECT_EQ(SortIndex(), 0);
    FaultReset();
    EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{c.message});
    // A failed sort never leaves a QUENDRIX.IDX of its own, nor a run file:
    // only a directory that stood in the way is still there.
    const bool blockedByDir = c.target != nullptr && std::string(c.target) == "dir";
    if (!blockedByDir) {
      EXPECT_FALSE(FileExists(kIdxFileName));
    }
    std::set<std::string> left;
    if (blockedByDir && std::string(c.blocker) != kIdxFileName) left.insert(c.blocker);
    EXPECT_EQ(RunFilesPresent(), left);
  }
}

// Runs SortIndex in a child process whose limit on open files is the given
// number, and gives back the messages it showed, one a line, and its result.
std::string SortUnderFileLimit(rlim_t limit, int* freeBelowLimit) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    rlimit lower{limit, limit};
    if (setrlimit(RLIMIT_NOFILE, &lower) != 0) _exit(2);
    // The descriptors still free below the limit: every file the sort can open.
    int free = 0;
    for (int fd = 0; fd < static_cast<int>(limit); ++fd) {
      if (fcntl(fd, F_GETFD) == -1) ++free;
    }
    std::string report = std::to_string(free) + "\n" + std::to_string(SortIndex()) + "\n";
    for (const std::string& message : HeadlessErrors()) report += message + "\n";
    if (write(pipeFds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char piece[256];
  for (ssize_t n; (n = read(pipeFds[0], piece, sizeof piece)) > 0;) report.append(piece, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const size_t line = report.find('\n');
  if (line == std::string::npos) return report;
  *freeBelowLimit = std::stoi(report.substr(0, line));
  return report.substr(line + 1);
}

TEST_F(SortIndexTest, TooFewFileDescriptorsForAllSixtyFourRuns) {
  // The merge needs QUENDRIX.IDX and all 64 run files open at once; under a
  // limit of 40 open files the open of a run file fails first.
  std::vector<IndexEntry> input = RandomEntries(static_cast<size_t>(kMaxRuns) * kRunEntries, 12);
  WriteTmp(input);
  int freeBelowLimit = -1;
  const std::string report = SortUnderFileLimit(40, &freeBelowLimit);
  ASSERT_GT(freeBelowLimit, 1);
  ASSERT_LT(freeBelowLimit, 40);
  // QUENDRIX.IDX takes one descriptor; the run files get the others.
  EXPECT_EQ(report, "0\nCan only open " + std::to_string(freeBelowLimit - 1) + " of 64 Merge Files!\n");
  EXPECT_TRUE(RunFilesPresent().empty()) << "a failed merge removes its run files";

  // The same sort with room for every file succeeds.
  fs::remove(kIdxFileName);
  EXPECT_EQ(SortUnderFileLimit(80, &freeBelowLimit), "1\n");
  ExpectSortedPermutation(input, ReadEntries(kIdxFileName));
  EXPECT_TRUE(RunFilesPresent().empty());
}

TEST_F(SortIndexTest, LinksPlantedAsWorkFilesAreReplacedAndTheirTargetsUntouched) {
  // Every work file name of a three-run sort, in upper and lower case, as a
  // symbolic link to a file of someone else's; a directory under a work
  // file's name in another case is no entry to replace.
  WriteFile("victim", "not yours");
  const std::vector<std::string> names = {"QUENDRIX.IDX", "quendrix.idx", "sort00.mrg", "SORT00.MRG",
                                          "sort01.mrg",   "Sort01.Mrg",   "sort02.mrg", "SORT02.MRG"};
  std::vector<IndexEntry> input = RandomEntries(2 * 1024 + 3, 21);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Fresh();
    WriteTmp(input);
    fs::create_symlink(dir_ / "victim", name);
    ASSERT_EQ(SortIndex(), 1);
    EXPECT_EQ(ReadFile("victim"), "not yours");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kIdxFileName)));
    ExpectSortedPermutation(input, ReadEntries(kIdxFileName));
    EXPECT_TRUE(RunFilesPresent().empty());
    for (const auto& e : fs::directory_iterator(".")) EXPECT_FALSE(fs::is_symlink(e.symlink_status())) << e.path();
    fs::remove(kIdxFileName);
  }
}

TEST_F(SortIndexTest, AnIndexLinkedInPlaceOfTheInputIsRefused) {
  // QUENDRIX.TMP, the sort's input, is a link: it is not read through.
  WriteFile("elsewhere.tmp", EntryBytes(RandomEntries(10, 3)));
  fs::create_symlink("elsewhere.tmp", kTmpFileName);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SortIndex(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quendrix: Cannot open QUENDRIX.TMP: Is a symbolic link\n");
  EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"Cannot open QUENDRIX.TMP"});
  EXPECT_FALSE(FileExists(kIdxFileName));
}

#ifdef QUENDRIX_FAULTS
TEST_F(SortIndexTest, FailingFileCallsAreReportedOnceOrHarmless) {
  // Fails chosen file-service calls of a five-run sort in turn: every call
  // of the run phase and of the merge's opening, then a sample of the
  // merge's reads and writes, then the closing calls. The sort either still
  // gives the complete index or stops with exactly one message.
  std::vector<IndexEntry> input = RandomEntries(4 * 1024 + 5, 8);
  auto runOnce = [&](long k) {
    Fresh();
    fs::remove("QUENDRIX.IDX");
    for (int i = 0; i < kMaxRuns; ++i) fs::remove(RunName(i));
    WriteTmp(input);
    FaultReset();
    FaultFailAt(k);
    int result = SortIndex();
    FaultFailAt(0);
    return result;
  };
  ASSERT_EQ(runOnce(0), 1);
  long total = FaultCallCount();
  std::set<long> chosen;
  for (long k = 1; k <= total; ++k) {
    if (k <= 60 || k > total - 30 || k % 97 == 0) chosen.insert(k);
  }
  std::set<std::string> messages;
  for (long k : chosen) {
    SCOPED_TRACE(k);
    if (runOnce(k) == 1) {
      EXPECT_TRUE(HeadlessErrors().empty());
      ExpectSortedPermutation(input, ReadEntries(kIdxFileName));
    } else {
      ASSERT_EQ(HeadlessErrors().size(), 1u);
      messages.insert(HeadlessErrors()[0]);
      EXPECT_TRUE(RunFilesPresent().empty());
    }
  }
  for (int i = 0; i < 5; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "Can only open %d of 5 Merge Files!", i);
    EXPECT_EQ(messages.count(text), 1u) << text;
  }
  EXPECT_EQ(messages.count("Cannot open QUENDRIX.TMP"), 1u);
  EXPECT_EQ(messages.count("Cannot open QUENDRIX.IDX"), 1u);
}
#endif

}  // namespace
