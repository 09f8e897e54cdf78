// What a cron job, shell script or systemd unit sees of a run, as one table
// through the built program: each row an input situation on a sample board
// whose previous list is a marker, with the exit status, standard error and
// standard output it must give, and what must become of the previous list:
// kept byte for byte, or replaced by the complete list (in name order, or in
// record order after a failed sort), or by one that lacks the records past
// the 16-bit record numbers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {


constexpr char kOldList[] = "the previous list\r\n";
constexpr char kEnv[] = "SOURCE_DATE_EPOCH=660000000 TZ=EST5EDT";
// The board of most rows: enough listable records for two run files. Its
// 1500 records make 1500 key-ready tests in the index build.
constexpr char kBoard[] = "--records 1500 --seed 3";
constexpr char kLargeBoard[] = "--records 65538 --listable-only --seed 3";

const std::string kHelp = HelpText();
const std::string kStopped = "quendrix: stopped by a key; ALLFILES.TXT was not replaced\n";

// What the run must leave as ALLFILES.TXT.
enum class ListAfter {
  Kept,       // the previous list, byte for byte
  Complete,   // the board's complete list, byte for byte
  Unsorted,   // the complete list's lines, in another order
  Cut,        // a new list, without the records past number 65535
};

struct Row {
  const char* Name;
  const char* Board;                 // quendrix-sample options
  void (*Prepare)(const fs::path&);  // changes to the board, or nullptr
  const char* Args;
  std::string Keys;                  // standard input
  int Status;
  std::string Err;
  std::string Out;
  ListAfter List;
  const char* Env = "";              // more environment
  const char* Program = "quendrix";
};

// Rows are named by their name in test output.
void PrintTo(const Row& row, std::ostream* out) { *out << row.Name; }

// Replaces a text field of QUENDRIX.CNF.
void SetConfigText(const fs::path& dir, size_t offset, const std::string& text) {
  std::string record = ReadFile(dir / "QUENDRIX.CNF");
  record.replace(offset, 96, std::string(96, '\0'));
  record.replace(offset, text.size(), text);
  WriteFile(dir / "QUENDRIX.CNF", record);
}

const Row kRows[] = {
    // Unattended runs read no keys: piped bytes are not key presses.
    {"PipedBytesUnderEventMode", kBoard, nullptr, "-e", "hello\n", 0, "", "", ListAfter::Complete},
    {"EventModeWithEscapeOnInput", kBoard, nullptr, "-e", "\x1b\x1b", 0, "", "", ListAfter::Complete},
    // Stopped by the user: nothing replaced.
    {"KeyDuringTheIndexBuild", kBoard, nullptr, "", "x", 3, kStopped, "", ListAfter::Kept},
    {"EscapeInTheMerge", kBoard, nullptr, "", "\x1b", 3, "quendrix: Aborted by ESC\n" + kStopped, "",
     ListAfter::Kept, "QUENDRIX_KEYS_HIDDEN_FOR=1500", "quendrix-keyed"},
    {"EscapeInTheWalk", kBoard, nullptr, "-r", "\x1b", 3, kStopped, "", ListAfter::Kept},
    // Each failure says why.
    {"MissingDatabase", kBoard, [](const fs::path& d) { fs::remove(d / "FILESPEC.DAT"); }, "-e", "", 1,
     "quendrix: Cannot access [.\\FILESPEC.DAT]: No such file or directory\n", "", ListAfter::Kept},
    {"DatabaseIsADirectory", kBoard,
     [](const fs::path& d) {
       fs::remove(d / "FILESPEC.DAT");
       fs::create_directory(d / "FILESPEC.DAT");
     },
     "-e", "", 1, "quendrix: Cannot access [.\\FILESPEC.DAT]: Is a directory\n", "", ListAfter::Kept},
    {"IndexWorkFileCannotBeCreated", kBoard, [](const fs::path& d) { fs::create_directory(d / "QUENDRIX.TMP"); },
     "-e", "", 1, "quendrix: Cannot access QUENDRIX.IDX: Is a directory\n", "", ListAfter::Kept},
    // The sort cannot write its index, nor can the unsorted one take the name.
    {"IndexIsADirectory", kBoard, [](const fs::path& d) { fs::create_directory(d / "QUENDRIX.IDX"); }, "-e", "",
     1, "quendrix: Cannot open QUENDRIX.IDX: Is a directory\nquendrix: Cannot access QUENDRIX.IDX: Is a directory\n",
     "", ListAfter::Kept},
    {"ListDirectoryMissing", kBoard, [](const fs::path& d) { SetConfigText(d, 192, "NODIR\\ALLFILES.TXT"); },
     "-e", "", 1, "quendrix: Cannot access NODIR\\ALLFILES.TXT: No such file or directory\n", "", ListAfter::Kept},
    {"UnmappedDrive", kBoard, [](const fs::path& d) { SetConfigText(d, 0, "C:\\WILDCAT\\CONFIGWC.BBS"); }, "-e", "",
     1,
     "quendrix: Cannot access [C:\\WILDCAT\\CONFIGWC.BBS]: drive C: is not mapped\n"
     "quendrix: set QUENDRIX_DRIVE_C to the directory that stands for drive C:\n",
     "", ListAfter::Kept, "-u QUENDRIX_DRIVE_C"},
    {"FirstHeadlessRun", kBoard, [](const fs::path& d) { fs::remove(d / "QUENDRIX.CNF"); }, "-e", "", 1,
     "quendrix: no QUENDRIX.CNF: do the first setup with \"quendrix /s\" at a terminal "
     "(or give its keys on standard input)\n",
     "", ListAfter::Kept},
    // The command line: help asked for, help for a wrong argument, --version.
    {"UnknownOptionLetter", kBoard, nullptr, "-ex", "", 2, "quendrix: unknown option letter x in -ex\n", kHelp, ListAfter::Kept},
    {"UnknownAction", kBoard, nullptr, "/x", "", 2,
     "quendrix: unknown action in /x: setup is /s, help is /h\n", kHelp, ListAfter::Kept},
    {"NeitherActionNorOptions", kBoard, nullptr, "x", "", 2,
     "quendrix: unknown argument x: the options follow a -, as in -e; setup is /s\n", kHelp, ListAfter::Kept},
    {"LoneMinus", kBoard, nullptr, "-", "", 2, "quendrix: no option letter after -\n", kHelp, ListAfter::Kept},
    {"EmptyArgument", kBoard, nullptr, "''", "", 2,
     "quendrix: an empty argument: the options follow a -, as in -e; setup is /s\n", kHelp, ListAfter::Kept},
    {"HelpLetterAfterAnOption", kBoard, nullptr, "-eh", "", 2, "quendrix: unknown option letter h in -eh\n", kHelp, ListAfter::Kept},
    {"DateError", kBoard, nullptr, "-a13/01/90", "", 2, "", "Error in date format 13\n" + kHelp, ListAfter::Kept},
    {"YearOfFourDigits", kBoard, nullptr, "-ea12/25/1990", "", 2,
     "quendrix: unknown option letters 9, 0 in -ea12/25/1990\n", kHelp, ListAfter::Kept},
    // Options in two arguments: refused, not half obeyed.
    {"SecondArgument", kBoard, nullptr, "-e -n", "", 2,
     "quendrix: only one argument is read; write the options together, as in -en or -ea01/01/90\n", kHelp,
     ListAfter::Kept},
    // An unknown letter before a known last one: passed over, with a warning.
    {"UnknownLetterBeforeAnOption", kBoard, nullptr, "-xe", "", 0,
     "quendrix: unknown option letter x ignored in -xe\n", "", ListAfter::Complete},
    {"HelpAsked", kBoard, nullptr, "-h", "", 0, "", kHelp, ListAfter::Kept},
    {"HelpAskedWithAQuestionMark", kBoard, nullptr, "'/?'", "", 0, "", kHelp, ListAfter::Kept},
    {"HelpAskedInCapitals", kBoard, nullptr, "H", "", 0, "", kHelp, ListAfter::Kept},
    {"LongHelp", kBoard, nullptr, "--help", "", 0, "", kHelp, ListAfter::Kept},
    {"Version", kBoard, nullptr, "--version", "", 0, "",
     "Quendrix.exe  v2.2d  Oct 15 1990\nFree for every sysop - Quendrix team\nquendrix 2.2d\n", ListAfter::Kept},
    // A list in place, but not quite as asked.
    {"FailedSort", kBoard, [](const fs::path& d) { fs::create_directory(d / "sort01.mrg"); }, "-e", "", 4,
     "quendrix: Unable to create sort01.mrg: Is a directory\n", "", ListAfter::Unsorted},
    // No header file: the missing QUENDRIX.HDR is no reason for the message.
    {"RecordsPastSixteenBits", kLargeBoard, [](const fs::path& d) { fs::remove(d / "QUENDRIX.HDR"); }, "-er", "", 4,
     "quendrix: .\\FILESPEC.DAT: records after 65535 cannot be listed\n", "", ListAfter::Cut},
};

// A sample board in dir whose list is the marker.
void MakeBoard(const fs::path& dir, const std::string& options) {
  const std::string make = BuiltProgram("quendrix-sample") + " '" + dir.string() + "' " + options + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  WriteFile(dir / "ALLFILES.TXT", kOldList);
}

class OutcomeTest : public ScratchDirTest, public ::testing::WithParamInterface<Row> {
 protected:
  // The complete list of a board like the row's, from a clean run of a copy.
  std::string ReferenceList(const fs::path& board) {
    const fs::path copy = dir_ / "reference";
    fs::copy(board, copy);
    const RunResult clean = RunProgram(copy, "-e", "", kEnv);
    EXPECT_EQ(clean.Status, 0) << clean.Err;
    return ReadFile(copy / "ALLFILES.TXT");
  }
};

TEST_P(OutcomeTest, StatusMessagesAndThePreviousList) {
  const Row& row = GetParam();
  const fs::path board = dir_ / "board";
  MakeBoard(board, row.Board);
  const bool complete = row.List == ListAfter::Complete || row.List == ListAfter::Unsorted;
  const std::string reference = complete ? ReferenceList(board) : "";
  if (row.Prepare != nullptr) row.Prepare(board);
  const RunResult r = RunProgram(board, row.Args, row.Keys, std::string(row.Env) + " " + kEnv, row.Program);
  EXPECT_EQ(r.Status, row.Status);
  EXPECT_EQ(r.Err, row.Err);
  EXPECT_EQ(r.Out, row.Out);
  const std::string list = ReadFile(board / "ALLFILES.TXT");
  switch (row.List) {
    case ListAfter::Kept:
      EXPECT_EQ(list, kOldList);
      break;
    case ListAfter::Complete:
      EXPECT_EQ(list, reference);
      break;
    case ListAfter::Unsorted:
      EXPECT_NE(list, reference);
      EXPECT_EQ(SortedLines(list), SortedLines(reference));
      break;
    case ListAfter::Cut:
      // Each record's third line starts with its number.
      EXPECT_NE(list.find("\r\n     Rec:65535 "), std::string::npos);
      EXPECT_EQ(list.find("\r\n     Rec:65536 "), std::string::npos);
      break;
  }
  // A stopped run leaves no index work file of its own behind.
  if (row.Status == 3) {
    EXPECT_FALSE(FileExists(board / "QUENDRIX.TMP"));
    EXPECT_FALSE(FileExists(board / "QUENDRIX.IDX"));
  }
  // No run leaves QUENDRIX.TMP or a run file (a directory a row put in the
  // way is not the run's).
  for (const auto& e : fs::directory_iterator(board)) {
    const std::string name = e.path().filename().string();
    const bool work =
        name == "QUENDRIX.TMP" || (name.size() == 10 && name.rfind("sort", 0) == 0 && name.substr(6) == ".mrg");
    EXPECT_FALSE(work && e.is_regular_file()) << "left behind: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, OutcomeTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return p.param.Name; });

class LockTest : public ScratchDirTest {};

// Another run holds the directory's lock (a write lock on its lock file, as
// the program takes it): the run gives way at once with its own status.
TEST_F(LockTest, LockedDirectoryExitsWithTheLockStatus) {
  const fs::path board = dir_ / "board";
  MakeBoard(board, kBoard);
  const int fd = HoldRunLock(board);
  ASSERT_GE(fd, 0);
  const RunResult r = RunProgram(board, "-e", "", kEnv);
  close(fd);
  EXPECT_EQ(r.Status, 75);
  EXPECT_EQ(r.Err, "quendrix: another run is working in " + fs::canonical(board).string() + "\n");
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(ReadFile(board / "ALLFILES.TXT"), kOldList);
}

}  // namespace
