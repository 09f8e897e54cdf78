// The one-line field editor, driven by headless keys: each case gives the
// starting text, the field length and the keys, and checks the ending code,
// the buffer's bytes, the field's cells and where the cursor is left.
// Where a case must show where the cursor stood mid-edit, it types a marker
// character there and the buffer shows the position.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/screen.h"
#include "tests/support/pc_keys.h"
#include "tests/support/test_support.h"

namespace {

using namespace pc_keys;

constexpr int kColumn = 6;
constexpr int kRow = 6;
constexpr uint8_t kAttr = 0x5E;
constexpr uint8_t kUnderAttr = 0x07;

struct EditCase {
  const char* Name;
  std::string Initial;  // the buffer's text on entry
  int Length;           // field length L
  std::string Keys;     // keys fed, ending with the key that ends the edit
  int Result;           // EditLine's result
  std::string Buffer;   // the buffer's text on return
  std::string Cells;    // the characters of the field's L cells on return
  int Bells = 0;        // typed keys that found no room and rang the bell
};

class EditorTable : public ScratchDirTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditorTable, KeysGiveResultBufferCellsAndCursor) {
  const EditCase& c = GetParam();
  // The buffer holds exactly what the editor may use, so an overrun shows.
  std::vector<char> buffer(std::max<size_t>(c.Length, c.Initial.size()) + 1, '\0');
  std::memcpy(buffer.data(), c.Initial.c_str(), c.Initial.size() + 1);
  // Marks around the field, to show that nothing outside it is drawn.
  PutString(kColumn - 1, kRow, kUnderAttr, std::string(c.Length + 2, '.').c_str());

  HeadlessFeedKeys(c.Keys);
  const int result = EditLine(kColumn, kRow, kAttr, buffer.data(), c.Length);

  EXPECT_EQ(result, c.Result);
  EXPECT_EQ(std::string(buffer.data()), c.Buffer);
  EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the edit ended before its last key";
  EXPECT_EQ(RowText(kRow, kColumn, c.Length), c.Cells);
  EXPECT_EQ(HeadlessBells(), c.Bells);
  for (int i = 0; i < c.Length; ++i) EXPECT_EQ(CellAttr(kColumn + i, kRow), kAttr) << "cell " << i;
  EXPECT_EQ(CellChar(kColumn - 1, kRow), '.');
  if (static_cast<int>(c.Initial.size()) <= c.Length) {
    EXPECT_EQ(CellChar(kColumn + c.Length, kRow), '.');
    EXPECT_EQ(CellAttr(kColumn + c.Length, kRow), kUnderAttr);
  }
  // Every return parks the cursor on the field's first cell.
  EXPECT_EQ(ConWhereX(), kColumn + 1);
  EXPECT_EQ(ConWhereY(), kRow + 1);
}

const EditCase kCases[] = {
    // Ending keys and the buffer they leave.
    {"EnterAtOnceKeepsTheBlanks", "ab", 5, kEnter, 13, "ab   ", "ab   "},
    {"EscapeFirstKeepsTheText", "ab", 5, kEsc, 27, "ab   ", "ab   "},
    {"EscapeAfterACursorKeyEmpties", "ab", 5, kRight + kEsc, 27, "", "ab   "},
    {"EscapeAfterTypingEmpties", "ab", 5, "x" + kEsc, 27, "", "xab  "},
    {"UpAtOnce", "ab", 5, kUp, 0x48, "ab   ", "ab   "},
    {"EmptyTextShowsBlanks", "", 4, kEnter, 13, "    ", "    "},
    // A full field whose last cell holds a blank that left the text: Down
    // returns it as the keys left it, Enter ends it after the text.
    {"DownDoesNotCutTheText", "abcd", 5, kIns + "x" + kDown, 0x50, "xbcd ", "xbcd "},
    {"EnterCutsTheText", "abcd", 5, kIns + "x" + kEnter, 13, "xbcd", "xbcd "},

    // Typing in insert mode.
    {"FullFieldOverwritesInInsertMode", "abcde", 5, "x" + kEnter, 13, "xbcde", "xbcde"},
    {"TrailingBlankMakesRoom", "ab", 5, "x" + kEnter, 13, "xab  ", "xab  "},
    {"InsertedCharacterMovesTheCursorOn", "ab", 5, "xy" + kEnter, 13, "xyab ", "xyab "},
    // The blank that left the full text at the first key stays out of it.
    {"ReplaceModeOverwrites", "abc", 5, kIns + "xy" + kEnter, 13, "xyc ", "xyc  "},
    // After the field's last cell a typed key has no room: it rings the bell
    // and changes nothing, in either mode, and the cursor stays to be moved.
    {"TypingAtTheFieldEndIsIgnored", "abc", 3, kEnd + kRight + "x" + kEnter, 13, "abc", "abc", 1},
    {"ReplaceAtTheFieldEndIsIgnored", "abc", 3, kIns + kEnd + kRight + "x" + kEnter, 13, "abc", "abc", 1},
    {"EachRefusedKeyRingsAndTheCursorStays", "abc", 3, kEnd + kRight + "xy" + kLeft + "z" + kEnter, 13,
     "abz", "abz", 2},
    {"AnEmptiedFieldEndStillRings", "abc", 3, kEnd + kDel + kRight + "x" + kLeft + "y" + kEnter, 13,
     "aby", "aby", 1},
    // Beyond the text's end the blanks shown up to the cursor join the text.
    {"TypingBeyondTheEndKeepsTheGap", "ab", 6, kEnd + Times(kDel, 4) + "x" + kEnter, 13, "ab   x",
     "ab   x"},
    {"ReplacingBeyondTheEndKeepsTheGap", "ab", 6, kIns + kEnd + Times(kDel, 4) + "x" + kEnter, 13,
     "ab   x", "ab   x"},

    // Cursor movement.
    {"EndOnAFullFieldLandsOnTheLastCell", "abcde", 5, kEnd + "x" + kEnter, 13, "abcdx", "abcdx"},
    {"RightStopsJustAfterTheField", "abcde", 5, kEnd + kRight + kRight + kLeft + "x" + kEnter, 13,
     "abcdx", "abcdx"},
    {"EndAfterDeletesGoesToTheLastCharacter", "abc", 5, kEnd + kDel + kDel + kEnd + "x" + kEnter, 13,
     "abxc", "abxc "},
    {"LeftAtTheStartStays", "abc", 5, kLeft + "x" + kEnter, 13, "xabc ", "xabc "},
    {"HomeGoesToTheStart", "abc", 5, kRight + kRight + kHome + "x" + kEnter, 13, "xabc ", "xabc "},
    {"IgnoredCodesAndKeysDoNothing", "ab", 5, "\t\x7f\x80\xb0\x01" + kF1 + "x" + kEnter, 13, "xab  ",
     "xab  "},
    {"AnIgnoredKeyStillCountsAsAKey", "ab", 5, "\t" + kEsc, 27, "", "ab   "},

    // Backspace.
    {"BackspaceRemovesBeforeTheCursor", "abcde", 5, kRight + kRight + kBack + kEnter, 13, "acde",
     "acde "},
    {"BackspaceMovesTheCursorLeft", "abcde", 5, kRight + kRight + kBack + "x" + kEnter, 13, "axcde",
     "axcde"},
    {"BackspaceAtTheStartDoesNothing", "abc", 3, kBack + kEnter, 13, "abc", "abc"},
    {"BackspaceInReplaceModeOnlyMoves", "abcde", 5, kIns + kRight + kRight + kBack + "x" + kEnter, 13,
     "axcde", "axcde"},
    {"BackspaceBeyondTheEndTakesTheLast", "abcd", 6, kEnd + kDel + kDel + kRight + kBack + kEnter, 13,
     "abc", "abc   "},

    // Delete.
    {"DeleteRemovesUnderTheCursor", "abcde", 5, kRight + kDel + kEnter, 13, "acde", "acde "},
    {"DeleteAfterTheTextTakesTheLast", "abcde", 5, kEnd + kRight + kDel + kEnter, 13, "abcd",
     "abcd "},
    {"DeleteOnAnEmptyTextDoesNothing", "", 3, Times(kDel, 4) + kEnter, 13, "", "   "},
    {"DeleteKeepsTheCursor", "abcde", 5, kRight + kDel + "x" + kEnter, 13, "axcde", "axcde"},

    // Word movement.
    {"CtrlRightToTheNextWord", "ab  cd", 6, kCtrlRight + "x" + kEnter, 13, "ab  xd", "ab  xd"},
    {"CtrlRightWithoutAWordStopsOnTheLastCell", "ab  cd", 6, kCtrlRight + kCtrlRight + "x" + kEnter,
     13, "ab  cx", "ab  cx"},
    {"CtrlRightAfterTheFieldStays", "ab  cd", 6, kEnd + kRight + kCtrlRight + kLeft + "x" + kEnter, 13,
     "ab  cx", "ab  cx"},
    {"CtrlLeftToTheWordBefore", "ab cd ef", 8, kEnd + kCtrlLeft + kCtrlLeft + "x" + kEnter, 13,
     "ab xd ef", "ab xd ef"},
    {"CtrlLeftInsideAWordGoesToItsStart", "ab cdef", 7, kEnd + kLeft + kCtrlLeft + "x" + kEnter, 13,
     "ab xdef", "ab xdef"},
    {"CtrlLeftOverBlanksToTheFirstWord", "ab", 8, kEnd + kCtrlLeft + "x" + kEnter, 13, "xab     ",
     "xab     "},
    {"CtrlLeftAtTheStartStays", "ab", 4, kCtrlLeft + "x" + kEnter, 13, "xab ", "xab "},

    // A text already longer than the field stays whole.
    {"LongTextStaysWhole", "abcdefgh", 5, kDel + kEnter, 13, "bcdefgh", "bcdef"},
    {"LongTextEndStopsOnTheLastCell", "abcdefgh", 5, kEnd + "x" + kEnter, 13, "abcdxfgh", "abcdx"},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditorTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EditCase>& param) { return param.param.Name; });

using EditorScreen = ScratchDirTest;

// The mode indicator follows Insert, stays after the edit, and every call
// starts in insert mode again.
TEST_F(EditorScreen, InsertTogglesTheIndicatorAndEachCallStartsInInsertMode) {
  char buffer[8] = "ab";
  HeadlessFeedKeys(kIns + kEnter);
  EditLine(2, 2, kAttr, buffer, 5);
  EXPECT_EQ(RowText(0, 75, 5), " RPL ");
  for (int c = 75; c < 80; ++c) EXPECT_EQ(CellAttr(c, 0), 0x7F);

  HeadlessFeedKeys(kIns + kIns + kEnter);
  EditLine(2, 2, kAttr, buffer, 5);
  EXPECT_EQ(RowText(0, 75, 5), " INS ");

  // Insert mode on entry: the trailing blank makes room and x is inserted.
  std::strcpy(buffer, "ab");
  HeadlessFeedKeys("x" + kEnter);
  EditLine(2, 2, kAttr, buffer, 5);
  EXPECT_EQ(RowText(0, 75, 5), " INS ");
  EXPECT_STREQ(buffer, "xab  ");
}

}  // namespace
