// BuildIndex over small FILESPEC.DAT fixtures: which records become entries
// and under which numbers, the window and progress line, a waiting key, the
// 16-bit record limit, and files that cannot be opened or written.
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "index/index.h"
#include "screen/screen.h"
#include "tests/index/index_files.h"

namespace fs = std::filesystem;

namespace {

// Each test writes a FILESPEC.DAT put together from MakeFileRecord pieces, runs BuildFromFile on
// it and compares the bytes at kTmpFileName with the entries it expects, laid out by EntryBytes.
// Results and messages are checked as well: 1 for a finished index, -1 for a failed build, and
// named results for a stop or a cut. Tests that loop over cases call Fresh first in each round,
// since they compare the complete list of messages and one left from an earlier round would break
// that.
constexpr char kDatabase[] = "FILESPEC.DAT";

class BuildIndexTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    std::snprintf(config_.FileSpecPath, sizeof config_.FileSpecPath, "%s", kDatabase);
  }
  // gtest makes a new fixture object for each test, so a test that changes a setting here does not
  // affect the next one.
  ConfigRecord config_{};
};

// A record that is never listed.
std::string Unlisted(const std::string& name = "GONE.ZIP") { return MakeFileRecord(1, name, 'Z'); }

// An entry's number is the record's position in the database, not its position in the index.
// Skipped records still count: with B.ZIP left out, C.ZIP is the second entry but keeps number 2.
TEST_F(BuildIndexTest, IndexesListableRecordsUnderTheirOwnNumbers) {
  struct Case {
    const char* what;
    std::string database;
    std::vector<IndexEntry> expected;
  };
  // Status 65536 has its low 16 bits all zero, so a check of only half the field would list
  // HIGH.ZIP. The cases with trailing bytes show that an incomplete record adds no entry and
  // raises no message.
  const std::vector<Case> cases = {
      {"empty database", "", {}},
      {"only a piece of a record", std::string(177, '\0'), {}},
      {"one record and a byte", MakeFileRecord(0, "ONE.ZIP", 'A') + "x", {MakeEntry("ONE.ZIP", 'A', 0)}},
      {"status 5 in the middle",
       MakeFileRecord(0, "A.ZIP", 'A') + MakeFileRecord(5, "B.ZIP", 'B') + MakeFileRecord(0, "C.ZIP", 'C'),
       {MakeEntry("A.ZIP", 'A', 0), MakeEntry("C.ZIP", 'C', 2)}},
      {"status with only its upper half set", MakeFileRecord(65536, "HIGH.ZIP", 'A') + MakeFileRecord(0, "NEXT.ZIP", 'D'),
       {MakeEntry("NEXT.ZIP", 'D', 1)}},
      {"two records and a trailing piece",
       MakeFileRecord(0, "ONE", 'A') + MakeFileRecord(0, "TWO", 'B') + std::string(100, '\0'),
       {MakeEntry("ONE", 'A', 0), MakeEntry("TWO", 'B', 1)}},
      {"twelve-character name", MakeFileRecord(0, "ABCDEFGH.ZIP", 'Q'), {MakeEntry("ABCDEFGH.ZIP", 'Q', 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    WriteFile(kDatabase, c.database);
    ASSERT_EQ(BuildFromFile(config_), 1);
    EXPECT_TRUE(HeadlessErrors().empty());
    ASSERT_TRUE(FileExists(kTmpFileName));
    // Comparing the whole file also catches surplus entries, a wrong order and stray bytes inside
    // an entry.
    EXPECT_EQ(ReadFile(kTmpFileName), EntryBytes(c.expected));
  }
}

TEST_F(BuildIndexTest, EntryLayoutOfATwelveCharacterName) {
  std::string database;
  // These put the listable record at number 258, which is 0x0102. Its two bytes differ, so a
  // swapped byte order would show.
  for (int i = 0; i < 258; ++i) database += Unlisted();
  database += MakeFileRecord(0, "ABCDEFGH.ZIP", 'K');
  WriteFile(kDatabase, database);
  ASSERT_EQ(BuildFromFile(config_), 1);
  // Name, its terminator at 12, the area at 13, record 258 little-endian.
  EXPECT_EQ(ReadFile(kTmpFileName), std::string("ABCDEFGH.ZIP\0K\x02\x01", 16));
}

// Lengths 0 to 12 take record numbers 0 to 12, so the length doubles as the expected number. An
// empty name is still indexed.
TEST_F(BuildIndexTest, EveryNameLengthLeavesZerosAfterTheName) {
  // Names of 0 to 12 characters over bytes that are not zero (the fixture's
  // 0x5A behind every field), and a length byte past the field's twelve.
  std::string database;
  std::vector<IndexEntry> expected;
  const std::string letters = "ABCDEFGHIJKLM";
  for (size_t length = 0; length <= 12; ++length) {
    const std::string name = letters.substr(0, length);
    database += MakeFileRecord(0, name, 'C');
    expected.push_back(MakeEntry(name, 'C', static_cast<uint16_t>(length)));
  }
  std::string cut = MakeFileRecord(0, "LONGESTNAME1", 'D');
  // The length byte claims 40 characters but the field holds twelve, so the entry must take those
  // twelve and nothing from behind them.
  cut[kOffFileName] = 40;
  database += cut;
  expected.push_back(MakeEntry("LONGESTNAME1", 'D', 13));
  WriteFile(kDatabase, database);
  ASSERT_EQ(BuildFromFile(config_), 1);
  EXPECT_EQ(ReadFile(kTmpFileName), EntryBytes(expected));
}

TEST_F(BuildIndexTest, DrawsTheWindowAndTheProgressLine) {
  std::string database;
  // Seven unlisted records take numbers 0 to 6, which makes README.TXT record 7. The unlisted one
  // after it must not replace it on the progress line.
  for (int i = 0; i < 7; ++i) database += Unlisted("X");
  database += MakeFileRecord(0, "README.TXT", 'B');
  database += Unlisted("LAST.ZIP");
  WriteFile(kDatabase, database);
  ASSERT_EQ(BuildFromFile(config_), 1);
  EXPECT_EQ(RowText(3, 19, 40), std::string(12, ' ') + "Index Generator" + std::string(13, ' '));
  EXPECT_EQ(RowText(1, 2, 24), "Reading FILESPEC.DAT ...");
  EXPECT_EQ(RowText(5, 20, 25), "Creating QUENDRIX.TMP ...");
  EXPECT_EQ(RowText(6, 20, 9 + 22), "Record #     7 : [README.TXT  ]");
  // If both attributes were equal, the cell checks below could not tell a field from the window
  // around it.
  ASSERT_NE(AttrWindow, AttrField);
  // CellAttr takes the column first, RowText the row. The line starts at column 20, so the number
  // fills columns 29 to 33 and the padded name 38 to 49.
  EXPECT_EQ(CellAttr(20, 6), AttrWindow);
  EXPECT_EQ(CellAttr(29, 6), AttrField);
  EXPECT_EQ(CellAttr(49, 6), AttrField);
}

TEST_F(BuildIndexTest, AWaitingKeyStopsBeforeAnyRecordAndStaysUnread) {
  WriteFile(kDatabase, MakeFileRecord(0, "A.ZIP", 'A') + MakeFileRecord(0, "B.ZIP", 'A'));
  HeadlessFeedKeys("\x1b");
  ASSERT_EQ(BuildFromFile(config_), kIndexStopped);
  EXPECT_EQ(ReadFile(kTmpFileName), "");
  // The build only looks for a key and leaves it in the queue.
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
}

// Number 65536 would wrap to 0 in sixteen bits and clash with N0. With exactly 65536 records the
// last is number 65535 and still fits, so nothing is told, even with a piece behind it.
TEST_F(BuildIndexTest, StopsAtTheLastRecordNumberThatFitsSixteenBits) {
  // Records 0, 65535 and (when present) 65536 are listable. A record past
  // 65535 is never indexed under a wrapped number; the sysop is told once.
  struct Case {
    const char* what;
    uint32_t records;
    std::string tail;
    bool told;
  };
  const std::vector<Case> cases = {
      {"65536 records and a trailing piece", 65536, std::string(100, '\0'), false},
      {"65537 records", 65537, "", true},
      {"65538 records", 65538, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::string unlisted = Unlisted();
    std::string database;
    database.reserve(static_cast<size_t>(c.records) * kFileRecordSize + c.tail.size());
    for (uint32_t n = 0; n < c.records; ++n) {
      // Only the records around the limit and the first are listable, which keeps the expected
      // index at two entries however long the database is.
      database += (n == 0 || n == 65535 || n == 65536) ? MakeFileRecord(0, "N" + std::to_string(n), 'A') : unlisted;
    }
    database += c.tail;
    WriteFile(kDatabase, database);
    ASSERT_EQ(BuildFromFile(config_), c.told ? kIndexCut : kIndexBuilt);
    EXPECT_EQ(ReadFile(kTmpFileName), EntryBytes({MakeEntry("N0", 'A', 0), MakeEntry("N65535", 'A', 65535)}));
    std::vector<std::string> expected;
    if (c.told) expected.push_back("FILESPEC.DAT: records after 65535 cannot be listed");
    EXPECT_EQ(HeadlessErrors(), expected);
  }
}

TEST_F(BuildIndexTest, FilesThatCannotBeOpenedOrWritten) {
  struct Case {
    const char* what;
    bool database;        // whether FILESPEC.DAT exists
    const char* target;   // what QUENDRIX.TMP is first: "dir", "full" (its disk is full), or nullptr
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no database", false, nullptr, "Cannot access [FILESPEC.DAT]"},
      {"index not creatable", true, "dir", "Cannot access QUENDRIX.IDX"},
      {"index on a full disk", true, "full", "Error during write to QUENDRIX.TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    fs::remove(kDatabase);
    // remove_all also clears the directory that an earlier case put in the index's place.
    fs::remove_all(kTmpFileName);
    if (c.database) WriteFile(kDatabase, MakeFileRecord(0, "A.ZIP", 'A') + MakeFileRecord(0, "B.ZIP", 'B'));
    if (c.target != nullptr && std::string(c.target) == "dir") fs::create_directory(kTmpFileName);
    FaultFullDisk(c.target != nullptr && std::string(c.target) == "full" ? kTmpFileName : nullptr);
    EXPECT_EQ(BuildFromFile(config_), -1);
    // The fault ends before the checks and the next case, so it acts on this build alone.
    FaultReset();
    EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{c.message});
    // Nothing of a failed build is left; a directory in the way stays.
    const bool blocked = c.target != nullptr && std::string(c.target) == "dir";
    EXPECT_EQ(fs::is_directory(kTmpFileName), blocked);
    if (!blocked) {
      EXPECT_FALSE(FileExists(kTmpFileName));
    }
  }
}

TEST_F(BuildIndexTest, ALinkPlantedAsTheIndexIsReplacedAndItsTargetUntouched) {
  WriteFile(kDatabase, MakeFileRecord(0, "A.ZIP", 'A') + MakeFileRecord(0, "B.ZIP", 'B'));
  WriteFile("victim", "not yours");
  // Where file names are case-sensitive, the lower-case link is a separate file, and the build
  // must clear it away too.
  for (const char* name : {"QUENDRIX.TMP", "quendrix.tmp"}) {
    SCOPED_TRACE(name);
    Fresh();
    fs::create_symlink(dir_ / "victim", name);
    ASSERT_EQ(BuildFromFile(config_), 1);
    EXPECT_EQ(ReadFile("victim"), "not yours");
    // symlink_status looks at the name itself; a plain status would follow a link and report on
    // its target instead.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(kTmpFileName)));
    EXPECT_FALSE(fs::exists(fs::symlink_status("quendrix.tmp")));
    EXPECT_EQ(ReadFile(kTmpFileName), EntryBytes({MakeEntry("A.ZIP", 'A', 0), MakeEntry("B.ZIP", 'B', 1)}));
    fs::remove(kTmpFileName);
  }
}

#ifdef QUENDRIX_FAULTS
TEST_F(BuildIndexTest, EveryFailingFileCallIsReportedOnceOrHarmless) {
  std::string database;
  // Records 1 and 4 get status 1, so the index holds 0, 2, 3 and 5 and the failing calls also meet
  // skipped records.
  for (int i = 0; i < 6; ++i) database += MakeFileRecord(i % 3 == 1 ? 1 : 0, "F" + std::to_string(i), 'A');
  WriteFile(kDatabase, database);
  ASSERT_EQ(BuildFromFile(config_), 1);
  const std::string good = ReadFile(kTmpFileName);
  // Round k makes the k-th file call fail. A build either comes through with the same bytes as the
  // good one and no message, or returns -1 with a single message and no index left behind.
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    Fresh();
    fs::remove(kTmpFileName);
    FaultReset();
    FaultFailAt(k);
    int result = BuildFromFile(config_);
    // The count is taken and the fault switched off before the checks below touch any files.
    long calls = FaultCallCount();
    FaultFailAt(0);
    if (result == 1) {
      EXPECT_TRUE(HeadlessErrors().empty());
      EXPECT_EQ(ReadFile(kTmpFileName), good);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(HeadlessErrors().size(), 1u);
      EXPECT_FALSE(FileExists(kTmpFileName));
    }
    // The test stands at the end so that the round in which no call failed is checked too: with 20
    // calls, round 21 is the last.
    if (k > calls) break;
  }
}
#endif

}  // namespace
