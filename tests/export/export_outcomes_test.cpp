// What a cron job sees of quendrix-export, as one table through the built
// program: each row an input situation on a sample board whose previous
// exports are markers, with the exit status and standard error it must give,
// and what must become of the previous exports: kept byte for byte, or
// replaced by complete ones (sorted, or in record order after a failed
// sort), or by ones without the records past number 65535. In every row the
// host's files and the configuration stay as they were.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr char kEnv[] = "SOURCE_DATE_EPOCH=1700000000 TZ=GMT0";
constexpr char kBoard[] = "--records 1500 --seed 3";
constexpr char kLargeBoard[] = "--records 65538 --listable-only --seed 3";
constexpr char kAll[] = "--text out.txt --html out.html --json out.json";
const char* const kOutputs[] = {"out.txt", "out.html", "out.json"};
const char* const kHostFiles[] = {"FILESPEC.DAT", "CONFIGWC.BBS", "QUENDRIX.CNF", "QUENDRIX.FMT", "ALLFILES.TXT"};
constexpr char kPrevious[] = "the previous export\n";
constexpr char kTryHelp[] = "Try 'quendrix-export --help'.\n";
constexpr char kNoExport[] = "quendrix-export: cannot build the index: no export written\n";
constexpr char kOwned[] = "quendrix-export: the board or quendrix uses that file: choose another output file\n";
constexpr char kCut[] =
    "quendrix: .\\FILESPEC.DAT: records after 65535 cannot be listed\n"
    "quendrix-export: the exports are in place without the records past number 65535\n";

// What the run must leave of the previous exports named on its command line.
enum class Exports {
  Kept,      // the markers, byte for byte
  Complete,  // replaced: every listed record, sorted
  Unsorted,  // replaced: every listed record, in record order
  Cut,       // replaced: without the records past number 65535
};

struct Row {
  const char* Name;
  const char* Board;                 // quendrix-sample options
  void (*Prepare)(const fs::path&);  // changes to the board, or nullptr
  const char* Args;
  int Status;
  std::string Err;
  Exports After;
  const char* Keys = "";             // standard input
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.Name; }

// The directory lock another run holds while a row runs.
int gLockHolder = -1;

void HoldTheLock(const fs::path& dir) {
  gLockHolder = HoldRunLock(dir);
  ASSERT_GE(gLockHolder, 0);
}

void Fifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

// QUENDRIX.HDR made a directory: there, but unreadable.
void BannerIsADirectory(const fs::path& dir) {
  fs::remove(dir / "QUENDRIX.HDR");
  fs::create_directory(dir / "QUENDRIX.HDR");
}

const Row kRows[] = {
    // Done.
    {"AllThreeOutputs", kBoard, nullptr, kAll, 0, "", Exports::Complete},
    // Piped bytes are no key presses: the export reads no keys.
    {"PipedBytesAndEscapes", kBoard, nullptr, kAll, 0, "", Exports::Complete, "x\x1b\x1b"},
    {"HelpAsked", kBoard, nullptr, "--help", 0, "", Exports::Kept},
    {"VersionAsked", kBoard, nullptr, "--version", 0, "", Exports::Kept},
    // A failure: a message with its reason, nothing replaced.
    {"NoConfiguration", kBoard, [](const fs::path& d) { fs::remove(d / "QUENDRIX.CNF"); }, kAll, 1,
     "quendrix-export: no QUENDRIX.CNF of 512 bytes here: run quendrix /s in this directory first\n",
     Exports::Kept},
    {"MissingDatabase", kBoard, [](const fs::path& d) { fs::remove(d / "FILESPEC.DAT"); }, kAll, 1,
     std::string("quendrix: Cannot access [.\\FILESPEC.DAT]: No such file or directory\n") + kNoExport,
     Exports::Kept},
    {"DatabaseIsAFifo", kBoard, [](const fs::path& d) { Fifo(d / "FILESPEC.DAT"); }, kAll, 1,
     std::string("quendrix: Cannot access [.\\FILESPEC.DAT]: Not a regular file\n") + kNoExport, Exports::Kept},
    {"IndexWorkFileBlocked", kBoard, [](const fs::path& d) { fs::create_directory(d / "QUENDRIX.TMP"); }, kAll, 1,
     std::string("quendrix: Cannot access QUENDRIX.IDX: Is a directory\n") + kNoExport, Exports::Kept},
    {"IndexIsADirectory", kBoard,
     [](const fs::path& d) {
       fs::remove(d / "QUENDRIX.IDX");
       fs::create_directory(d / "QUENDRIX.IDX");
     },
     kAll, 1,
     std::string("quendrix: Cannot open QUENDRIX.IDX: Is a directory\n"
                 "quendrix: Cannot access QUENDRIX.IDX: Is a directory\n") +
         kNoExport,
     Exports::Kept},
    {"MissingFormatFile", kBoard, [](const fs::path& d) { fs::remove(d / "QUENDRIX.FMT"); }, kAll, 1,
     "quendrix: Cannot access QUENDRIX.FMT: No such file or directory\n"
     "quendrix-export: cannot read the format file QUENDRIX.FMT\n",
     Exports::Kept},
    // The list and the page both read the banner: where the list gives up
    // first, the page's own message of it never comes.
    {"BannerUnreadable", kBoard, BannerIsADirectory, kAll, 1,
     "quendrix: Error during read - QUENDRIX.HDR: Is a directory\n"
     "quendrix-export: the list could not be written: no export written\n",
     Exports::Kept},
    {"BannerUnreadableWithoutTheText", kBoard, BannerIsADirectory,
     "--html out.html --json out.json", 1, "quendrix-export: cannot read QUENDRIX.HDR: Is a directory\n",
     Exports::Kept},
    {"OutputDirectoryMissing", kBoard, nullptr, "--text out.txt --html no/dir/f.html --json out.json", 1,
     "quendrix-export: cannot write no/dir/f.html: No such file or directory\n", Exports::Kept},
    {"OutputIsADirectory", kBoard, [](const fs::path& d) { fs::create_directory(d / "dir.json"); },
     "--text out.txt --json dir.json", 1, "quendrix-export: cannot write dir.json: Is a directory\n", Exports::Kept},
    {"OutputIsAFifo", kBoard, [](const fs::path& d) { Fifo(d / "pipe.json"); }, "--text out.txt --json pipe.json", 1,
     "quendrix-export: cannot write pipe.json: Not a regular file\n", Exports::Kept},
    {"OutputIsTheDatabase", kBoard, nullptr, "--text out.txt --json FILESPEC.DAT", 1,
     std::string("quendrix-export: cannot write FILESPEC.DAT: Is the same file as .\\FILESPEC.DAT\n") + kOwned,
     Exports::Kept},
    {"OutputLinksToTheDatabase", kBoard,
     [](const fs::path& d) { fs::create_symlink("FILESPEC.DAT", d / "link.json"); },
     "--text out.txt --json link.json", 1,
     std::string("quendrix-export: cannot write link.json: Is the same file as .\\FILESPEC.DAT\n") + kOwned,
     Exports::Kept},
    {"OutputIsTheListInOtherCase", kBoard, nullptr, "--html out.html --text allfiles.txt", 1,
     std::string("quendrix-export: cannot write allfiles.txt: Is the same file as ALLFILES.TXT\n") + kOwned,
     Exports::Kept},
    {"OutputIsARunFileNotThereYet", kBoard, nullptr, "--json out.json --html sort63.mrg", 1,
     std::string("quendrix-export: cannot write sort63.mrg: Is the same file as sort63.mrg\n") + kOwned,
     Exports::Kept},
    {"OutputIsTheExportsWorkFile", kBoard, nullptr, "--text QUENDRIX.EXP --json out.json", 1,
     std::string("quendrix-export: cannot write QUENDRIX.EXP: Is the same file as QUENDRIX.EXP\n") + kOwned,
     Exports::Kept},
    {"OneFileForTwoOutputs", kBoard, nullptr, "--text out.txt --json ./out.txt", 1,
     "quendrix-export: out.txt is given for two outputs: choose another output file\n", Exports::Kept},
    // The command line is wrong.
    {"NothingToExport", kBoard, nullptr, "--order name", 2,
     std::string("quendrix-export: nothing to export: give --text, --html, --html-dir or --json\n") + kTryHelp, Exports::Kept},
    {"UnknownOption", kBoard, nullptr, "--bogus --json out.json", 2,
     std::string("quendrix-export: unknown option --bogus\n") + kTryHelp, Exports::Kept},
    {"UnknownOrder", kBoard, nullptr, "--order size --json out.json", 2,
     std::string("quendrix-export: --order size: must be area, name or record\n") + kTryHelp, Exports::Kept},
    {"NoSuchDay", kBoard, nullptr, "--after 1999-02-29 --json out.json", 2,
     std::string("quendrix-export: --after 1999-02-29: no such day\n") + kTryHelp, Exports::Kept},
    {"MissingValue", kBoard, nullptr, "--json", 2, std::string("quendrix-export: --json needs a value\n") + kTryHelp,
     Exports::Kept},
    // In place, but not quite as asked.
    {"FailedSort", kBoard, [](const fs::path& d) { fs::create_directory(d / "sort01.mrg"); }, kAll, 4,
     "quendrix: Unable to create sort01.mrg: Is a directory\n"
     "quendrix-export: the index could not be sorted: the exports are complete, in record order\n",
     Exports::Unsorted},
    {"RecordsPastSixteenBits", kLargeBoard, nullptr, kAll, 4, kCut, Exports::Cut},
    {"RecordsPastSixteenBitsInRecordOrder", kLargeBoard, nullptr,
     "--text out.txt --html out.html --json out.json --order record", 4, kCut, Exports::Cut},
    // Without the text copy no step of quendrix's walks the database in
    // record order: the export says it itself.
    {"RecordsPastSixteenBitsWithoutTheText", kLargeBoard, nullptr, "--html out.html --json out.json --order record",
     4,
     "quendrix-export: .\\FILESPEC.DAT: records after 65535 cannot be listed\n"
     "quendrix-export: the exports are in place without the records past number 65535\n",
     Exports::Cut},
    // Another run works in the directory.
    {"Locked", kBoard, HoldTheLock, kAll, 75,
     "quendrix-export: another run holds the lock of this directory; try again when it has ended\n", Exports::Kept},
};

class ExportOutcomeTest : public ScratchDirTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ExportOutcomeTest, StatusMessageAndThePreviousExports) {
  const Row& row = GetParam();
  const fs::path board = dir_ / "board";
  const std::string make =
      BuiltProgram("quendrix-sample") + " '" + board.string() + "' " + row.Board + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(RunProgram(board, "-e", "", kEnv).Status, row.Board == kLargeBoard ? 4 : 0);
  for (const char* name : kOutputs) WriteFile(board / name, kPrevious);
  if (row.Prepare != nullptr) row.Prepare(board);
  std::string host[std::size(kHostFiles)];
  // (A FIFO made by the row is never read: that would wait.)
  for (size_t i = 0; i < std::size(kHostFiles); ++i) {
    if (fs::is_regular_file(board / kHostFiles[i])) host[i] = ReadFile(board / kHostFiles[i]);
  }

  const RunResult r = RunProgram(board, row.Args, row.Keys, kEnv, "quendrix-export");
  if (gLockHolder >= 0) {
    close(gLockHolder);
    gLockHolder = -1;
  }
  EXPECT_EQ(r.Status, row.Status);
  EXPECT_EQ(r.Err, row.Err);
  for (size_t i = 0; i < std::size(kHostFiles); ++i) {
    if (!host[i].empty()) {
      EXPECT_EQ(ReadFile(board / kHostFiles[i]), host[i]) << kHostFiles[i];
    }
  }
  EXPECT_FALSE(FileExists(board / "QUENDRIX.EXP"));
  // No QUENDRIX.TMP or run file is left (a directory a row put in the way
  // is not the run's).
  for (const auto& e : fs::directory_iterator(board)) {
    const std::string name = e.path().filename().string();
    const bool work =
        name == "QUENDRIX.TMP" || (name.size() == 10 && name.rfind("sort", 0) == 0 && name.substr(6) == ".mrg");
    EXPECT_FALSE(work && e.is_regular_file()) << "left behind: " << name;
  }

  const std::string args = row.Args;
  for (const char* name : kOutputs) {
    if (args.find(name) == std::string::npos) continue;
    const std::string output = ReadFile(board / name);
    if (row.After == Exports::Kept) {
      EXPECT_EQ(output, kPrevious) << name;
      continue;
    }
    EXPECT_NE(output, kPrevious) << name;
    if (std::string(name) != "out.json") continue;
    // The document says how it came out.
    const bool sorted = row.After == Exports::Complete || row.After == Exports::Cut;
    const bool recordOrder = args.find("--order record") != std::string::npos;
    EXPECT_NE(output.find(sorted && !recordOrder ? "\"sorted\": true" : "\"sorted\": false"), std::string::npos);
    // Record numbers reach 65535 at most; on the large board that one is there.
    EXPECT_EQ(output.find("{\"record\":65536,"), std::string::npos);
    EXPECT_EQ(output.find("{\"record\":65535,") != std::string::npos, row.After == Exports::Cut);
  }
}

// An output whose writes fail as on a full disk, whichever half of the run
// writes it (the text copy the run itself, the page and the document its
// helper beside the list, or the run alone without the text copy), or the
// list's scratch file that the text copy is made from: its message, status
// 1, and every previous export kept.
TEST_F(ScratchDirTest, AFullDiskAtAnyOutputKeepsEveryPreviousExport) {
  struct Case {
    const char* Full;
    const char* Args;
    const char* Err;  // nullptr: "cannot write" the full one
  };
  const Case cases[] = {
      {"out.txt", kAll, nullptr},
      {"out.html", kAll, nullptr},
      {"out.json", kAll, nullptr},
      {"out.json", "--html out.html --json out.json", nullptr},
      {"QUENDRIX.EXP", kAll,
       "quendrix: Error during write to QUENDRIX.EXP: No space left on device\n"
       "quendrix-export: the list could not be written: no export written\n"},
  };
  const fs::path board = dir_ / "board";
  const std::string make = BuiltProgram("quendrix-sample") + " '" + board.string() + "' " + kBoard + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(RunProgram(board, "-e", "", kEnv).Status, 0);
  for (const Case& c : cases) {
    for (const char* name : kOutputs) WriteFile(board / name, kPrevious);
    const RunResult r =
        RunProgram(board, c.Args, "", std::string(kEnv) + " QUENDRIX_FAULT_FULL=" + c.Full, "quendrix-export-faults");
    EXPECT_EQ(r.Status, 1) << c.Full << " " << c.Args;
    EXPECT_EQ(r.Err, c.Err != nullptr ? std::string(c.Err)
                                      : std::string("quendrix-export: cannot write ") + c.Full +
                                            ": No space left on device\n")
        << c.Args;
    for (const char* name : kOutputs) EXPECT_EQ(ReadFile(board / name), kPrevious) << name << " " << c.Args;
    EXPECT_FALSE(FileExists(board / "QUENDRIX.EXP"));
  }
}

// The index's work files on a full disk (or under a file-size limit that
// QUENDRIX.TMP passes at its close, after the runs were made), on a board
// of four runs: the messages and the status; the previous exports kept, or
// replaced by complete ones in record order after the failed sort; and no
// work file left but QUENDRIX.IDX, the previous one or the unsorted one the
// failed sort put in its place.
TEST_F(ScratchDirTest, AFullDiskUnderTheIndexLeavesNoWorkFileOfTheExport) {
  const std::string unsorted =
      "quendrix-export: the index could not be sorted: the exports are complete, in record order\n";
  struct Case {
    const char* Wrapper;  // the fault, or a command that runs the program
    int Status;
    std::string Err;
  };
  const Case cases[] = {
      {"QUENDRIX_FAULT_FULL=QUENDRIX.TMP", 1,
       std::string("quendrix: Error during write to QUENDRIX.TMP: No space left on device\n") + kNoExport},
      {"prlimit --fsize=40000", 1,
       std::string("quendrix: Error during write to QUENDRIX.TMP: File too large\n") + kNoExport},
      {"QUENDRIX_FAULT_FULL=sort01.mrg", 4,
       "quendrix: Error during write to sort01.mrg: No space left on device\n" + unsorted},
      {"QUENDRIX_FAULT_FULL=QUENDRIX.IDX", 4,
       "quendrix: Error during write to QUENDRIX.IDX: No space left on device\n" + unsorted},
  };
  const fs::path board = dir_ / "board";
  const std::string make = BuiltProgram("quendrix-sample") + " '" + board.string() +
                           "' --records 3400 --listable 3100 --seed 22 >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(RunProgram(board, "-e", "", kEnv).Status, 0);
  const std::string previousIndex = ReadFile(board / "QUENDRIX.IDX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Wrapper);
    for (const char* name : kOutputs) WriteFile(board / name, kPrevious);
    WriteFile(board / "QUENDRIX.IDX", previousIndex);
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(board)) before.insert(e.path().filename().string());

    const RunResult r =
        RunProgram(board, kAll, "", std::string(kEnv) + " " + c.Wrapper, "quendrix-export-faults");
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Err, c.Err);
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(board)) after.insert(e.path().filename().string());
    EXPECT_EQ(after, before);
    const std::string index = ReadFile(board / "QUENDRIX.IDX");
    if (c.Status == 1) {
      EXPECT_TRUE(index == previousIndex);
      for (const char* name : kOutputs) EXPECT_EQ(ReadFile(board / name), kPrevious) << name;
      continue;
    }
    // The same entries as the sorted index, in record order.
    ASSERT_EQ(index.size(), previousIndex.size());
    for (size_t at = 16; at < index.size(); at += 16) {
      const auto number = [&](size_t entry) {
        return static_cast<unsigned char>(index[entry + 14]) | static_cast<unsigned char>(index[entry + 15]) << 8;
      };
      ASSERT_LT(number(at - 16), number(at)) << at / 16;
    }
    for (const char* name : kOutputs) EXPECT_NE(ReadFile(board / name), kPrevious) << name;
    EXPECT_NE(ReadFile(board / "out.json").find("\"sorted\": false"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ExportOutcomeTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return p.param.Name; });

}  // namespace
