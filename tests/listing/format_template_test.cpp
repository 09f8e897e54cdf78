// LoadFormat: byte classes, line pieces, the 16-line and 255-column limits.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "listing/listing.h"
#include "platform/test_seams.h"
#include "tests/support/listing_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using Slots = std::map<int, FieldSlot>;

// One format file and the template it must give. Lines holds the text with each field already
// widened to its blanks, so code 12 between "a" and "b" would read "a b". Recorded lists only the
// codes in use, and the test takes a code absent from it as a claim that its slot stays unused.
struct FormatCase {
  const char* Name;
  std::string File;                 // the format file's bytes
  std::vector<std::string> Lines;   // template lines expected
  Slots Recorded;                   // every slot expected in use (code -> column, line)
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }
std::string Code(int k) { return std::string(1, static_cast<char>(k)); }

class FormatTemplateTest : public ScratchDirTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTemplateTest, ParsesIntoLinesAndSlots) {
  const FormatCase& c = GetParam();
  const FormatTemplate format = TemplateOf(c.File);
  // Stops the test on a wrong count, since the loop below indexes the template by the expected
  // number of lines.
  ASSERT_EQ(format.LineCount, c.Lines.size());
  for (size_t i = 0; i < c.Lines.size(); ++i) {
    // The conversion to a string ends at the first NUL, so bytes behind a line's terminator are
    // not compared.
    EXPECT_EQ(std::string(format.Lines[i]), c.Lines[i]) << "line " << i;
  }
  // Goes through all codes, not just the expected ones, so a slot recorded by mistake fails too.
  // Line -1 alone marks a code as unused; its Column is not looked at.
  for (int k = 0; k < kFieldCodes; ++k) {
    auto it = c.Recorded.find(k);
    if (it == c.Recorded.end()) {
      EXPECT_EQ(format.Slots[k].Line, -1) << "code " << k;
    } else {
      EXPECT_EQ(format.Slots[k].Line, it->second.Line) << "code " << k;
      EXPECT_EQ(format.Slots[k].Column, it->second.Column) << "code " << k;
    }
  }
  // Cut lines, surplus lines and fields that do not fit are accepted without a message.
  EXPECT_TRUE(HeadlessErrors().empty());
}

// Serves both as file content and as expected lines: 17 go into the file and the first 16 must
// come back.
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

std::string NumberedFile(int count) {
  std::string file;
  for (const std::string& line : Numbered(count)) file += line + "\r\n";
  return file;
}

// Columns count from 0, so a full line covers 0 to 254. Code 3 is 12 wide: at column 243 it ends
// on 254 and fits, at 244 it would need 255 and ends the line. A code used twice keeps its last
// place. A line of exactly 255 bytes is already complete when its line end arrives, which then
// yields an empty second line; 600 bytes split into 255, 255 and 90.
const FormatCase kCases[] = {
    {"EmptyFile", "", {}, {}},
    {"LastLineWithoutLineEnd", "ab\r\ncd", {"ab", "cd"}, {}},
    {"CarriageReturnsDroppedAnywhere", "a\rb\r\n", {"ab"}, {}},
    {"CtrlZEndsTheFile", "ab\r\n\x1a" "cd\r\n", {"ab"}, {}},
    {"SeventeenLinesGiveSixteen", NumberedFile(17), Numbered(16), {}},
    {"Exactly255ThenLineEnd", Repeat('x', 255) + "\r\n", {Repeat('x', 255), ""}, {}},
    {"SixHundredInThreePieces", Repeat('y', 600) + "\r\n", {Repeat('y', 255), Repeat('y', 255), Repeat('y', 90)}, {}},
    {"FirstByteNul", std::string("\0ab", 3) + Code(3) + "\r\nz\r\n", {"", "z"}, {}},
    {"NulEndsContent", std::string("ab\0", 3) + Code(3) + "cd\r\n", {"ab"}, {}},
    {"Byte19LeavesNoTrace", "a" + Code(19) + "b" + Code(19) + Code(12) + "\r\n", {"ab "}, {{12, {2, 0}}}},
    {"Byte1IsWidthZeroField", "ab" + Code(1) + "c\r\n", {"abc"}, {{1, {2, 0}}}},
    {"TabAndSize", "ab\t" + Code(15) + "\r\n", {"ab\t      "}, {{15, {3, 0}}}},
    {"HighBytesCopied", "\xb3\xc4\xff" + Code(16) + "\x80\r\n", {"\xb3\xc4\xff \x80"}, {{16, {3, 0}}}},
    {"CodeTwiceOnOneLine", Code(3) + "x" + Code(3) + "\r\n", {Repeat(' ', 12) + "x" + Repeat(' ', 12)}, {{3, {13, 0}}}},
    {"CodeTwiceOnTwoLines", Code(18) + "\r\n-" + Code(18) + "\r\n", {"    ", "-    "}, {{18, {1, 1}}}},
    {"EveryWidth",
     Code(2) + Code(3) + Code(4) + Code(5) + Code(6) + Code(7) + Code(8) + Code(11) + Code(12) + Code(14) + Code(15) +
         Code(16) + Code(17) + Code(18) + "|",
     {Repeat(' ', 184) + "|"},
     {{2, {0, 0}}, {3, {6, 0}}, {4, {18, 0}}, {5, {30, 0}}, {6, {38, 0}}, {7, {46, 0}}, {8, {86, 0}},
      {11, {126, 0}}, {12, {163, 0}}, {14, {164, 0}}, {15, {168, 0}}, {16, {174, 0}}, {17, {175, 0}},
      {18, {180, 0}}}},
    // Code 7 fills columns 200..239; code 8 would need 240..279, so the line
    // ends at 240 with its slot there and nothing after it kept.
    {"CodeThatDoesNotFit", Repeat('a', 200) + Code(7) + Code(8) + "zz" + Code(3) + "\r\nnext\r\n",
     {Repeat('a', 200) + Repeat(' ', 40), "next"},
     {{7, {200, 0}}, {8, {240, 0}}}},
    {"FieldEndingAtColumn254Fits", Repeat('a', 243) + Code(3) + "\r\n", {Repeat('a', 243) + Repeat(' ', 12)},
     {{3, {243, 0}}}},
    {"FieldNeedingColumn255Ends", Repeat('a', 244) + Code(3) + "b\r\n", {Repeat('a', 244)}, {{3, {244, 0}}}},
    // Fields widen the line past 255: the first copied byte that no longer
    // fits ends the line, like a field that does not fit, and what follows
    // it (code 3 here) is not recorded.
    {"SurplusCopiedBytesEndTheLine", Code(7) + Code(8) + Repeat('x', 200) + Code(3) + "\r\n",
     {Repeat(' ', 80) + Repeat('x', 175)},
     {{7, {0, 0}}, {8, {40, 0}}}},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FormatTemplateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& p) { return p.param.Name; });

// These tests take no parameter, so they need a fixture apart from the parameterized one.
class LoadFormatFailureTest : public ScratchDirTest {};

TEST_F(LoadFormatFailureTest, MissingFileIsReportedAndLeavesNoSlots) {
  ConfigRecord config = MakeConfig("FILESPEC.DAT", "ALLFILES.TXT", "NOPE.FMT", "");
  FormatTemplate format;
  // Puts every slot in use beforehand, so the -1 checked at the end can only come from LoadFormat
  // clearing them before it fails.
  for (FieldSlot& slot : format.Slots) slot = FieldSlot{5, 3};
  EXPECT_EQ(LoadFormat(config, format), -1);
  // Must hold before element 0 is read.
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot access NOPE.FMT");
  for (const FieldSlot& slot : format.Slots) EXPECT_EQ(slot.Line, -1);
}

// A missing directory gives the same result and wording as a missing file, and the message shows
// the path as configured, backslash included.
TEST_F(LoadFormatFailureTest, PathInMissingDirectoryIsReported) {
  ConfigRecord config = MakeConfig("FILESPEC.DAT", "ALLFILES.TXT", "NODIR\\X.FMT", "");
  FormatTemplate format;
  EXPECT_EQ(LoadFormat(config, format), -1);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot access NODIR\\X.FMT");
}

}  // namespace
