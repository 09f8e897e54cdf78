// The export's text conversions: code page 437 to UTF-8 in both readings
// (held to iconv's CP437 and to the screen's glyphs), the text copy's line
// ends, HTML escaping, the JSON writer on hostile texts (read back by a
// small decoder here), ISO days, and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tools/quendrix-export/export.h"

namespace {

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

std::string Convert(const std::string& bytes, Glyphs glyphs) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, static_cast<uint8_t>(c), glyphs);
  return out;
}

// Decodes UTF-8 into code points; a malformed sequence fails the test.
std::vector<char32_t> Decode(const std::string& utf8) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    const int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
    EXPECT_NE(length, 0) << "bad lead byte at " << i;
    if (length == 0 || i + length > utf8.size()) break;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    points.push_back(cp);
    i += static_cast<size_t>(length);
  }
  return points;
}

TEST(CodePage, TextReadingIsIconvsCp437ForAll256Bytes) {
  const std::string mine = Convert(AllBytes(), Glyphs::Controls);
  const std::vector<char32_t> points = Decode(mine);
  ASSERT_EQ(points.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    // Controls and ASCII stand for themselves; the rest are the PC's glyphs.
    const char32_t want = b < 0x80 ? static_cast<char32_t>(b) : Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(points[static_cast<size_t>(b)], want) << "byte " << b;
  }
  EXPECT_EQ(points[0xFF], U'\u00A0');
  EXPECT_EQ(points[0xB0], U'\u2591');
  // iconv itself, where it is installed, gives the same bytes.
  char in[] = "/tmp/cp437-XXXXXX";
  const int fd = mkstemp(in);
  ASSERT_GE(fd, 0);
  const std::string all = AllBytes();
  ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  close(fd);
  FILE* pipe = popen((std::string("iconv -f CP437 -t UTF-8 ") + in + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string theirs;
  char piece[1024];
  size_t n = 0;
  while ((n = fread(piece, 1, sizeof piece, pipe)) > 0) theirs.append(piece, n);
  const int status = pclose(pipe);
  unlink(in);
  if (status != 0) GTEST_SKIP() << "iconv is not available";
  EXPECT_EQ(mine, theirs);
}

TEST(CodePage, ScreenReadingShowsTheGlyphsOfControlBytes) {
  const std::vector<char32_t> points = Decode(Convert(AllBytes(), Glyphs::Screen));
  ASSERT_EQ(points.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(points[static_cast<size_t>(b)], Cp437ToUnicode(static_cast<uint8_t>(b))) << "byte " << b;
    if (b >= 1 && (b < 0x20 || b == 0x7F)) {
      EXPECT_GE(points[static_cast<size_t>(b)], 0x80u) << "byte " << b << " is still a control character";
    }
  }
  EXPECT_EQ(points[0x01], U'\u263A');
  EXPECT_EQ(points[0x7F], U'\u2302');
  EXPECT_EQ(points[0x00], U' ');
}

TEST(TextCopy, CrLfBecomesLfAcrossPiecesAndALoneCrStays) {
  struct Case {
    std::vector<std::string> Pieces;
    std::string Want;
  };
  const Case cases[] = {
      {{"a\r\nb\r\n"}, "a\nb\n"},
      {{"a\r", "\nb"}, "a\nb"},         // the pair split between two pieces
      {{"a\r", "b"}, "a\rb"},           // a CR before anything but LF
      {{"a\r\r\n"}, "a\r\n"},           // as a left-to-right replace gives it
      {{"end\r"}, "end\r"},             // a CR at the very end
      {{"\n\n"}, "\n\n"},
      {{"\xb3\r\n"}, "\xe2\x94\x82\n"},  // converted as well
      {{std::string("\0\x1a", 2)}, std::string("\0\x1a", 2)},
  };
  for (const Case& c : cases) {
    TextCopyState state;
    std::string out;
    for (const std::string& piece : c.Pieces) ConvertListPiece(piece, state, out);
    FinishListCopy(state, out);
    EXPECT_EQ(out, c.Want) << "first piece " << c.Pieces[0];
  }
}

// The text copy goes over printable runs eight bytes at a time: every kind
// of byte at every place of a run longer than a word, against the same
// bytes converted one by one.
TEST(TextCopy, WordAtATimeRunsGiveTheByteByByteText) {
  const char specials[] = {'\x01', '\x1f', ' ', '~', '\x7f', '\x80', '\xb3', '\xfe', '\xff', '\r', '\n', '\0'};
  for (const char special : specials) {
    for (size_t length = 1; length <= 24; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string piece(length, 'x');
        piece[at] = special;
        if (at + 1 < length) piece[at + 1] = '\n';  // a CR here is a line end
        std::string want;
        for (size_t i = 0; i < piece.size(); ++i) {
          if (piece[i] == '\r' && i + 1 < piece.size() && piece[i + 1] == '\n') continue;
          want += Convert(piece.substr(i, 1), Glyphs::Controls);
        }
        TextCopyState state;
        std::string out;
        ConvertListPiece(piece, state, out);
        FinishListCopy(state, out);
        EXPECT_EQ(out, want) << "byte " << static_cast<int>(static_cast<uint8_t>(special)) << " at " << at
                             << " of " << length;
      }
    }
  }
}

TEST(Html, EveryCharacterWithAMeaningIsEscaped) {
  struct Case {
    std::string In;
    std::string Want;
  };
  const Case cases[] = {
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\"", "&quot;"},
      {"'", "&#39;"},
      {"<a href=\"x\">&amp;</a>", "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"},
      {"plain TEXT 123", "plain TEXT 123"},
      {"\x01\x7f", "\xe2\x98\xba\xe2\x8c\x82"},      // the screen's glyphs, no control characters
      {"2\xab \xb3", "2\xc2\xbd \xe2\x94\x82"},       // 1/2 and a box line
  };
  for (const Case& c : cases) {
    std::string out;
    AppendHtmlText(out, c.In);
    EXPECT_EQ(out, c.Want) << c.In;
  }
  std::string title;
  AppendHtmlUtf8(title, "Owl \xc2\xbd <&>\x07");
  EXPECT_EQ(title, "Owl \xc2\xbd &lt;&amp;&gt; ");
}

// Decodes one JSON string literal into UTF-8; false when it is malformed.
bool DecodeJsonString(const std::string& literal, std::string& out) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return false;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    const auto c = static_cast<uint8_t>(literal[i]);
    if (c < 0x20 || c == '"') return false;  // raw control characters and quotes are not allowed
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i + 1 >= literal.size() + 1) return false;
    switch (literal[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (i + 4 >= literal.size()) return false;
        const unsigned long cp = std::stoul(literal.substr(i + 1, 4), nullptr, 16);
        if (cp >= 0x80) return false;  // the writer escapes only ASCII controls
        out += static_cast<char>(cp);
        i += 4;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

TEST(Json, HostileTextsComeBackAsTheTextCopyReadsThem) {
  const std::string cases[] = {
      "say \"hi\"",
      "back\\slash \\\" \\u0041",
      std::string("\x01\x02\x07\x08\t\n\x0b\x0c\r\x1b\x1f\x7f"),
      "\x80\x9a\xe1\xfd\xfe\xff",
      "</script><!-- ]]>",
      "",
      AllBytes().substr(1),
  };
  for (const std::string& text : cases) {
    std::string literal;
    AppendJsonString(literal, text);
    std::string decoded;
    ASSERT_TRUE(DecodeJsonString(literal, decoded)) << literal;
    EXPECT_EQ(decoded, Convert(text, Glyphs::Controls)) << literal;
  }
  std::string literal;
  AppendJsonString(literal, "\"\\\x01\x7f");
  EXPECT_EQ(literal, "\"\\\"\\\\\\u0001\\u007f\"");
  literal.clear();
  AppendJsonUtf8(literal, "t\xc2\xbd\t");
  EXPECT_EQ(literal, "\"t\xc2\xbd\\t\"");
}

TEST(Dates, IsoDaysOfHostDayNumbers) {
  struct Case {
    int32_t Day;
    const char* Want;
  };
  const Case cases[] = {
      {0, "1600-01-01"},          {135140, "1970-01-01"}, {146156, "2000-02-29"},
      {-1, "1599-12-31"},         {59, "1600-02-29"},      {-584388, "0000-01-01"},
      {-584389, "-00001-12-31"}, {3068036, "9999-12-31"}, {3068037, "+10000-01-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoDay(c.Day), c.Want) << c.Day;
  std::string time;
  EXPECT_TRUE(IsoTimeOfDay(0, time));
  EXPECT_EQ(time, "00:00:00");
  EXPECT_TRUE(IsoTimeOfDay(86399, time));
  EXPECT_EQ(time, "23:59:59");
  EXPECT_FALSE(IsoTimeOfDay(86400, time));
  EXPECT_FALSE(IsoTimeOfDay(-1, time));
  EXPECT_EQ(IsoMoment(1700000000), "2023-11-14T22:13:20Z");
}

// The rows' writers: days from the table of days met last (two days that
// share a slot in turn, the far years, the calendar's edges), times of day
// and numbers, against the plain formatting.
TEST(Dates, CachedDaysTimesAndNumbersAreThePlainTexts) {
  const int32_t days[] = {0, 8192, 0, 135140, 135140 + 8192, -1, -584389, 3068036, 3068037, -584388, 146156,
                          2147483647, -2147483647 - 1, 135140};
  for (const int32_t day : days) {
    const IsoDayText& text = CachedIsoDay(day);
    EXPECT_EQ(std::string(text.Text, text.Length), IsoDay(day)) << day;
  }
  for (const int32_t seconds : {0, 59, 60, 3599, 3600, 45296, 86399}) {
    std::string want;
    ASSERT_TRUE(IsoTimeOfDay(seconds, want));
    char text[8];
    EXPECT_EQ(std::string(text, static_cast<size_t>(PutTimeOfDay(text, seconds) - text)), want) << seconds;
  }
  const int64_t numbers[] = {0, 7, 9, 10, 99, 100, 101, 65535, -1, -10, 2147483647, -2147483647 - 1,
                             9223372036854775807, -9223372036854775807 - 1};
  for (const int64_t number : numbers) {
    char text[20];
    EXPECT_EQ(std::string(text, static_cast<size_t>(PutDecimal(text, number) - text)), std::to_string(number));
  }
}

// Sizes as a person reads them, at every unit's edges: rounding half up to
// one decimal, 1024.0 of a unit shown as 1.0 of the next.
TEST(Html, ReadableSizes) {
  struct Case {
    int64_t Bytes;
    const char* Want;
  };
  const Case cases[] = {
      {0, "0 B"},           {-1, "-1 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},
      {1075, "1.0 KB"},     {1076, "1.1 KB"},       {190055, "185.6 KB"},      {1048524, "1023.9 KB"},
      {1048525, "1.0 MB"},  {1048576, "1.0 MB"},    {2147483647, "2.0 GB"},    {1073689395, "1023.9 MB"},
      {1099511627776, "1.0 TB"}, {int64_t{65536} * 2147483647, "128.0 TB"},
      {int64_t{1} << 52, "4096.0 TB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadableSize(c.Bytes), c.Want) << c.Bytes;
    char text[32];
    EXPECT_EQ(std::string(text, PutReadableSize(text, c.Bytes)), c.Want) << c.Bytes;
  }
}

// The board's name from the header: the first line holding a letter or a
// digit, without the frame around it; nothing when no line holds one.
TEST(Html, TitleFromTheHeaderFile) {
  struct Case {
    std::string Header;
    std::string Want;
  };
  const Case cases[] = {
      {"\xc9\xcd\xcd\xbb\n\xba   The Night Owl BBS - Sample \xba\n\xc8\xcd\xbc\n", "The Night Owl BBS - Sample"},
      {"*** Bob's Board ***\nsecond line\n", "Bob's Board"},
      {"\n   \n==--==\n  2400 baud  \n", "2400 baud"},
      {"|\x84rger BBS.|", "\x84rger BBS."},
      {"  \t  \n\xc4\xc4\xc4\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderTitle(c.Header), c.Want) << c.Header;
}

bool Parse(std::vector<std::string> words, ExportRequest& request, std::string& why) {
  std::vector<char*> argv{const_cast<char*>("quendrix-export")};
  for (std::string& w : words) argv.push_back(w.data());
  return ParseExportArguments(static_cast<int>(argv.size()), argv.data(), request, why);
}

TEST(CommandLine, OptionsAndTheirValues) {
  ExportRequest r;
  std::string why;
  ASSERT_TRUE(Parse({"--html", "a.html", "--json=b.json", "--order", "record", "--after", "1999-12-31",
                     "--exclude", "xaX", "--title=T"},
                    r, why))
      << why;
  EXPECT_EQ(r.HtmlPath, "a.html");
  EXPECT_EQ(r.JsonPath, "b.json");
  EXPECT_TRUE(r.TextPath.empty());
  EXPECT_EQ(r.Order, ExportOrder::Record);
  EXPECT_EQ(r.AfterYear, 1999);
  EXPECT_EQ(r.AfterMonth, 12);
  EXPECT_EQ(r.AfterDay, 31);
  EXPECT_TRUE(r.ExcludeGiven);
  EXPECT_EQ(r.Exclude, "XA");
  EXPECT_EQ(r.Title, "T");
  ExportRequest d;
  ASSERT_TRUE(Parse({"--html-dir=site"}, d, why)) << why;
  EXPECT_EQ(d.HtmlDir, "site");

  // mm/dd/yy as quendrix -a reads it: fields from their leading digits.
  ExportRequest s;
  ASSERT_TRUE(Parse({"--text", "t", "--after", "2/0//9/5"}, s, why)) << why;
  EXPECT_EQ(s.AfterYear, 1900);
  EXPECT_EQ(s.AfterMonth, 2);
  EXPECT_EQ(s.AfterDay, 0);
  ExportRequest e;
  ASSERT_TRUE(Parse({"--text", "t", "--exclude", ""}, e, why));
  EXPECT_TRUE(e.ExcludeGiven);
  EXPECT_EQ(e.Exclude, "");
}

TEST(CommandLine, WrongLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--order", "area"},
      {"--text"},
      {"--text="},
      {"--bogus", "x"},
      {"--json", "x", "--order", "size"},
      {"--json", "x", "--after", "1999-02-29"},
      {"--json", "x", "--after", "1899-12-31"},
      {"--json", "x", "--after", "2038-01-01"},
      {"--json", "x", "--after", "13/01/90"},
      {"--json", "x", "--after", "01/32/90"},
      {"--json", "x", "--after", "1/1/90"},
      {"--json", "x", "--after", "01-01-90"},
      {"--json", "x", "--exclude", "A-B"},
      {"--html-dir"},
      {"--html-dir="},
  };
  for (const auto& words : cases) {
    ExportRequest r;
    std::string why;
    EXPECT_FALSE(Parse(words, r, why)) << (words.empty() ? "(none)" : words.back());
    EXPECT_FALSE(why.empty());
  }
  ExportRequest help;
  std::string why;
  EXPECT_TRUE(Parse({"--help"}, help, why));
  EXPECT_TRUE(help.Help);
}

}  // namespace
