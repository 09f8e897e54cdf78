// The index build and the sort together, on boards of more than one run:
// the runs the build makes as it goes (a thread sorting each full block)
// give the same QUENDRIX.TMP, QUENDRIX.IDX, screen and messages as the sort
// cutting QUENDRIX.TMP into runs afterwards, and a build that fails or is
// stopped, or a sort that fails, leaves no run file behind.
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "index/index.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "tests/index/index_files.h"

namespace fs = std::filesystem;

namespace {

constexpr char kDatabase[] = "FILESPEC.DAT";

// A board of the given records, listable ones among them: names from a few
// letters (many equal names, in different areas), every seventh record
// never listed.
std::string Board(uint32_t records, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter(0, 3);
  std::uniform_int_distribution<int> length(1, 4);
  std::string database;
  database.reserve(static_cast<size_t>(records) * kFileRecordSize);
  for (uint32_t n = 0; n < records; ++n) {
    std::string name;
    for (int k = length(rng); k > 0; --k) name += static_cast<char>("ABab"[letter(rng)]);
    database += MakeFileRecord(n % 7 == 3 ? 1 : 0, name + ".ZIP", static_cast<char>('A' + n % 5));
  }
  return database;
}

// What one build and sort left: results, files, screen and messages.
struct Outcome {
  int Built = 0;
  int Sorted = 0;
  size_t RunsAfterBuild = 0;  // run files present when the build returned
  std::string Tmp;
  std::string Idx;
  std::string Screen;
  std::vector<std::string> Errors;
  std::set<std::string> RunsLeft;
};

class RunsBesideTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    std::snprintf(config_.FileSpecPath, sizeof config_.FileSpecPath, "%s", kDatabase);
  }
  void TearDown() override {
    SortRunsBesideTheBuild(true);
    FaultReset();
    IndexTest::TearDown();
  }
  // Builds and (when the build gave an index) sorts, the runs made beside
  // the build or not; blocker, when given, is made a directory or a full
  // disk's file before the build.
  Outcome BuildAndSort(bool beside, const char* blocker = nullptr, bool directory = true) {
    Fresh();
    for (const char* name : {kTmpFileName, kIdxFileName}) fs::remove_all(name);
    for (const std::string& name : RunFilesPresent()) fs::remove_all(name);
    if (blocker != nullptr && directory) fs::create_directory(blocker);
    FaultFullDisk(blocker != nullptr && !directory ? blocker : nullptr);
    SortRunsBesideTheBuild(beside);
    Outcome o;
    o.Built = BuildFromFile(config_);
    o.RunsAfterBuild = RunFilesPresent().size();
    if (o.Built == kIndexBuilt || o.Built == kIndexCut) o.Sorted = SortIndex();
    FaultFullDisk(nullptr);
    if (blocker != nullptr && directory) fs::remove(blocker);
    if (FileExists(kTmpFileName)) o.Tmp = ReadFile(kTmpFileName);
    if (FileExists(kIdxFileName)) o.Idx = ReadFile(kIdxFileName);
    for (int row = 0; row < kScreenRows; ++row) o.Screen += RowText(row, 0, kScreenCols) + "\n";
    o.Errors = HeadlessErrors();
    o.RunsLeft = RunFilesPresent();
    return o;
  }
  void ExpectSame(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.Built, b.Built);
    EXPECT_EQ(a.Sorted, b.Sorted);
    EXPECT_TRUE(a.Tmp == b.Tmp) << "QUENDRIX.TMP differs";
    EXPECT_TRUE(a.Idx == b.Idx) << "QUENDRIX.IDX differs";
    EXPECT_EQ(a.Screen, b.Screen);
    EXPECT_EQ(a.Errors, b.Errors);
    EXPECT_EQ(a.RunsLeft, b.RunsLeft);
  }
  ConfigRecord config_{};
};

TEST_F(RunsBesideTest, RunsMadeDuringTheBuildGiveTheSameIndexAsRunsCutAfterIt) {
  // Listable entries: one full run; one run and one entry; two full runs;
  // seventeen runs and a short one; every record number (64 full runs).
  struct Case {
    uint32_t records;
    bool allListable;
  };
  for (const Case c : {Case{1024, true}, Case{1025, true}, Case{2048, true}, Case{20000, false}, Case{65536, true}}) {
    SCOPED_TRACE(c.records);
    std::string database = Board(c.records, c.records);
    if (c.allListable) {
      for (size_t at = 0; at < database.size(); at += kFileRecordSize) database[at] = 0;
    }
    WriteFile(kDatabase, database);
    const Outcome apart = BuildAndSort(false);
    const Outcome beside = BuildAndSort(true);
    ASSERT_EQ(beside.Built, kIndexBuilt);
    ASSERT_EQ(beside.Sorted, kSortDone);
    EXPECT_TRUE(beside.Errors.empty());
    EXPECT_EQ(apart.RunsAfterBuild, 0u);
    EXPECT_GT(beside.RunsAfterBuild, 0u) << "the build made the runs";
    EXPECT_TRUE(beside.RunsLeft.empty());
    ExpectSame(beside, apart);
  }
}

TEST_F(RunsBesideTest, ARunThatCannotBeMadeIsToldByTheSortAndTheWholeUnsortedIndexStays) {
  // 5000 records, 4286 listable: runs sort00 to sort04.
  WriteFile(kDatabase, Board(5000, 9));
  struct Case {
    const char* blocker;
    bool directory;
    const char* message;
  };
  for (const Case c : {Case{"sort00.mrg", true, "Unable to create sort00.mrg"},
                       Case{"sort02.mrg", false, "Error during write to sort02.mrg"},
                       Case{"sort04.mrg", true, "Unable to create sort04.mrg"}}) {
    SCOPED_TRACE(c.blocker);
    const Outcome apart = BuildAndSort(false, c.blocker, c.directory);
    const Outcome beside = BuildAndSort(true, c.blocker, c.directory);
    EXPECT_EQ(beside.Built, kIndexBuilt);
    EXPECT_EQ(beside.Sorted, kSortFailed);
    EXPECT_EQ(beside.Errors, std::vector<std::string>{c.message});
    EXPECT_EQ(beside.Tmp.size(), 4286u * sizeof(IndexEntry));
    // The runs made before the failure are removed, also the one not
    // written whole.
    EXPECT_TRUE(beside.RunsLeft.empty());
    ExpectSame(beside, apart);
  }
}

TEST_F(RunsBesideTest, ABuildStoppedByAKeyLeavesNoRunFile) {
  WriteFile(kDatabase, Board(5000, 4));
  Fresh();
  // Unseen by the first 4500 checks, one a record: three blocks of entries
  // have gone to the sort by then.
  HeadlessFeedKeysAfter("\x1b", 4500);
  EXPECT_EQ(BuildFromFile(config_), kIndexStopped);
  EXPECT_TRUE(RunFilesPresent().empty());
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
  // The next build's sort merges its own runs only.
  const Outcome apart = BuildAndSort(false);
  const Outcome beside = BuildAndSort(true);
  EXPECT_EQ(beside.Sorted, kSortDone);
  ExpectSame(beside, apart);
}

#ifdef QUENDRIX_FAULTS
TEST_F(RunsBesideTest, EveryFailingFileCallIsToldOnceAndLeavesNoRunOfAFailedBuild) {
  // Three runs made during the build. Each file-service call of the build
  // and the sort fails in turn: a failed build is told once and leaves no
  // run file; a failed sort is told once and leaves QUENDRIX.TMP whole; any
  // other outcome is the complete index.
  WriteFile(kDatabase, Board(3000, 5));
  const Outcome good = BuildAndSort(true);
  ASSERT_EQ(good.Sorted, kSortDone);
  FaultReset();
  BuildAndSort(true);
  const long total = FaultCallCount();
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    FaultReset();
    FaultFailAt(k);
    const Outcome o = BuildAndSort(true);
    FaultFailAt(0);
    if (o.Built == kIndexFailed) {
      EXPECT_EQ(o.Errors.size(), 1u);
      EXPECT_TRUE(o.RunsLeft.empty());
      EXPECT_FALSE(FileExists(kTmpFileName));
    } else if (o.Sorted != kSortDone) {
      EXPECT_EQ(o.Errors.size(), 1u);
      EXPECT_TRUE(o.Tmp == good.Tmp);
      EXPECT_TRUE(o.RunsLeft.empty());
    } else {
      EXPECT_TRUE(o.Errors.empty());
      EXPECT_TRUE(o.Idx == good.Idx);
    }
  }
}
#endif

}  // namespace
