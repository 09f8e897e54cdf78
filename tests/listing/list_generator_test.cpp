// GenerateList: golden lists from small databases and indexes in the three
// orders, the header parts, the filters, the window's rows, the ends of the
// walk and the failures that must leave the previous list alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/run_options.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/screen.h"
#include "tests/listing/listing_fixtures.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Builds one template byte from its numeric value, so kFormat can mix field codes with plain
// spaces and line ends.
std::string Code(int k) { return std::string(1, static_cast<char>(k)); }

// 1990-01-01 00:00:00 UTC.
constexpr int32_t kCutoff = 631152000;
// Day number of 1990-01-01: its stamp equals the cutoff at FileTime -14400.
constexpr int32_t kCutoffDay = 142445;

// The database of the golden lists, record numbers 0..8.
std::vector<RecordSpec> Database() {
  // A record's place here is its number in the index and in the list. The cutoff removes OLD.TXT
  // but not EDGE.TXT: a stamp counts from FileTime -14400, so -14400 on day 142445 gives
  // 631152000, the cutoff itself, and -14399 gives 631152001. NODATE.TXT, with date -1, passes
  // whatever the cutoff. LOWER.ZIP has the letter 'a', which is no heading's letter, so it shows
  // only in the name and record orders.
  return {
      {.FileName = "ZIP.EXE", .Description1 = "Zip tool", .AreaLetter = 'A', .FileSize = 1000},
      {.FileName = "ABC.DOC", .Description1 = "Alpha doc", .AreaLetter = 'B', .FileSize = 20},
      {.FileName = "NODATE.TXT", .FileDate = -1, .Description1 = "No date", .AreaLetter = 'B', .FileSize = 5},
      {.Status = 1, .FileName = "DELETED.ZIP", .Description1 = "Gone", .AreaLetter = 'A'},
      {.FileName = "OLD.TXT", .FileDate = kCutoffDay, .FileTime = -14400, .Description1 = "At cutoff",
       .AreaLetter = 'B'},
      {.FileName = "CFILE.ARC", .Description1 = "Archive", .AreaLetter = 'C', .FileSize = 77},
      {.FileName = "APPLE.COM", .Description1 = "Apple tool", .AreaLetter = 'A', .FileSize = 512},
      {.FileName = "LOWER.ZIP", .Description1 = "Odd area", .AreaLetter = 'a', .FileSize = 9},
      {.FileName = "EDGE.TXT", .FileDate = kCutoffDay, .FileTime = -14399, .Description1 = "Just after",
       .AreaLetter = 'B', .FileSize = 3},
  };
}

// Joins the records with nothing between them, so the n-th one starts at n times the record size;
// the third argument of EntryBytes relies on that position.
std::string DatabaseBytes(const std::vector<RecordSpec>& records) {
  std::string bytes;
  for (const RecordSpec& r : records) bytes += RecordBytes(r);
  return bytes;
}

// The index a sort of that database leaves (an earlier run's, so the deleted
// record is still in it).
std::string IndexBytes() {
  // Entries run in name order, which is the order of the lines within an area. Area A therefore
  // meets APPLE.COM (6), DELETED.ZIP (3) and ZIP.EXE (0), and the walk itself has to drop record 3
  // by its status.
  return EntryBytes("ABC.DOC", 'B', 1) + EntryBytes("APPLE.COM", 'A', 6) + EntryBytes("CFILE.ARC", 'C', 5) +
         EntryBytes("DELETED.ZIP", 'A', 3) + EntryBytes("EDGE.TXT", 'B', 8) + EntryBytes("LOWER.ZIP", 'a', 7) +
         EntryBytes("NODATE.TXT", 'B', 2) + EntryBytes("OLD.TXT", 'B', 4) + EntryBytes("ZIP.EXE", 'A', 0);
}

// The rendered line of each listable record of Database() through kFormat.
const std::string kZip = "   0 ZIP.EXE      A   1000 07/04/90 Zip tool\r\n";
const std::string kAbc = "   1 ABC.DOC      B     20 07/04/90 Alpha doc\r\n";
// A missing date is printed as zeros rather than left blank.
const std::string kNoDate = "   2 NODATE.TXT   B      5 00/00/00 No date\r\n";
const std::string kCFile = "   5 CFILE.ARC    C     77 07/04/90 Archive\r\n";
const std::string kApple = "   6 APPLE.COM    A    512 07/04/90 Apple tool\r\n";
const std::string kLower = "   7 LOWER.ZIP    a      9 07/04/90 Odd area\r\n";
const std::string kEdge = "   8 EDGE.TXT     B      3 01/01/90 Just after\r\n";

// The codes give, in this order, record number, file name, area letter, size, date and first
// description. The constants above hold the resulting columns, so a change here means changing
// them too.
const std::string kFormat = Code(18) + " " + Code(3) + " " + Code(12) + " " + Code(15) + " " + Code(5) + " " +
                            Code(7) + "\r\n";

// Stands in place of a list before a run, so a test can tell an untouched file from a replaced
// one.
const std::string kOldList = "the previous list\r\n";

class ListGeneratorTest : public ScratchDirTest {
 protected:
  // The base class goes first because the files below are written into its scratch directory.
  // work_ is cleared before SetAreas and UseFormat fill it; clearing it later would wipe the area
  // names and the loaded template.
  void SetUp() override {
    ScratchDirTest::SetUp();
    // A fixed zone and clock make the header date and the cutoff row the same on every machine.
    setenv("TZ", "GMT0", 1);
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);  // 2000-01-01
    FillColourRoles(3);
    Options.AfterTime = kCutoff;
    WriteFile("FILESPEC.DAT", DatabaseBytes(Database()));
    WriteFile("QUENDRIX.IDX", IndexBytes());
    // The excluded area is given in lower case, so the ordinary tests also depend on the generator
    // folding it to 'C'.
    config_ = MakeConfig("FILESPEC.DAT", "ALLFILES.TXT", "LIST.FMT", "c");
    std::memset(&work_, 0, sizeof work_);
    SetAreas(3);
    UseFormat(kFormat);
  }
  void TearDown() override {
    unsetenv("TZ");
    unsetenv("SOURCE_DATE_EPOCH");
    ScratchDirTest::TearDown();
  }
  // Fills 26 names whatever the count, so a test can ask for 0 or 30 areas without leaving a name
  // unset or writing past the table. Only the count tells the generator how far to go.
  void SetAreas(int count) {
    static const char* kNames[] = {"Utilities", "Documents", "Archives"};
    for (int i = 0; i < 26; ++i) {
      if (i < 3) {
        std::snprintf(work_.Areas.AreaNames[i], 31, "%s", kNames[i]);
      } else {
        std::snprintf(work_.Areas.AreaNames[i], 31, "Area number %d", i);
      }
    }
    work_.Areas.AreaCount = static_cast<int16_t>(count);
  }
  // Writes the template and loads it at once, because the generator works from work_.Template;
  // rewriting LIST.FMT alone would change nothing. A failed ASSERT here leaves this helper only,
  // not the calling test.
  void UseFormat(const std::string& bytes) {
    WriteFile("LIST.FMT", bytes);
    ASSERT_EQ(LoadFormat(config_, work_.Template), 1);
  }
  // Runs the generator and checks that it left every input file as it was.
  int Generate() {
    // Only files that exist are recorded, since some tests remove the index and most have no
    // QUENDRIX.HDR. Their bytes are compared again after the run, whether it succeeded or failed.
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const char* name : {"FILESPEC.DAT", "QUENDRIX.IDX", "QUENDRIX.HDR", "LIST.FMT"}) {
      if (FileExists(name)) inputs.emplace_back(name, ReadFile(name));
    }
    const int result = GenerateList(config_, work_);
    for (const auto& [name, bytes] : inputs) EXPECT_EQ(ReadFile(name), bytes) << name << " changed";
    return result;
  }
  static std::string Header() {
    // The year is printed as years since 1900, so the fixed clock's 2000-01-01 comes out as
    // 01/01/100. HeaderDateIsTodaysDateWithTwoDigitYear covers 1990, which gives 90.
    return "Generated by Quendrix.exe  v2.2d on 01/01/100\r\n" + std::string(kNotice) + "\r\n\r\n";
  }
  // Taken before and after a run, this set shows a leftover working file under whatever name it
  // has.
  static std::set<std::string> DirectoryNames() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
  }

  // Both objects outlive a call to Generate, and the generator changes config_: it folds
  // ExcludeAreas to upper case and may replace FormatPath. A test that runs twice starts the
  // second run from those changes.
  ConfigRecord config_;
  WorkRecord work_;
};

TEST_F(ListGeneratorTest, AreaModeGroupsByAreaAndFilters) {
  EXPECT_EQ(Generate(), 1);
  // Area C is excluded, so its heading is missing along with its file. LOWER.ZIP is absent too, as
  // 'a' matches none of the areas walked.
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + "Area A - Utilities\r\n" + kApple + kZip +
                                          "Area B - Documents\r\n" + kAbc + kEdge + kNoDate);
  EXPECT_TRUE(HeadlessErrors().empty());
  EXPECT_FALSE(Options.NameSortOnly);
}

TEST_F(ListGeneratorTest, NameOnlyModeListsEveryAreaNotExcluded) {
  Options.NameSortOnly = true;
  EXPECT_EQ(Generate(), 1);
  // Without grouping, the index order is the list order and there are no headings. LOWER.ZIP
  // appears because its letter is not compared with a heading here.
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kAbc + kApple + kEdge + kLower + kNoDate + kZip);
}

TEST_F(ListGeneratorTest, RecordNumberModeNeedsNoIndex) {
  fs::remove("QUENDRIX.IDX");
  Options.SortByRecord = true;
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kZip + kAbc + kNoDate + kApple + kLower + kEdge);
  // Record order switches NameSortOnly on as a side effect, and it stays on. A later area-mode run
  // in the same test must reset the options first.
  EXPECT_TRUE(Options.NameSortOnly);
  EXPECT_TRUE(HeadlessErrors().empty());
}

TEST_F(ListGeneratorTest, ExclusionsAreUpperCasedAndApplyInEveryMode) {
  std::snprintf(config_.ExcludeAreas, sizeof config_.ExcludeAreas, "%s", "ab");
  EXPECT_EQ(Generate(), 1);
  EXPECT_STREQ(config_.ExcludeAreas, "AB");
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + "Area C - Archives\r\n" + kCFile);

  // The first run left "AB" behind, so the lower-case text is put back to show that record order
  // folds it as well.
  std::snprintf(config_.ExcludeAreas, sizeof config_.ExcludeAreas, "%s", "ab");
  Options.SortByRecord = true;
  EXPECT_EQ(Generate(), 1);
  // LOWER.ZIP stays although A is excluded: only the exclusion text is folded, not the record's
  // own letter, so 'a' does not match 'A'.
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kCFile + kLower);
}

TEST_F(ListGeneratorTest, NoExclusionsListsEveryArea) {
  config_.ExcludeAreas[0] = '\0';
  Options.NameSortOnly = true;
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kAbc + kApple + kCFile + kEdge + kLower + kNoDate + kZip);
}

TEST_F(ListGeneratorTest, AreaCountZeroGivesTheHeaderOnlyInEveryMode) {
  SetAreas(0);
  // Mode 0 is area order, 1 name order and 2 record order. A count of zero suppresses records even
  // in the two orders that print no headings.
  for (int mode = 0; mode < 3; ++mode) {
    ResetRunOptions();
    Options.AfterTime = kCutoff;
    Options.NameSortOnly = mode == 1;
    Options.SortByRecord = mode == 2;
    EXPECT_EQ(Generate(), 1) << "mode " << mode;
    EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header()) << "mode " << mode;
  }
}

TEST_F(ListGeneratorTest, AreaCountAbove26WalksOnlyAToZ) {
  std::vector<RecordSpec> records = Database();
  // Database() holds records 0 to 8, so this one becomes number 9, the number its index entry
  // carries.
  records.push_back({.FileName = "ZED.TXT", .Description1 = "Last area", .AreaLetter = 'Z', .FileSize = 1});
  WriteFile("FILESPEC.DAT", DatabaseBytes(records));
  WriteFile("QUENDRIX.IDX", EntryBytes("APPLE.COM", 'A', 6) + EntryBytes("ZED.TXT", 'Z', 9));
  SetAreas(30);
  EXPECT_EQ(Generate(), 1);
  std::string expected = Header() + "Area A - Utilities\r\n" + kApple + "Area B - Documents\r\n";
  // Starts at 3 because B is already in the text and C is excluded. Areas without files still get
  // a heading, such as "Area D - Area number 3", and with a count of 30 the walk must stop after
  // Z.
  for (int i = 3; i < 26; ++i) {
    expected += "Area " + std::string(1, static_cast<char>('A' + i)) + " - Area number " + std::to_string(i) + "\r\n";
  }
  expected += "   9 ZED.TXT      Z      1 07/04/90 Last area\r\n";
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), expected);
}

TEST_F(ListGeneratorTest, EmptyIndexGivesHeadingsInAreaModeAndHeaderInNameMode) {
  WriteFile("QUENDRIX.IDX", "");
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + "Area A - Utilities\r\nArea B - Documents\r\n");
  EXPECT_EQ(RowText(14, 20, 17), "0 Records written");
  Options.NameSortOnly = true;
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header());
}

TEST_F(ListGeneratorTest, IndexOfAnOlderDatabaseEndsEachAreaAtTheFirstMissingRecord) {
  // Records 40 and 41 lie beyond the nine in the database. Area A lists APPLE.COM, meets 40 and
  // stops, so ZIP.EXE is lost; area B starts afresh, lists ABC.DOC and EDGE.TXT, then meets 41 and
  // loses NODATE.TXT.
  WriteFile("QUENDRIX.IDX", EntryBytes("ABC.DOC", 'B', 1) + EntryBytes("APPLE.COM", 'A', 6) +
                                EntryBytes("BETA.ZIP", 'A', 40) + EntryBytes("EDGE.TXT", 'B', 8) +
                                EntryBytes("GHOST.ZIP", 'B', 41) + EntryBytes("NODATE.TXT", 'B', 2) +
                                EntryBytes("ZIP.EXE", 'A', 0));
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"),
            Header() + "Area A - Utilities\r\n" + kApple + "Area B - Documents\r\n" + kAbc + kEdge);

  Options.NameSortOnly = true;
  EXPECT_EQ(Generate(), 1);
  // Name order is a single walk, so the missing record 40 in third place ends the entire list
  // after two lines.
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kAbc + kApple);
  EXPECT_TRUE(HeadlessErrors().empty());
}

TEST_F(ListGeneratorTest, PartialLastRecordEndsTheWalk) {
  // The extra 100 bytes begin where record 9 would be. They count as the end of the data, not as
  // an error.
  WriteFile("FILESPEC.DAT", DatabaseBytes(Database()) + std::string(100, 'x'));
  Options.SortByRecord = true;
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kZip + kAbc + kNoDate + kApple + kLower + kEdge);

  // From the index the partial record ends the whole walk, not only its area.
  ResetRunOptions();
  Options.AfterTime = kCutoff;
  // TORN.ZIP points at the partial record 9. Unlike a record wholly past the end, it stops the
  // later areas as well, so neither ZIP.EXE nor the heading of area B is written.
  WriteFile("QUENDRIX.IDX", EntryBytes("APPLE.COM", 'A', 6) + EntryBytes("TORN.ZIP", 'A', 9) +
                                EntryBytes("ZIP.EXE", 'A', 0) + EntryBytes("ABC.DOC", 'B', 1));
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + "Area A - Utilities\r\n" + kApple);
  EXPECT_TRUE(HeadlessErrors().empty());
}

TEST_F(ListGeneratorTest, CutoffIsStrict) {
  // OLD.TXT's stamp equals the cutoff and EDGE.TXT's is one second later.
  Options.SortByRecord = true;
  config_.ExcludeAreas[0] = '\0';
  // One second below OLD.TXT's stamp lets it in, as 631152000 is greater than 631151999. One
  // second above the cutoff equals EDGE.TXT's stamp, so the second run drops both dated edge cases
  // while NODATE.TXT remains.
  Options.AfterTime = kCutoff - 1;
  EXPECT_EQ(Generate(), 1);
  const std::string old = "   4 OLD.TXT      B      0 01/01/90 At cutoff\r\n";
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kZip + kAbc + kNoDate + old + kCFile + kApple + kLower + kEdge);
  Options.AfterTime = kCutoff + 1;
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kZip + kAbc + kNoDate + kCFile + kApple + kLower);
}

TEST_F(ListGeneratorTest, HeaderDateIsTodaysDateWithTwoDigitYear) {
  setenv("SOURCE_DATE_EPOCH", "662083200", 1);  // 1990-12-25 00:00 UTC
  // With no areas the list is the header alone, which leaves the date as the only varying text.
  SetAreas(0);
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"),
            "Generated by Quendrix.exe  v2.2d on 12/25/90\r\n" + std::string(kNotice) + "\r\n\r\n");
}

// The explanatory texts that -d writes, as they stand in the list.
const std::string kExplanation =
    "This is the format of the output file:\r\n\r\n"
    "FILENAME.EXT  FISIZE  FILEDATE  *    | DESCRIPTION_NUMBER_1____________________\r\n"
    "              pvt:_   tt:mm:ss  ++   | DESCRIPTION_NUMBER_2____________________\r\n\r\n"
    " * is File Area\r\n ++ is number of accesses\r\n"
    " tt:mm:ss is transfer time for Zmodem at 2400 baud\r\n"
    " pvt:_ is Y or N if a password is required or not\r\n\r\n\r\n";

// Replaces the small database with one record that fills both description lines and the password,
// access count and transfer time columns, and loads the template shipped in the source tree.
class DefaultFormatTest : public ListGeneratorTest {
 protected:
  // The base fixture loads LIST.FMT first; FormatPath is then redirected and LoadFormat called
  // again, so work_.Template holds the default layout. UseDefaultFormat separately controls the
  // explanatory text and the format name shown.
  void SetUp() override {
    ListGeneratorTest::SetUp();
    fs::copy_file(fs::path(QUENDRIX_SOURCE_DIR) / "data" / "DEFAULT.FMT", "DEFAULT.FMT");
    std::snprintf(config_.FormatPath, sizeof config_.FormatPath, "%s", "DEFAULT.FMT");
    ASSERT_EQ(LoadFormat(config_, work_.Template), 1);
    WriteFile("FILESPEC.DAT", RecordBytes({.FileName = "APPLE.COM",
                                           .Description1 = "Apple tool",
                                           .Description2 = "for every day",
                                           .AreaLetter = 'A',
                                           .AccessCount = 12,
                                           .FileSize = 123456,
                                           .PasswordRequired = 1}));
    WriteFile("QUENDRIX.IDX", EntryBytes("APPLE.COM", 'A', 0));
    SetAreas(1);
    Options.UseDefaultFormat = true;
  }
  // APPLE.COM through DEFAULT.FMT: the columns of the explanatory texts.
  const std::string kAppleDefault =
      "APPLE.COM     123456  07/04/90  A    | Apple tool\r\n"
      "              pvt:Y   09:01     12   | for every day\r\n";
};

TEST_F(DefaultFormatTest, HeaderFileThenExplanationThenRecords) {
  // The length is given because the file holds a NUL, at which a plain C string would end. The 25
  // bytes also take in the literal's closing NUL, and the list must carry both through.
  WriteFile("QUENDRIX.HDR", std::string("Welcome\r\nto the \0board\r\n", 25));
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + std::string("Welcome\r\nto the \0board\r\n", 25) + kExplanation +
                                          "Area A - Utilities\r\n" + kAppleDefault);
}

TEST_F(DefaultFormatTest, HeaderFileWithoutFinalLineEndIsContinued) {
  // Ctrl-Z (0x1a) ends the header text, so what follows it is dropped. No line end is added, and
  // the explanation starts right after "Call often".
  WriteFile("QUENDRIX.HDR", "Call often\x1a ignored after Ctrl-Z");
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"),
            Header() + "Call often" + kExplanation + "Area A - Utilities\r\n" + kAppleDefault);
}

TEST_F(DefaultFormatTest, HeaderFileAloneWithoutDefaultFormat) {
  // Turning the flag off removes only the explanation. The record lines keep the default layout,
  // because that template is already loaded.
  Options.UseDefaultFormat = false;
  WriteFile("QUENDRIX.HDR", "No line end");
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + "No line endArea A - Utilities\r\n" + kAppleDefault);
}

TEST_F(DefaultFormatTest, FormatRowNamesTheDefaultFormat) {
  // OTHER.FMT is never created: the template is already in memory, and the run replaces this path
  // with DEFAULT.FMT because the flag is on.
  std::snprintf(config_.FormatPath, sizeof config_.FormatPath, "%s", "OTHER.FMT");
  EXPECT_EQ(Generate(), 1);
  EXPECT_STREQ(config_.FormatPath, "DEFAULT.FMT");
  EXPECT_EQ(RowText(7, 20, 20), "Format: DEFAULT.FMT ");
}

TEST_F(ListGeneratorTest, WindowAndStatusRows) {
  EXPECT_EQ(Generate(), 1);
  // RowText takes row, column and length, while CellAttr and CellChar take column before row. The
  // title is centred over 40 columns, 19 to 58: 13 spaces, 14 letters, 13 spaces.
  EXPECT_EQ(RowText(3, 19, 40), std::string(13, ' ') + "List Generator" + std::string(13, ' '));
  EXPECT_EQ(CellAttr(19, 3), AttrTitle);
  EXPECT_EQ(CellChar(59, 18), 0xB0);  // shadow corner
  EXPECT_EQ(RowText(2, 2, 27), "Closing file  ALLFILES.TXT ");
  struct Row {
    int Line;
    int Column;
    std::string Text;
    uint8_t Attr;
  };
  // These rows keep what the walk last drew: area B, record 2 (NODATE.TXT) and five lines, two
  // from area A and three from B. The padded area row also shows that a shorter name erases a
  // longer one.
  const Row rows[] = {
      {6, 20, "Sort by : Name and Area", AttrWindow},
      {7, 20, "Format: LIST.FMT", AttrWindow},
      {8, 20, "Only files after 01/01/90", AttrWindow},
      {9, 20, "Excluding Areas: C", AttrWindow},
      {10, 20, "Running Event? : No", AttrWindow},
      {12, 20, "Area B - Documents            ", AttrWindow},
      {13, 20, "Writing Record # ", AttrWindow},
      {13, 38, "    2 [NODATE.TXT  ]", AttrField},
      {14, 20, "5 Records written", AttrWindow},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RowText(row.Line, row.Column, static_cast<int>(row.Text.size())), row.Text) << "row " << row.Line;
    // Attributes are compared cell by cell, so a colour that stops short of the text is caught.
    for (size_t i = 0; i < row.Text.size(); ++i) {
      EXPECT_EQ(CellAttr(row.Column + static_cast<int>(i), row.Line), row.Attr) << "row " << row.Line;
    }
  }
  // Nothing was drawn past the window's right edge on the status rows.
  EXPECT_EQ(RowText(12, 50, 9), std::string(9, ' '));
}

TEST_F(ListGeneratorTest, StatusRowsOfTheOtherModes) {
  config_.ExcludeAreas[0] = '\0';
  Options.EventMode = true;
  Options.NameSortOnly = true;
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(RowText(6, 20, 24), "Sort by : File Name Only");
  EXPECT_EQ(RowText(9, 20, 21), "Excluding Areas: None");
  EXPECT_EQ(RowText(10, 20, 20), "Running Event? : Yes");
  EXPECT_EQ(RowText(12, 20, 30), std::string(30, ' '));  // no area row
  // Nine records less DELETED.ZIP and the cutoff's OLD.TXT make 7.
  EXPECT_EQ(RowText(14, 20, 17), "7 Records written");

  // NameSortOnly is still on here, and record order takes precedence over it.
  Options.SortByRecord = true;
  // The earlier cutoff lets OLD.TXT in, which raises the count from 7 to 8.
  Options.AfterTime = 315532800;  // 1980-01-01 00:00 UTC
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(RowText(6, 20, 23), "Sort by : Record Number");
  EXPECT_EQ(RowText(8, 20, 25), "Only files after 01/01/80");
  EXPECT_EQ(RowText(13, 38, 20), "    8 [EDGE.TXT    ]");
  EXPECT_EQ(RowText(14, 20, 17), "8 Records written");
}

TEST_F(ListGeneratorTest, EscapeEndsTheWalkAndKeepsWhatWasWritten) {
  WriteFile("ALLFILES.TXT", kOldList);
  Options.SortByRecord = true;
  // One key is read after each step: 'x' after record 0 is swallowed and Escape after record 1
  // ends the walk. The two lines written so far still replace the old list, and the run counts as
  // a success.
  HeadlessFeedKeys("x\x1b");
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + kZip + kAbc);
  EXPECT_EQ(RowText(14, 20, 17), "2 Records written");
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
  EXPECT_TRUE(HeadlessErrors().empty());
}

TEST_F(ListGeneratorTest, EscapeInAreaModeSkipsTheRemainingAreas) {
  HeadlessFeedKeys("\x1b");
  EXPECT_EQ(Generate(), 1);
  // The first step (ABC.DOC, of area B) is not taken; Escape follows it.
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + "Area A - Utilities\r\n");
}

TEST_F(ListGeneratorTest, MissingDatabaseWritesNoList) {
  fs::remove("FILESPEC.DAT");
  EXPECT_EQ(Generate(), -1);
  EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"Cannot access [FILESPEC.DAT]"});
  EXPECT_FALSE(FileExists("ALLFILES.TXT"));
}

TEST_F(ListGeneratorTest, MissingIndexWritesNoListInIndexModes) {
  fs::remove("QUENDRIX.IDX");
  WriteFile("ALLFILES.TXT", kOldList);
  const std::set<std::string> before = DirectoryNames();
  for (bool nameOnly : {false, true}) {
    // Clears the message of the previous pass, so the comparison below sees exactly one.
    HeadlessReset();
    Options.NameSortOnly = nameOnly;
    EXPECT_EQ(Generate(), -1);
    EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"Cannot access QUENDRIX.IDX"});
    EXPECT_EQ(ReadFile("ALLFILES.TXT"), kOldList);
    // Equal name sets show that the failed run left no partly written file beside the old list.
    EXPECT_EQ(DirectoryNames(), before);
  }
}

TEST_F(ListGeneratorTest, UnwritableListPathIsReported) {
  std::snprintf(config_.OutputPath, sizeof config_.OutputPath, "%s", "NODIR\\ALLFILES.TXT");
  const std::set<std::string> before = DirectoryNames();
  EXPECT_EQ(Generate(), -1);
  EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"Cannot access NODIR\\ALLFILES.TXT"});
  // The opening message is still on screen because the run ends at this step.
  EXPECT_EQ(RowText(2, 2, 31), "Opening file NODIR\\ALLFILES.TXT");
  EXPECT_EQ(DirectoryNames(), before);
}

TEST_F(ListGeneratorTest, PreviousListIsReplacedWhole) {
  WriteFile("ALLFILES.TXT", kOldList);
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + "Area A - Utilities\r\n" + kApple + kZip +
                                          "Area B - Documents\r\n" + kAbc + kEdge + kNoDate);
  // The directory must hold these names and no working file. TEMPLATE.FMT is taken out of both
  // sets, so its presence does not affect the result.
  std::set<std::string> expected{"ALLFILES.TXT", "FILESPEC.DAT", "LIST.FMT", "QUENDRIX.IDX", "TEMPLATE.FMT"};
  std::set<std::string> names = DirectoryNames();
  names.erase("TEMPLATE.FMT");
  expected.erase("TEMPLATE.FMT");
  EXPECT_EQ(names, expected);
}

// Record-number mode over a database of the given length: every record is
// deleted but the last two whole ones, 65535 and 65536 when there are that
// many.
struct LargeCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* Name;
  uint32_t Records;     // whole records
  size_t Tail;          // bytes of a partial record after them
  bool Reported;        // the too-many-records message is shown
  std::string Listed;   // the lines listed
};

// Inherits the full fixture, so SetUp runs for each case first and the test then overwrites the
// small database and the template.
class LargeDatabaseTest : public ListGeneratorTest, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeDatabaseTest, StopsAfterTheLastNumberedRecord) {
  const LargeCase& c = GetParam();
  const std::string deleted = RecordBytes({.Status = 1, .FileName = "DEL"});
  std::string bytes;
  bytes.reserve(static_cast<size_t>(c.Records) * kFileRecordSize + c.Tail);
  // Adding 2 on the left avoids the wrap that subtracting from an unsigned count could give. For
  // 65536 records it writes 65534 deleted ones, 0 to 65533, so NEXT.ZIP is 65534 and LAST.ZIP
  // 65535. For 65537 both move up by one and LAST.ZIP, now 65536, is past the last listable
  // number.
  for (uint32_t n = 0; n + 2 < c.Records; ++n) bytes += deleted;
  bytes += RecordBytes({.FileName = "NEXT.ZIP", .AreaLetter = 'B', .FileSize = 2});
  bytes += RecordBytes({.FileName = "LAST.ZIP", .AreaLetter = 'B', .FileSize = 1});
  bytes += std::string(c.Tail, 'x');
  WriteFile("FILESPEC.DAT", bytes);
  // A five-digit number also fills the space after its code, which is why the expected lines read
  // "65534NEXT.ZIP" without a gap.
  UseFormat(Code(18) + " " + Code(3) + "\r\n");
  Options.SortByRecord = true;
  EXPECT_EQ(Generate(), 1);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), Header() + c.Listed);
  if (c.Reported) {
    // The message is a notice only: the run still returns 1 and the list up to record 65535 is put
    // in place.
    EXPECT_EQ(HeadlessErrors(), std::vector<std::string>{"FILESPEC.DAT: records after 65535 cannot be listed"});
  } else {
    EXPECT_TRUE(HeadlessErrors().empty());
  }
}

// The second case adds a torn record where number 65536 would be. Only a whole record there brings
// the message, so it must stay silent.
const LargeCase kLargeCases[] = {
    {"Exactly65536", 65536, 0, false, "65534NEXT.ZIP\r\n65535LAST.ZIP\r\n"},
    {"Exactly65536AndATornRecord", 65536, 100, false, "65534NEXT.ZIP\r\n65535LAST.ZIP\r\n"},
    {"Beyond65536", 65537, 0, true, "65535NEXT.ZIP\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LargeDatabaseTest, ::testing::ValuesIn(kLargeCases),
                         [](const ::testing::TestParamInfo<LargeCase>& p) { return p.param.Name; });

#ifdef QUENDRIX_FAULTS
// Every file-service call of a run failed in turn: a run either ends with a
// complete or normally shortened list in place, or reports and leaves the
// previous list and nothing else behind.
TEST_F(ListGeneratorTest, EveryFailedFileCallKeepsThePreviousListOrWritesAWholeOne) {
  // Gives the run a header file to open and read, so those calls are among the ones failed below.
  WriteFile("QUENDRIX.HDR", "Header text\r\n");
  WriteFile("ALLFILES.TXT", kOldList);
  const std::set<std::string> before = DirectoryNames();
  FaultReset();
  ASSERT_EQ(Generate(), 1);
  const std::string full = ReadFile("ALLFILES.TXT");
  // The undisturbed run fixes the range of the loop; a count of 5 or fewer would mean the calls
  // are hardly being counted and the loop proves little.
  const long calls = FaultCallCount();
  ASSERT_GT(calls, 5);
  int writeErrors = 0;
  for (long n = 1; n <= calls; ++n) {
    WriteFile("ALLFILES.TXT", kOldList);
    // Restores what the previous run folded to upper case, so that each pass begins from the same
    // configuration.
    std::snprintf(config_.ExcludeAreas, sizeof config_.ExcludeAreas, "%s", "c");
    HeadlessReset();
    FaultReset();
    // The count must be reset before this, so that n is measured from the start of the coming run.
    FaultFailAt(n);
    const int result = Generate();
    // Disarms the fault before the files are inspected, so the checks themselves cannot trip it.
    FaultReset();
    EXPECT_EQ(DirectoryNames(), before) << "call " << n;
    const std::string list = ReadFile("ALLFILES.TXT");
    if (result == -1) {
      EXPECT_EQ(list, kOldList) << "call " << n;
      ASSERT_EQ(HeadlessErrors().size(), 1u) << "call " << n;
      if (HeadlessErrors()[0] == "Error during write to ALLFILES.TXT") ++writeErrors;
    } else {
      // A failed read ends the walk or drops the header file; the list that
      // was written is put in place whole.
      EXPECT_EQ(result, 1) << "call " << n;
      // rfind with position 0 can match only at the start, so this tests for a prefix: even a
      // shortened list must have its complete header.
      EXPECT_EQ(list.rfind(Header(), 0), 0u) << "call " << n;
      EXPECT_LE(list.size(), full.size()) << "call " << n;
    }
  }
  // Makes sure that at least one of the failed calls was a write to the list; otherwise the loop
  // could pass without reaching that path.
  EXPECT_GT(writeErrors, 0);
}
#endif

}  // namespace
