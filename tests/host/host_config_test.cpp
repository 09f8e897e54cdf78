// The host configuration reader on small CONFIGWC.BBS fixtures: area names
// at the edges of their length bytes, the area count as read, the
// file-database directory, short files, and the messages of OpenForRead.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "host/host.h"
#include "platform/platform.h"
#include "platform/test_seams.h"
#include "tests/support/test_support.h"

namespace {

// A CONFIGWC.BBS image of a given length, filled with a noise byte so that
// bytes behind a length show if they leak.
struct ConfigWCImage {
  // A std::string holds the image because names may contain NULs and the length has to be exact to
  // the byte.
  std::string bytes;
  // The default is the shortest length ReadAreaNames accepts; tests of the directory pass their
  // own minimum, and the short-file tests go one byte below either.
  explicit ConfigWCImage(size_t length = kConfigWCMinForAreas) : bytes(length, '#') {}
  // The length byte is given apart from the text so that a test can make the two disagree. Only
  // text.size() characters are replaced, so the '#' noise stays behind them, and the image keeps
  // its length as long as the text fits inside it.
  void Counted(size_t offset, int lengthByte, const std::string& text) {
    bytes[offset] = static_cast<char>(lengthByte);
    bytes.replace(offset + 1, text.size(), text);
  }
  void Area(int index, int lengthByte, const std::string& text) {
    Counted(kConfigWCAreaNamesOffset + static_cast<size_t>(index) * kConfigWCAreaRecordSize, lengthByte, text);
  }
  // Low byte first: 300 (0x012C) is stored as 2C 01.
  void Count(uint16_t count) {
    bytes[kConfigWCAreaCountOffset] = static_cast<char>(count & 0xFF);
    bytes[kConfigWCAreaCountOffset + 1] = static_cast<char>(count >> 8);
  }
};

class HostConfigTest : public ScratchDirTest {
 protected:
  // A table full of a sentinel, to see what changed.
  AreaTable Sentinel() {
    AreaTable t;
    std::memset(&t, '@', sizeof t);
    // No test stores 777 as a count, so a count that was never written cannot pass for one that
    // was read.
    t.AreaCount = 777;
    return t;
  }
  // The FileSpecPath marker lets a failing read prove that it left the path alone; all other
  // fields are zero.
  ConfigRecord RecordFor(const char* configWC) {
    ConfigRecord r{};
    std::snprintf(r.ConfigWCPath, sizeof r.ConfigWCPath, "%s", configWC);
    std::snprintf(r.FileSpecPath, sizeof r.FileSpecPath, "%s", "UNCHANGED");
    return r;
  }
};

TEST_F(HostConfigTest, AreaNamesAtTheEdgesOfTheirLengths) {
  ConfigWCImage image;
  // Every area first gets a plain five-character name, "AreaA" to "AreaZ". The lines below replace
  // 0 to 5 and 25, and the untouched 6 to 24 show whether an odd length disturbs a later area.
  for (int i = 0; i < 26; ++i) image.Area(i, 5, std::string("Area") + static_cast<char>('A' + i));
  image.Area(0, 0, "Ignored");
  image.Area(1, 30, std::string(30, 'B'));
  image.Area(2, 2, "Games and more");        // only the first two characters count
  image.Area(3, 31, std::string(30, 'D'));   // over the capacity: cut at 30
  image.Area(4, 255, std::string(30, 'E'));  // unsigned, cut at 30
  image.Area(5, 9, std::string("Ham\0Radio", 9));  // a NUL ends the name
  image.Area(25, 17, "Sysop Uploads Z!!");
  image.Count(26);
  WriteFile("CONFIGWC.BBS", image.bytes);

  AreaTable t = Sentinel();
  ASSERT_EQ(ReadAreaNames(t, "CONFIGWC.BBS"), 1);
  EXPECT_TRUE(HeadlessErrors().empty());
  EXPECT_STREQ(t.AreaNames[0], "");
  // Comparing 31 raw bytes also checks that the terminator sits directly behind the thirtieth
  // character.
  EXPECT_EQ(std::string(t.AreaNames[1], 31), std::string(30, 'B') + '\0');
  EXPECT_STREQ(t.AreaNames[2], "Ga");
  EXPECT_STREQ(t.AreaNames[3], std::string(30, 'D').c_str());
  EXPECT_STREQ(t.AreaNames[4], std::string(30, 'E').c_str());
  EXPECT_STREQ(t.AreaNames[5], "Ham");
  for (int i = 6; i < 25; ++i) EXPECT_EQ(t.AreaNames[i], std::string("Area") + static_cast<char>('A' + i));
  EXPECT_STREQ(t.AreaNames[25], "Sysop Uploads Z!!");
  EXPECT_EQ(t.AreaCount, 26);
}

TEST_F(HostConfigTest, AreaCountIsStoredAsRead) {
  const uint16_t counts[] = {0, 1, 26, 27, 300, 0xFFFF, 0x8000};
  for (uint16_t raw : counts) {
    ConfigWCImage image;
    image.Count(raw);
    WriteFile("CONFIGWC.BBS", image.bytes);
    AreaTable t = Sentinel();
    ASSERT_EQ(ReadAreaNames(t, "CONFIGWC.BBS"), 1);
    // Nothing is clamped: 27 and 300 come back as they are although the fixture names only 26
    // areas, 0xFFFF reads as -1 and 0x8000 as -32768. Code that uses AreaCount as a bound has to
    // expect such values.
    EXPECT_EQ(t.AreaCount, static_cast<int16_t>(raw));
  }
}

TEST_F(HostConfigTest, ShortConfigWCIsReportedAndLeavesTheTableAlone) {
  // One byte short of the count, and a file that ends inside the names.
  const size_t lengths[] = {kConfigWCMinForAreas - 1, kConfigWCAreaNamesOffset + 40, 0};
  for (size_t length : lengths) {
    // Errors collect in one list, so it is emptied each round for the count of one below to mean
    // this file's message.
    HeadlessReset();
    WriteFile("CONFIGWC.BBS", ConfigWCImage(length).bytes);
    AreaTable t = Sentinel();
    AreaTable before = t;
    EXPECT_EQ(ReadAreaNames(t, "CONFIGWC.BBS"), -1) << length;
    // Names that were complete in a short file must not reach the table either; a failure changes
    // no byte of it.
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << length;
    ASSERT_EQ(HeadlessErrors().size(), 1u);
    EXPECT_EQ(HeadlessErrors()[0], "Too short to be a CONFIGWC.BBS [CONFIGWC.BBS]");
  }
}

TEST_F(HostConfigTest, DirectoryBecomesTheFileSpecPath) {
  struct Case {
    // The length byte stored before the directory, which may differ from the size of the stored
    // text.
    int lengthByte;
    std::string stored;
    std::string expected;
  };
  const Case cases[] = {
      {0, "C:\\BBS\\", "FILESPEC.DAT"},
      {13, "C:\\BBS\\FILES\\", "C:\\BBS\\FILES\\FILESPEC.DAT"},
      {6, "C:\\BBS", "C:\\BBSFILESPEC.DAT"},  // no separator is added
      {67, std::string(66, 'd') + "\\", std::string(66, 'd') + "\\FILESPEC.DAT"},
      {68, std::string(67, 'e'), std::string(67, 'e') + "FILESPEC.DAT"},   // cut at 67
      {255, std::string(67, 'f'), std::string(67, 'f') + "FILESPEC.DAT"},  // unsigned
      {8, std::string("D:\\\0junk", 8), "D:\\FILESPEC.DAT"},
  };
  for (const Case& c : cases) {
    ConfigWCImage image(kConfigWCMinForDirectory);
    image.Counted(kConfigWCDirectoryOffset, c.lengthByte, c.stored);
    WriteFile("CONFIGWC.BBS", image.bytes);
    ConfigRecord r = RecordFor("CONFIGWC.BBS");
    ConfigRecord before = r;
    ASSERT_EQ(ReadFileSpecPath(r), 1) << c.lengthByte;
    // The directory is put directly before the file name: 13 characters plus the 12 of
    // FILESPEC.DAT give 25. The longest directory, 67, gives 79 characters and a terminator.
    // Length 0 leaves the bare file name.
    EXPECT_EQ(r.FileSpecPath, c.expected);
    // Only FileSpecPath changes.
    std::memcpy(r.FileSpecPath, before.FileSpecPath, sizeof r.FileSpecPath);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
  // No round resets the errors, so this one check covers all the cases.
  EXPECT_TRUE(HeadlessErrors().empty());
}

TEST_F(HostConfigTest, ShortFileForTheDirectoryIsReported) {
  WriteFile("CONFIGWC.BBS", ConfigWCImage(kConfigWCMinForDirectory - 1).bytes);
  ConfigRecord r = RecordFor("CONFIGWC.BBS");
  // Failure is 0 here but -1 from ReadAreaNames, so callers cannot test both results the same way.
  EXPECT_EQ(ReadFileSpecPath(r), 0);
  EXPECT_STREQ(r.FileSpecPath, "UNCHANGED");
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Too short to be a CONFIGWC.BBS [CONFIGWC.BBS]");
}

TEST_F(HostConfigTest, MissingOrUnreadableFilesGiveOneIdenticalMessage) {
  std::filesystem::create_directory("ADIR.BBS");
  // A name that does not exist, a directory in place of a file, and a file whose directory is
  // missing. The path is quoted in the message as it was passed.
  const char* paths[] = {"NOPE.BBS", "ADIR.BBS", "MISSING\\CONFIGWC.BBS"};
  for (const char* path : paths) {
    HeadlessReset();
    AreaTable t = Sentinel();
    AreaTable before = t;
    EXPECT_EQ(ReadAreaNames(t, path), -1) << path;
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    ConfigRecord r = RecordFor(path);
    EXPECT_EQ(ReadFileSpecPath(r), 0) << path;
    EXPECT_STREQ(r.FileSpecPath, "UNCHANGED");
    std::string expected = std::string("Cannot access [") + path + "]";
    // One message from each reader: neither stays silent and neither reports the same failure
    // twice.
    ASSERT_EQ(HeadlessErrors().size(), 2u) << path;
    EXPECT_EQ(HeadlessErrors()[0], expected);
    EXPECT_EQ(HeadlessErrors()[1], expected);
  }
  HeadlessReset();
  EXPECT_EQ(OpenForRead("NOPE.BBS"), -1);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot access [NOPE.BBS]");
}

TEST_F(HostConfigTest, UnterminatedConfigWCPathIsBoundedAtItsLastByte) {
  ConfigRecord r{};
  // Neither path holds a NUL, so a reader relying on a terminator would run on past the field.
  std::memset(r.ConfigWCPath, 'P', sizeof r.ConfigWCPath);
  std::memset(r.FileSpecPath, 'F', sizeof r.FileSpecPath);
  EXPECT_EQ(ReadFileSpecPath(r), 0);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  // The last byte of the field is given up to the terminator, which leaves 95 characters of the
  // path in the message.
  EXPECT_EQ(HeadlessErrors()[0], "Cannot access [" + std::string(95, 'P') + "]");
}

TEST_F(HostConfigTest, OpenForReadGivesAHandleWithoutMessage) {
  WriteFile("FILESPEC.DAT", "abc");
  int handle = OpenForRead("FILESPEC.DAT");
  ASSERT_GE(handle, 0);
  // Zero-filled and larger than the file, so the three bytes read are already terminated for the
  // string comparison.
  char buffer[8] = {};
  // Asking for 8 bytes of a 3-byte file gives the count that was there, not an error.
  EXPECT_EQ(HandleRead(handle, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  HandleClose(handle);
  EXPECT_TRUE(HeadlessErrors().empty());
}

}  // namespace
