// Shared helpers for the tests: a scratch directory that is the current
// directory for one test, whole-file reads and writes, and views of the
// headless screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs each test in a fresh scratch directory (the current directory during
// the test) with a reset headless platform and default run options.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Whole-file helpers (binary).
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
bool FileExists(const std::filesystem::path& path);

// Holds the one-run lock of dir as a run takes it (a write lock on its lock
// file, made mode 0600 where it is missing) until the descriptor returned
// is closed; -1 when it cannot be taken.
int HoldRunLock(const std::filesystem::path& dir);

// The headless screen: the character and attribute of a cell, and a row's
// characters as raw code page 437 bytes.
uint8_t CellChar(int column, int row);
uint8_t CellAttr(int column, int row);
std::string RowText(int row, int column = 0, int width = 80);

// Runs the built program (quendrix unless another is named) in dir with the
// arguments (a shell-quoted string) and standard input from keys; returns the
// exit status and fills the captured standard output and error.
struct RunResult {
  int Status;
  std::string Out;
  std::string Err;
};
RunResult RunProgram(const std::filesystem::path& dir, const std::string& args,
                     const std::string& keys = "", const std::string& env = "",
                     const std::string& program = "quendrix");
// Path of a built program (quendrix, quendrix-sample, ...).
std::string BuiltProgram(const std::string& name);

// The help text, byte for byte as the program prints it.
std::string HelpText();
// The lines of a text (split at line feeds), sorted: two lists with the same
// lines in another order compare equal.
std::vector<std::string> SortedLines(const std::string& text);

// The pictures of a screen log (QUENDRIX_SCREEN_LOG), in order, each without
// its "-- screen: ... --" line: 25 rows of UTF-8 text, then the attributes.
std::vector<std::string> ScreenLogPictures(const std::string& log);
// A golden picture of a screen, in the same form, from tests/support/screens/.
std::string GoldenScreen(const std::string& name);
