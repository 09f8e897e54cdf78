// QUENDRIX.CNF: loading files of every kind of length, building a new record
// through the File Paths menu, the exact bytes saved, and saves that fail
// leaving the old file as it was.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Two blanks follow the full stop. The tests compare the whole message, so the spacing counts.
constexpr char kOutdated[] = "Removed outdated QUENDRIX.CNF file.  Please reconfigure.";

// The size is passed, so zero bytes do not end the copy. Comparing the result with a 512-byte
// image also checks that ConfigRecord is exactly 512 bytes.
std::string AsBytes(const ConfigRecord& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

// A 512-byte image in which every byte is non-zero and differs from its neighbours.
std::string Patterned512() {
  std::string s(512, '\0');
  // The values run from 1 to 251 and start over: index 250 gives 251, index 251 gives 1. With no
  // zero in the image, a terminator that LoadConfig puts in changes a byte and shows.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(1 + i % 251);
  return s;
}

// The record a first run builds: all zero, then the defaults.
std::string DefaultImage() {
  std::string s(512, '\0');
  // Each replacement takes out 12 bytes and puts in 12, which keeps the image at 512 bytes and the
  // later offsets in place.
  s.replace(0, 12, "CONFIGWC.BBS");
  s.replace(96, 12, "FILESPEC.DAT");
  s.replace(192, 12, "ALLFILES.TXT");
  s[288] = 1;
  s.replace(289, 12, "QUENDRIX.FMT");
  return s;
}

// The files in the current directory.
std::vector<std::string> DirectoryNames() {
  std::vector<std::string> names;
  // The iterator promises no order, which is enough while a test expects a single name.
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  return names;
}

using ConfigFileTest = ScratchDirTest;

TEST_F(ConfigFileTest, Any512ByteFileIsTheRecord) {
  const std::string images[] = {std::string(512, '\0'), DefaultImage(), Patterned512()};
  for (const std::string& image : images) {
    HeadlessReset();
    WriteFile("QUENDRIX.CNF", image);
    HeadlessFeedKeys("3");
    ConfigRecord r;
    // A byte that LoadConfig leaves unset keeps 0x55 and fails the comparison below.
    std::memset(&r, 0x55, sizeof r);
    EXPECT_EQ(LoadConfig(r), kConfigLoaded);
    EXPECT_EQ(HeadlessKeysLeft(), 1u);  // no menu
    EXPECT_TRUE(HeadlessErrors().empty());
    EXPECT_EQ(ReadFile("QUENDRIX.CNF"), image);
    // Text fields without a terminator end at their last byte; nothing else differs.
    std::string expected = image;
    // The text fields at 0, 96, 192 and 289 are 96 bytes long, so their last bytes are 95, 191,
    // 287 and 384. In Patterned512 byte 95 holds 96 and must become 0; the other two images
    // already hold 0 at these places.
    for (size_t end : {95u, 191u, 287u, 384u, 411u}) expected[end] = '\0';
    EXPECT_EQ(AsBytes(r), expected);
  }
}

// Choice 3 ends the menu without a file, yet the caller gets the defaults in the record along with
// kConfigNone.
TEST_F(ConfigFileTest, MissingFileOpensTheMenuWithoutMessage) {
  HeadlessFeedKeys("3");
  ConfigRecord r;
  std::memset(&r, 0x55, sizeof r);
  EXPECT_EQ(LoadConfig(r), kConfigNone);
  EXPECT_EQ(HeadlessKeysLeft(), 0u);
  EXPECT_TRUE(HeadlessErrors().empty());
  EXPECT_FALSE(FileExists("QUENDRIX.CNF"));
  EXPECT_EQ(AsBytes(r), DefaultImage());
}

TEST_F(ConfigFileTest, WrongLengthsAreRemovedBeforeTheMenu) {
  // The last length, 66048, has 512 in its low 16 bits: a check on a 16-bit length would take it
  // for a good file.
  const size_t lengths[] = {0, 511, 513, 65536 + 512};
  for (size_t length : lengths) {
    HeadlessReset();
    WriteFile("QUENDRIX.CNF", std::string(length, 'x'));
    // Escape closes the error box; the menu then takes 3.
    HeadlessFeedKeys("\x1b" "3");
    ConfigRecord r;
    EXPECT_EQ(LoadConfig(r), kConfigNone) << length;
    ASSERT_EQ(HeadlessErrors().size(), 1u) << length;
    EXPECT_EQ(HeadlessErrors()[0], kOutdated);
    EXPECT_FALSE(FileExists("QUENDRIX.CNF")) << length;
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
    EXPECT_EQ(AsBytes(r), DefaultImage());
  }
}

TEST_F(ConfigFileTest, MenuChoiceOneReadsTheHostDirectoryAndSaves) {
  std::string configWC(11667, '\0');
  // The 13 is the number of characters in the directory that follows. Choice 1 puts that directory
  // before FILESPEC.DAT, giving the 13 + 12 = 25 characters expected at offset 96.
  configWC[747] = 13;
  configWC.replace(748, 13, "C:\\BBS\\FILES\\");
  WriteFile("CONFIGWC.BBS", configWC);
  WriteFile("QUENDRIX.CNF", std::string(100, 'x'));
  // The literal is in two parts because a hex escape takes in the hex digits after it: joined, the
  // 1 would belong to the escape.
  HeadlessFeedKeys("\x1b" "1");
  ConfigRecord r;
  EXPECT_EQ(LoadConfig(r), kConfigCreated);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], kOutdated);
  std::string expected = DefaultImage();
  expected.replace(96, 25, "C:\\BBS\\FILES\\FILESPEC.DAT");
  EXPECT_EQ(AsBytes(r), expected);
  EXPECT_EQ(ReadFile("QUENDRIX.CNF"), expected);
}

TEST_F(ConfigFileTest, MenuChoiceOneWithoutHostFileSavesNothing) {
  HeadlessFeedKeys("1");
  ConfigRecord r;
  EXPECT_EQ(LoadConfig(r), kConfigNone);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot access [CONFIGWC.BBS]");
  EXPECT_FALSE(FileExists("QUENDRIX.CNF"));
}

TEST_F(ConfigFileTest, MenuChoiceTwoWithEveryPathAcceptedSavesPaddedFields) {
  HeadlessFeedKeys("2\r\r\r\r");
  ConfigRecord r;
  EXPECT_EQ(LoadConfig(r), kConfigCreated);
  EXPECT_TRUE(HeadlessErrors().empty());
  std::string saved = ReadFile("QUENDRIX.CNF");
  ASSERT_EQ(saved.size(), 512u);
  EXPECT_EQ(saved, AsBytes(r));
  const std::pair<size_t, const char*> fields[] = {
      {0, "CONFIGWC.BBS"}, {96, "FILESPEC.DAT"}, {192, "ALLFILES.TXT"}, {289, "QUENDRIX.FMT"}};
  for (const auto& [offset, text] : fields) {
    std::string expected = std::string(text) + '\0';
    // The field is the 12-character text, a zero at byte 12, blanks from 13 to 61 and zeros from
    // 62 to 95. The path ends at the first zero; the blanks behind it are only padding.
    expected.resize(62, ' ');
    expected += std::string(34, '\0');
    EXPECT_EQ(saved.substr(offset, 96), expected) << text;
  }
  EXPECT_EQ(saved[288], 1);
  EXPECT_EQ(saved.substr(385), std::string(127, '\0'));
}

// Unlike LoadConfig, SaveConfig puts in no terminators: byte 95 of the pattern reaches the disk as
// 96.
TEST_F(ConfigFileTest, SaveWritesTheRecordByteForByte) {
  WriteFile("QUENDRIX.CNF", std::string(512, 'o'));
  ConfigRecord r;
  std::string image = Patterned512();
  std::memcpy(&r, image.data(), sizeof r);
  EXPECT_TRUE(SaveConfig(r));
  EXPECT_EQ(ReadFile("QUENDRIX.CNF"), image);
  EXPECT_TRUE(HeadlessErrors().empty());
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"QUENDRIX.CNF"});
}

TEST_F(ConfigFileTest, FailedWriteLeavesTheOldFileIntact) {
  // A file-size limit below 512 bytes makes the write fail like a full disk.
  std::string old = DefaultImage();
  WriteFile("QUENDRIX.CNF", old);
  ConfigRecord r;
  std::string image = Patterned512();
  std::memcpy(&r, image.data(), sizeof r);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. The old file has
  // to be written before this, as its 512 bytes would not fit either.
  small.rlim_cur = 100;
  // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error that SaveConfig can report.
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = SaveConfig(r);
  // Limit and handler go back before the checks, because a failing ASSERT leaves the test at once
  // and both settings belong to the whole process.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(ok);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Error during write to QUENDRIX.CNF");
  EXPECT_EQ(ReadFile("QUENDRIX.CNF"), old);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"QUENDRIX.CNF"});
}

TEST_F(ConfigFileTest, SaveThatCannotCreateTheFileIsReported) {
  // A current directory that no longer exists takes no new file.
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(fs::path(dir_) / "gone");
  ConfigRecord r{};
  EXPECT_FALSE(SaveConfig(r));
  // The working directory is shared by the whole process, so it is put back before an ASSERT can
  // leave the test.
  fs::current_path(dir_);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot open QUENDRIX.CNF");
}

TEST_F(ConfigFileTest, OpenOrReportNamesThePath) {
  EXPECT_EQ(OpenOrReport("NO\\SUCH\\DIR\\LIST.TXT", "w"), nullptr);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot open NO\\SUCH\\DIR\\LIST.TXT");
  DosStream* s = OpenOrReport("LIST.TXT", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamClose(s), 0);
  // Still the one error from the first call: an open that works reports nothing.
  EXPECT_EQ(HeadlessErrors().size(), 1u);
}

// Failures that only the fault-injection build can cause: the read of a
// good-sized file, and each step of the save.
class ConfigFaultTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
#if !defined(QUENDRIX_FAULTS)
    // GTest does not run the body of a test whose SetUp skips.
    GTEST_SKIP() << "needs a build with QUENDRIX_FAULTS";
#endif
  }
};

TEST_F(ConfigFaultTest, ReadFailureOfA512ByteFileStopsWithoutGuessing) {
  std::string image = Patterned512();
  WriteFile("QUENDRIX.CNF", image);
  // Calls: open, read.
  FaultReset();
  // Call 2 is the read, so the open works and the length is right. The file must then be kept, not
  // removed as outdated, and the record still gets the defaults.
  FaultFailAt(2);
  ConfigRecord r;
  EXPECT_EQ(LoadConfig(r), kConfigNone);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot read QUENDRIX.CNF");
  EXPECT_EQ(ReadFile("QUENDRIX.CNF"), image);
  EXPECT_EQ(AsBytes(r), DefaultImage());
}

TEST_F(ConfigFaultTest, EveryFailingStepOfTheSaveKeepsTheOldFile) {
  std::string old = DefaultImage();
  ConfigRecord r;
  std::string image = Patterned512();
  std::memcpy(&r, image.data(), sizeof r);
  // Count the calls of a save that works, then fail each one in turn.
  WriteFile("QUENDRIX.CNF", old);
  FaultReset();
  ASSERT_TRUE(SaveConfig(r));
  long calls = FaultCallCount();
  // With no calls counted, the loop below would run zero times and the test would pass without
  // testing a failure.
  ASSERT_GE(calls, 2);
  for (long n = 1; n <= calls; ++n) {
    HeadlessReset();
    // The working save above put the new image in place, so the old content is written again for
    // each round.
    WriteFile("QUENDRIX.CNF", old);
    FaultReset();
    FaultFailAt(n);
    EXPECT_FALSE(SaveConfig(r)) << n;
    FaultFailAt(0);
    ASSERT_EQ(HeadlessErrors().size(), 1u) << n;
    EXPECT_TRUE(HeadlessErrors()[0] == "Cannot open QUENDRIX.CNF" ||
                HeadlessErrors()[0] == "Error during write to QUENDRIX.CNF")
        << HeadlessErrors()[0];
    EXPECT_EQ(ReadFile("QUENDRIX.CNF"), old) << n;
    EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"QUENDRIX.CNF"}) << n;
  }
}

}  // namespace
