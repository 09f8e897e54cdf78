// A QUENDRIX.CNF that is there but will not open is reported and left
// alone: no first-run menu (which would wait for a key even in an event),
// no new file over it.
#include <filesystem>

#include "config/config.h"
#include "platform/test_seams.h"
#include "tests/support/test_support.h"

namespace {

class UnreadableConfigTest : public ScratchDirTest {};

TEST_F(UnreadableConfigTest, ConfigurationThatWillNotOpenStopsWithoutTheMenu) {
  std::filesystem::create_directory(dir_ / "QUENDRIX.CNF");
  // Escape for the error box; the 2 would be a menu choice.
  HeadlessFeedKeys("\x1b" "2");
  ConfigRecord record;
  EXPECT_EQ(LoadConfig(record), kConfigNone);
  ASSERT_EQ(HeadlessErrors().size(), 1u);
  EXPECT_EQ(HeadlessErrors()[0], "Cannot read QUENDRIX.CNF");
  EXPECT_EQ(HeadlessKeysLeft(), 1u) << "the File Paths menu read a key";
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "QUENDRIX.CNF"));
}

}  // namespace
