// The setup screens in-process on the headless screen: the File Paths menu,
// the File Path Entry screen and the setup editor, driven by fed keys and
// checked by the record's bytes and the screen's cells.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/screen.h"
#include "tests/support/pc_keys.h"
#include "tests/support/test_support.h"

namespace {

using namespace pc_keys;

// A record as a first run builds it: all zero, then the defaults.
ConfigRecord DefaultRecord() {
  ConfigRecord r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.ConfigWCPath, "CONFIGWC.BBS");
  std::strcpy(r.FileSpecPath, "FILESPEC.DAT");
  std::strcpy(r.OutputPath, "ALLFILES.TXT");
  std::strcpy(r.FormatPath, "QUENDRIX.FMT");
  r.SortingMode = 1;
  return r;
}

// A 96-byte path field after it was filled to 62 with blanks and cut: the
// text, NUL, blanks to position 61, NUL at 62, then zeros.
std::string PaddedAndCut(const std::string& text) {
  std::string s = text + '\0';
  s.resize(62, ' ');
  s += '\0';
  s.resize(96, '\0');
  return s;
}

std::string FieldBytes(const char* field, size_t size) { return std::string(field, size); }

// The cells of one row from column, as text, all in one attribute.
void ExpectText(int column, int row, uint8_t attribute, const std::string& text) {
  EXPECT_EQ(RowText(row, column, static_cast<int>(text.size())), text) << "row " << row;
  for (size_t i = 0; i < text.size(); ++i)
    EXPECT_EQ(CellAttr(column + static_cast<int>(i), row), attribute)
        << "row " << row << " column " << column + i;
}

class SetupTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    VideoInit();
    FillColourRoles(Video.Mode);
    DrawScreen();
  }
};

// ---------------------------------------------------------------- File Paths menu

// The menu as the sysop sees it while it waits for the key, text and
// attributes cell for cell, is the golden picture of the first-run flow.
TEST_F(SetupTest, MenuMatchesItsPictureAndEchoesTheChoice) {
  ConfigRecord record = DefaultRecord();
  const ConfigRecord before = record;
  const std::string log = (dir_ / "screen.log").string();
  ASSERT_EQ(setenv("QUENDRIX_SCREEN_LOG", log.c_str(), 1), 0);
  HeadlessFeedKeys("3");
  const int chosen = ChoosePaths(record);
  unsetenv("QUENDRIX_SCREEN_LOG");
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);

  // One picture: the wait for the one key.
  const std::vector<std::string> pictures = ScreenLogPictures(ReadFile(log));
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0], GoldenScreen("file_paths_menu.screen"));
  // The typed key echoed in the prompt's last cell.
  EXPECT_EQ(CellChar(27, 16), '3');
  EXPECT_EQ(CellAttr(27, 16), AttrSelect);
  EXPECT_TRUE(HeadlessErrors().empty());
}

TEST_F(SetupTest, MenuIgnoresOtherKeysAndQuitsOnEscape) {
  ConfigRecord record = DefaultRecord();
  const ConfigRecord before = record;
  // Alt-N arrives as 0 and scan code 31h, the code of "1": one key, no choice.
  HeadlessFeedKeys("x9\r" + std::string("\0\x31", 2) + kEsc);
  EXPECT_EQ(ChoosePaths(record), 0);
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  EXPECT_TRUE(HeadlessErrors().empty());
  // The prompt was written again over each echoed key.
  EXPECT_EQ(RowText(16, 12, 15), "[1, 2, or 3] ? ");
}

TEST_F(SetupTest, ChoiceTwoStartsFromTheDefaultsWhateverTheRecordHeld) {
  ConfigRecord record = DefaultRecord();
  std::strcpy(record.ConfigWCPath, "OLD\\CONFIG");
  std::strcpy(record.FileSpecPath, "OLD\\DATA");
  std::strcpy(record.OutputPath, "OLD\\OUT");
  std::strcpy(record.FormatPath, "OLD\\FMT");
  std::strcpy(record.ExcludeAreas, "QZ");
  HeadlessFeedKeys("2" + Times(kEnter, 4));
  EXPECT_EQ(ChoosePaths(record), 1);
  EXPECT_EQ(FieldBytes(record.ConfigWCPath, 96).substr(0, 63), PaddedAndCut("CONFIGWC.BBS").substr(0, 63));
  EXPECT_EQ(FieldBytes(record.FileSpecPath, 96).substr(0, 63), PaddedAndCut("FILESPEC.DAT").substr(0, 63));
  EXPECT_EQ(FieldBytes(record.OutputPath, 96).substr(0, 63), PaddedAndCut("ALLFILES.TXT").substr(0, 63));
  EXPECT_EQ(FieldBytes(record.FormatPath, 96).substr(0, 63), PaddedAndCut("QUENDRIX.FMT").substr(0, 63));
  // The menu does not touch the areas or the sorting mode.
  EXPECT_STREQ(record.ExcludeAreas, "QZ");
  EXPECT_EQ(record.SortingMode, 1);
  // The background is painted again afterwards.
  EXPECT_EQ(CellChar(4, 0), 0xAE);
  EXPECT_EQ(CellChar(20, 10), 0xB1);
}

TEST_F(SetupTest, ChoiceTwoEndingKeysAndTypedPaths) {
  ConfigRecord record = DefaultRecord();
  // Escape first keeps a default; Escape after typing empties the field; a
  // typed path keeps its inner blank and loses the fill; Down goes on like
  // Enter.
  HeadlessFeedKeys("2" + kEsc + "X" + kEsc + Times(kDel, 12) + "OUT LIST.TXT" + kEnter + kDown);
  EXPECT_EQ(ChoosePaths(record), 1);
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
  EXPECT_EQ(FieldBytes(record.ConfigWCPath, 96), PaddedAndCut("CONFIGWC.BBS"));
  EXPECT_STREQ(record.FileSpecPath, "");
  EXPECT_STREQ(record.OutputPath, "OUT LIST.TXT");
  EXPECT_EQ(FieldBytes(record.FormatPath, 96), PaddedAndCut("QUENDRIX.FMT"));
}

// Choice [1] with no CONFIGWC.BBS: the error box, dismissed with Escape, and
// then the menu again with its prompt, waiting for the next choice.
struct AfterChoiceOne {
  const char* Name;
  std::string Keys;  // after "1" and the Escape that dismisses the box
  int Result;        // ChoosePaths's result
  size_t Errors;     // error boxes shown
};

class ChoiceOneWithoutTheHostFile : public SetupTest, public ::testing::WithParamInterface<AfterChoiceOne> {};

TEST_P(ChoiceOneWithoutTheHostFile, ShowsTheErrorAndAsksAgain) {
  const AfterChoiceOne& c = GetParam();
  ConfigRecord record = DefaultRecord();
  std::strcpy(record.ConfigWCPath, "ELSEWHERE.BBS");
  HeadlessFeedKeys("1" + kEsc + c.Keys);
  EXPECT_EQ(ChoosePaths(record), c.Result);
  EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the menu ended before its last key";
  ASSERT_EQ(HeadlessErrors().size(), c.Errors);
  for (const std::string& error : HeadlessErrors()) EXPECT_EQ(error, "Cannot access [CONFIGWC.BBS]");
  EXPECT_STREQ(record.ConfigWCPath, "CONFIGWC.BBS");
  EXPECT_STREQ(record.FileSpecPath, "FILESPEC.DAT");
}

const AfterChoiceOne kAfterChoiceOne[] = {
    {"ThreeQuits", "3", 0, 1},
    {"EscapeQuits", kEsc, 0, 1},
    {"TwoHasThePathsTyped", "2" + Times(kEnter, 4), 1, 1},
    {"OneAgainShowsTheErrorAgain", "1" + kEsc + "3", 0, 2},
    {"OtherKeysAreStillNoChoice", "x" + kEnter + "2" + Times(kEnter, 4), 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Menu, ChoiceOneWithoutTheHostFile, ::testing::ValuesIn(kAfterChoiceOne),
                         [](const ::testing::TestParamInfo<AfterChoiceOne>& param) { return param.param.Name; });

// Once the box is gone the menu is on the screen as before, its prompt
// written again over the echoed "1".
TEST_F(SetupTest, ChoiceOneWithoutTheHostFileLeavesTheMenuAsItWas) {
  ConfigRecord record = DefaultRecord();
  const std::string log = (dir_ / "screen.log").string();
  ASSERT_EQ(setenv("QUENDRIX_SCREEN_LOG", log.c_str(), 1), 0);
  HeadlessFeedKeys("1" + kEsc + "3");
  const int chosen = ChoosePaths(record);
  unsetenv("QUENDRIX_SCREEN_LOG");
  EXPECT_EQ(chosen, 0);
  // The pictures: the wait for the first key, the error box and the wait to
  // dismiss it, then the wait for the next key, as the first.
  const std::vector<std::string> pictures = ScreenLogPictures(ReadFile(log));
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_EQ(pictures[0], GoldenScreen("file_paths_menu.screen"));
  for (int i = 1; i <= 2; ++i)
    EXPECT_NE(pictures[i].find("Cannot access [CONFIGWC.BBS]"), std::string::npos) << "picture " << i;
  EXPECT_EQ(pictures[3], GoldenScreen("file_paths_menu.screen"));
}

TEST_F(SetupTest, ChoiceOneReadsTheDatabaseDirectory) {
  std::string host(11667, '\0');
  const std::string dir = "C:\\WC\\FILES\\";
  host[747] = static_cast<char>(dir.size());
  host.replace(748, dir.size(), dir);
  WriteFile("CONFIGWC.BBS", host);
  ConfigRecord record = DefaultRecord();
  HeadlessFeedKeys("1");
  EXPECT_EQ(ChoosePaths(record), 1);
  EXPECT_STREQ(record.FileSpecPath, "C:\\WC\\FILES\\FILESPEC.DAT");
  EXPECT_STREQ(record.ConfigWCPath, "CONFIGWC.BBS");
  EXPECT_STREQ(record.OutputPath, "ALLFILES.TXT");
  EXPECT_STREQ(record.FormatPath, "QUENDRIX.FMT");
  EXPECT_TRUE(HeadlessErrors().empty());
  // The menu stays on the screen.
  EXPECT_EQ(RowText(3, 37, 10), "File Paths");
}

// ---------------------------------------------------------------- File Path Entry

TEST_F(SetupTest, EntryScreenLabelsAndFields) {
  ConfigRecord record = DefaultRecord();
  HeadlessFeedKeys(Times(kEnter, 4));
  EnterPaths(record);
  ExpectText(4, 3, AttrTitle, std::string(28, ' ') + "File Path Entry" + std::string(29, ' '));
  const char* labels[4] = {"Pathname to CONFIGWC.BBS : ", "Pathname to FILESPEC.DAT : ",
                           "Pathname to Output Dir   : ", "Pathname to Format File  : "};
  const char* values[4] = {"CONFIGWC.BBS", "FILESPEC.DAT", "ALLFILES.TXT", "QUENDRIX.FMT"};
  for (int k = 0; k < 4; ++k) {
    ExpectText(6, 5 + 2 * k, AttrWindow, labels[k]);
    std::string shown = values[k];
    shown.resize(62, ' ');
    ExpectText(6, 6 + 2 * k, AttrEdit, shown);
    EXPECT_EQ(CellAttr(68, 6 + 2 * k), AttrWindow);
  }
  EXPECT_EQ(CellChar(76, 10), 0xB0);
}

// ---------------------------------------------------------------- setup editor

TEST_F(SetupTest, FrameTitleLabelsAndKeyHelp) {
  DrawSetupFrame();
  const std::string title = std::string(kTitle) + " Setup";
  ASSERT_EQ(title.size(), 29u);
  EXPECT_EQ(RowText(3, 24, 29), title);
  EXPECT_EQ(CellAttr(7, 3), AttrTitle);
  EXPECT_EQ(CellAttr(70, 3), AttrTitle);
  ExpectText(28, 4, AttrField, "Press [RETURN] to Edit");
  const char* labels[6] = {"ConfigWC.BBS : ", "FileSpecPath : ", "OutputPath   : ",
                           "FormatPath   : ", "Exclude Areas: ", "Sorting Mode : "};
  for (int i = 0; i < 6; ++i) ExpectText(8, 5 + 2 * i, AttrWindow, labels[i]);
  ExpectText(1, 24, AttrField,
             "      Exit-ESC  Change-RETURN  Last-UP  Next-DN  Right-RIGHT  Left-LEFT       ");
  EXPECT_EQ(CellChar(0, 24), 0xDE);
  EXPECT_EQ(CellChar(79, 24), 0xDD);
}

// Which of the six rows is drawn in AttrSelect, or -1 when none or several.
int HighlightedRow() {
  int found = -1;
  for (int k = 0; k < 6; ++k) {
    const int column = k == 5 ? 24 : 8;
    const int row = k == 5 ? 15 : 6 + 2 * k;
    if (CellAttr(column, row) == AttrSelect) {
      if (found != -1) return -1;
      found = k;
    }
  }
  return found;
}

struct NavCase {
  const char* Name;
  std::string Keys;  // fed to EditSetup (the input's end is Escape)
  int Changed;       // EditSetup's result
  int Row;           // the row highlighted at the end
};

class SetupNavigation : public SetupTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(SetupNavigation, KeysMoveTheSelection) {
  ConfigRecord record = DefaultRecord();
  DrawSetupFrame();
  HeadlessFeedKeys(GetParam().Keys);
  EXPECT_EQ(EditSetup(record), GetParam().Changed);
  EXPECT_EQ(HighlightedRow(), GetParam().Row);
  EXPECT_EQ(record.SortingMode, 1);
  EXPECT_EQ(RowText(15, 24, 4), "Both");
}

const NavCase kNavCases[] = {
    {"StartsOnTheFirstRow", kEsc, 0, 0},
    {"UpFromTheFirstRowWraps", kUp + kEsc, 0, 5},
    {"DownFromTheLastRowWraps", Times(kDown, 6) + kEsc, 0, 0},
    {"DownAndUp", Times(kDown, 3) + kUp + kEsc, 0, 2},
    {"LettersHAndPMoveLikeTheArrows", "PPPH" + kEsc, 0, 2},
    {"OtherKeysDoNothing", "x" + std::string("\0\x4D\0\x4B", 4) + kEsc, 0, 0},
    {"EnterOnSortingModeOnlyMarksAChange", kUp + kEnter + kEsc, 1, 5},
};

INSTANTIATE_TEST_SUITE_P(Keys, SetupNavigation, ::testing::ValuesIn(kNavCases),
                         [](const ::testing::TestParamInfo<NavCase>& param) { return param.param.Name; });

TEST_F(SetupTest, FieldsDrawnFilledAndCut) {
  ConfigRecord record = DefaultRecord();
  std::strcpy(record.ExcludeAreas, "AB");
  DrawSetupFields(record, 4);
  std::string areas = "AB";
  areas.resize(26, ' ');
  ExpectText(8, 14, AttrSelect, areas);
  std::string path = "FILESPEC.DAT";
  path.resize(62, ' ');
  ExpectText(8, 8, AttrField, path);
  ExpectText(24, 15, AttrField, "Both");
  // Filled to the edit width in the record, then cut at the first blank.
  EXPECT_EQ(FieldBytes(record.ExcludeAreas, 27), std::string("AB\0", 3) + std::string(23, ' ') + '\0');
  EXPECT_EQ(FieldBytes(record.FileSpecPath, 96), PaddedAndCut("FILESPEC.DAT"));
}

TEST_F(SetupTest, SortingModeTexts) {
  ConfigRecord record = DefaultRecord();
  const struct {
    int8_t Mode;
    const char* Text;
  } cases[] = {{1, "Both"}, {2, "Name"}, {3, "Area"}, {0, "Unknown"}, {-5, "Unknown"}};
  for (const auto& c : cases) {
    DrawScreen();
    record.SortingMode = c.Mode;
    DrawSetupFields(record, 5);
    ExpectText(24, 15, AttrSelect, c.Text);
  }
}

TEST_F(SetupTest, LongPathIsShownWholeAndKept) {
  ConfigRecord record = DefaultRecord();
  std::string path = std::string(67, 'D') + "FILESPEC.DAT";
  std::strcpy(record.FileSpecPath, path.c_str());
  HeadlessFeedKeys(kEsc);
  EditSetup(record);
  EXPECT_EQ(std::string(record.FileSpecPath), path);
  // PutString stops at the screen's last column.
  EXPECT_EQ(RowText(8, 8, 72), path.substr(0, 72));
}

TEST_F(SetupTest, EditedPathsKeepInnerBlanksAreasAreCutAtTheFirst) {
  ConfigRecord record = DefaultRecord();
  // Row 1: the database path replaced by a typed one with a blank in it and
  // blanks after it. Row 4: area letters typed with blanks between them.
  HeadlessFeedKeys(kDown + kEnter + Times(kDel, 12) + "D:\\FILES LIST.DAT  " + kEnter + Times(kDown, 3) +
                   kEnter + "A B C" + kEnter + kEsc);
  EXPECT_EQ(EditSetup(record), 1);
  EXPECT_STREQ(record.FileSpecPath, "D:\\FILES LIST.DAT");
  EXPECT_STREQ(record.ExcludeAreas, "A");
  EXPECT_STREQ(record.ConfigWCPath, "CONFIGWC.BBS");
  std::string areas = "A";
  areas.resize(26, ' ');
  ExpectText(8, 14, AttrSelect, areas);
}

TEST_F(SetupTest, EscapeInAFieldKeepsOrEmptiesIt) {
  ConfigRecord record = DefaultRecord();
  // Escape at once keeps the output path; typing then Escape empties the
  // format path, and the editor keeps the empty value.
  HeadlessFeedKeys(Times(kDown, 2) + kEnter + kEsc + kDown + kEnter + "Z" + kEsc + kEsc);
  EXPECT_EQ(EditSetup(record), 1);
  EXPECT_STREQ(record.OutputPath, "ALLFILES.TXT");
  EXPECT_STREQ(record.FormatPath, "");
  ExpectText(8, 12, AttrSelect, std::string(62, ' '));
}

}  // namespace
