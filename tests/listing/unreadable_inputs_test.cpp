// Inputs of the list that are there but cannot be read: the run stops with
// a message and the previous list stays, instead of a list without them.
#include <filesystem>

#include "platform/test_seams.h"
#include "screen/run_options.h"
#include "tests/support/listing_fixtures.h"

namespace {

class UnreadableInputsTest : public ScratchDirTest {};

TEST_F(UnreadableInputsTest, HeaderFileThatWillNotOpenKeepsThePreviousList) {
  WriteFile(dir_ / "FILESPEC.DAT", RecordBytes({.FileName = "README.TXT"}));
  WriteFile(dir_ / "LIST.FMT", "\x03\r\n");
  WriteFile(dir_ / "ALLFILES.TXT", "previous\r\n");
  std::filesystem::create_directory(dir_ / "QUENDRIX.HDR");
  ConfigRecord config{};
  std::snprintf(config.FileSpecPath, sizeof config.FileSpecPath, "FILESPEC.DAT");
  std::snprintf(config.OutputPath, sizeof config.OutputPath, "ALLFILES.TXT");
  std::snprintf(config.FormatPath, sizeof config.FormatPath, "LIST.FMT");
  WorkRecord work{};
  work.Areas.AreaCount = 1;
  ASSERT_EQ(LoadFormat(config, work.Template), 1);
  RunOptions options = Options;
  options.SortByRecord = true;

  FileDatabase database{};
  EXPECT_EQ(GenerateList(config, work, database, options), -1);
  ReleaseDatabase(database);
  ASSERT_FALSE(HeadlessErrors().empty());
  EXPECT_EQ(HeadlessErrors().back(), "Error during read - QUENDRIX.HDR");
  EXPECT_EQ(ReadFile(dir_ / "ALLFILES.TXT"), "previous\r\n");
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    EXPECT_NE(e.path().filename().string().rfind("ALLFILES.TXT.", 0), 0u) << e.path();
  }
}

}  // namespace
