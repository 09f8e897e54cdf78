// The renderer beside the walk in record order: on a board long enough for
// it, the list and the screen are byte for byte those of the walk alone,
// for a one-line template, a template whose records fill a block before its
// end, records whose texts hold line feeds (the walk goes on by itself from
// the first), a cutoff, exclusions, a piece of a record after the last whole
// one, and keys that may come. Escape, in record order and in area mode's
// walk of a long index's letter lists in a terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/run_options.h"
#include "screen/screen.h"
#include "tests/support/listing_fixtures.h"
#include "tests/support/sample_database.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kRecords = 20000;

// A board of kRecords records over 26 areas: every 7th deleted, dates
// spread over six years, a line feed in the descriptions of every
// lineFeedEvery-th record past lineFeedFrom (none when 0).
std::string Board(int lineFeedFrom, int lineFeedEvery) {
  std::string bytes;
  for (int i = 0; i < kRecords; ++i) {
    RecordFields r;
    r.Status = i % 7 == 3 ? 1 : 0;
    r.FileName = "F" + std::to_string(i) + ".ZIP";
    r.FileDate = 142000 + (i * 37) % 2200;
    r.FileTime = (i * 97) % 86400;
    r.AreaLetter = static_cast<uint8_t>('A' + (i * 11) % 26);
    r.AccessCount = i % 500;
    r.FileSize = i * 13;
    r.Description1 = "Description of file " + std::to_string(i);
    r.Description2 = i % 3 == 0 ? "" : "Second line";
    if (lineFeedEvery > 0 && i >= lineFeedFrom && (i - lineFeedFrom) % lineFeedEvery == 0) {
      r.Description2 = "two\nlines";
    }
    bytes += RecordBytes(r);
  }
  return bytes;
}

// The index in an order of its own (not the records'): a walk of each
// letter goes from record to far-away record.
std::string Index() {
  std::string bytes;
  for (int k = 0; k < kRecords; ++k) {
    const int i = (k * 7919) % kRecords;
    bytes += EntryBytes("F" + std::to_string(i) + ".ZIP", static_cast<uint8_t>('A' + (i * 11) % 26),
                        static_cast<uint16_t>(i));
  }
  return bytes;
}

struct BesideCase {
  const char* Name;
  int Lines;          // template lines per record
  int LineFeedFrom;   // first record with a line feed in its texts
  int LineFeedEvery;  // 0: none
  int32_t After;      // the cutoff
  const char* Exclude;
  int TrailingBytes;  // a piece of a record after the last
  bool KeysMayCome;   // as in a terminal: the walk polls the keyboard
};

class RenderBesideTest : public ScratchDirTest, public ::testing::WithParamInterface<BesideCase> {
 protected:
  // The list and the screen of one area-mode run.
  std::pair<std::string, std::string> Run(bool beside) {
    const BesideCase& c = GetParam();
    ConfigRecord config = MakeConfig("FILESPEC.DAT", "ALLFILES.TXT", "LIST.FMT", c.Exclude);
    WorkRecord work;
    std::memset(&work, 0, sizeof work);
    for (int i = 0; i < 26; ++i) std::snprintf(work.Areas.AreaNames[i], 31, "Area number %d", i);
    work.Areas.AreaCount = 26;
    std::string format;
    for (int line = 0; line < c.Lines; ++line) format += kFormat;
    WriteFile("LIST.FMT", format);
    EXPECT_EQ(LoadFormat(config, work.Template), 1);
    ResetRunOptions();
    Options.AfterTime = c.After;
    Options.SortByRecord = true;
    if (c.KeysMayCome) {
      HeadlessFeedKeys("");
    } else {
      HeadlessFeedNone();
      ConReadNoKeys();
    }
    RenderBesideTheWalk(beside);
    EXPECT_EQ(GenerateList(config, work), kListWritten);
    RenderBesideTheWalk(true);
    const std::string screen(reinterpret_cast<const char*>(ScreenMemory()), 80 * 25 * 2);
    return {ReadFile("ALLFILES.TXT"), screen};
  }
};

TEST_P(RenderBesideTest, ListAndScreenAreThoseOfTheWalkAlone) {
  if (ProcessorsBeside() == 0) GTEST_SKIP() << "one processor: the walk has no renderers";
  setenv("TZ", "GMT0", 1);
  setenv("SOURCE_DATE_EPOCH", "946684800", 1);
  FillColourRoles(3);
  const BesideCase& c = GetParam();
  WriteFile("FILESPEC.DAT", Board(c.LineFeedFrom, c.LineFeedEvery) + std::string(static_cast<size_t>(c.TrailingBytes), 'x'));
  const auto alone = Run(false);
  EXPECT_EQ(RenderersOfTheLastList(), 0);
  const auto beside = Run(true);
  EXPECT_GT(RenderersOfTheLastList(), 0);
  EXPECT_GT(alone.first.size(), 100000u);
  EXPECT_TRUE(alone.first == beside.first) << "the lists differ (" << alone.first.size() << " and "
                                           << beside.first.size() << " bytes)";
  EXPECT_TRUE(alone.second == beside.second) << "the screens differ";
  unsetenv("TZ");
  unsetenv("SOURCE_DATE_EPOCH");
}

// Escape in a terminal, while the renderer works in record order, or while
// area mode walks a long index's letter lists: the walk stops and the
// previous list stays.
class RenderBesideEscapeTest : public ScratchDirTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RenderBesideEscapeTest, EscapeStopsTheWalkAndKeepsThePreviousList) {
  if (ProcessorsBeside() == 0) GTEST_SKIP() << "one processor: the walk has no renderers";
  FillColourRoles(3);
  WriteFile("FILESPEC.DAT", Board(0, 0));
  WriteFile("QUENDRIX.IDX", Index());
  WriteFile("LIST.FMT", kFormat);
  WriteFile("ALLFILES.TXT", kOldList);
  ConfigRecord config = MakeConfig("FILESPEC.DAT", "ALLFILES.TXT", "LIST.FMT", "");
  WorkRecord work;
  std::memset(&work, 0, sizeof work);
  work.Areas.AreaCount = 26;
  ASSERT_EQ(LoadFormat(config, work.Template), 1);
  Options.SortByRecord = GetParam();
  // Escape a few thousand polls into the walk.
  HeadlessFeedKeysAfter(std::string(1, '\x1b'), 3000);
  EXPECT_EQ(GenerateList(config, work), kListStopped);
  EXPECT_EQ(RenderersOfTheLastList() > 0, GetParam());
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), kOldList);
}

INSTANTIATE_TEST_SUITE_P(AreaAndRecordOrder, RenderBesideEscapeTest, ::testing::Bool());

#ifdef QUENDRIX_FAULTS
// A write that fails halfway through the walk while the renderer works: the
// walk stops there, the renderer is joined, the previous list stays and the
// failure is shown once, as for the walk alone.
class RenderBesideFailedWriteTest : public ScratchDirTest {
 protected:
  int Generate() {
    ConfigRecord config = MakeConfig("FILESPEC.DAT", "ALLFILES.TXT", "LIST.FMT", "");
    WorkRecord work;
    std::memset(&work, 0, sizeof work);
    work.Areas.AreaCount = 26;
    EXPECT_EQ(LoadFormat(config, work.Template), 1);
    ResetRunOptions();
    Options.SortByRecord = true;
    HeadlessReset();
    HeadlessFeedNone();
    ConReadNoKeys();
    return GenerateList(config, work);
  }
};

TEST_F(RenderBesideFailedWriteTest, TheWalkStopsAndThePreviousListStays) {
  if (ProcessorsBeside() == 0) GTEST_SKIP() << "one processor: the walk has no renderers";
  FillColourRoles(3);
  WriteFile("FILESPEC.DAT", Board(0, 0));
  WriteFile("LIST.FMT", kFormat);
  WriteFile("ALLFILES.TXT", kOldList);
  FaultReset();
  ASSERT_EQ(Generate(), kListWritten);
  const long calls = FaultCallCount();
  // Every record is one write call: the middle one is a record's, well
  // inside the walk.
  ASSERT_GT(calls, 10000);
  WriteFile("ALLFILES.TXT", kOldList);
  FaultReset();
  FaultFailAt(calls / 2);
  EXPECT_EQ(Generate(), kListFailed);
  FaultReset();
  EXPECT_GT(RenderersOfTheLastList(), 0);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), kOldList);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Error during write to ALLFILES.TXT");
}
#endif

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderBesideTest,
    ::testing::Values(BesideCase{"OneLine", 1, 0, 0, kCutoff, "", 0, false},
                      // Sixteen lines a record: a block runs out of room
                      // long before its end.
                      BesideCase{"BlocksFill", 16, 0, 0, kCutoff, "", 0, false},
                      // Line feeds from late in the walk on.
                      BesideCase{"LineFeeds", 2, 15000, 97, kCutoff, "", 0, false},
                      BesideCase{"NoCutoffAndExclusions", 1, 12000, 5, INT32_MIN, "BDXZ", 0, false},
                      BesideCase{"PieceAtTheEnd", 1, 0, 0, kCutoff, "", 100, false},
                      BesideCase{"KeysMayCome", 2, 15000, 97, kCutoff, "E", 0, true}),
    [](const ::testing::TestParamInfo<BesideCase>& row) { return std::string(row.param.Name); });

}  // namespace
