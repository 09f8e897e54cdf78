// DOS file services: path translation, text and binary streams, handles,
// the no-replace rename and the replace-atomically stream.
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_seams.h"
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

// The room a file read whole is held in: every byte of the size asked for,
// zero-filled and writable, whether the size ends inside a small page, on
// a page's edge, or past a huge page (where the room is in huge pages).
TEST(FileBytesTest, TheRoomHoldsEveryByteOfItsSizeZeroFilled) {
  EXPECT_EQ(HoldFileBytes(0), nullptr);
  const size_t kHuge = size_t{2} << 20;
  for (const size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, kHuge - 1, kHuge, kHuge + 1,
                            size_t{65536} * 178}) {
    SCOPED_TRACE(size);
    auto* bytes = static_cast<unsigned char*>(HoldFileBytes(size));
    ASSERT_NE(bytes, nullptr);
    size_t nonZero = 0;
    for (size_t i = 0; i < size; ++i) nonZero += bytes[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
    std::memset(bytes, 0xA5, size);
    EXPECT_EQ(bytes[size - 1], 0xA5);
    ReleaseFileBytes(bytes, size);
  }
}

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
}

// A handle that is closed or was never given is a caller's broken invariant:
// checked builds stop on it; release builds answer it as a failed call.
TEST_F(DosFilesTest, AClosedOrUnknownHandleIsCaught) {
  WriteFile("db.dat", "data");
  const int h = HandleOpenRead("db.dat");
  ASSERT_GE(h, 0);
  HandleClose(h);
  char buf[4];
#ifdef QUENDRIX_CHECKS
  EXPECT_DEATH(HandleRead(h, buf, 1), "broken invariant");
  EXPECT_DEATH(HandleLength(-1), "broken invariant");
#else
  EXPECT_EQ(HandleRead(h, buf, 1), -1);
  EXPECT_EQ(HandleSeek(h, 0), -1);
  EXPECT_TRUE(HandleEof(h));
  EXPECT_EQ(HandleLength(-1), -1);
  EXPECT_EQ(HandleRead(99, buf, 1), -1);
  HandleClose(h);  // closing twice changes nothing
#endif
}

// The program never holds more than a few handles: running out of the eight
// slots means one was never closed.
TEST_F(DosFilesTest, RunningOutOfHandleSlotsIsCaught) {
  WriteFile("db.dat", "data");
  std::vector<int> handles;
  for (int i = 0; i < 8; ++i) {
    handles.push_back(HandleOpenRead("db.dat"));
    ASSERT_GE(handles.back(), 0) << i;
  }
#ifdef QUENDRIX_CHECKS
  EXPECT_DEATH(HandleOpenRead("db.dat"), "broken invariant");
#else
  EXPECT_EQ(HandleOpenRead("db.dat"), kNoHandle);
  EXPECT_STREQ(FileFailureReason(), std::strerror(EMFILE));
#endif
  for (int handle : handles) HandleClose(handle);
  const int again = HandleOpenRead("db.dat");
  EXPECT_GE(again, 0);
  HandleClose(again);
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
  // The unfinished list has no name, or a hidden one of this program's.
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "ALLFILES.TXT" || name.rfind(".ALLFILES.TXT.quendrix-", 0) == 0) << name;
  }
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

// A writer's data is synced while it writes: the target stays as it was
// until the close puts the whole file in place.
TEST_F(DosFilesTest, AReplaceStreamSyncedWhileItIsWrittenAppearsOnlyWhenComplete) {
  WriteFile("OUT.DAT", "old");
  DosStream* s = StreamOpenReplace("out.dat", "wb");
  ASSERT_NE(s, nullptr);
  StreamSetUnbuffered(s);
  std::string all;
  for (int i = 0; i < 200; ++i) {
    const std::string piece = "piece " + std::to_string(i) + "\n";
    EXPECT_EQ(StreamWrite(piece.data(), 1, piece.size(), s), piece.size());
    all += piece;
    if (i % 10 == 0) {
      EXPECT_EQ(StreamSyncWritten(s), kFileDone);
    }
  }
  EXPECT_EQ(StreamSyncWritten(s), kFileDone);
  EXPECT_EQ(ReadFile("OUT.DAT"), "old");
  EXPECT_EQ(StreamClose(s), kFileDone);
  EXPECT_EQ(ReadFile("OUT.DAT"), all);
  errno = 0;
  EXPECT_EQ(StreamSyncWritten(nullptr), kFileFailed);
  EXPECT_EQ(errno, EBADF);
}

// A scratch name's replace stream writes an unnamed file that is read back
// whole: the name itself, and the directory, never change; the next scratch
// stream takes the last one's place; other names are replaced as ever.
TEST_F(DosFilesTest, AScratchNameIsWrittenUnnamedAndReadBackLeavingTheNameAlone) {
  WriteFile("WORK.EXP", "an older file of that name");
  WriteFile("OUT.TXT", "old");
  ReplaceIntoScratch("WORK.EXP");
  auto entries = [] { return std::distance(fs::directory_iterator("."), fs::directory_iterator()); };
  auto readBack = []() -> std::string {
    DosStream* in = StreamOpenScratch();
    if (in == nullptr) return "<none>";
    std::string all;
    char piece[7];
    size_t got = 0;
    while ((got = StreamRead(piece, 1, sizeof piece, in)) > 0) all.append(piece, got);
    EXPECT_FALSE(StreamError(in));
    StreamClose(in);
    return all;
  };
  for (const char* text : {"first list\nof two lines\n", "second\n"}) {
    DosStream* s = StreamOpenReplace("WORK.EXP", "w");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(StreamPuts(text, s), kFileDone);
    EXPECT_EQ(entries(), 2);
    EXPECT_EQ(StreamClose(s), kFileDone);
    std::string expected;
    for (const char* c = text; *c != '\0'; ++c) expected += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
    EXPECT_EQ(readBack(), expected);
    EXPECT_EQ(readBack(), expected) << "read again from the start";
    EXPECT_EQ(ReadFile("WORK.EXP"), "an older file of that name");
    EXPECT_EQ(entries(), 2);
  }
  // A discarded one leaves a scratch file too, which nobody is to read.
  DosStream* s = StreamOpenReplace("WORK.EXP", "wb");
  ASSERT_NE(s, nullptr);
  StreamDiscard(s);
  EXPECT_EQ(readBack(), "");
  // Only the name exactly as given; other replace streams are as ever.
  ReplaceIntoScratch(nullptr);
  s = StreamOpenReplace("OUT.TXT", "wb");
  ASSERT_NE(s, nullptr);
  StreamPuts("new", s);
  EXPECT_EQ(StreamClose(s), kFileDone);
  EXPECT_EQ(ReadFile("OUT.TXT"), "new");
  EXPECT_EQ(readBack(), "") << "the scratch file outlives the mark";
  ReleaseScratch();
  ClearFileFailure();
  EXPECT_EQ(StreamOpenScratch(), nullptr);
  EXPECT_STRNE(FileFailureReason(), "");
  s = StreamOpenReplace("WORK.EXP", "wb");
  ASSERT_NE(s, nullptr);
  StreamPuts("published", s);
  EXPECT_EQ(StreamClose(s), kFileDone);
  EXPECT_EQ(ReadFile("WORK.EXP"), "published");
  EXPECT_EQ(entries(), 2);
}

TEST_F(DosFilesTest, WriteErrorsAreReportedAtClose) {
  // A full disk: buffered writes seem to succeed, the close must not. The
  // full device is made here, in the scratch directory, never the system's.
  if (mknod("full", S_IFCHR | 0600, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
  DosStream* s = StreamOpen("full", "wb");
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

// ---------------------------------------------------------------- refusals

// Makes a node of the kind named ("fifo", "dir", "socket") at path.
void MakeNode(const std::string& kind, const char* path) {
  if (kind == "fifo") {
    ASSERT_EQ(mkfifo(path, 0644), 0);
  } else if (kind == "dir") {
    fs::create_directory(path);
  } else {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
}

TEST_F(DosFilesTest, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
  struct Case {
    const char* Kind;
    const char* Reason;
  } cases[] = {{"fifo", "Not a regular file"}, {"socket", "Not a regular file"}, {"dir", "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    fs::remove_all("INPUT.DAT");
    fs::remove("LINKED.DAT");
    MakeNode(c.Kind, "INPUT.DAT");
    fs::create_symlink("INPUT.DAT", "LINKED.DAT");
    for (const char* path : {"input.dat", "LINKED.DAT"}) {
      SCOPED_TRACE(path);
      ClearFileFailure();
      EXPECT_EQ(StreamOpen(path, "rb"), nullptr);
      EXPECT_STREQ(FileFailureReason(), c.Reason);
      ClearFileFailure();
      EXPECT_EQ(StreamOpen(path, "r"), nullptr);
      EXPECT_STREQ(FileFailureReason(), c.Reason);
      ClearFileFailure();
      EXPECT_EQ(HandleOpenRead(path), -1);
      EXPECT_STREQ(FileFailureReason(), c.Reason);
    }
  }
}

TEST_F(DosFilesTest, ReplaceTargetsThatAreNotRegularFilesOrAreInputsAreRefused) {
  WriteFile("FILESPEC.DAT", "database");
  WriteFile("QUENDRIX.FMT", "format");
  fs::create_directory("bbs");
  WriteFile("bbs/CONFIGWC.BBS", "host");
  ASSERT_EQ(link("FILESPEC.DAT", "hard.lnk"), 0);
  fs::create_symlink("FILESPEC.DAT", "soft.lnk");
  ProtectFromReplace("FILESPEC.DAT");
  ProtectFromReplace("bbs\\CONFIGWC.BBS");
  ProtectFromReplace("QUENDRIX.FMT");
  ProtectFromReplace("QUENDRIX.TMP");  // not there now, but by name
  MakeNode("fifo", "list.fifo");
  MakeNode("socket", "list.sock");
  fs::create_directory("list.dir");
  struct Case {
    const char* Target;
    const char* Reason;
  } cases[] = {
      {"list.fifo", "Not a regular file"},
      {"list.sock", "Not a regular file"},
      {"list.dir", "Is a directory"},
      {"filespec.dat", "Is the same file as FILESPEC.DAT"},
      {"hard.lnk", "Is the same file as FILESPEC.DAT"},
      {"soft.lnk", "Is the same file as FILESPEC.DAT"},
      {"BBS/configwc.bbs", "Is the same file as bbs\\CONFIGWC.BBS"},
      {"./Quendrix.Fmt", "Is the same file as QUENDRIX.FMT"},
      {"quendrix.tmp", "Is the same file as QUENDRIX.TMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    ClearFileFailure();
    EXPECT_EQ(StreamOpenReplace(c.Target, "w"), nullptr);
    EXPECT_STREQ(FileFailureReason(), c.Reason);
  }
  ClearProtectedFiles();
  EXPECT_EQ(ReadFile("FILESPEC.DAT"), "database");
  EXPECT_EQ(ReadFile("bbs/CONFIGWC.BBS"), "host");
  EXPECT_EQ(ReadFile("QUENDRIX.FMT"), "format");
  EXPECT_FALSE(FileExists("quendrix.tmp"));
  EXPECT_TRUE(fs::is_fifo("list.fifo"));
  EXPECT_TRUE(fs::is_directory("list.dir"));
  // Nothing protected: an ordinary name is written as before.
  DosStream* s = StreamOpenReplace("quendrix.tmp", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamClose(s), 0);
}

TEST_F(DosFilesTest, ALinkedListReplacesItsTargetKeepingModeAndTheLink) {
  fs::create_directory("download");
  WriteFile("download/ALLFILES.TXT", "old");
  chmod("download/ALLFILES.TXT", 0640);
  fs::create_symlink("download/ALLFILES.TXT", "ALLFILES.TXT");
  DosStream* s = StreamOpenReplace("ALLFILES.TXT", "w");
  ASSERT_NE(s, nullptr);
  StreamPuts("new\n", s);
  // The unfinished list sits in the target's own directory, not here.
  for (const auto& e : fs::directory_iterator(".")) {
    EXPECT_TRUE(e.path().filename() == "ALLFILES.TXT" || e.path().filename() == "download") << e.path();
  }
  ASSERT_EQ(StreamClose(s), 0);
  EXPECT_TRUE(fs::is_symlink("ALLFILES.TXT"));
  EXPECT_EQ(ReadFile("download/ALLFILES.TXT"), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat("download/ALLFILES.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator("download"), fs::directory_iterator()), 1);
}

TEST_F(DosFilesTest, AReplacedListKeepsItsOwnerAndGroupAndLinksOfOtherUsersAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  WriteFile("ALLFILES.TXT", "old");
  ASSERT_EQ(chown("ALLFILES.TXT", 65534, 65534), 0);
  chmod("ALLFILES.TXT", 0600);
  DosStream* s = StreamOpenReplace("ALLFILES.TXT", "w");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(StreamClose(s), 0);
  struct stat st;
  ASSERT_EQ(stat("ALLFILES.TXT", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Another user's link is never followed, whatever it points at: only the
  // process's own links and root's are.
  WriteFile("secret", "root's");
  WriteFile("theirs", "theirs");
  ASSERT_EQ(chown("theirs", 65534, 65534), 0);
  for (const char* name : {"to-secret", "to-theirs"}) {
    fs::create_symlink(std::string(name) == "to-secret" ? "secret" : "theirs", name);
    ASSERT_EQ(lchown(name, 65534, 65534), 0);
    ClearFileFailure();
    EXPECT_EQ(StreamOpenReplace(name, "w"), nullptr) << name;
    EXPECT_STREQ(FileFailureReason(), "Is a symbolic link of another user") << name;
  }
  EXPECT_EQ(ReadFile("secret"), "root's");
  EXPECT_EQ(ReadFile("theirs"), "theirs");
  fs::create_symlink("theirs", "own-link");
  s = StreamOpenReplace("own-link", "w");
  ASSERT_NE(s, nullptr);
  StreamPuts("list", s);
  ASSERT_EQ(StreamClose(s), 0);
  EXPECT_EQ(ReadFile("theirs"), "list");
}

TEST_F(DosFilesTest, FilesThatSteerARunOpenOnlyWhenNobodyElseCouldHaveWrittenThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const group* other = getgrgid(65534);
  const std::string otherGroup = other != nullptr ? other->gr_name : "65534";
  struct Case {
    const char* Name;
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    std::string Refusal;  // "": opened
  } cases[] = {
      {"own.fmt", 0, 0, 0644, ""},
      {"own-group.fmt", 0, 0, 0664, ""},  // the process's own group
      {"theirs.fmt", 65534, 65534, 0644, "owned by uid 65534"},
      {"open.fmt", 0, 0, 0666, "writable by others"},
      {"shared.fmt", 0, 65534, 0664, "writable by group " + otherGroup},
      {"readonly-group.fmt", 0, 65534, 0644, ""},
  };
  for (const Case& c : cases) {
    WriteFile(c.Name, "format");
    ASSERT_EQ(chown(c.Name, c.Owner, c.Group), 0);
    ASSERT_EQ(chmod(c.Name, c.Mode), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearFileFailure();
    DosStream* s = StreamOpenTrusted(c.Name, "r");
    if (c.Refusal.empty()) {
      ASSERT_NE(s, nullptr);
      StreamClose(s);
      EXPECT_FALSE(FileFailureUntrusted());
    } else {
      EXPECT_EQ(s, nullptr);
      EXPECT_TRUE(FileFailureUntrusted());
      EXPECT_EQ(std::string(FileFailureReason()), c.Refusal);
    }
  }
  // A missing file is no refusal; a link of another user is never followed,
  // a link of root's is.
  ClearFileFailure();
  EXPECT_EQ(StreamOpenTrusted("missing.fmt", "r"), nullptr);
  EXPECT_FALSE(FileFailureUntrusted());
  fs::create_symlink("own.fmt", "their-link.fmt");
  ASSERT_EQ(lchown("their-link.fmt", 65534, 65534), 0);
  EXPECT_EQ(StreamOpenTrusted("their-link.fmt", "r"), nullptr);
  EXPECT_STREQ(FileFailureReason(), "Is a symbolic link of another user");
  fs::create_symlink("own.fmt", "root-link.fmt");
  DosStream* s = StreamOpenTrusted("root-link.fmt", "r");
  ASSERT_NE(s, nullptr);
  StreamClose(s);
}

TEST_F(DosFilesTest, InputsAndTargetsAreReachedOnlyThroughLinksOfThisUserOrRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links away";
  fs::create_directories("real/sub");
  WriteFile("real/sub/FILESPEC.DAT", "database");
  WriteFile("real/sub/ALLFILES.TXT", "old");
  // A directory on the way that is another user's link, and one that is root's.
  fs::create_directory_symlink("real", "theirs");
  ASSERT_EQ(lchown("theirs", 65534, 65534), 0);
  fs::create_directory_symlink("real", "ours");
  ClearFileFailure();
  EXPECT_EQ(HandleOpenRead("theirs\\sub\\FILESPEC.DAT"), kNoHandle);
  EXPECT_STREQ(FileFailureReason(), "Is a symbolic link of another user");
  EXPECT_EQ(StreamOpenReplace("theirs/sub/ALLFILES.TXT", "w"), nullptr);
  EXPECT_STREQ(FileFailureReason(), "Is a symbolic link of another user");
  EXPECT_EQ(ReadFile("real/sub/ALLFILES.TXT"), "old");
  const int h = HandleOpenRead("ours\\sub\\FILESPEC.DAT");
  ASSERT_NE(h, kNoHandle);
  HandleClose(h);
  DosStream* s = StreamOpenReplace("ours/sub/ALLFILES.TXT", "w");
  ASSERT_NE(s, nullptr);
  StreamPuts("new\n", s);
  ASSERT_EQ(StreamClose(s), 0);
  EXPECT_EQ(ReadFile("real/sub/ALLFILES.TXT"), "new\r\n");
}

TEST_F(DosFilesTest, AReplaceStreamStaysInTheDirectoryItWalkedWhenThePathIsSwappedMeanwhile) {
  // Once open, the list goes into the directory its path named then, even
  // when that directory is renamed away and a link to another put in its
  // place before the close.
  fs::create_directories("pub");
  fs::create_directories("victim");
  WriteFile("victim/ALLFILES.TXT", "victim's");
  DosStream* s = StreamOpenReplace("pub/ALLFILES.TXT", "w");
  ASSERT_NE(s, nullptr);
  StreamPuts("list\n", s);
  fs::rename("pub", "pub.old");
  fs::create_directory_symlink("victim", "pub");
  ASSERT_EQ(StreamClose(s), 0);
  EXPECT_EQ(ReadFile("victim/ALLFILES.TXT"), "victim's");
  EXPECT_EQ(ReadFile("pub.old/ALLFILES.TXT"), "list\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("victim"), fs::directory_iterator()), 1);
}

TEST_F(DosFilesTest, AReplacedFileKeepsOnlyItsReadAndWriteBits) {
  for (const mode_t mode : {04755, 02750, 01777, 0700, 0640}) {
    SCOPED_TRACE(mode);
    WriteFile("ALLFILES.TXT", "old");
    ASSERT_EQ(chmod("ALLFILES.TXT", mode), 0);
    DosStream* s = StreamOpenReplace("ALLFILES.TXT", "w");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(StreamClose(s), 0);
    struct stat st;
    ASSERT_EQ(stat("ALLFILES.TXT", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & 0666);
  }
}

TEST_F(DosFilesTest, StaleTemporariesBesideTheTargetAreRemovedLiveOnesKept) {
  WriteFile("ALLFILES.TXT", "old");
  WriteFile(".ALLFILES.TXT.quendrix-abc123", "stale");
  WriteFile(".ALLFILES.TXT.quendrix-LIVE99", "in use");
  WriteFile(".ALLFILES.TXT.quendrix-toolong1", "not ours");
  WriteFile("ALLFILES.TXT.abc123", "not ours either");
  fs::create_symlink("ALLFILES.TXT", ".ALLFILES.TXT.quendrix-link00");
  // Another run's temporary: open and locked.
  const int live = open(".ALLFILES.TXT.quendrix-LIVE99", O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  DosStream* s = StreamOpenReplace("ALLFILES.TXT", "w");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(StreamClose(s), 0);
  close(live);
  EXPECT_FALSE(FileExists(".ALLFILES.TXT.quendrix-abc123"));
  EXPECT_TRUE(FileExists(".ALLFILES.TXT.quendrix-LIVE99"));
  EXPECT_TRUE(FileExists(".ALLFILES.TXT.quendrix-toolong1"));
  EXPECT_TRUE(FileExists("ALLFILES.TXT.abc123"));
  EXPECT_TRUE(fs::is_symlink(".ALLFILES.TXT.quendrix-link00"));
}

TEST_F(DosFilesTest, WorkFilesMadeOneAfterAnotherTakeThePlaceOfEntriesThatCameBetween) {
  // Run files made in a row: whatever appears between two of them, in any
  // spelling, is dealt with as for the first.
  WriteFile("victim", "not yours");
  auto make = [](const char* name) {
    DosStream* s = StreamCreateWork(name);
    if (s == nullptr) return false;
    StreamWrite("run", 1, 3, s);
    return StreamClose(s) == 0;
  };
  ASSERT_TRUE(make("sort00.mrg"));
  fs::create_symlink("victim", "SORT01.MRG");  // another spelling
  ASSERT_TRUE(make("sort01.mrg"));
  fs::create_symlink("victim", "sort02.mrg");  // the name itself
  ASSERT_TRUE(make("sort02.mrg"));
  fs::create_directory("Sort03.Mrg");  // one that cannot be removed
  ClearFileFailure();
  EXPECT_EQ(StreamCreateWork("sort03.mrg"), nullptr);
  EXPECT_STREQ(FileFailureReason(), "Is a directory");
  ASSERT_TRUE(make("sort04.mrg"));
  EXPECT_EQ(ReadFile("victim"), "not yours");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
    if (names.back() != "Sort03.Mrg") {
      EXPECT_TRUE(fs::is_regular_file(e.symlink_status())) << names.back();
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sort03.Mrg", "sort00.mrg", "sort01.mrg", "sort02.mrg", "sort04.mrg", "victim"}));
  for (const char* run : {"sort00.mrg", "sort01.mrg", "sort02.mrg", "sort04.mrg"}) EXPECT_EQ(ReadFile(run), "run") << run;
}

TEST_F(DosFilesTest, WorkFilesAreMadeAfreshAndNeverOpenedThroughALink) {
  WriteFile("victim", "not yours");
  // A new work file takes the place of every entry of its name.
  fs::create_symlink("victim", "QUENDRIX.TMP");
  fs::create_symlink("victim", "quendrix.tmp");
  DosStream* s = StreamCreateWork("QUENDRIX.TMP");
  ASSERT_NE(s, nullptr);
  StreamWrite("entries", 1, 7, s);
  ASSERT_EQ(StreamClose(s), 0);
  EXPECT_EQ(ReadFile("victim"), "not yours");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("QUENDRIX.TMP")));
  EXPECT_FALSE(fs::exists(fs::symlink_status("quendrix.tmp")));
  // One that cannot be removed is refused.
  fs::create_directory("SORT00.MRG");
  ClearFileFailure();
  EXPECT_EQ(StreamCreateWork("sort00.mrg"), nullptr);
  EXPECT_STREQ(FileFailureReason(), "Is a directory");
  // Reading refuses a link.
  fs::create_symlink("victim", "sort01.mrg");
  ClearFileFailure();
  EXPECT_EQ(StreamOpenWork("sort01.mrg"), nullptr);
  EXPECT_STREQ(FileFailureReason(), "Is a symbolic link");
  // A replaced work file takes the link's own place and has no name before.
  fs::create_symlink("victim", "quendrix.idx");
  s = StreamReplaceWork("QUENDRIX.IDX");
  ASSERT_NE(s, nullptr);
  StreamWrite("index", 1, 5, s);
  EXPECT_TRUE(fs::is_symlink("quendrix.idx"));
  ASSERT_EQ(StreamClose(s), 0);
  EXPECT_EQ(ReadFile("victim"), "not yours");
  EXPECT_FALSE(fs::exists(fs::symlink_status("quendrix.idx")));
  EXPECT_EQ(ReadFile("QUENDRIX.IDX"), "index");
  // Abandoned, it leaves nothing.
  s = StreamReplaceWork("QUENDRIX.IDX");
  ASSERT_NE(s, nullptr);
  StreamDiscard(s);
  EXPECT_EQ(ReadFile("QUENDRIX.IDX"), "index");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QUENDRIX.IDX", "QUENDRIX.TMP", "SORT00.MRG", "sort01.mrg", "victim"}));
}

#ifdef QUENDRIX_FAULTS
// The ways a replace stream is written: an output's binary stream, an
// output's text stream given bytes that need no conversion (the list's
// records), and a work file's stream (the sorted index).
struct ReplaceWriter {
  const char* Name;
  const char* Target;
  DosStream* (*Open)();
  void (*Put)(const std::string& block, DosStream* s);
};
const ReplaceWriter kReplaceWriters[] = {
    {"StreamWrite", "ALLFILES.TXT", [] { return StreamOpenReplace("ALLFILES.TXT", "wb"); },
     [](const std::string& block, DosStream* s) { StreamWrite(block.data(), 1, block.size(), s); }},
    {"StreamWriteAsIs", "ALLFILES.TXT", [] { return StreamOpenReplace("ALLFILES.TXT", "w"); },
     [](const std::string& block, DosStream* s) { StreamWriteAsIs(block.data(), block.size(), s); }},
    {"StreamReplaceWork", "QUENDRIX.IDX", [] { return StreamReplaceWork("QUENDRIX.IDX"); },
     [](const std::string& block, DosStream* s) { StreamWrite(block.data(), 16, block.size() / 16, s); }},
};

// Writes blocks of 64 KiB of letters to s.
void WriteBlocks(const ReplaceWriter& writer, DosStream* s, int blocks) {
  std::string block(64 * 1024, '\0');
  for (int b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + (b + i / 4096) % 26);
    writer.Put(block, s);
  }
}

// A sync that fails fails the stream: the close's own sync (a short file,
// which has no write-back before it), or the write-back of a long file's
// filled parts, which the stream reports as soon as it fails. Either way the
// close fails, the reason noted, and the previous file keeps its name.
TEST_F(DosFilesTest, AFailedSyncOrWriteBackFailsTheCloseAndKeepsThePreviousFile) {
  struct Case {
    const char* Fault;
    void (*Plant)(const char* name);
    int Blocks;
    bool FailsWhileWritten;
  } cases[] = {
      {"closing sync", FaultSyncFile, 1, false},
      {"closing sync", FaultSyncFile, 48, false},
      {"write-back", FaultWriteBackFile, 48, true},
  };
  for (const ReplaceWriter& writer : kReplaceWriters) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(writer.Name) + ", " + c.Fault + ", " + std::to_string(c.Blocks) + " blocks");
      FaultReset();
      WriteFile(writer.Target, "old file");
      c.Plant(writer.Target);
      ClearFileFailure();
      DosStream* s = writer.Open();
      ASSERT_NE(s, nullptr);
      WriteBlocks(writer, s, c.Blocks);
      EXPECT_EQ(StreamError(s), c.FailsWhileWritten);
      EXPECT_EQ(StreamClose(s), kFileFailed);
      EXPECT_STREQ(FileFailureReason(), std::strerror(EIO));
      EXPECT_EQ(ReadFile(writer.Target), "old file");
      EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
      FaultReset();
    }
    fs::remove(writer.Target);
  }
  // StreamSyncWritten's sync too.
  WriteFile("OUT.DAT", "old");
  FaultSyncFile("OUT.DAT");
  DosStream* s = StreamOpenReplace("OUT.DAT", "wb");
  ASSERT_NE(s, nullptr);
  StreamWrite("new", 1, 3, s);
  errno = 0;
  EXPECT_EQ(StreamSyncWritten(s), kFileFailed);
  EXPECT_EQ(errno, EIO);
  StreamDiscard(s);
  FaultReset();
}

// A replace stream long enough that its filled parts go to the disk while it
// is still written, each file-service call failed in turn (the write-backs
// and the closing sync among them: the long stream counts more calls than a
// short one by more than its further writes): every one leaves the previous
// file and notes why. A discarded stream leaves it too.
TEST_F(DosFilesTest, EveryFailedCallOfALongReplaceKeepsThePreviousFile) {
  constexpr int kBlocks = 48;  // 3 MiB in blocks of 64 KiB: several parts written back
  for (const ReplaceWriter& writer : kReplaceWriters) {
    SCOPED_TRACE(writer.Name);
    long calls = 0;
    long shortCalls = 0;
    for (int blocks : {1, kBlocks}) {
      FaultReset();
      WriteFile(writer.Target, "old file");
      DosStream* s = writer.Open();
      ASSERT_NE(s, nullptr);
      WriteBlocks(writer, s, blocks);
      ASSERT_EQ(StreamClose(s), kFileDone);
      ASSERT_EQ(ReadFile(writer.Target).size(), 64u * 1024 * static_cast<unsigned>(blocks));
      (blocks == 1 ? shortCalls : calls) = FaultCallCount();
    }
    EXPECT_GT(calls - shortCalls, kBlocks - 1) << "the write-backs are not counted";
    DosStream* s = nullptr;

    for (long n = 1; n <= calls; ++n) {
      WriteFile(writer.Target, "old file");
      FaultReset();
      FaultFailAt(n);
      ClearFileFailure();
      s = writer.Open();
      if (s != nullptr) {
        WriteBlocks(writer, s, kBlocks);
        EXPECT_EQ(StreamClose(s), kFileFailed) << "call " << n;
      }
      EXPECT_STRNE(FileFailureReason(), "") << "call " << n;
      EXPECT_EQ(ReadFile(writer.Target), "old file") << "call " << n;
      FaultReset();
      EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1) << "call " << n;
    }

    WriteFile(writer.Target, "old file");
    s = writer.Open();
    ASSERT_NE(s, nullptr);
    WriteBlocks(writer, s, kBlocks);
    StreamDiscard(s);
    EXPECT_EQ(ReadFile(writer.Target), "old file");
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
    fs::remove(writer.Target);
  }
}

// The scratch stream and its reading back, each file-service call failed in
// turn: the failure is told (a refused open, a failed close, a failed read)
// and never leaves a name behind; whatever succeeds reads back whole.
TEST_F(DosFilesTest, AScratchFileThatFailsAnywhereIsToldAndLeavesNoName) {
  const std::string text(200 * 1024, 'q');
  auto attempt = [&](std::string* got) {
    ReplaceIntoScratch("WORK.EXP");
    DosStream* s = StreamOpenReplace("WORK.EXP", "wb");
    ReplaceIntoScratch(nullptr);
    if (s == nullptr) return false;
    StreamWrite(text.data(), 1, text.size(), s);
    if (StreamClose(s) != kFileDone) return false;
    DosStream* in = StreamOpenScratch();
    if (in == nullptr) return false;
    char piece[4096];
    size_t n = 0;
    while ((n = StreamRead(piece, 1, sizeof piece, in)) > 0) got->append(piece, n);
    const bool failed = StreamError(in);
    StreamClose(in);
    return !failed;
  };
  FaultReset();
  std::string whole;
  ASSERT_TRUE(attempt(&whole));
  ASSERT_EQ(whole, text);
  const long calls = FaultCallCount();
  for (long n = 1; n <= calls; ++n) {
    FaultReset();
    FaultFailAt(n);
    ClearFileFailure();
    std::string got;
    if (attempt(&got)) {
      EXPECT_EQ(got, text) << "call " << n;
    } else {
      EXPECT_STRNE(FileFailureReason(), "") << "call " << n;
    }
    FaultReset();
    ReleaseScratch();
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 0) << "call " << n;
  }
}
#endif

}  // namespace
