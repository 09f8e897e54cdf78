// The screen primitives on the headless cell memory: background and title
// bar, window geometry and shadow, string clipping, the error box, the key
// primitives and padding.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/run_options.h"
#include "screen/screen.h"
#include "tests/support/test_support.h"

namespace {

// The colour roles are chosen by Video.Mode, so VideoInit has to run before FillColourRoles; tests
// here then compare cells with the Attr names instead of fixed numbers.
class ScreenTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    VideoInit();
    FillColourRoles(Video.Mode);
  }
};

TEST(ColourRoles, MonochromeAndColourColumns) {
  FillColourRoles(7);
  EXPECT_EQ(AttrSelect, 0xF0);
  EXPECT_EQ(AttrField, 0x70);
  EXPECT_EQ(AttrEdit, 0x0F);
  EXPECT_EQ(AttrTitle, 0x0F);
  EXPECT_EQ(AttrError, 0xF0);
  EXPECT_EQ(AttrBorder, 0x0F);
  // The second call must replace the roles left by mode 7. In an attribute byte the low four bits
  // are the foreground and the high bits the background: 0x1E is yellow (E) on blue (1).
  FillColourRoles(3);
  EXPECT_EQ(AttrSelect, 0x1E);
  EXPECT_EQ(AttrWindow, 0x70);
  EXPECT_EQ(AttrField, 0x71);
  EXPECT_EQ(AttrEdit, 0x5E);
  EXPECT_EQ(AttrTitle, 0x1F);
  EXPECT_EQ(AttrError, 0x74);
  EXPECT_EQ(AttrBorder, 0x09);
}

TEST_F(ScreenTest, DrawScreenPaintsBarBackgroundAndEdges) {
  DrawScreen();
  EXPECT_EQ(CellChar(0, 0), 0xDE);
  EXPECT_EQ(CellAttr(0, 0), AttrBorder);
  EXPECT_EQ(CellChar(79, 24), 0xDD);
  EXPECT_EQ(CellAttr(79, 24), AttrBorder);
  EXPECT_EQ(CellChar(1, 1), 0xB1);
  EXPECT_EQ(CellAttr(1, 1), 0x07);
  EXPECT_EQ(CellChar(78, 24), 0xB1);
  EXPECT_EQ(CellChar(4, 0), 0xAE);
  EXPECT_EQ(CellAttr(4, 0), AttrTitle);
  // RowText takes row, column and length, while CellChar takes column, then row. The text is read
  // from column 1, so the three blanks fill columns 1 to 3 and the first character of kTitle lands
  // in column 4, the cell checked just above. Sized to 78, it ends before the edge cell in column
  // 79.
  std::string expected = std::string("   ") + kTitle + "  v2.2d  -  " + kNotice;
  expected.resize(78, ' ');
  EXPECT_EQ(RowText(0, 1, 78), expected);
  for (int c = 1; c < 79; ++c) EXPECT_EQ(CellAttr(c, 0), AttrTitle) << c;
}

TEST_F(ScreenTest, PutStringClipsAtTheRightEdgeAndEmptyChangesNothing) {
  DrawScreen();
  // Columns 75 to 79 hold five cells, so only "01234" is shown and the other five digits are
  // dropped.
  PutString(75, 0, 0x4F, "0123456789");
  EXPECT_EQ(RowText(0, 75, 5), "01234");
  EXPECT_EQ(CellAttr(79, 0), 0x4F);
  uint8_t before[kScreenBytes];
  std::memcpy(before, ScreenMemory(), sizeof before);
  PutString(10, 10, 0x4F, "");
  EXPECT_EQ(std::memcmp(before, ScreenMemory(), sizeof before), 0);
}

TEST_F(ScreenTest, DrawWindowGeometryAndShadow) {
  DrawScreen();
  // The arguments are column, row, width, height and title: the window covers columns 19 to 58 (19
  // + 40 - 1) and rows 3 to 12. Its shadow lies one column to the right, in 59, and one row below,
  // in 13.
  DrawWindow(19, 3, 40, 10, "Index Generator");
  for (int c = 19; c <= 58; ++c) EXPECT_EQ(CellAttr(c, 3), AttrTitle) << c;
  // The title is centred with the half column dropped: (40 - 15) / 2 = 12, and 19 + 12 = 31.
  EXPECT_EQ(RowText(3, 31, 15), "Index Generator");
  EXPECT_EQ(CellChar(30, 3), ' ');
  for (int r = 4; r <= 12; ++r) {
    EXPECT_EQ(CellAttr(19, r), AttrWindow);
    EXPECT_EQ(CellAttr(58, r), AttrWindow);
    EXPECT_EQ(CellChar(59, r), 0xB0) << r;
    EXPECT_EQ(CellAttr(59, r), 0x07);
  }
  for (int c = 20; c <= 59; ++c) EXPECT_EQ(CellChar(c, 13), 0xB0) << c;
  EXPECT_EQ(CellChar(19, 13), 0xB1);  // background, not shadow
  EXPECT_EQ(CellChar(59, 3), 0xB1);   // beside the title row: no shadow
  EXPECT_EQ(CellChar(60, 13), 0xB1);
}

TEST_F(ScreenTest, TitleAsLongAsTheWidthStartsAtTheFirstColumn) {
  // With title and width both 6 the centring offset is 0, the smallest that keeps the title inside
  // the window.
  DrawWindow(5, 5, 6, 3, "ABCDEF");
  EXPECT_EQ(RowText(5, 5, 6), "ABCDEF");
}

TEST_F(ScreenTest, ErrorBoxCentresWaitsForEscapeAndRestoresTheScreen) {
  DrawScreen();
  DrawWindow(19, 3, 40, 15, "List Generator");
  uint8_t before[kScreenBytes];
  std::memcpy(before, ScreenMemory(), sizeof before);
  // The literal is split because "c" is a hex digit and would otherwise be taken into the \x1b
  // escape. The box discards "a" and "b", closes on Escape and leaves "c" unread, hence the one
  // key left.
  HeadlessFeedKeys("ab\x1b" "c");
  ShowError("Cannot open");  // 11 characters start at column 35
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
  EXPECT_EQ(std::memcmp(before, ScreenMemory(), sizeof before), 0);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot open");
  EXPECT_EQ(HeadlessSleptSeconds(), 0);
}

TEST_F(ScreenTest, ErrorBoxInEventModeSleepsOneSecondWithoutKeys) {
  Options.EventMode = true;
  // The fed key must still be there afterwards: in event mode the box is timed by the one-second
  // sleep and does not read the keyboard.
  HeadlessFeedKeys("x");
  ShowError("Something failed");
  EXPECT_EQ(HeadlessSleptSeconds(), 1);
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
}

// Headless, each box's message goes to standard error at once: the program's
// name, the box's text, the reason noted for the failure and the noted
// advice on a line of its own. A reason is told once, never for a later
// message that is no file failure.
TEST_F(ScreenTest, ErrorBoxTellsItsMessageWithTheNotedReason) {
  // Event mode lets both boxes of each case close without fed keys.
  Options.EventMode = true;
  struct Case {
    const char* reason;  // nullptr: nothing noted
    const char* hint;
    const char* message;
    std::string told;
  };
  const Case cases[] = {
      {nullptr, nullptr, "Aborted by ESC", "quendrix: Aborted by ESC\n"},
      {"No such file or directory", nullptr, "Cannot access [.\\FILESPEC.DAT]",
       "quendrix: Cannot access [.\\FILESPEC.DAT]: No such file or directory\n"},
      {"drive C: is not mapped", "set QUENDRIX_DRIVE_C to the directory that stands for drive C:",
       "Cannot access [C:\\WC\\CONFIGWC.BBS]",
       "quendrix: Cannot access [C:\\WC\\CONFIGWC.BBS]: drive C: is not mapped\n"
       "quendrix: set QUENDRIX_DRIVE_C to the directory that stands for drive C:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.reason != nullptr) NoteFileFailure(c.reason, c.hint);
    testing::internal::CaptureStderr();
    ShowError(c.message);
    // No new reason is noted before this second box, so its line must end with its own text even
    // when the first box had a reason and a hint.
    ShowError("Records exceeds max limit!");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told + "quendrix: Records exceeds max limit!\n");
    EXPECT_EQ(HeadlessErrors().back(), "Records exceeds max limit!");
  }
}

TEST_F(ScreenTest, KeyPollAndReadKeyPair) {
  HeadlessFeedKeys("");
  EXPECT_EQ(KeyPoll(), 0);
  // The length is given because the string holds a NUL, which would end it early. The four bytes
  // are three keys: a zero byte and the scan code after it count as one. KeyPoll returns just the
  // scan code, so H and Up both give 0x48; ReadKeyPair below keeps the two kinds apart.
  HeadlessFeedKeys(std::string("H\0\x48\x1b", 4));
  EXPECT_EQ(KeyPoll(), 0x48);  // the letter H
  EXPECT_EQ(KeyPoll(), 0x48);  // the Up arrow
  EXPECT_EQ(KeyPoll(), 27);
  EXPECT_EQ(KeyPoll(), 0);
  HeadlessFeedKeys(std::string("q\0\x53", 3));
  // Starting from -1 shows that both outputs are written, since 0 is itself an expected value.
  int character = -1, extended = -1;
  ReadKeyPair(&character, &extended);
  EXPECT_EQ(character, 'q');
  EXPECT_EQ(extended, 0);
  ReadKeyPair(&character, &extended);
  EXPECT_EQ(character, 0);
  EXPECT_EQ(extended, 0x53);
}

TEST_F(ScreenTest, EchoCharWritesAtTheCursorAndWraps) {
  // The cursor counts from 1 and the cells from 0, so (80, 3) is cell (79, 2). Writing in the last
  // column moves the cursor to column 1 of the next row; on row 25 it stays on that row.
  ConGotoXY(80, 3);
  EchoChar('Z', 0x1E);
  EXPECT_EQ(CellChar(79, 2), 'Z');
  EXPECT_EQ(CellAttr(79, 2), 0x1E);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 4);
  ConGotoXY(80, 25);
  EchoChar('Y', 0x1E);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 25);
}

TEST(PadRight, FillsShortTextsAndLeavesLongOnes) {
  char text[8] = "abc";
  // The width excludes the terminator: three characters gain two blanks and the NUL goes to index
  // 5, so a buffer needs width + 1 bytes. A longer text is not cut.
  PadRight(text, ' ', 5);
  EXPECT_STREQ(text, "abc  ");
  char longer[8] = "abcdefg";
  PadRight(longer, ' ', 5);
  EXPECT_STREQ(longer, "abcdefg");
}

}  // namespace

namespace {

TEST(ProgressText, GivesTheBytesOfTheFormattedPrintItStandsFor) {
  // The values include both sides of the five-column limit, 99999 and 100000, and the largest
  // 32-bit number. A width of 5 is a minimum, so longer numbers keep all their digits.
  const uint32_t numbers[] = {0, 7, 9999, 65535, 99999, 100000, 4294967295u};
  const char* names[] = {"", "README.TXT", "TWELVE.CHARS", "THIRTEEN.CHRS", "A B"};
  for (uint32_t number : numbers) {
    char expected[64];
    char text[64];
    std::snprintf(expected, sizeof expected, "%u", static_cast<unsigned>(number));
    *PutCount(text, number, 0) = '\0';
    EXPECT_STREQ(text, expected);
    std::snprintf(expected, sizeof expected, "%5u", static_cast<unsigned>(number));
    *PutCount(text, number, 5) = '\0';
    EXPECT_STREQ(text, expected);
    for (const char* name : names) {
      for (const char* separator : {" ", " : "}) {
        // The name is both padded and cut to 12: 7 with "README.TXT" gives "    7 [README.TXT  ]",
        // and "THIRTEEN.CHRS" loses its final S.
        std::snprintf(expected, sizeof expected, "%5u%s[%-12.12s]", static_cast<unsigned>(number), separator, name);
        FormatRecordProgress(text, number, separator, name);
        EXPECT_STREQ(text, expected) << number << " " << name;
      }
    }
  }
}

}  // namespace

namespace {

// The progress row stored step by step holds, after every step, the cells the
// whole text gives: counted up, jumping, carrying into a new column, names
// shorter and longer than their columns, and numbers past five columns.
TEST(RecordProgressRowTest, EveryStepLeavesTheCellsOfTheWholeText) {
  struct Step {
    uint32_t Number;
    const char* Name;
  };
  const Step steps[] = {{0, "A.ZIP"},        {1, "README.TXT"},   {2, ""},        {9, "TWELVE.CHARS"},
                        {10, "THIRTEEN.CHRS"}, {11, "B"},          {99, "C.C"},    {100, "D"},
                        {7, "E.EXE"},        {9999, "F"},          {10000, "G"},   {65535, "H.H"},
                        {99999, "I"},        {100000, "J.J"},      {100001, "K"},  {3, "L"},
                        {4, "M"},            {4, "SAME.NUMBER"}};
  HeadlessReset();
  for (const char* separator : {" ", " : "}) {
    // Column 20 has room for every text. At 60 the shortest, 5 + 1 + 14 = 20 cells, just reaches
    // column 79 and longer ones are clipped; at 70 all are clipped.
    for (int column : {20, 60, 70}) {
      std::vector<uint8_t> expected(ScreenMemory(), ScreenMemory() + kScreenCells * 2);
      // One row object serves all the steps, so each update builds on what the earlier ones left.
      // Going from 100001 to 3 shortens the text by a cell, and the old last cell must stay, as
      // PutString leaves it too.
      RecordProgressRow row{column, 13, 0x1E, separator, false, 0};
      for (const Step& step : steps) {
        // The name as it stands in a record's field, whose 12 bytes may be read.
        char field[16] = {};
        // Up to 13 bytes are copied, so the 13-character name arrives whole and cutting it to 12
        // is left to the code under test. The zeroed 16 bytes keep shorter names terminated.
        std::memcpy(field, step.Name, std::min<size_t>(std::strlen(step.Name), 13));
        ShowRecordProgress(row, step.Number, field);
        // The same on a copy of the cells, through the whole text.
        std::vector<uint8_t> actual(ScreenMemory(), ScreenMemory() + kScreenCells * 2);
        // The two versions take turns in the one screen memory: the expected cells go in,
        // PutString draws over them and they are saved again. The stepped cells must be put back
        // at the end, or the next step would build on the wrong screen.
        std::memcpy(ScreenMemory(), expected.data(), expected.size());
        char text[40];
        FormatRecordProgress(text, step.Number, separator, step.Name);
        PutString(column, 13, 0x1E, text);
        expected.assign(ScreenMemory(), ScreenMemory() + kScreenCells * 2);
        EXPECT_EQ(actual, expected) << separator << " " << column << " " << step.Number << " " << step.Name;
        std::memcpy(ScreenMemory(), actual.data(), actual.size());
      }
    }
  }
}

}  // namespace
