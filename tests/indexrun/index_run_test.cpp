// The index step of the list run end to end: the built program, headless and
// unattended, on sample BBSs from quendrix-sample. Checks the work files it
// leaves (QUENDRIX.IDX sorted, no QUENDRIX.TMP, no run file), that a sort
// that fails still gives the complete list in record order, an empty index,
// a database past the 16-bit record numbers, a full disk under
// QUENDRIX.TMP keeping the previous list, and that a run that fails or is
// stopped leaves no work file but the index its recovery needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "index/index.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A fixed clock and zone, so that nothing depends on the day of the run.
const std::string kRunEnv = "TZ=GMT0 SOURCE_DATE_EPOCH=946684800";

// A format that prints only the record number (field code 18) on each line,
// with room behind it for numbers of five digits.
const std::string kNumberFormat = std::string(1, '\x12') + "    \r\n";

struct Entry {
  std::string Name;
  int Area;
  int Number;
};

std::vector<Entry> ReadIndex(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes.size() % sizeof(IndexEntry), 0u);
  std::vector<Entry> entries;
  for (size_t at = 0; at + sizeof(IndexEntry) <= bytes.size(); at += sizeof(IndexEntry)) {
    IndexEntry e;
    std::memcpy(&e, bytes.data() + at, sizeof e);
    entries.push_back({std::string(e.Name, strnlen(e.Name, sizeof e.Name)), e.AreaLetter, EntryRecordNumber(e)});
  }
  return entries;
}

// The listable records of a FILESPEC.DAT image, in record order: name
// (after its length byte), area and number.
std::vector<Entry> ListableRecords(const std::string& database) {
  std::vector<Entry> records;
  for (size_t n = 0; (n + 1) * kFileRecordSize <= database.size() && n < 65536; ++n) {
    const char* r = database.data() + n * kFileRecordSize;
    if (r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0) continue;
    const auto length = static_cast<unsigned char>(r[kOffFileName]);
    records.push_back({std::string(r + kOffFileName + 1, std::min<size_t>(length, 12)),
                       static_cast<unsigned char>(r[kOffAreaLetter]), static_cast<int>(n)});
  }
  return records;
}

std::vector<int> Numbers(const std::vector<Entry>& entries) {
  std::vector<int> v;
  for (const Entry& e : entries) v.push_back(e.Number);
  return v;
}

// The record numbers printed in a list written with kNumberFormat, in order.
std::vector<int> ListedNumbers(const std::string& list) {
  std::vector<int> numbers;
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    std::string digits = line.substr(first);
    if (!digits.empty() && digits.back() == '\r') digits.pop_back();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    numbers.push_back(std::stoi(digits));
  }
  return numbers;
}

std::vector<int> Ascending(int count) {
  std::vector<int> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = i;
  return v;
}

class IndexRunTest : public ScratchDirTest {
 protected:
  // A sample BBS in the scratch directory (over the last case's), listing
  // record numbers only.
  void MakeBbs(const std::string& options) {
    const std::string make = BuiltProgram("quendrix-sample") + " '" + dir_.string() + "' --force " + options;
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    WriteFile(dir_ / "QUENDRIX.FMT", kNumberFormat);
    fs::remove(dir_ / "QUENDRIX.HDR");
    database_ = ReadFile(dir_ / "FILESPEC.DAT");
  }
  // Runs the program and checks that the host's files came through unchanged.
  // wrapper goes between the environment and the program: a command that
  // runs it ("prlimit --fsize=N"), or a shell that lowers a limit or runs
  // the fault build.
  // keys are standard input, program one of the built programs.
  RunResult Run(const std::string& args, const std::string& wrapper = "", const std::string& keys = "",
                const std::string& program = "quendrix") {
    const std::string configWC = ReadFile(dir_ / "CONFIGWC.BBS");
    RunResult r = RunProgram(dir_, args, keys, kRunEnv + " " + wrapper, program);
    EXPECT_EQ(ReadFile(dir_ / "FILESPEC.DAT"), database_) << args;
    EXPECT_EQ(ReadFile(dir_ / "CONFIGWC.BBS"), configWC) << args;
    EXPECT_EQ(r.Out, "") << args;
    return r;
  }
  std::set<std::string> RunFiles() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("sort", 0) == 0 && n.size() == 10 && n.substr(6) == ".mrg") names.insert(n);
    }
    return names;
  }
  // Every name in the board directory.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  std::string List() const { return ReadFile(dir_ / "ALLFILES.TXT"); }
  std::string database_;
};

TEST_F(IndexRunTest, SortedIndexIsLeftAndTheWorkFilesRemoved) {
  struct Case {
    const char* options;
    int runs;  // run files the sort makes and removes
  };
  const Case cases[] = {
      {"--records 700 --seed 5", 0},                                 // one short run
      {"--records 3000 --seed 6", 3},                                // about 2700 listable
      {"--records 18433 --listable-only --seed 7 --areas 3", 19},    // past the 18 runs of old
      {"--records 65535 --listable-only --seed 8 --areas 26", 64},   // every record number but one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    MakeBbs(c.options);
    const RunResult r = Run("-en");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.TMP"));
    EXPECT_TRUE(RunFiles().empty());
    const std::vector<Entry> index = ReadIndex(dir_ / "QUENDRIX.IDX");
    std::vector<Entry> expected = ListableRecords(database_);
    ASSERT_EQ(index.size(), expected.size());
    for (size_t i = 1; i < index.size(); ++i) ASSERT_LE(index[i - 1].Name, index[i].Name) << i;
    // The same entries: sorted by number, index and database agree field for field.
    std::vector<Entry> byNumber = index;
    std::sort(byNumber.begin(), byNumber.end(), [](const Entry& a, const Entry& b) { return a.Number < b.Number; });
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(byNumber[i].Number, expected[i].Number);
      ASSERT_EQ(byNumber[i].Name, expected[i].Name);
      ASSERT_EQ(byNumber[i].Area, expected[i].Area);
    }
    EXPECT_EQ(ListedNumbers(List()), Numbers(index));
  }
}

TEST_F(IndexRunTest, FailedSortListsEveryRecordInRecordOrder) {
  // A merge of 64 runs under a limit of 40 open files, and a merge that
  // fails after it has begun writing the index (a run file that reads as
  // empty, in the fault build): either way the unsorted index takes
  // QUENDRIX.IDX's place, nothing is left out and no run file is left.
  struct Case {
    const char* options;
    const char* wrapper;  // the shell the program runs under
    const char* message;  // a pattern of the standard error
  };
  const Case cases[] = {
      {"--records 65535 --listable-only --areas 2", "sh -c 'ulimit -n 40 && exec \"$0\" \"$@\"'",
       "quendrix: Can only open [0-9]+ of 64 Merge Files!: Too many open files\n"},
      {"--records 3000 --listable 2900", "QUENDRIX_FAULT_EMPTY=sort02.mrg sh -c 'exec \"$0\"-faults \"$@\"'",
       "quendrix: Error during read - sort02\\.mrg\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    for (const std::string& name : RunFiles()) fs::remove(dir_ / name);
    MakeBbs(c.options);
    // $0 is the program's path; the fault build is that path with -faults.
    const RunResult r = Run("-en", c.wrapper);
    // A complete list, in record order: the status says the sort failed.
    EXPECT_EQ(r.Status, 4);
    EXPECT_TRUE(std::regex_match(r.Err, std::regex(c.message))) << r.Err;
    EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.TMP"));
    EXPECT_TRUE(RunFiles().empty());
    const std::vector<Entry> expected = ListableRecords(database_);
    EXPECT_EQ(Numbers(ReadIndex(dir_ / "QUENDRIX.IDX")), Numbers(expected));
    EXPECT_EQ(ListedNumbers(List()), Numbers(expected));
  }
}

TEST_F(IndexRunTest, NoListableRecordGivesAnEmptyIndexAndAList) {
  MakeBbs("--records 40 --listable 0 --areas 4");
  const RunResult area = Run("-e");
  EXPECT_EQ(area.Status, 0);
  EXPECT_EQ(area.Err, "");
  ASSERT_TRUE(FileExists(dir_ / "QUENDRIX.IDX"));
  EXPECT_EQ(fs::file_size(dir_ / "QUENDRIX.IDX"), 0u);
  EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.TMP"));
  const std::string areaList = List();
  EXPECT_TRUE(ListedNumbers(areaList).empty());
  for (const char* heading : {"Area A - General Utilities", "Area B - Games and Amusements", "Area C - Communications",
                              "Area D - Graphics and GIF Art"}) {
    EXPECT_NE(areaList.find(heading), std::string::npos) << heading;
  }
  EXPECT_EQ(areaList.find("Area E"), std::string::npos);

  const RunResult name = Run("-en");
  EXPECT_EQ(name.Status, 0);
  EXPECT_EQ(name.Err, "");
  const std::string nameList = List();
  EXPECT_FALSE(nameList.empty());
  EXPECT_EQ(nameList.find("Area "), std::string::npos);
  EXPECT_TRUE(ListedNumbers(nameList).empty());
}

TEST_F(IndexRunTest, RecordsPastTheSixteenBitNumbersAreToldAndNeverMisnumbered) {
  // 65538 listable records: 0 to 65535 are indexed under their own numbers
  // and sorted (64 full runs); the sysop is told once that the rest cannot
  // be listed.
  MakeBbs("--records 65538 --listable-only");
  const RunResult r = Run("-en");
  // A complete list, but the status says records were left out.
  EXPECT_EQ(r.Status, 4);
  EXPECT_EQ(r.Err, "quendrix: .\\FILESPEC.DAT: records after 65535 cannot be listed\n");
  EXPECT_TRUE(RunFiles().empty());
  const std::vector<Entry> index = ReadIndex(dir_ / "QUENDRIX.IDX");
  for (size_t i = 1; i < index.size(); ++i) ASSERT_LE(index[i - 1].Name, index[i].Name) << i;
  std::vector<int> numbers = Numbers(index);
  EXPECT_EQ(ListedNumbers(List()), numbers);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, Ascending(65536));
}

TEST_F(IndexRunTest, FullDiskUnderTheUnsortedIndexKeepsThePreviousList) {
  MakeBbs("--records 200");
  ASSERT_EQ(Run("-en").Status, 0);
  const std::string previousList = List();
  const std::string previousIndex = ReadFile(dir_ / "QUENDRIX.IDX");
  // A file-size limit below QUENDRIX.TMP's size stands for the full disk.
  const RunResult r = Run("-en", "prlimit --fsize=2000");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "quendrix: Error during write to QUENDRIX.TMP: File too large\n");
  EXPECT_EQ(List(), previousList);
  EXPECT_EQ(ReadFile(dir_ / "QUENDRIX.IDX"), previousIndex);
}

// What a failed or stopped run leaves as QUENDRIX.IDX.
enum class IndexAfter {
  Previous,  // the previous one, byte for byte: the run never got to replace it
  Unsorted,  // this run's entries in record order: a failed sort's recovery
  Sorted,    // this run's sorted index
};

struct WorkFileRow {
  const char* name;
  const char* board;    // quendrix-sample options
  const char* program;  // quendrix-faults (a full disk) or quendrix-keyed (a key)
  const char* env;      // the fault, the key-ready tests the key stays unseen by, or a limit
  const char* args;
  const char* keys;
  int status;
  std::string err;
  IndexAfter index;
};

TEST_F(IndexRunTest, AFailedOrStoppedRunLeavesNoWorkFileButTheIndexItsRecoveryNeeds) {
  // One run: 800 listable records, so the sort writes QUENDRIX.IDX at once
  // (a full disk there is told under the name of its only run). Many runs:
  // 3100 listable records, four runs. A key stays
  // unseen by one key-ready test per record of the build: held back for
  // every record, it comes where the merge polls first, and on one run
  // where the list does. Names only: a list in record order then lists the
  // record numbers in ascending order.
  const char* one = "--records 900 --listable 800 --seed 21";
  const char* many = "--records 3400 --listable 3100 --seed 22";
  const std::string stopped = "quendrix: stopped by a key; ALLFILES.TXT was not replaced\n";
  const std::string full = ": No space left on device\n";
  const WorkFileRow rows[] = {
      {"one run, full disk on QUENDRIX.TMP", one, "quendrix-faults", "QUENDRIX_FAULT_FULL=QUENDRIX.TMP", "-en", "",
       1, "quendrix: Error during write to QUENDRIX.TMP" + full, IndexAfter::Previous},
      {"one run, full disk on QUENDRIX.IDX", one, "quendrix-faults", "QUENDRIX_FAULT_FULL=QUENDRIX.IDX", "-en", "",
       4, "quendrix: Error during write to sort00.mrg" + full, IndexAfter::Unsorted},
      {"one run, key during the build", one, "quendrix-keyed", "QUENDRIX_KEYS_HIDDEN_FOR=400", "-n", "x", 3, stopped,
       IndexAfter::Previous},
      {"one run, Escape after the sort", one, "quendrix-keyed", "QUENDRIX_KEYS_HIDDEN_FOR=900", "-n", "\x1b", 3,
       stopped, IndexAfter::Sorted},
      {"many runs, full disk on QUENDRIX.TMP", many, "quendrix-faults", "QUENDRIX_FAULT_FULL=QUENDRIX.TMP", "-en",
       "", 1, "quendrix: Error during write to QUENDRIX.TMP" + full, IndexAfter::Previous},
      // QUENDRIX.TMP reaches the disk at its close, after the runs were made.
      {"many runs, file size limit under QUENDRIX.TMP", many, "quendrix-faults", "prlimit --fsize=40000", "-en", "", 1,
       "quendrix: Error during write to QUENDRIX.TMP: File too large\n", IndexAfter::Previous},
      {"many runs, full disk on a run file", many, "quendrix-faults", "QUENDRIX_FAULT_FULL=sort01.mrg", "-en", "", 4,
       "quendrix: Error during write to sort01.mrg" + full, IndexAfter::Unsorted},
      {"many runs, full disk on QUENDRIX.IDX", many, "quendrix-faults", "QUENDRIX_FAULT_FULL=QUENDRIX.IDX", "-en",
       "", 4, "quendrix: Error during write to QUENDRIX.IDX" + full, IndexAfter::Unsorted},
      // The unsorted index reaches the disk before it takes the name, or not at all.
      {"many runs, full disk on QUENDRIX.IDX, the unsorted index not synced", many, "quendrix-faults",
       "QUENDRIX_FAULT_FULL=QUENDRIX.IDX QUENDRIX_FAULT_SYNC=QUENDRIX.TMP", "-en", "", 1,
       "quendrix: Error during write to QUENDRIX.IDX" + full + "quendrix: Cannot access QUENDRIX.IDX: Input/output error\n",
       IndexAfter::Previous},
      {"many runs, key during the build", many, "quendrix-keyed", "QUENDRIX_KEYS_HIDDEN_FOR=2600", "-n", "x", 3,
       stopped, IndexAfter::Previous},
      {"many runs, Escape in the merge", many, "quendrix-keyed", "QUENDRIX_KEYS_HIDDEN_FOR=3400", "-n", "\x1b", 3,
       "quendrix: Aborted by ESC\n" + stopped, IndexAfter::Previous},
  };
  const std::string previousList = "the previous list\r\n";
  std::string board;
  std::string previousIndex;
  std::set<std::string> boardFiles;  // the board's files, the list and the index
  for (const WorkFileRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (board != row.board) {
      board = row.board;
      MakeBbs(board);
      ASSERT_EQ(Run("-en").Status, 0);
      boardFiles = Entries();
      // An index of an earlier, smaller board: whole entries, unlike this run's.
      previousIndex = ReadFile(dir_ / "QUENDRIX.IDX").substr(0, 10 * sizeof(IndexEntry));
    }
    // (What an earlier row left is not this row's.)
    for (const std::string& name : Entries()) {
      if (boardFiles.count(name) == 0) fs::remove_all(dir_ / name);
    }
    WriteFile(dir_ / "ALLFILES.TXT", previousList);
    WriteFile(dir_ / "QUENDRIX.IDX", previousIndex);

    const RunResult r = Run(row.args, row.env, row.keys, row.program);
    EXPECT_EQ(r.Status, row.status);
    EXPECT_EQ(r.Err, row.err);
    // Nothing new in the directory, and nothing of it gone.
    EXPECT_EQ(Entries(), boardFiles);
    const std::vector<Entry> records = ListableRecords(database_);
    switch (row.index) {
      case IndexAfter::Previous:
        EXPECT_TRUE(ReadFile(dir_ / "QUENDRIX.IDX") == previousIndex);
        break;
      case IndexAfter::Unsorted:
        EXPECT_EQ(Numbers(ReadIndex(dir_ / "QUENDRIX.IDX")), Numbers(records));
        break;
      case IndexAfter::Sorted: {
        const std::vector<Entry> index = ReadIndex(dir_ / "QUENDRIX.IDX");
        EXPECT_EQ(index.size(), records.size());
        EXPECT_TRUE(std::is_sorted(index.begin(), index.end(),
                                   [](const Entry& a, const Entry& b) { return a.Name < b.Name; }));
        break;
      }
    }
    // The previous list stays unless the failed sort's recovery wrote the
    // complete one in record order.
    if (row.status == 4) {
      EXPECT_EQ(ListedNumbers(List()), Numbers(records));
    } else {
      EXPECT_EQ(List(), previousList);
    }
  }
}

}  // namespace
