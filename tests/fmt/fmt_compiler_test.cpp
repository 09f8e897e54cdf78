// quendrix-fmt's compiler and decompiler: the field codes, braces and code
// page 437 text both ways, byte-exact round trips, the error messages with
// their carets, and the warnings about what the program cuts at column 255,
// checked against the program's own LoadFormat.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "listing/listing.h"
#include "tests/support/test_support.h"
#include "tools/quendrix-fmt/fmt_compiler.h"

namespace {

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// The compiled bytes; fails the test on any error.
std::string Compiled(const std::string& source) {
  const CompileResult r = CompileTemplate(source);
  EXPECT_TRUE(r.Ok) << source;
  return r.Bytes;
}

// Every diagnostic printed as the tool prints it.
std::string Printed(const std::string& source) {
  std::string all;
  for (const Diagnostic& d : CompileTemplate(source).Diagnostics) all += FormatDiagnostic("in.txt", source, d);
  return all;
}

struct PlaceholderCase {
  const char* Name;
  int Code;
};

TEST(FmtPlaceholders, EveryFieldCompilesToItsCodeAndBack) {
  const PlaceholderCase cases[] = {
      {"nofield", 1}, {"status", 2}, {"name", 3},  {"password", 4}, {"date", 5},    {"date2", 6},
      {"desc1", 7},   {"desc2", 8},  {"extra", 11}, {"area", 12},   {"access", 14}, {"size", 15},
      {"pvt", 16},    {"time", 17},  {"rec", 18},   {"skip", 19},
  };
  for (const PlaceholderCase& c : cases) {
    const std::string text = std::string("a{") + c.Name + "}b\n";
    EXPECT_EQ(Compiled(text), "a" + Byte(c.Code) + "b\r\n") << c.Name;
    EXPECT_EQ(DecompileFormat("a" + Byte(c.Code) + "b\r\n").Text, text) << c.Name;
  }
  // Names are exact: no other spelling or case is a field.
  for (const char* wrong : {"Name", "NAME", "filename", "desc", "date1", " name", ""})
    EXPECT_FALSE(CompileTemplate(std::string("{") + wrong + "}").Ok) << wrong;
}

TEST(FmtText, BracesTabsAndBoxDrawingConvertBothWays) {
  struct Case {
    std::string Text;
    std::string Bytes;
  };
  const Case cases[] = {
      {"{{name}}", "{name}"},
      {"{{{name}}}", "{" + Byte(3) + "}"},
      {"a\tb", "a\tb"},
      {"╔═╗║╚╝╠╣╦╩╬", "\xC9\xCD\xBB\xBA\xC8\xBC\xCC\xB9\xCB\xCA\xCE"},
      {"┌─┐│└┘├┤┬┴┼", "\xDA\xC4\xBF\xB3\xC0\xD9\xC3\xB4\xC2\xC1\xC5"},
      {"░▒▓█▀▄", "\xB0\xB1\xB2\xDB\xDF\xDC"},
      {"Müsic Café £5 ½ °F ¶§", "M\x81sic Caf\x82 \x9C" "5 \xAB \xF8" "F \x14\x15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compiled(c.Text), c.Bytes) << c.Text;
    EXPECT_EQ(DecompileFormat(c.Bytes).Text, c.Text) << c.Text;
  }
}

TEST(FmtText, LineEndsBecomeCrLfAndTheLastOneIsKeptOrNot) {
  EXPECT_EQ(Compiled("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(Compiled("a\nb"), "a\r\nb");
  EXPECT_EQ(Compiled("a\r\n\r\nb\r\n"), "a\r\n\r\nb\r\n");  // an editor's CR LF is a line end
  EXPECT_EQ(Compiled("\xEF\xBB\xBF{name}\n"), Byte(3) + "\r\n");  // a byte-order mark is no text
  EXPECT_EQ(Compiled(""), "");
  EXPECT_EQ(DecompileFormat("a\r\nb").Text, "a\nb");
}

// A format file holding every byte the compiler can write: every field
// code, every copyable code page 437 byte, braces, tabs and empty lines.
std::string EveryByteFile() {
  std::string file;
  for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 19}) file += Byte(k);
  file += "\r\n\r\n";
  for (int b = 9; b < 256; ++b) {
    if (b == 10 || b == 13 || (b > 9 && b < 20) || b == 26) continue;
    file += Byte(b);
    if (b % 64 == 63) file += "\r\n";
  }
  return file + "\t{}}{";  // no line end at the end
}

TEST(FmtRoundTrip, CompileOfDecompileGivesTheSameBytes) {
  std::string sixteenLines;
  for (int i = 0; i < 16; ++i) sixteenLines += Byte(18) + " line\r\n";
  const std::string files[] = {
      EveryByteFile(),
      ReadFile(QUENDRIX_SOURCE_DIR "/data/DEFAULT.FMT"),
      ReadFile(QUENDRIX_SOURCE_DIR "/data/QUENDRIX.FMT"),
      std::string(254, 'x') + "\r\n",              // the longest line read whole
      std::string(255, 'x') + "\r\n",              // split by the program, kept by us
      std::string(300, 'x') + Byte(7) + "\r\n",    // a long line with a field past the split
      sixteenLines,                                // the most lines the program reads
  };
  for (const std::string& x : files) {
    ASSERT_FALSE(x.empty());
    const DecompileResult d = DecompileFormat(x);
    EXPECT_TRUE(d.Warnings.empty()) << d.Text;
    const CompileResult c = CompileTemplate(d.Text);
    ASSERT_TRUE(c.Ok) << d.Text;
    EXPECT_EQ(c.Bytes, x) << d.Text;
  }
}

TEST(FmtRoundTrip, BytesTheProgramNeverReadsAreLeftOutWithAWarning) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Text;  // what the program reads, in readable form
  };
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "L" + std::to_string(i) + "\r\n";
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "L" + std::to_string(i) + "\n";
  const Case cases[] = {
      {"after a NUL", "ab" + Byte(0) + "cd\r\nef\r\n", "ab\nef\n"},
      {"after Ctrl-Z", "ab\r\n" + Byte(26) + "cd\r\n", "ab\n"},
      {"a stray CR", "a\rb\r\n", "ab\n"},
      {"a 17th line", seventeen, sixteen},
  };
  for (const Case& c : cases) {
    const DecompileResult d = DecompileFormat(c.Bytes);
    EXPECT_EQ(d.Text, c.Text) << c.Name;
    EXPECT_EQ(d.Warnings.size(), 1u) << c.Name;
    EXPECT_TRUE(CompileTemplate(d.Text).Ok) << c.Name;
  }
}

TEST(FmtErrors, PrintPositionLineAndCaret) {
  struct Case {
    std::string Source;
    std::string Printed;
  };
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "x\n";
  std::string longLines;  // 15 short lines and one that the program splits in two
  for (int i = 0; i < 15; ++i) longLines += "x\n";
  longLines += std::string(300, 'y') + "\n";
  const Case cases[] = {
      {"ab {nam} cd\n",
       "in.txt:1:4: error: unknown placeholder {nam}: the fields are {name} {size} {date} {date2} {desc1} {desc2} "
       "{extra} {area} {access} {pvt} {time} {rec} {status} {password} {nofield} {skip}\nab {nam} cd\n   ^\n"},
      {"ok\n║ 5 €\n", "in.txt:2:5: error: '€' (U+20AC) has no code page 437 form\n║ 5 €\n    ^\n"},
      {"\t\t☺",
       "in.txt:1:3: error: '☺' (U+263A) has no code page 437 form a format file can hold: its byte 01h is a field "
       "code\n\t\t☺\n\t\t^\n"},
      {"a→b", "in.txt:1:2: error: '→' (U+2192) has no code page 437 form a format file can hold: its byte 1Ah ends "
              "the file\na→b\n ^\n"},
      {"{name} {size", "in.txt:1:8: error: '{' without its '}': write {{ for a brace\n{name} {size\n       ^\n"},
      {"a}b", "in.txt:1:2: error: a single '}': write }} for a brace\na}b\n ^\n"},
      {"a\x01" "b", "in.txt:1:2: error: control character U+0001 has no code page 437 form in a format file\na\x01"
                   "b\n ^\n"},
      {"a\xFF" "b", "in.txt:1:2: error: byte FFh is not UTF-8\na\xFF" "b\n ^\n"},
      {seventeen,
       "in.txt:17:1: error: more than 16 lines: the program reads only the first 16 (a line of 255 bytes or more "
       "counts once for every 255 bytes)\nx\n^\n"},
  };
  for (const Case& c : cases) {
    const CompileResult r = CompileTemplate(c.Source);
    EXPECT_FALSE(r.Ok) << c.Source;
    EXPECT_TRUE(r.Bytes.empty()) << c.Source;
    EXPECT_EQ(Printed(c.Source), c.Printed);
  }
  // A long line counts toward the 16 lines once for every 255 bytes.
  const CompileResult r = CompileTemplate(longLines);
  EXPECT_FALSE(r.Ok);
  ASSERT_FALSE(r.Diagnostics.empty());
  EXPECT_EQ(r.Diagnostics.front().Line, 16);
  // Every error on a line is reported, each at its own column.
  const CompileResult two = CompileTemplate("{a} {b}");
  ASSERT_EQ(two.Diagnostics.size(), 2u);
  EXPECT_EQ(two.Diagnostics[0].Column, 1);
  EXPECT_EQ(two.Diagnostics[1].Column, 5);
}

// Compiles, then loads the result through the program's own LoadFormat.
class FmtColumns : public ScratchDirTest {
 protected:
  FormatTemplate Load(const std::string& bytes) {
    WriteFile("T.FMT", bytes);
    ConfigRecord record{};
    std::snprintf(record.FormatPath, sizeof record.FormatPath, "T.FMT");
    static FormatTemplate format;
    EXPECT_EQ(LoadFormat(record, format), 1);
    return format;
  }
};

TEST_F(FmtColumns, WarnsExactlyWhenTheProgramCutsALine) {
  struct Case {
    std::string Source;
    int WarnColumn;   // 0: no warning
    std::string Says; // a piece of the warning
    int Code;         // the field whose room is checked
  };
  const Case cases[] = {
      {std::string(215, 'a') + "{desc1}", 0, "", 7},                        // ends at column 255
      {std::string(216, 'a') + "{desc1}", 217, "{desc1} would fill columns 217-256", 7},
      {std::string(200, 'a') + "{desc1}{desc2}x", 208, "{desc2} would fill columns 241-280", 8},
      {std::string(200, 'a') + "{desc1}{skip}{desc2}", 214, "{desc2} would fill columns 241-280", 8},
      {std::string(254, 'a') + "{area}", 0, "", 12},                        // one column: fits
      {std::string(250, 'a') + "{size}", 251, "{size} would fill columns 251-256", 15},
      {std::string(200, 'a') + "{desc1}{desc2}x", 208, "{desc2} shows nothing and the rest of the line (1 byte) is dropped", 8},
      {"{desc1}{desc1}{desc1}{desc1}{desc1}{desc1}" + std::string(15, 'x') + "yz", 58,
       "text passes column 255: the program drops the 2 bytes from here to the line's end", 7},
  };
  for (const Case& c : cases) {
    const CompileResult r = CompileTemplate(c.Source);
    ASSERT_TRUE(r.Ok) << c.Source;
    const FormatTemplate format = Load(r.Bytes);
    const FieldSlot slot = format.Slots[c.Code];
    ASSERT_EQ(slot.Line, 0);
    const size_t lineLength = std::string(format.Lines[0]).size();
    const bool programCut = slot.Column + FieldWidth(c.Code) > static_cast<int>(lineLength) ||
                            c.Source.back() == 'z';
    if (c.WarnColumn == 0) {
      EXPECT_TRUE(r.Diagnostics.empty()) << c.Source;
      EXPECT_FALSE(programCut) << c.Source;
      continue;
    }
    EXPECT_TRUE(programCut) << c.Source;
    ASSERT_EQ(r.Diagnostics.size(), 1u) << c.Source;
    EXPECT_FALSE(r.Diagnostics[0].Error);
    EXPECT_EQ(r.Diagnostics[0].Column, c.WarnColumn) << c.Source;
    EXPECT_NE(r.Diagnostics[0].Message.find(c.Says), std::string::npos) << r.Diagnostics[0].Message;
  }
}

TEST_F(FmtColumns, WarnsWhereTheProgramSplitsALongLine) {
  // 255 bytes and a line end: the program reads the line end as a second,
  // empty template line.
  CompileResult r = CompileTemplate(std::string(255, 'a') + "\n");
  ASSERT_TRUE(r.Ok);
  ASSERT_EQ(r.Diagnostics.size(), 1u);
  EXPECT_NE(r.Diagnostics[0].Message.find("extra, empty template line"), std::string::npos);
  EXPECT_EQ(Load(r.Bytes).LineCount, 2);

  // 300 bytes: from byte 256 on a line of its own, the warning there.
  r = CompileTemplate(std::string(255, 'a') + "{name}" + std::string(44, 'b') + "\n");
  ASSERT_TRUE(r.Ok);
  ASSERT_EQ(r.Diagnostics.size(), 1u);
  EXPECT_EQ(r.Diagnostics[0].Column, 256);
  const FormatTemplate format = Load(r.Bytes);
  EXPECT_EQ(format.LineCount, 2);
  EXPECT_EQ(format.Slots[3].Line, 1);
  EXPECT_EQ(format.Slots[3].Column, 0);

  // Short lines draw no warning.
  EXPECT_TRUE(CompileTemplate(std::string(254, 'a') + "\n").Diagnostics.empty());
}

TEST(FmtUtf8, ListTextShowsThroughTheProgramsTable) {
  EXPECT_EQ(Cp437TextToUtf8("\xC9\xCD\xBB a\tb\n"), "╔═╗ a\tb\n");
  EXPECT_EQ(Cp437TextToUtf8("M\x81sic"), "Müsic");
}

}  // namespace
