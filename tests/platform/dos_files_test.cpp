// DOS file services: path translation, text and binary streams, handles,
// the no-replace rename and the replace-atomically stream.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

class DosFilesTest : public ScratchDirTest {
 protected:
  void TearDown() override {
    unsetenv("QUENDRIX_DRIVE_C");
    unsetenv("QUENDRIX_DRIVE_D");
    ScratchDirTest::TearDown();
  }
  std::string Resolved(const char* path) {
    char out[512];
    if (!DosResolvePath(path, out, sizeof out)) return "<fail>";
    return out;
  }
};

TEST_F(DosFilesTest, PathsMapDrivesSeparatorsAndCase) {
  fs::create_directories("bbs/Files");
  WriteFile("bbs/Files/FileSpec.Dat", "x");
  setenv("QUENDRIX_DRIVE_C", (dir_ / "bbs").c_str(), 1);
  const std::string root = (dir_ / "bbs").string();
  struct Case {
    const char* Path;
    std::string Expected;
  } cases[] = {
      {"C:\\FILES\\FILESPEC.DAT", root + "/Files/FileSpec.Dat"},
      {"c:/files/filespec.dat", root + "/Files/FileSpec.Dat"},
      {"C:FILES\\FILESPEC.DAT", root + "/Files/FileSpec.Dat"},
      {"bbs\\FILES\\filespec.DAT", "bbs/Files/FileSpec.Dat"},
      // A missing last component keeps its spelling; so does all after it.
      {"C:\\FILES\\NEW.TXT", root + "/Files/NEW.TXT"},
      {"C:\\NOPE\\FILESPEC.DAT", root + "/NOPE/FILESPEC.DAT"},
      {"D:\\FILESPEC.DAT", "<fail>"},
      {"", "<fail>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolved(c.Path), c.Expected) << c.Path;
  EXPECT_TRUE(PathExists("C:\\files\\FILESPEC.DAT"));
  EXPECT_FALSE(PathExists("D:\\FILESPEC.DAT"));
  EXPECT_EQ(HandleOpenRead("D:\\FILESPEC.DAT"), -1);
}

TEST_F(DosFilesTest, CreatingUnderAnotherCaseReplacesTheFile) {
  WriteFile("Quendrix.Cnf", "old");
  DosStream* s = StreamOpen("QUENDRIX.CNF", "wb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(StreamWrite("new", 1, 3, s), 3u);
  ASSERT_EQ(StreamClose(s), 0);
  EXPECT_EQ(ReadFile("Quendrix.Cnf"), "new");
  EXPECT_FALSE(FileExists("QUENDRIX.CNF") && !FileExists("Quendrix.Cnf"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(DosFilesTest, TextStreamsDropCarriageReturnsStopAtCtrlZAndWriteCrLf) {
  WriteFile("in.txt", std::string("one\r\ntwo\r\r\nthree\x1A" "after\n", 21));
  DosStream* in = StreamOpen("in.txt", "r");
  ASSERT_NE(in, nullptr);
  char line[256];
  EXPECT_EQ(StreamGets(line, sizeof line, in), 4);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(StreamGets(line, sizeof line, in), 4);
  EXPECT_STREQ(line, "two\n");
  EXPECT_EQ(StreamGets(line, sizeof line, in), 5);
  EXPECT_STREQ(line, "three");
  EXPECT_EQ(StreamGets(line, sizeof line, in), 0);
  EXPECT_TRUE(StreamEof(in));
  EXPECT_FALSE(StreamError(in));
  StreamRewind(in);
  EXPECT_FALSE(StreamEof(in));
  // A line read takes at most capacity - 1 bytes.
  char small[3];
  EXPECT_EQ(StreamGets(small, sizeof small, in), 2);
  EXPECT_STREQ(small, "on");
  EXPECT_EQ(StreamClose(in), 0);

  DosStream* out = StreamOpen("out.txt", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(StreamPuts("a\nb\n", out), 0);
  EXPECT_EQ(StreamWrite("c\n", 1, 2, out), 2u);
  EXPECT_EQ(StreamClose(out), 0);
  EXPECT_EQ(ReadFile("out.txt"), "a\r\nb\r\nc\r\n");

  DosStream* bin = StreamOpen("out.txt", "rb");
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(StreamLength(bin), 9);
  char raw[16];
  EXPECT_EQ(StreamRead(raw, 1, sizeof raw, bin), 9u);
  EXPECT_TRUE(StreamEof(bin));
  StreamClose(bin);
}

TEST_F(DosFilesTest, LineReadsSeeNulBytes) {
  WriteFile("nul.txt", std::string("a\0b\n", 4));
  DosStream* in = StreamOpen("nul.txt", "r");
  ASSERT_NE(in, nullptr);
  char line[16];
  EXPECT_EQ(StreamGets(line, sizeof line, in), 4);
  EXPECT_EQ(std::string(line, 4), std::string("a\0b\n", 4));
  StreamClose(in);
}

TEST_F(DosFilesTest, OpenFailsForMissingFilesDirectoriesAndBadModes) {
  fs::create_directory("sub");
  EXPECT_EQ(StreamOpen("missing.dat", "rb"), nullptr);
  EXPECT_EQ(StreamOpen("sub", "rb"), nullptr);
  EXPECT_EQ(StreamOpen("x.dat", "a+"), nullptr);
  EXPECT_EQ(HandleOpenRead("sub"), -1);
  EXPECT_EQ(HandleOpenRead("missing.dat"), -1);
  EXPECT_EQ(StreamOpenReplace("sub", "w"), nullptr);
}

TEST_F(DosFilesTest, HandlesSeekReadAndSeeTheFileGrowAndShrink) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>('A' + i % 26);
  WriteFile("db.dat", data);
  int h = HandleOpenRead("DB.DAT");
  ASSERT_GE(h, 0);
  EXPECT_EQ(HandleLength(h), 100000);
  char buf[200];
  for (uint32_t offset : {0u, 70000u, 5u, 32760u, 99900u}) {
    EXPECT_EQ(HandleSeek(h, offset), static_cast<long>(offset));
    EXPECT_FALSE(HandleEof(h));
    int n = HandleRead(h, buf, sizeof buf);
    int expected = static_cast<int>(std::min<size_t>(sizeof buf, data.size() - offset));
    ASSERT_EQ(n, expected) << offset;
    EXPECT_EQ(std::string(buf, n), data.substr(offset, n)) << offset;
  }
  EXPECT_TRUE(HandleEof(h));
  // Another program appends: the end moves on.
  WriteFile("db.dat", data + "tail");
  EXPECT_FALSE(HandleEof(h));
  HandleSeek(h, 100000);
  EXPECT_EQ(HandleRead(h, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "tail");
  // And truncates: a read past the new end gives nothing.
  WriteFile("db.dat", "short");
  HandleSeek(h, 50000);
  EXPECT_EQ(HandleRead(h, buf, sizeof buf), 0);
  EXPECT_TRUE(HandleEof(h));
  HandleClose(h);
  EXPECT_EQ(HandleRead(h, buf, 1), -1);
}

TEST_F(DosFilesTest, RenameNeverReplacesAndDeleteReportsMissingFiles) {
  WriteFile("a.tmp", "A");
  WriteFile("B.IDX", "B");
  EXPECT_EQ(DosRename("a.tmp", "b.idx"), -1);
  EXPECT_EQ(ReadFile("B.IDX"), "B");
  EXPECT_EQ(ReadFile("a.tmp"), "A");
  EXPECT_EQ(DosRename("missing", "c.idx"), -1);
  EXPECT_EQ(DosRename("A.TMP", "c.idx"), 0);
  EXPECT_FALSE(FileExists("a.tmp"));
  EXPECT_EQ(ReadFile("c.idx"), "A");
  EXPECT_EQ(DosDelete("C.IDX"), 0);
  EXPECT_EQ(DosDelete("c.idx"), -1);
}

TEST_F(DosFilesTest, ReplaceStreamsAppearOnlyWhenComplete) {
  WriteFile("ALLFILES.TXT", "old list");
  chmod("ALLFILES.TXT", 0644);
  DosStream* s = StreamOpenReplace("allfiles.txt", "w");
  ASSERT_NE(s, nullptr);
  StreamPuts("new\n", s);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), "old list");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
  EXPECT_EQ(StreamClose(s), 0);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat("ALLFILES.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  s = StreamOpenReplace("ALLFILES.TXT", "w");
  ASSERT_NE(s, nullptr);
  StreamPuts("abandoned\n", s);
  StreamDiscard(s);
  EXPECT_EQ(ReadFile("ALLFILES.TXT"), "new\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(DosFilesTest, WriteErrorsAreReportedAtClose) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A full disk: buffered writes seem to succeed, the close must not.
  DosStream* s = StreamOpen("/dev/full", "wb");
  ASSERT_NE(s, nullptr);
  char block[1 << 17] = {};
  StreamWrite(block, 1, sizeof block, s);
  EXPECT_EQ(StreamClose(s), -1);
}

TEST_F(DosFilesTest, HandlesReadRecordsInFileOrderByNumberAndAcrossBlocks) {
  // 600 records of 178 bytes, each byte naming its record and position.
  constexpr int kRecords = 600;
  constexpr unsigned kSize = 178;
  std::string data;
  for (int r = 0; r < kRecords; ++r) {
    for (unsigned i = 0; i < kSize; ++i) data += static_cast<char>((r * 7 + i) & 0xFF);
  }
  WriteFile("FILESPEC.DAT", data);
  int h = HandleOpenRead("FILESPEC.DAT");
  ASSERT_GE(h, 0);
  // File order, then jumps (name order), then a jump followed by its
  // neighbours, and a record read again after others.
  std::vector<int> order;
  for (int r = 0; r < kRecords; ++r) order.push_back(r);
  for (int r = 0; r < kRecords; ++r) order.push_back((r * 241) % kRecords);
  for (int r : {300, 301, 302, 184, 185, 599, 0, 1, 300}) order.push_back(r);
  char record[kSize];
  for (int r : order) {
    HandleSeek(h, static_cast<uint32_t>(r) * kSize);
    ASSERT_EQ(HandleRead(h, record, kSize), static_cast<int>(kSize)) << r;
    ASSERT_EQ(std::string(record, kSize), data.substr(static_cast<size_t>(r) * kSize, kSize)) << r;
  }
  // Past the end after a jump: nothing, and the end is seen.
  HandleSeek(h, kRecords * kSize);
  EXPECT_EQ(HandleRead(h, record, kSize), 0);
  EXPECT_TRUE(HandleEof(h));
  HandleClose(h);
}

TEST_F(DosFilesTest, TextWritesTurnEveryLineFeedIntoCrLf) {
  std::string big(70000, 'x');
  big[0] = '\n';
  big[65535] = '\n';
  big[69999] = '\n';
  std::string bigOut = big;
  for (size_t at : {69999u, 65535u, 0u}) bigOut.replace(at, 1, "\r\n");
  struct Case {
    std::string In;
    std::string Out;
  };
  const Case cases[] = {
      {"no line end", "no line end"},
      {"\n", "\r\n"},
      {"\n\nab\n\n", "\r\n\r\nab\r\n\r\n"},
      {"a\rb\n", "a\rb\r\n"},
      {big, bigOut},
  };
  for (const Case& c : cases) {
    DosStream* out = StreamOpen("out.txt", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(StreamPuts(c.In.c_str(), out), 0);
    EXPECT_EQ(StreamWrite(c.In.data(), 1, c.In.size(), out), c.In.size());
    EXPECT_EQ(StreamClose(out), 0);
    EXPECT_EQ(ReadFile("out.txt"), c.Out + c.Out) << c.In.substr(0, 20);
  }
}

}  // namespace
