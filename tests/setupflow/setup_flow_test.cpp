// The setup flows end to end: the built program run headless in a scratch
// directory with a key stream on standard input, and QUENDRIX.CNF checked
// byte for byte afterwards.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pc_keys.h"
#include "tests/support/test_support.h"

namespace {

using namespace pc_keys;

constexpr size_t kConfigWCPath = 0;
constexpr size_t kFileSpecPath = 96;
constexpr size_t kOutputPath = 192;
constexpr size_t kSortingMode = 288;
constexpr size_t kFormatPath = 289;
constexpr size_t kExcludeAreas = 385;

// The 512 bytes of a record with these texts, each followed by zeros.
struct Texts {
  std::string ConfigWC = "CONFIGWC.BBS";
  std::string FileSpec = "FILESPEC.DAT";
  std::string Output = "ALLFILES.TXT";
  std::string Format = "QUENDRIX.FMT";
  std::string Areas;
};

std::string PlainRecord(const Texts& t) {
  std::string r(512, '\0');
  r.replace(kConfigWCPath, t.ConfigWC.size(), t.ConfigWC);
  r.replace(kFileSpecPath, t.FileSpec.size(), t.FileSpec);
  r.replace(kOutputPath, t.Output.size(), t.Output);
  r.replace(kFormatPath, t.Format.size(), t.Format);
  r.replace(kExcludeAreas, t.Areas.size(), t.Areas);
  r[kSortingMode] = 1;
  return r;
}

// A field that was filled with blanks to width: the bytes given, blanks up
// to width - 1, NUL at width.
void PutFilled(std::string& r, size_t offset, const std::string& bytes, size_t width) {
  std::string field = bytes;
  field.resize(width, ' ');
  field += '\0';
  r.replace(offset, field.size(), field);
}

// A text in a field that was filled with blanks to width and cut again.
void PutPaddedAndCut(std::string& r, size_t offset, const std::string& text, size_t width) {
  PutFilled(r, offset, text + '\0', width);
}

// The record after the File Path Entry screen: the four paths filled to 62
// and cut, the areas still empty.
std::string EnteredRecord(const Texts& t) {
  std::string r = PlainRecord(t);
  PutPaddedAndCut(r, kConfigWCPath, t.ConfigWC, 62);
  PutPaddedAndCut(r, kFileSpecPath, t.FileSpec, 62);
  PutPaddedAndCut(r, kOutputPath, t.Output, 62);
  PutPaddedAndCut(r, kFormatPath, t.Format, 62);
  return r;
}

// The record as the setup editor saves it: every text field filled and cut.
std::string EditedRecord(const Texts& t) {
  std::string r = EnteredRecord(t);
  PutPaddedAndCut(r, kExcludeAreas, t.Areas, 26);
  return r;
}

class SetupFlow : public ScratchDirTest {
 protected:
  std::string Config() { return ReadFile(dir_ / "QUENDRIX.CNF"); }
  RunResult RunSetupWith(const std::string& keys) { return RunProgram(dir_, "/s", keys); }
};

TEST_F(SetupFlow, FirstRunAcceptingEveryPathSavesTheDefaults) {
  RunSetupWith("2" + Times(kEnter, 4) + kEsc);
  ASSERT_TRUE(FileExists(dir_ / "QUENDRIX.CNF"));
  EXPECT_EQ(Config(), EnteredRecord(Texts{}));
}

// What the sysop sees on a first run, text and attributes, cell for cell:
// the File Paths menu, the File Path Entry screen at its first field, and
// the setup editor that follows.
TEST_F(SetupFlow, FirstRunScreensMatchTheirPictures) {
  const std::filesystem::path log = dir_ / "screen.log";
  RunProgram(dir_, "/s", "2" + Times(kEnter, 4) + kEsc, "QUENDRIX_SCREEN_LOG='" + log.string() + "'");
  const std::vector<std::string> pictures = ScreenLogPictures(ReadFile(log));
  // One picture before each of the six keys, one at exit.
  ASSERT_EQ(pictures.size(), 7u);
  EXPECT_EQ(pictures[0], GoldenScreen("file_paths_menu.screen"));
  EXPECT_EQ(pictures[1], GoldenScreen("file_path_entry.screen"));
  EXPECT_EQ(pictures[5], GoldenScreen("setup_editor.screen"));
}

TEST_F(SetupFlow, LeavingTheMenuWritesNoFile) {
  for (const std::string& keys : {std::string("3"), kEsc}) {
    RunSetupWith(keys);
    EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.CNF")) << "keys " << keys;
  }
}

TEST_F(SetupFlow, ChoiceOneReadsTheDatabasePathFromTheHost) {
  std::string host(11667, '\0');
  const std::string dir = "C:\\WC\\";
  host[747] = static_cast<char>(dir.size());
  host.replace(748, dir.size(), dir);
  WriteFile(dir_ / "CONFIGWC.BBS", host);
  RunSetupWith("1" + kEsc);
  Texts t;
  t.FileSpec = "C:\\WC\\FILESPEC.DAT";
  EXPECT_EQ(Config(), PlainRecord(t));
  // The host's file is only read.
  EXPECT_EQ(ReadFile(dir_ / "CONFIGWC.BBS"), host);
}

TEST_F(SetupFlow, ChoiceOneWithoutTheHostFileWritesNothing) {
  const RunResult r = RunSetupWith("1" + kEsc);
  EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.CNF"));
  EXPECT_NE(r.Err.find("Cannot access [CONFIGWC.BBS]"), std::string::npos) << r.Err;
}

// After the error box the menu is back, and [2] then makes the same file as
// on a first run that took it at once.
TEST_F(SetupFlow, ChoiceOneWithoutTheHostFileThenChoiceTwoSaves) {
  const RunResult r = RunSetupWith("1" + kEsc + "2" + Times(kEnter, 4) + kEsc);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("Cannot access [CONFIGWC.BBS]"), std::string::npos) << r.Err;
  ASSERT_TRUE(FileExists(dir_ / "QUENDRIX.CNF"));
  EXPECT_EQ(Config(), EnteredRecord(Texts{}));
}

TEST_F(SetupFlow, OutdatedFileIsRemovedAndRebuilt) {
  WriteFile(dir_ / "QUENDRIX.CNF", std::string(511, 'x'));
  // Escape dismisses the message, then the menu.
  const RunResult quit = RunSetupWith(kEsc + "3");
  EXPECT_NE(quit.Err.find("Removed outdated QUENDRIX.CNF file.  Please reconfigure."), std::string::npos)
      << quit.Err;
  EXPECT_FALSE(FileExists(dir_ / "QUENDRIX.CNF"));

  WriteFile(dir_ / "QUENDRIX.CNF", std::string(513, 'x'));
  RunSetupWith(kEsc + "2" + Times(kEnter, 4) + kEsc);
  EXPECT_EQ(Config(), EnteredRecord(Texts{}));
}

TEST_F(SetupFlow, TypedPathsInTheEntryScreen) {
  // A path typed with blanks after it loses them; one with a blank inside is
  // kept whole; Escape at once keeps the default; Escape after typing leaves
  // the field empty. Nothing fills the fields again after the cut, so the
  // bytes behind each terminator stay as the edit left them.
  RunSetupWith("2" + Times(kDel, 12) + "C:\\WC\\CONFIGWC.BBS   " + kEnter + kEsc + Times(kDel, 12) + "MY LIST.TXT" +
        kEnter + "x" + kEsc + kEsc);
  std::string expected = PlainRecord(Texts{});
  PutPaddedAndCut(expected, kConfigWCPath, "C:\\WC\\CONFIGWC.BBS", 62);
  PutPaddedAndCut(expected, kFileSpecPath, "FILESPEC.DAT", 62);
  // Twelve deletes and eleven typed characters leave a 61-character text,
  // cut after its last character.
  PutFilled(expected, kOutputPath, std::string("MY LIST.TXT\0", 12), 61);
  // The typed x went in front of the default, then Escape emptied the text.
  PutFilled(expected, kFormatPath, std::string("\0QUENDRIX.FMT", 13), 62);
  EXPECT_EQ(Config(), expected);
}

class SetupEditorFlow : public SetupFlow {
 protected:
  void SetUp() override {
    SetupFlow::SetUp();
    WriteFile(dir_ / "QUENDRIX.CNF", PlainRecord(Texts{}));
  }
};

TEST_F(SetupEditorFlow, EscapeAloneLeavesTheFileAsItWas) {
  RunSetupWith(kEsc);
  EXPECT_EQ(Config(), PlainRecord(Texts{}));
}

TEST_F(SetupEditorFlow, EnterOnSortingModeSavesTheRecord) {
  RunSetupWith(kUp + kEnter + kEsc);
  EXPECT_EQ(Config(), EditedRecord(Texts{}));
}

TEST_F(SetupEditorFlow, UpWrapsToTheLastRows) {
  // Up twice from the first row: the excluded areas.
  RunSetupWith(kUp + kUp + kEnter + "AB" + kEnter + kEsc);
  Texts t;
  t.Areas = "AB";
  EXPECT_EQ(Config(), EditedRecord(t));
}

TEST_F(SetupEditorFlow, DownWrapsToTheFirstRow) {
  RunSetupWith(Times(kDown, 6) + kEnter + Times(kDel, 12) + "X.BBS" + kEnter + kEsc);
  Texts t;
  t.ConfigWC = "X.BBS";
  EXPECT_EQ(Config(), EditedRecord(t));
}

TEST_F(SetupEditorFlow, PathsKeepInnerBlanksAreasAreCutAtTheFirst) {
  // A path with a blank inside and blanks after it: stored whole, without
  // the blanks after it. Area letters: only the first of "A B" is kept.
  RunSetupWith(kDown + kEnter + Times(kDel, 12) + "D:\\MY FILES\\FILESPEC.DAT  " + kEnter + Times(kDown, 3) +
        kEnter + "A B" + kEnter + kEsc);
  Texts t;
  t.FileSpec = "D:\\MY FILES\\FILESPEC.DAT";
  t.Areas = "A";
  EXPECT_EQ(Config(), EditedRecord(t));
}

TEST_F(SetupEditorFlow, EscapeInAFieldKeepsOrEmptiesIt) {
  RunSetupWith(kDown + kDown + kEnter + kEsc + kDown + kEnter + "Z" + kEsc + kEsc);
  Texts t;
  t.Format = "";
  EXPECT_EQ(Config(), EditedRecord(t));
}

TEST_F(SetupFlow, ListRunWithoutConfigurationGoesThroughMenuAndSetup) {
  // The menu, the setup editor (Enter on Sorting Mode, so it saves again),
  // then the list run, which stops at the missing host file.
  const RunResult r = RunProgram(dir_, "", "2" + Times(kEnter, 4) + kUp + kEnter + kEsc + kEsc);
  EXPECT_EQ(Config(), EditedRecord(Texts{}));
  EXPECT_NE(r.Err.find("Cannot access [CONFIGWC.BBS]"), std::string::npos) << r.Err;
}

// ---------------------------------------------------------------- after the save

// A data file as the build installs it.
std::string DataFile(const char* name) {
  return ReadFile(std::filesystem::path(QUENDRIX_SOURCE_DIR) / "data" / name);
}

std::string DataDirectory() {
  return std::filesystem::canonical(std::filesystem::path(QUENDRIX_SOURCE_DIR) / "data").string();
}

// A first setup in an empty directory leaves what the list run needs from
// the program itself, and names what only the sysop can supply.
TEST_F(SetupFlow, AFirstSetupCopiesTheInstalledFormatFilesAndNamesTheMissingInputs) {
  const RunResult r = RunSetupWith("2" + Times(kEnter, 4) + kEsc);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadFile(dir_ / "QUENDRIX.FMT"), DataFile("QUENDRIX.FMT"));
  EXPECT_EQ(ReadFile(dir_ / "DEFAULT.FMT"), DataFile("DEFAULT.FMT"));
  EXPECT_EQ(r.Err, "quendrix: wrote QUENDRIX.FMT and DEFAULT.FMT here from " + DataDirectory() +
                       ": the layout of the list, yours to edit\n"
                       "quendrix: warning: ConfigWC.BBS [CONFIGWC.BBS] names no readable file: No such file or "
                       "directory\n"
                       "quendrix: warning: FileSpecPath [FILESPEC.DAT] names no readable file: No such file or "
                       "directory\n");
}

// The sysop's own format files are never replaced, and a format of another
// name is the sysop's to write.
TEST_F(SetupFlow, TheSysopsOwnFormatFilesAreKept) {
  struct Case {
    const char* Name;
    const char* OwnQuendrix;  // nullptr: none there
    const char* OwnDefault;
    std::string FormatKeys;  // typed in the format field before Enter
    std::string WroteLine;   // "" for none
    std::string FormatWarning;
  };
  const std::vector<Case> cases = {
      {"own QUENDRIX.FMT", "mine\n", nullptr, "", "", ""},
      {"own DEFAULT.FMT only", nullptr, "my default\n", "", "quendrix: wrote QUENDRIX.FMT here from ", ""},
      {"another format's name", nullptr, nullptr, Times(kDel, 12) + "MY.FMT", "",
       "quendrix: warning: FormatPath [MY.FMT] names no readable file: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteFile(dir_ / "CONFIGWC.BBS", "host");
    WriteFile(dir_ / "FILESPEC.DAT", "");
    if (c.OwnQuendrix != nullptr) WriteFile(dir_ / "QUENDRIX.FMT", c.OwnQuendrix);
    if (c.OwnDefault != nullptr) WriteFile(dir_ / "DEFAULT.FMT", c.OwnDefault);
    const RunResult r = RunSetupWith("2" + Times(kEnter, 3) + c.FormatKeys + kEnter + kEsc);
    EXPECT_EQ(r.Status, 0) << c.Name << ": " << r.Err;
    if (c.OwnQuendrix != nullptr) {
      EXPECT_EQ(ReadFile(dir_ / "QUENDRIX.FMT"), c.OwnQuendrix) << c.Name;
    } else {
      EXPECT_EQ(FileExists(dir_ / "QUENDRIX.FMT"), c.FormatKeys.empty()) << c.Name;
    }
    if (c.OwnDefault != nullptr) {
      EXPECT_EQ(ReadFile(dir_ / "DEFAULT.FMT"), c.OwnDefault) << c.Name;
    } else {
      EXPECT_EQ(FileExists(dir_ / "DEFAULT.FMT"), false) << c.Name;
    }
    const std::string wrote = c.WroteLine.empty() ? "" : c.WroteLine + DataDirectory() +
                                                             ": the layout of the list, yours to edit\n";
    EXPECT_EQ(r.Err, wrote + c.FormatWarning) << c.Name;
  }
}

// An output in a directory that is not there is told when the setup saves;
// one that names a directory is the list inside it. A setup left without a
// change says nothing.
TEST_F(SetupEditorFlow, AnOutputWhoseDirectoryIsMissingIsToldOnSaving) {
  WriteFile(dir_ / "CONFIGWC.BBS", "host");
  WriteFile(dir_ / "FILESPEC.DAT", "");
  WriteFile(dir_ / "QUENDRIX.FMT", "mine\n");
  std::filesystem::create_directories(dir_ / "www");
  const std::string none;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ALLFILES.TXT", none},
      {"www", none},
      {"www/", none},
      {"www\\ALLFILES.TXT", none},
      {"/ALLFILES.TXT", none},
      {"nowhere/ALLFILES.TXT", "nowhere"},
      {"nowhere/", "nowhere"},
      {"www/a/b/ALLFILES.TXT", "www/a/b"},
      {"C:\\OUT\\ALLFILES.TXT", "C:\\OUT"},
  };
  for (const auto& [output, missing] : cases) {
    Texts t;
    t.Output = output;
    WriteFile(dir_ / "QUENDRIX.CNF", PlainRecord(t));
    const RunResult r = RunSetupWith(kUp + kEnter + kEsc);
    EXPECT_EQ(r.Status, 0) << output;
    EXPECT_EQ(r.Err, missing.empty() ? "" : "quendrix: warning: OutputPath [" + output +
                                                "]: there is no directory " + missing + " to write it in\n")
        << output;
    const RunResult unchanged = RunSetupWith(kEsc);
    EXPECT_EQ(unchanged.Err, "") << output;
  }
}

}  // namespace
