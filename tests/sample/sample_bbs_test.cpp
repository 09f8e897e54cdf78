// quendrix-sample: the files it writes, read back through the host layouts
// (record fields within their capacities, exact listable counts, areas in
// use, the CONFIGWC.BBS offsets, QUENDRIX.CNF), the same bytes for the same
// seed, and arguments it refuses without writing anything.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "host/host.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test runs the built quendrix-sample program through the shell and then judges it by its
// exit status, its messages and the bytes it leaves in the scratch directory. Sample returns the
// status, while Int32At and Counted decode binary fields at the named offsets. Paths are put in
// single quotes because the shell splits the command line. The names listed here are the files
// that the seed and force tests go through one by one.
const char* const kFiles[] = {"CONFIGWC.BBS", "FILESPEC.DAT", "QUENDRIX.CNF",
                              "QUENDRIX.FMT", "DEFAULT.FMT",  "QUENDRIX.HDR"};

// Runs the tool; its exit status.
int Sample(const std::string& args) {
  // Both output streams are dropped, so a test that checks a message has to build its own command
  // line.
  const std::string command = BuiltProgram("quendrix-sample") + " " + args + " >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, which must be unpacked to get the exit code. -1 cannot be
  // mistaken for a code, as those run from 0 to 255.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Reads four bytes, low byte first, whatever the byte order of the machine: 10 27 00 00 gives
// 10000 and FF FF FF FF gives -1. The caller must make sure that at + 3 lies within the string.
int32_t Int32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Without the cast a byte such as 0x80 could be negative as a plain char and set all the higher
  // bits when it is or-ed in.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// The text of a length-prefixed field, failing the test when the length
// byte passes the capacity.
std::string Counted(const std::string& bytes, size_t at, size_t capacity) {
  const auto length = static_cast<unsigned char>(bytes[at]);
  EXPECT_LE(length, capacity) << "at " << at;
  // EXPECT_LE does not stop the test, so the length is cut here: a length byte of 50 in a
  // 12-character field fails the test but does not read into the next field.
  return bytes.substr(at + 1, length < capacity ? length : capacity);
}

using SampleBbsTest = ScratchDirTest;

TEST_F(SampleBbsTest, RecordsAreWithinTheLayoutAndCountedExactly) {
  struct Case {
    std::string args;
    uint32_t records;
    int areas;
    long listable;  // -1: not fixed
  };
  // The last row passes no options and so pins the defaults of 400 records and 26 areas.
  const Case cases[] = {
      {"--records 1843 --listable-only", 1843, 26, 1843},
      {"--records 2000 --listable 1843 --seed 9", 2000, 26, 1843},
      {"--records 500 --areas 3 --listable 0", 500, 3, 0},
      {"", 400, 26, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove_all(dir_ / "bbs");
    // One board after another in the same directory: each replaces the last.
    ASSERT_EQ(Sample("'" + (dir_ / "bbs").string() + "' --force " + c.args), 0);
    const std::string db = ReadFile(dir_ / "bbs" / "FILESPEC.DAT");
    // The file has no header, so record n starts at n * kFileRecordSize. The size is asserted
    // first because the loop indexes the string without further checks.
    ASSERT_EQ(db.size(), static_cast<size_t>(c.records) * kFileRecordSize);
    long listable = 0;
    long passwords = 0;
    std::set<char> areas;
    for (size_t n = 0; n < c.records; ++n) {
      const size_t r = n * kFileRecordSize;
      if (Int32At(db, r + kOffStatus) == 0) ++listable;
      const std::string name = Counted(db, r + kOffFileName, 12);
      ASSERT_FALSE(name.empty()) << n;
      ASSERT_EQ(name.find('\0'), std::string::npos) << n;
      const std::string password = Counted(db, r + kOffPassword, 12);
      Counted(db, r + kOffDescription1, 40);
      Counted(db, r + kOffDescription2, 40);
      Counted(db, r + kOffExtraText, 37);
      const bool required = db[r + kOffPasswordRequired] != 0;
      // Flag and text must agree both ways: a record that requires a password has one, and a
      // record that does not has an empty field.
      ASSERT_EQ(required, !password.empty()) << n;
      passwords += required ? 1 : 0;
      const char area = db[r + kOffAreaLetter];
      ASSERT_GE(area, 'A');
      // With 3 areas the letters A to C pass and D fails. The count of distinct letters after the
      // loop then shows that none of the areas is left without a record.
      ASSERT_LT(area, 'A' + c.areas);
      areas.insert(area);
      const int32_t date = Int32At(db, r + kOffFileDate);
      const int32_t second = Int32At(db, r + kOffSecondDate);
      if (date != -1) {
        // Dates are day counts: the two bounds are 2297 apart, just as the two calendar dates are.
        // A date of -1 skips these checks.
        ASSERT_GE(date, 140435) << n;  // 1984-07-01
        ASSERT_LE(date, 142732) << n;  // 1990-10-15
        ASSERT_GE(second, date) << n;
      }
      const int32_t time = Int32At(db, r + kOffFileTime);
      ASSERT_GE(time, 0);
      // Times are seconds of the day, so 86399, or 23:59:59, is the last one allowed.
      ASSERT_LT(time, 86400);
      ASSERT_GT(Int32At(db, r + kOffFileSize), 0);
    }
    if (c.listable >= 0) {
      EXPECT_EQ(listable, c.listable);
    } else {
      EXPECT_GT(listable, 300);
      EXPECT_LT(listable, static_cast<long>(c.records));
    }
    EXPECT_GT(passwords, 0);
    EXPECT_EQ(areas.size(), static_cast<size_t>(c.areas));
  }
}

TEST_F(SampleBbsTest, HostConfigurationAndOwnFilesPointAtEachOther) {
  ASSERT_EQ(Sample("'" + dir_.string() + "' --areas 5"), 0);
  const std::string wc = ReadFile(dir_ / "CONFIGWC.BBS");
  ASSERT_GE(wc.size(), static_cast<size_t>(kConfigWCMinForAreas));
  EXPECT_EQ(Counted(wc, kConfigWCDirectoryOffset, kConfigWCDirectoryCapacity), ".\\");
  const std::string expectedNames[] = {"General Utilities", "Games and Amusements", "Communications",
                                       "Graphics and GIF Art", "Programming Languages"};
  for (int i = 0; i < 26; ++i) {
    // Each slot is 31 bytes, a length byte and up to 30 characters, so the fifth name starts 124
    // bytes after the first. The slots past the areas asked for must be empty.
    const std::string name = Counted(wc, kConfigWCAreaNamesOffset + static_cast<size_t>(i) * 31, 30);
    EXPECT_EQ(name, i < 5 ? expectedNames[i] : "") << i;
  }
  // The count takes two bytes, low byte first: 05 00 gives 5.
  EXPECT_EQ(static_cast<unsigned char>(wc[kConfigWCAreaCountOffset]) | wc[kConfigWCAreaCountOffset + 1] << 8, 5);

  const std::string cnf = ReadFile(dir_ / "QUENDRIX.CNF");
  // The file is a raw image of the struct, so its size must match before the bytes are copied over
  // it.
  ASSERT_EQ(cnf.size(), sizeof(ConfigRecord));
  ConfigRecord record;
  std::memcpy(&record, cnf.data(), sizeof record);
  EXPECT_STREQ(record.ConfigWCPath, "CONFIGWC.BBS");
  EXPECT_STREQ(record.FileSpecPath, ".\\FILESPEC.DAT");
  EXPECT_STREQ(record.OutputPath, "ALLFILES.TXT");
  EXPECT_STREQ(record.FormatPath, "QUENDRIX.FMT");
  EXPECT_EQ(record.SortingMode, 1);
  EXPECT_STREQ(record.ExcludeAreas, "");

  const fs::path data = fs::path(QUENDRIX_SOURCE_DIR) / "data";
  EXPECT_EQ(ReadFile(dir_ / "QUENDRIX.FMT"), ReadFile(data / "QUENDRIX.FMT"));
  EXPECT_EQ(ReadFile(dir_ / "DEFAULT.FMT"), ReadFile(data / "DEFAULT.FMT"));
  const std::string header = ReadFile(dir_ / "QUENDRIX.HDR");
  EXPECT_FALSE(header.empty());
  EXPECT_EQ(header.find('\x1a'), std::string::npos);  // would end the text early
  EXPECT_EQ(header.substr(header.size() - 2), "\r\n");
}

TEST_F(SampleBbsTest, SameSeedSameBytesOtherSeedOtherRecords) {
  ASSERT_EQ(Sample("'" + (dir_ / "one").string() + "' --records 900 --seed 42"), 0);
  ASSERT_EQ(Sample("'" + (dir_ / "two").string() + "' --records 900 --seed 42"), 0);
  ASSERT_EQ(Sample("'" + (dir_ / "three").string() + "' --records 900 --seed 43"), 0);
  for (const char* name : kFiles) {
    EXPECT_EQ(ReadFile(dir_ / "one" / name), ReadFile(dir_ / "two" / name)) << name;
  }
  // Only the database has to differ between seeds 42 and 43; nothing is asked of the other files.
  EXPECT_NE(ReadFile(dir_ / "one" / "FILESPEC.DAT"), ReadFile(dir_ / "three" / "FILESPEC.DAT"));
}

TEST_F(SampleBbsTest, RefusedArgumentsWriteNothing) {
  // Each {} stands for the target path. Several rows sit just outside a limit, such as 0 and 27
  // areas or 6 listable records out of 5, and 12x checks that digits followed by other text are no
  // number.
  const char* const refused[] = {
      "",                                     // no directory
      "--records 10",                         // still no directory
      "'{}' '{}2'",                           // two directories
      "'{}' --records 131073",                // past the largest board
      "'{}' --records -1",
      "'{}' --records 12x",
      "'{}' --areas 0",
      "'{}' --areas 27",
      "'{}' --records 5 --listable 6",
      "'{}' --listable 3 --listable-only",
      "'{}' --seed",
      "'{}' --colour blue",
  };
  const std::string target = (dir_ / "bbs").string();
  for (std::string args : refused) {
    // Replaces one {} per turn until none is left. The target itself must not contain {}, or the
    // loop would never end.
    for (size_t at; (at = args.find("{}")) != std::string::npos;) args.replace(at, 2, target);
    // Status 2 means refused arguments; a target that cannot be written into gives 1, as the next
    // test shows.
    EXPECT_EQ(Sample(args), 2) << args;
    EXPECT_FALSE(fs::exists(target)) << args;
  }
}

// A directory that holds anything is left exactly as it was, with a message
// that names it and the way out; --force writes the board's files into it
// and leaves the others alone.
TEST_F(SampleBbsTest, ANonEmptyDirectoryIsRefusedUnlessForced) {
  const fs::path board = dir_ / "bbs";
  const fs::path err = dir_ / "err.txt";
  const std::string quoted = "'" + board.string() + "'";
  struct Case {
    const char* what;
    std::vector<std::string> files;
  };
  // The second case uses names the tool writes itself, so an existing board is protected like any
  // other content. The third shows that a hidden file counts too.
  const Case cases[] = {
      {"a file of the sysop's", {"NOTES.TXT"}},
      {"a board already there", {"FILESPEC.DAT", "QUENDRIX.CNF"}},
      {"a hidden file", {".keep"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(board);
    fs::create_directory(board);
    for (const std::string& name : c.files) WriteFile(board / name, "the sysop's " + name + "\n");
    // The error file lies beside the board, not in it: the shell creates it before the tool
    // starts, so inside it would be one more entry.
    const std::string command = BuiltProgram("quendrix-sample") + " " + quoted + " --records 10 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << c.what;
    EXPECT_EQ(ReadFile(err), "quendrix-sample: " + board.string() +
                                 " is not empty; nothing written (give --force to write the sample board's files "
                                 "into it, replacing any of the same names)\n")
        << c.what;
    // The count catches files added or removed, and the comparison catches changed text.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(board)) {
      ++entries;
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(ReadFile(entry.path()), "the sysop's " + name + "\n") << c.what << ": " << name;
    }
    EXPECT_EQ(entries, c.files.size()) << c.what;

    ASSERT_EQ(Sample(quoted + " --records 10 --force"), 0) << c.what;
    for (const char* name : kFiles) EXPECT_TRUE(fs::exists(board / name)) << c.what << ": " << name;
    if (c.files[0] == "NOTES.TXT") {
      EXPECT_EQ(ReadFile(board / "NOTES.TXT"), "the sysop's NOTES.TXT\n");
    }
  }
  // A path that is a file is no directory to write into, forced or not.
  WriteFile(dir_ / "plain", "x");
  EXPECT_EQ(Sample("'" + (dir_ / "plain").string() + "' --force"), 1);
  EXPECT_EQ(ReadFile(dir_ / "plain"), "x");
}

TEST_F(SampleBbsTest, HelpGoesToStandardOutputWithStatusZero) {
  const std::string out = (dir_ / "help.txt").string();
  for (const char* flag : {"--help", "-h"}) {
    const std::string command = BuiltProgram("quendrix-sample") + " " + flag + " >'" + out + "' 2>/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << flag;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << flag;
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(ReadFile(out).rfind("usage: quendrix-sample DIR", 0), 0u) << flag;
  }
}

}  // namespace
