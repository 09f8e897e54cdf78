// --help and --version of every program: status 0, the answer on standard
// output and nothing on standard error; every version is the release the
// build was configured with, the one quendrix itself shows. Each manual
// page's SEE ALSO names the pages of the other programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct ToolCase {
  const char* Program;
  const char* HelpOpening;  // what the help text begins with
};

const ToolCase kTools[] = {
    {"quendrix", "Quendrix.exe  v" QUENDRIX_RELEASE_TEXT "  "},
    {"quendrix-export", "usage: quendrix-export "},
    {"quendrix-fmt", "usage: quendrix-fmt "},
    {"quendrix-sample", "usage: quendrix-sample "},
};

class ToolOptionsTest : public ScratchDirTest {};

TEST_F(ToolOptionsTest, EveryProgramAnswersHelpAndVersion) {
  for (const ToolCase& tool : kTools) {
    const RunResult help = RunProgram(dir_, "--help", "", "", tool.Program);
    EXPECT_EQ(help.Status, 0) << tool.Program;
    EXPECT_EQ(help.Out.rfind(tool.HelpOpening, 0), 0u) << tool.Program << ": " << help.Out;
    EXPECT_EQ(help.Err, "") << tool.Program;

    const RunResult version = RunProgram(dir_, "--version", "", "", tool.Program);
    EXPECT_EQ(version.Status, 0) << tool.Program;
    // quendrix shows its title lines first; the version is the last line.
    const std::string line = std::string(tool.Program) + " " QUENDRIX_RELEASE_TEXT "\n";
    const bool last = version.Out.size() >= line.size() &&
                      version.Out.compare(version.Out.size() - line.size(), line.size(), line) == 0 &&
                      (version.Out.size() == line.size() || version.Out[version.Out.size() - line.size() - 1] == '\n');
    EXPECT_TRUE(last) << tool.Program << ": " << version.Out;
    EXPECT_EQ(version.Err, "") << tool.Program;
  }
  // Neither answer writes anything where it runs.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ToolOptionsTest, EveryManualPageSeesAlsoTheOtherPrograms) {
  for (const ToolCase& page : kTools) {
    const fs::path path = fs::path(QUENDRIX_SOURCE_DIR) / "docs" / (std::string(page.Program) + ".1");
    const std::string text = ReadFile(path);
    const size_t seeAlso = text.find("\n.SH SEE ALSO\n");
    ASSERT_NE(seeAlso, std::string::npos) << path;
    const size_t end = text.find("\n.SH ", seeAlso + 1);
    const std::string section = text.substr(seeAlso, end == std::string::npos ? std::string::npos : end - seeAlso);
    for (const ToolCase& other : kTools) {
      const std::string reference = std::string("\n.BR ") + other.Program + " (1)";
      EXPECT_EQ(section.find(reference) != std::string::npos, other.Program != page.Program)
          << path.filename() << " and " << other.Program;
    }
  }
}

}  // namespace
