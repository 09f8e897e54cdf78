// A host that keeps working: while a list of 65,535 records is written,
// another process cuts FILESPEC.DAT short (also in the middle of a record)
// and appends records again, past what a 16-bit record number reaches. The
// run must end normally and never list a record under a number that is not
// its own. Every record's name carries its own number, so whichever version
// of the file a read sees, the name tells the number it belongs under. A
// run that read the file while it was being written says so and ends
// degraded; one that ends with success lists the file as it was at one
// moment: every whole record from the first on, each once, and no line
// made of anything else.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/driver.h"
#include "host/host.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kListRecords = 65535;
// The writer grows the file up to here: past record 65535.
constexpr uint32_t kMostRecords = 65536 + 40;

std::string RecordBytes(uint32_t n) {
  std::string r(kFileRecordSize, '\0');
  char name[16];
  std::snprintf(name, sizeof name, "N%05u.DAT", static_cast<unsigned>(n));
  r[kOffFileName] = static_cast<char>(std::strlen(name));
  std::memcpy(&r[kOffFileName + 1], name, std::strlen(name));
  const int32_t day = 142000;  // 1988, after the default cutoff
  std::memcpy(&r[kOffFileDate], &day, 4);
  r[kOffAreaLetter] = static_cast<char>('A' + n % 3);
  return r;
}

std::string Database(uint32_t records) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(records) * kFileRecordSize);
  for (uint32_t n = 0; n < records; ++n) bytes += RecordBytes(n);
  return bytes;
}

// The other process: cuts the file to a random length (not always a whole
// number of records) and writes it back in uneven pieces, over and over.
[[noreturn]] void HostWriter(const fs::path& path, const std::string& full) {
  std::mt19937 random(12345);
  for (;;) {
    const size_t cut = static_cast<size_t>(60000) * kFileRecordSize + random() % (full.size() - 60000u * kFileRecordSize);
    if (truncate(path.c_str(), static_cast<off_t>(cut)) != 0) _exit(1);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (f == nullptr) _exit(1);
    for (size_t at = cut; at < full.size();) {
      const size_t piece = std::min<size_t>(full.size() - at, 1000 + random() % 40000);
      std::fwrite(full.data() + at, 1, piece, f);
      std::fflush(f);
      at += piece;
      usleep(200);
    }
    std::fclose(f);
  }
}

class HostWritesTest : public ScratchDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostWritesTest, ListRunEndsNormallyAndListsEveryRecordUnderItsOwnNumber) {
  // Three areas, the record number and the name on each record's line.
  std::string configWC(kConfigWCMinForAreas, '\0');
  configWC[kConfigWCAreaCountOffset] = 3;
  WriteFile(dir_ / "CONFIGWC.BBS", configWC);
  WriteFile(dir_ / "NUMBERS.FMT", "\x12      \x03\r\n");
  ConfigRecord config{};
  std::snprintf(config.ConfigWCPath, sizeof config.ConfigWCPath, "CONFIGWC.BBS");
  std::snprintf(config.FileSpecPath, sizeof config.FileSpecPath, "FILESPEC.DAT");
  std::snprintf(config.OutputPath, sizeof config.OutputPath, "ALLFILES.TXT");
  std::snprintf(config.FormatPath, sizeof config.FormatPath, "NUMBERS.FMT");
  config.SortingMode = 1;
  WriteFile(dir_ / "QUENDRIX.CNF", std::string(reinterpret_cast<const char*>(&config), sizeof config));
  const std::string full = Database(kMostRecords);
  WriteFile(dir_ / "FILESPEC.DAT", full.substr(0, static_cast<size_t>(kListRecords) * kFileRecordSize));

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) HostWriter(dir_ / "FILESPEC.DAT", full);
  const RunResult run = RunProgram(dir_, GetParam());
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);

  // A list is in place: complete (0), or in record order because the sort
  // cannot take so many, or told to lack records past 65535 (4).
  EXPECT_TRUE(run.Status == kExitDone || run.Status == kExitDegraded) << run.Status << " " << run.Err;
  EXPECT_EQ(run.Err.find("Sanitizer"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("runtime error"), std::string::npos) << run.Err;
  std::ifstream list(dir_ / "ALLFILES.TXT", std::ios::binary);
  ASSERT_TRUE(list.good());
  const bool unsettled = run.Err.find("was being written while it was read") != std::string::npos;
  if (unsettled) {
    EXPECT_EQ(run.Status, kExitDegraded) << run.Err;
  }
  const std::regex line(R"(^\s*(\d+)\s+N(\d{5})\.DAT\r$)");
  long listed = 0;
  long strayLines = 0;
  bool inBody = false;
  std::vector<long> numbers;
  for (std::string text; std::getline(list, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) {
      // Past the header only area headings stand between records' lines.
      if (inBody && text.rfind("Area ", 0) != 0) ++strayLines;
      continue;
    }
    inBody = true;
    ++listed;
    ASSERT_EQ(std::stol(m[1].str()), std::stol(m[2].str())) << "listed under a wrong number: " << text;
    numbers.push_back(std::stol(m[1].str()));
  }
  // The writer never cuts below record 60000, so most of the list is there.
  EXPECT_GT(listed, 20000) << run.Err;
  if (!unsettled) {
    EXPECT_EQ(strayLines, 0) << run.Err;
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 0; i < numbers.size(); ++i) {
      ASSERT_EQ(numbers[i], static_cast<long>(i)) << "records missing or listed twice";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, HostWritesTest, ::testing::Values("-e", "-en", "-er"),
                         [](const auto& mode) { return std::string(mode.param + 1); });

}  // namespace
