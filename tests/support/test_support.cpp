/*
 * Gives each test its own working directory and reset in-process state, and runs built programs as
 * child processes whose results come back as strings. The in-process helpers read the headless
 * screen memory directly, while RunProgram goes through the shell and temporary files. Both routes
 * rest on the same binary whole-file reads and writes, so bytes compare exactly.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform/test_seams.h"
#include "screen/run_options.h"

namespace fs = std::filesystem;

void ScratchDirTest::SetUp() {
  // The process id keeps parallel test processes apart, and the counter separates tests within one
  // process.
  static std::atomic<int> counter{0};
  previous_ = fs::current_path();
  dir_ = fs::temp_directory_path() /
         ("quendrix-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::current_path(dir_);
  PlatformUseHeadless();
  HeadlessReset();
  FaultReset();
  ResetRunOptions();
}

void ScratchDirTest::TearDown() {
  // Leave the scratch directory before removing it; the error code keeps a failed removal from
  // throwing out of the teardown.
  fs::current_path(previous_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file; FileExists
  // tells the two apart.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const fs::path& path) { return fs::exists(path); }

int HoldRunLock(const fs::path& dir) {
  const int fd = open((dir / kLockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Zeroed fields matter: length 0 locks to the end of the file however it grows, and F_OFD_SETLK
  // requires a zero l_pid.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // The lock belongs to the open file description, so it also conflicts with a separate open in
  // this same process.
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Two bytes per cell, character first: column 3 of row 2 is at (2 * 80 + 3) * 2 = 326, its
// attribute at 327.
uint8_t CellChar(int column, int row) { return ScreenMemory()[(row * 80 + column) * 2]; }
uint8_t CellAttr(int column, int row) { return ScreenMemory()[(row * 80 + column) * 2 + 1]; }

std::string RowText(int row, int column, int width) {
  std::string s;
  for (int c = column; c < column + width && c < 80; ++c) s += static_cast<char>(CellChar(c, row));
  return s;
}

std::string BuiltProgram(const std::string& name) { return std::string(QUENDRIX_BINARY_DIR) + "/" + name; }

std::string HelpText() {
  return "Quendrix.exe  v2.2d  Oct 15 1990\n"
         "Free for every sysop - Quendrix team\n"
         "\nSyntax:  Quendrix /<action> -<options>\n\n"
         "actions:\n"
         "\t\th, ?\thelp screen\n"
         "\t\ts\tsetup\n"
         "\noptions:\n"
         "\t\tamm/dd/yy\tafter date\n"
         "\t\td\t\tuse default format\n"
         "\t\te\t\tevent, never wait for keypress\n"
         "\t\tn\t\tname sort only\n"
         "\t\tr\t\tsort by record number\n"
         "\t\ts\t\tbypass sorting index file\n";
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Duplicates stay, and a carriage return before the line feed remains part of the line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}


static std::string Slurp(const fs::path& p) {
  std::string s = ReadFile(p);
  fs::remove(p);
  return s;
}

RunResult RunProgram(const fs::path& dir, const std::string& args, const std::string& keys,
                     const std::string& env, const std::string& program) {
  static std::atomic<int> counter{0};
  std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter++);
  fs::path in = fs::temp_directory_path() / ("qin-" + tag);
  fs::path out = fs::temp_directory_path() / ("qout-" + tag);
  fs::path err = fs::temp_directory_path() / ("qerr-" + tag);
  WriteFile(in, keys);
  // The variable is unset before env is applied, so a caller can still set its own screen log.
  std::string cmd = "cd '" + dir.string() + "' && env -u QUENDRIX_SCREEN_LOG " + env + " " +
                    BuiltProgram(program) + " " + args + " <'" + in.string() + "' >'" +
                    out.string() + "' 2>'" + err.string() + "'";
  int raw = std::system(cmd.c_str());
  // A signal death maps to 128 plus its number, as shells report it: SIGTERM (15) gives 143.
  RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp(out), Slurp(err)};
  fs::remove(in);
  return r;
}

std::vector<std::string> ScreenLogPictures(const std::string& log) {
  std::vector<std::string> pictures;
  size_t at = 0;
  while ((at = log.find("-- screen: ", at)) != std::string::npos) {
    const size_t body = log.find('\n', at) + 1;
    const size_t next = log.find("-- screen: ", body);
    pictures.push_back(log.substr(body, next == std::string::npos ? std::string::npos : next - body));
    // Resuming at the body steps past the header just found; the last picture runs to the end of
    // the log.
    at = body;
  }
  return pictures;
}

std::string GoldenScreen(const std::string& name) {
  return ReadFile(fs::path(QUENDRIX_SOURCE_DIR) / "tests/support/screens" / name);
}
