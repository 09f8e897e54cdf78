// RenderRecord: every field code, values longer than their width, the cut
// at the line's end, trailing spaces, and the bytes that reach the disk.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "listing/listing.h"
#include "platform/platform.h"
#include "tests/support/listing_fixtures.h"
#include "tests/support/test_support.h"

namespace {

std::string Code(int k) { return std::string(1, static_cast<char>(k)); }
std::string Spaces(size_t n) { return std::string(n, ' '); }

class FieldRendererTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    setenv("TZ", "GMT0", 1);
  }
  void TearDown() override {
    unsetenv("TZ");
    ScratchDirTest::TearDown();
  }
  // The bytes on disk after rendering one record through the format file.
  std::string Render(const std::string& formatBytes, const RecordFields& fields, uint16_t number) {
    const FormatTemplate format = TemplateOf(formatBytes);
    const FileRecord record = NormalizedRecord(fields);
    DosStream* out = StreamOpen("OUT.TXT", "w");
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return "";
    EXPECT_EQ(RenderRecord(record, number, format, out), 0);
    EXPECT_EQ(StreamClose(out), 0);
    return ReadFile("OUT.TXT");
  }
};

TEST_F(FieldRendererTest, EveryFieldCodeAtItsWidth) {
  std::string file;
  for (int k : {2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18}) file += Code(k) + "|\r\n";
  file += "a" + Code(1) + "b" + Code(19) + "c\r\n";
  const RecordFields fields{.FileName = "README.TXT",
                        .Password = "secret",
                        .FileDate = 142629,    // 1990-07-04
                        .SecondDate = 146279,  // 2000-07-01: eight characters like every date
                        .Description1 = "First line",
                        .Description2 = "Second",
                        .ExtraText = "Extra",
                        .AreaLetter = 'B',
                        .AccessCount = 42,
                        .FileSize = 100000};
  const std::string expected =
      "     0|\r\n"
      "README.TXT  |\r\n"
      "None        |\r\n"
      "07/04/90|\r\n"
      "07/01/00|\r\n"
      "First line" + Spaces(30) + "|\r\n"
      "Second" + Spaces(34) + "|\r\n"
      "Extra" + Spaces(32) + "|\r\n"
      "B|\r\n"
      "  42|\r\n"
      "100000|\r\n"
      "N|\r\n"
      "07:18|\r\n"
      "   7|\r\n"
      "abc\r\n";
  EXPECT_EQ(Render(file, fields, 7), expected);
}

struct RenderCase {
  const char* Name;
  std::string Format;   // format-file bytes
  RecordFields Record;
  uint16_t Number;
  std::string Expected;  // bytes on disk
};

class RenderCaseTest : public FieldRendererTest, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderCaseTest, WritesExpectedBytes) {
  const RenderCase& c = GetParam();
  EXPECT_EQ(Render(c.Format, c.Record, c.Number), c.Expected);
}

const RenderCase kRenderCases[] = {
    {"EmptyTemplateWritesNothing", "", RecordFields{.FileName = "A"}, 0, ""},
    {"SevenDigitSizeReplacesNextChar", Code(15) + "|x\r\n", RecordFields{.FileSize = 1234567}, 0, "1234567x\r\n"},
    {"SevenDigitSizeCutAtLineEnd", "s:" + Code(15) + "\r\n", RecordFields{.FileSize = 1234567}, 0, "s:123456\r\n"},
    {"NegativeSize", Code(15) + "|\r\n", RecordFields{.FileSize = -228}, 0, "  -228|\r\n"},
    {"LongestAccessCountOverwrites", Code(14) + "zzzzzzzzzz\r\n", RecordFields{.AccessCount = INT32_MIN}, 0,
     "-2147483648zzz\r\n"},
    {"LargestRecordNumberTakesFive", Code(18) + "|\r\n", RecordFields{}, 65535, "65535\r\n"},
    {"OneMinuteTransfer", Code(17) + "\r\n", RecordFields{.FileSize = 13680}, 0, "01:00\r\n"},
    {"HundredMinutesTakeSix", Code(17) + "|\r\n", RecordFields{.FileSize = 1368000}, 0, "100:00\r\n"},
    // Long transfers keep their true time: 32768 seconds, not a wrapped one.
    {"LongTransferTimeOverwrites", Code(17) + "....\r\n", RecordFields{.FileSize = 7471104}, 0, "546:08...\r\n"},
    {"NegativeSizeTransferTime", Code(17) + "\r\n", RecordFields{.FileSize = -228}, 0, "00:-1\r\n"},
    // Fields are written in code order, so the higher code wins an overlap.
    {"HigherCodeWinsToTheRight", Code(15) + Code(16) + "\r\n", RecordFields{.FileSize = 1234567}, 0, "123456N\r\n"},
    {"HigherCodeWinsToTheLeft", Code(18) + Code(3) + "\r\n", RecordFields{.FileName = "README.TXT"}, 65535,
     "65535EADME.TXT\r\n"},
    {"FieldWithoutBlanksShowsNothing", std::string(244, 'a') + Code(3) + "\r\n", RecordFields{.FileName = "X.Y"}, 0,
     std::string(244, 'a') + "\r\n"},
    {"AreaLetterZeroStaysBlank", "[" + Code(12) + "]\r\n", RecordFields{.AreaLetter = 0}, 0, "[ ]\r\n"},
    {"PasswordRequired", Code(4) + "|" + Code(16) + "\r\n",
     RecordFields{.Password = "secret", .PasswordRequired = 1}, 0, "************|Y\r\n"},
    {"ShortNameLeavesNoTrailingSpaces", "x" + Code(3) + "\r\n", RecordFields{.FileName = "AB.C"}, 0, "xAB.C\r\n"},
    {"TabsAreNotTrimmed", Code(3) + "\t  \r\n", RecordFields{.FileName = "AB.C"}, 0, "AB.C        \t\r\n"},
    {"BlankAndEmptyLines", "   \r\n\r\n" + Code(7) + "\r\n", RecordFields{}, 0, "\r\n\r\n\r\n"},
    // A line feed in a text becomes CR LF; a CR or Ctrl-Z goes out as it is.
    {"LineFeedInText", Code(7) + "\r\n", RecordFields{.Description1 = "a\nb\rc\x1a"}, 0, "a\r\nb\rc\x1a\r\n"},
    {"NoDate", Code(5) + "|" + Code(6) + "\r\n", RecordFields{.FileDate = -1, .SecondDate = -1}, 0,
     "00/00/00|00/00/00\r\n"},
    // Line feeds wherever they stand: in the template's text, in the name, as
    // the area letter, in the extra text, and after a text's terminator
    // (where it is no part of the list).
    {"LineFeedInTemplate", "a\nb" + Code(3) + "|\r\n", RecordFields{.FileName = "X.Y"}, 0,
     "a\r\nbX.Y         |\r\n"},
    {"LineFeedInName", Code(3) + "|\r\n", RecordFields{.FileName = "A\nB"}, 0, "A\r\nB" + Spaces(9) + "|\r\n"},
    {"LineFeedAsAreaLetter", "[" + Code(12) + "]\r\n", RecordFields{.AreaLetter = '\n'}, 0, "[\r\n]\r\n"},
    {"LineFeedInExtraText", Code(11) + "|\r\n", RecordFields{.ExtraText = "e\n"}, 0, "e\r\n" + Spaces(35) + "|\r\n"},
    {"LineFeedAfterTheTerminator", Code(8) + "|\r\n", RecordFields{.Description2 = std::string("ab\0\ncd", 6)}, 0,
     "ab" + Spaces(38) + "|\r\n"},
    // A text ends at its first NUL, in any word of it.
    {"NulInsideTheName", Code(3) + "|\r\n", RecordFields{.FileName = std::string("ABCDEFGH\0JK", 11)}, 0,
     "ABCDEFGH    |\r\n"},
    {"NulFirstInADescription", Code(7) + "|\r\n", RecordFields{.Description1 = std::string("\0x", 2)}, 0,
     Spaces(40) + "|\r\n"},
    // Numbers at the edges of their columns, and cut by the line's end.
    {"NumbersFillingTheirColumns", Code(14) + "|" + Code(15) + "|" + Code(18) + "|\r\n",
     RecordFields{.AccessCount = 9999, .FileSize = 999999}, 9999, "9999|999999|9999|\r\n"},
    {"NumbersOfOneDigit", Code(2) + "|" + Code(14) + "|" + Code(15) + "|\r\n", RecordFields{.Status = 7}, 0,
     "     7|   0|     0|\r\n"},
    {"SizeCutAtLineEnd", "ab" + Code(15) + "\r\n", RecordFields{.FileSize = 12}, 0, "ab    12\r\n"},
    {"NameCutAtLineEnd", Code(3) + "\r\n", RecordFields{.FileName = "ABCDEFGH.IJK"}, 0, "ABCDEFGH.IJK\r\n"},
    {"SecondsOfATransfer", Code(17) + "|\r\n", RecordFields{.FileSize = 1367}, 0, "00:05|\r\n"},
    {"NinetyNineMinutes", Code(17) + "|\r\n", RecordFields{.FileSize = 99 * 13680 + 59 * 228}, 0, "99:59|\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenderCaseTest, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& p) { return p.param.Name; });

TEST_F(FieldRendererTest, FullFieldsFillTheirWidthExactly) {
  const RecordFields fields{.FileName = "ABCDEFGH.IJK",
                        .Description1 = std::string(40, 'd'),
                        .Description2 = std::string(40, 'e'),
                        .ExtraText = std::string(37, 'x')};
  EXPECT_EQ(Render(Code(3) + "|" + Code(7) + "|" + Code(8) + "|" + Code(11) + "|\r\n", fields, 0),
            "ABCDEFGH.IJK|" + std::string(40, 'd') + "|" + std::string(40, 'e') + "|" + std::string(37, 'x') +
                "|\r\n");
}

// Every field code's text, whole and cut by its line's end at several
// places: a template line of 'x' characters holding one field at column 2
// (built by hand, so that the field's own columns are not blanks and any
// padding it fails to write shows). The texts of two records: one with
// short values that are padded, one whose values fill or pass their widths.
struct FieldCutCase {
  int Code;
  const char* Short;  // the whole text for kShortRecord
  const char* Wide;   // the whole text for kWideRecord
};

const FieldCutCase kFieldCutCases[] = {
    {0, "", ""},
    {1, "", ""},
    {2, "     0", "-12345"},
    {3, "A.B         ", "ABCDEFGH.IJK"},
    {4, "None        ", "************"},
    {5, "07/01/00", "07/04/90"},
    {6, "07/04/90", "00/00/00"},
    {7, "                                        ", "0123456789012345678901234567890123456789"},
    {8, "d                                       ", "Second line                             "},
    {9, "", ""},
    {10, "", ""},
    {11, "                                     ", "Extra text filling all of its columns"},
    {12, "", "Q"},
    {13, "", ""},
    {14, "   7", "-2147483648"},
    {15, " 13680", "1234567"},
    {16, "N", "Y"},
    {17, "01:00", "90:14"},
    {18, "   7", "65535"},
    {19, "", ""},
};

const RecordFields kShortRecord{.FileName = "A.B",
                                .FileDate = 146279,  // 2000-07-01
                                .SecondDate = 142629,
                                .Description2 = "d",
                                .AreaLetter = 0,
                                .AccessCount = 7,
                                .FileSize = 13680};
const RecordFields kWideRecord{.Status = -12345,
                               .FileName = "ABCDEFGH.IJK",
                               .Password = "secret",
                               .FileDate = 142629,
                               .SecondDate = -1,
                               .Description1 = "0123456789012345678901234567890123456789",
                               .Description2 = "Second line",
                               .ExtraText = "Extra text filling all of its columns",
                               .AreaLetter = 'Q',
                               .AccessCount = INT32_MIN,
                               .FileSize = 1234567,
                               .PasswordRequired = 1};

// The line a field of text at column 2 of "ab" and x's, n columns in all,
// comes out as: the text over the x's, cut at n, less trailing blanks.
std::string CutLine(const std::string& text, size_t n) {
  std::string line = "ab" + text;
  if (line.size() < n) line += std::string(n - line.size(), 'x');
  line.resize(n);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\r\n";
}

TEST_F(FieldRendererTest, EveryFieldCodeWholeAndCutAtTheLineEnd) {
  for (const bool wide : {false, true}) {
    const FileRecord record = NormalizedRecord(wide ? kWideRecord : kShortRecord);
    const uint16_t number = wide ? 65535 : 7;
    for (const FieldCutCase& c : kFieldCutCases) {
      const std::string text = wide ? c.Wide : c.Short;
      std::array<char, kFieldTextBytes> formed{};
      EXPECT_EQ(FieldText(c.Code, record, number, formed), static_cast<int>(text.size())) << c.Code;
      EXPECT_EQ(std::string(formed.data()), text) << "code " << c.Code;
      for (const size_t n : {3u, 4u, 6u, 7u, 10u, 13u, 14u, 42u, 60u}) {
        FormatTemplate format{};
        for (FieldSlot& slot : format.Slots) slot = FieldSlot{0, -1};
        std::memset(format.Lines[0], 'x', n);
        std::memcpy(format.Lines[0], "ab", 2);
        format.Slots[c.Code] = FieldSlot{2, 0};
        format.LineCount = 1;
        DosStream* out = StreamOpen("OUT.TXT", "w");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(RenderRecord(record, number, format, out), kRenderWritten);
        EXPECT_EQ(StreamClose(out), 0);
        EXPECT_EQ(ReadFile("OUT.TXT"), CutLine(text, n)) << "code " << c.Code << " in " << n << " columns"
                                                          << (wide ? ", wide record" : "");
      }
    }
  }
}

// Sixteen lines of 255 characters, the last columns of the last lines taken
// by texts that run far past them: each is cut at its line's end, and the
// record's lines, however long, stay inside the renderer's buffer.
TEST_F(FieldRendererTest, TextsRunningPastTheLastLinesEndsAreCut) {
  FormatTemplate format{};
  for (FieldSlot& slot : format.Slots) slot = FieldSlot{0, -1};
  for (auto& line : format.Lines) {
    std::memset(line, 'a', kTemplateLineBytes - 1);
    line[kTemplateLineBytes - 1] = '\0';
  }
  format.LineCount = kTemplateLines;
  format.Slots[kCodeFileName] = FieldSlot{250, 13};
  format.Slots[kCodeAccessCount] = FieldSlot{251, 14};
  format.Slots[kCodeDescription1] = FieldSlot{254, 15};
  const FileRecord record = NormalizedRecord(
      RecordFields{.FileName = "ABCDEFGH.IJK", .Description1 = std::string(40, 'D'), .AccessCount = INT32_MIN});
  for (const char* mode : {"w", "wb"}) {
    DosStream* out = StreamOpen("OUT.TXT", mode);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(RenderRecord(record, 1, format, out), kRenderWritten);
    EXPECT_EQ(StreamClose(out), 0);
    const std::string end = std::string(mode) == "w" ? "\r\n" : "\n";
    std::string expected;
    for (int i = 0; i < 13; ++i) expected += std::string(255, 'a') + end;
    expected += std::string(250, 'a') + "ABCDE" + end;
    expected += std::string(251, 'a') + "-214" + end;
    expected += std::string(254, 'a') + "D" + end;
    EXPECT_EQ(ReadFile("OUT.TXT"), expected) << mode;
  }
}

// A binary stream is written as the lines stand: each ends in a line feed,
// and a line feed in a text stays one.
TEST_F(FieldRendererTest, BinaryStreamGetsLineFeedsOnly) {
  const FormatTemplate format = TemplateOf(Code(3) + "|" + Code(7) + "\r\n\r\n");
  DosStream* out = StreamOpen("OUT.BIN", "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RenderRecord(NormalizedRecord(RecordFields{.FileName = "A.B", .Description1 = "d"}), 1, format, out), 0);
  EXPECT_EQ(RenderRecord(NormalizedRecord(RecordFields{.FileName = "C\nD"}), 2, format, out), 0);
  EXPECT_EQ(StreamClose(out), 0);
  EXPECT_EQ(ReadFile("OUT.BIN"), "A.B         |d\n\nC\nD         |\n\n");
}

// One layout serves every record of a run: the same bytes as rendering each
// record through the template.
TEST_F(FieldRendererTest, LaidOutTemplateGivesTheSameBytes) {
  const FormatTemplate format = TemplateOf(Code(18) + " " + Code(3) + " " + Code(15) + "\r\n  " + Code(7) + "\r\n");
  RecordLayout layout;
  LayOutTemplate(format, layout);
  const RecordFields records[] = {{.FileName = "A.ZIP", .Description1 = "first", .FileSize = 1},
                                  {.FileName = "B\nC", .Description1 = "second\n", .FileSize = 1234567},
                                  {.FileName = "", .Description1 = std::string(40, 'z')}};
  for (const char* mode : {"w", "wb"}) {
    DosStream* each = StreamOpen("EACH.TXT", mode);
    DosStream* once = StreamOpen("ONCE.TXT", mode);
    ASSERT_NE(each, nullptr);
    ASSERT_NE(once, nullptr);
    uint16_t number = 65533;
    for (const RecordFields& fields : records) {
      const FileRecord record = NormalizedRecord(fields);
      EXPECT_EQ(RenderRecord(record, number, format, each), kRenderWritten);
      EXPECT_EQ(RenderLaidOut(record, number, layout, once), kRenderWritten);
      ++number;
    }
    EXPECT_EQ(StreamClose(each), 0);
    EXPECT_EQ(StreamClose(once), 0);
    EXPECT_EQ(ReadFile("ONCE.TXT"), ReadFile("EACH.TXT")) << mode;
  }
  // Five-digit record numbers take the blank after them.
  EXPECT_EQ(ReadFile("ONCE.TXT"), "65533A.ZIP             1\n  first\n65534B\nC          123456\n  second\n\n"
                                  "65535                  0\n  " + std::string(40, 'z') + "\n");
}

TEST_F(FieldRendererTest, TemplateIsLeftUnchanged) {
  const FormatTemplate format = TemplateOf(Code(3) + " " + Code(15) + "\r\n");
  const FormatTemplate before = format;
  const FileRecord record = NormalizedRecord(RecordFields{.FileName = "LONGNAME.ZIP", .FileSize = 9999999});
  DosStream* out = StreamOpen("OUT.TXT", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RenderRecord(record, 3, format, out), 0);
  EXPECT_EQ(RenderRecord(NormalizedRecord(RecordFields{.FileName = "B"}), 4, format, out), 0);
  EXPECT_EQ(StreamClose(out), 0);
  EXPECT_EQ(std::memcmp(before.Lines, format.Lines, sizeof format.Lines), 0);
  EXPECT_EQ(std::memcmp(before.Slots, format.Slots, sizeof format.Slots), 0);
  EXPECT_EQ(before.LineCount, format.LineCount);
  EXPECT_EQ(ReadFile("OUT.TXT"), "LONGNAME.ZIP 999999\r\nB" + Spaces(17) + "0\r\n");
}

// A template claiming more lines than it can hold is a broken invariant:
// checked builds stop on it; release builds write only the lines it holds.
TEST_F(FieldRendererTest, LineCountPastTheTemplateIsCaught) {
  FormatTemplate format = TemplateOf(Code(3) + "\r\n");
  for (int i = 1; i < kTemplateLines; ++i) format.Lines[i][0] = '\0';
  format.LineCount = kTemplateLines + 1;
  const FileRecord record = NormalizedRecord(RecordFields{.FileName = "A.ZIP"});
#ifdef QUENDRIX_CHECKS
  EXPECT_DEATH(
      {
        DosStream* out = StreamOpen("OUT.TXT", "w");
        RenderRecord(record, 1, format, out);
      },
      "broken invariant");
#else
  DosStream* out = StreamOpen("OUT.TXT", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RenderRecord(record, 1, format, out), 0);
  EXPECT_EQ(StreamClose(out), 0);
  std::string expected = "A.ZIP\r\n";
  for (int i = 1; i < kTemplateLines; ++i) expected += "\r\n";
  EXPECT_EQ(ReadFile("OUT.TXT"), expected);
#endif
}

}  // namespace

namespace {

// The number fields keep the exact text of "%6ld", "%4ld", "%02d:%02d" and
// "%4u" for every value a record can hold, negative and extreme ones too.
TEST(FieldTextNumbers, MatchFormattedPrinting) {
  setenv("TZ", "GMT0", 1);
  const int32_t values[] = {0, 1, 9, 10, 99, 999, 1000, 9999, 12345, 99999, 999999, 1000000, 7471104,
                            -1, -9, -10, -99, -1000, -99999, -100000, INT32_MAX, INT32_MIN};
  for (int32_t v : values) {
    RecordFields fields{};
    fields.Status = v;
    fields.AccessCount = v;
    fields.FileSize = v;
    const FileRecord record = NormalizedRecord(fields);
    char want[64];
    std::array<char, kFieldTextBytes> got{};
    std::snprintf(want, sizeof want, "%6ld", static_cast<long>(v));
    EXPECT_EQ(FieldText(2, record, 0, got), static_cast<int>(std::strlen(want))) << v;
    EXPECT_STREQ(got.data(), want) << v;
    std::snprintf(want, sizeof want, "%4ld", static_cast<long>(v));
    FieldText(14, record, 0, got);
    EXPECT_STREQ(got.data(), want) << v;
    std::snprintf(want, sizeof want, "%6ld", static_cast<long>(v));
    FieldText(15, record, 0, got);
    EXPECT_STREQ(got.data(), want) << v;
    int32_t minutes = 0;
    int32_t seconds = 0;
    TransferTime(v, &minutes, &seconds);
    std::snprintf(want, sizeof want, "%02d:%02d", static_cast<int>(minutes), static_cast<int>(seconds));
    FieldText(17, record, 0, got);
    EXPECT_STREQ(got.data(), want) << v;
  }
  for (unsigned n : {0u, 7u, 9999u, 10000u, 65535u}) {
    const FileRecord record = NormalizedRecord(RecordFields{});
    char want[16];
    std::snprintf(want, sizeof want, "%4u", n);
    std::array<char, kFieldTextBytes> got{};
    FieldText(18, record, static_cast<uint16_t>(n), got);
    EXPECT_STREQ(got.data(), want) << n;
  }
  unsetenv("TZ");
}

}  // namespace
