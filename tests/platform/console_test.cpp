// The headless console: the key stream, the end of input, the cursor and
// echo, screen copies, error notes and the screen log's pictures.
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/test_seams.h"
#include "tests/support/test_support.h"

namespace {

using ConsoleTest = ScratchDirTest;

TEST_F(ConsoleTest, KeysArriveAsCodesAndTheEndOfInputIsEscape) {
  EXPECT_FALSE(ConKeyReady());
  EXPECT_EQ(ConReadKey(), 27);
  HeadlessFeedKeys(std::string("a\0\x48\r", 4));
  EXPECT_TRUE(ConKeyReady());
  EXPECT_TRUE(ConKeyReady());  // the test consumes nothing
  EXPECT_EQ(ConReadKey(), 'a');
  EXPECT_EQ(ConReadKey(), 0);
  EXPECT_EQ(ConReadKey(), 0x48);
  EXPECT_EQ(HeadlessKeysLeft(), 1u);
  EXPECT_EQ(ConReadKey(), 13);
  EXPECT_FALSE(ConKeyReady());
  EXPECT_EQ(ConReadKey(), 27);
  EXPECT_EQ(ConReadKey(), 27);
}

TEST_F(ConsoleTest, CursorEchoAndClear) {
  ConGotoXY(80, 3);
  EXPECT_EQ(ConWhereX(), 80);
  EXPECT_EQ(ConWhereY(), 3);
  ConGotoXY(0, 3);  // out of range: ignored
  ConGotoXY(81, 26);
  EXPECT_EQ(ConWhereX(), 80);
  ScreenMemory()[(2 * 80 + 79) * 2 + 1] = 0x1E;
  HeadlessFeedKeys("x");
  EXPECT_EQ(ConReadKeyEcho(), 'x');
  EXPECT_EQ(CellChar(79, 2), 'x');
  EXPECT_EQ(CellAttr(79, 2), 0x1E);  // echo keeps the cell's colour
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 4);
  BiosWriteCharAttr(0xDB, 0x4F);
  EXPECT_EQ(CellChar(0, 3), 0xDB);
  EXPECT_EQ(CellAttr(0, 3), 0x4F);
  EXPECT_EQ(ConWhereX(), 1);
  ConClearScreen();
  EXPECT_EQ(CellChar(0, 3), ' ');
  EXPECT_EQ(CellAttr(0, 3), 0x07);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
}

// An echoed key moves the cursor right; past column 80 it wraps to the start
// of the next row, and on the bottom row it stays on that row (the screen
// never scrolls), so the next echo lands in a cell of the screen.
TEST_F(ConsoleTest, EchoAtTheEndOfARowWrapsAndStaysOnTheBottomRow) {
  struct Case {
    int Column, Row;          // where the key is echoed
    int NextColumn, NextRow;  // the cursor afterwards
  };
  const Case cases[] = {
      {80, 25, 1, 25},
      {80, 24, 1, 25},
      {80, 1, 1, 2},
      {79, 25, 80, 25},
  };
  for (const Case& c : cases) {
    HeadlessReset();
    ConGotoXY(c.Column, c.Row);
    HeadlessFeedKeys("ab");
    EXPECT_EQ(ConReadKeyEcho(), 'a');
    EXPECT_EQ(CellChar(c.Column - 1, c.Row - 1), 'a') << c.Column << "," << c.Row;
    EXPECT_EQ(ConWhereX(), c.NextColumn) << c.Column << "," << c.Row;
    EXPECT_EQ(ConWhereY(), c.NextRow) << c.Column << "," << c.Row;
    // The second key is shown where the cursor went.
    EXPECT_EQ(ConReadKeyEcho(), 'b');
    EXPECT_EQ(CellChar(c.NextColumn - 1, c.NextRow - 1), 'b') << c.Column << "," << c.Row;
  }
}

TEST_F(ConsoleTest, ScreenCopiesAreExact) {
  for (int i = 0; i < kScreenBytes; ++i) ScreenMemory()[i] = static_cast<uint8_t>(i * 7);
  uint8_t saved[kScreenBytes];
  ConSaveScreen(saved);
  ConClearScreen();
  ConRestoreScreen(saved);
  for (int i = 0; i < kScreenBytes; ++i) ASSERT_EQ(ScreenMemory()[i], static_cast<uint8_t>(i * 7)) << i;
}

TEST_F(ConsoleTest, SleepsAreCountedAndErrorsNoted) {
  ConSleep(1);
  ConSleep(2);
  EXPECT_EQ(HeadlessSleptSeconds(), 3);
  // The screen layer tells the messages on standard error, not the console.
  testing::internal::CaptureStderr();
  ConNoteError("Cannot access [X]");
  ConNoteError("second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(HeadlessErrors().size(), 2u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot access [X]");
}

TEST_F(ConsoleTest, VideoModeFollowsNoColor) {
  unsetenv("NO_COLOR");
  EXPECT_EQ(BiosVideoMode(), 3);
  setenv("NO_COLOR", "1", 1);
  EXPECT_EQ(BiosVideoMode(), 7);
  unsetenv("NO_COLOR");
}

TEST_F(ConsoleTest, ScreenLogPicturesEveryWaitAndError) {
  setenv("QUENDRIX_SCREEN_LOG", "screen.log", 1);
  ScreenMemory()[0] = 0xC9;  // box corner
  ScreenMemory()[1] = 0x1F;
  ScreenMemory()[2] = 0;     // NUL shows as a blank
  HeadlessFeedKeys("ab");
  EXPECT_TRUE(ConKeyReady());
  ConReadKey();               // announced by the key test: no wait
  ConReadKey();               // a wait
  ConNoteError("oops");
  unsetenv("QUENDRIX_SCREEN_LOG");
  std::string log = ReadFile("screen.log");
  const std::string first_row = "\u2554  " + std::string(77, ' ') + "\n";

  ASSERT_EQ(log.rfind("-- screen: key --\n", 0), 0u) << log.substr(0, 40);
  EXPECT_EQ(log.substr(18, first_row.size()), first_row);
  size_t attributes = log.find("-- attributes --\n");
  ASSERT_NE(attributes, std::string::npos);
  std::string first_attrs = log.substr(attributes + 17, 161);
  std::string expected_attrs = "1F";
  for (int i = 1; i < 80; ++i) expected_attrs += "07";
  expected_attrs += "\n";
  EXPECT_EQ(first_attrs, expected_attrs);
  size_t second = log.find("-- screen: error --\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(log.find("-- screen: key --\n", 1), std::string::npos);
  // Each picture: a heading, 25 rows, a heading, 25 rows of attributes.
  int lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 2 * 52);

}

TEST(Cp437Test, GlyphsAndTheirWayBack) {
  struct Case {
    uint8_t Byte;
    char32_t Unicode;
  } cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {'A', U'A'},
               {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'}, {0xC9, U'\u2554'},
               {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Unicode) << int(c.Byte);
    if (c.Byte != 0) {
      EXPECT_EQ(UnicodeToCp437(c.Unicode), c.Byte) << int(c.Byte);
    }
  }
  // Every byte but the blank-shown NUL round-trips, and UTF-8 is well formed.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
    char out[4];
    int n = Cp437ToUtf8(static_cast<uint8_t>(b), out);
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(n, cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3) << b;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
