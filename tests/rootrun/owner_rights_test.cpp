// Root's runs (cron's `quendrix -e`, the export) in a board directory that
// another user owns or may write, end to end with the built programs: in a
// directory of another user's they work with that user's ids, groups and
// no capability, so that nothing planted there reaches root's files; in a
// directory of root's that others may write they refuse; a change of user
// that fails or leaves root's rights within reach stops the run.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/config_record.h"
#include "tests/rootrun/root_runs.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOldList[] = "the previous list\r\n";

class OwnerRightsTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    SKIP_UNLESS_ROOT_WITH_SETPRIV();
    // The attacker may pass through the scratch directory to the board.
    board_ = MakeSampleBoard(dir_, 9);
    ASSERT_FALSE(board_.empty());
    // The complete list, from a run in the board while it is root's.
    const Ran clean = RunChild(board_, "quendrix", {"-e"});
    ASSERT_EQ(clean.Status, 0) << clean.Err;
    good_ = ReadFile(board_ / "ALLFILES.TXT");
    fs::remove(board_ / kLockFileName);
    WriteFile(board_ / "ALLFILES.TXT", kOldList);
    secret_ = MakeSecret(dir_);
  }

  void GiveBoardTo(uid_t uid, gid_t gid) { ASSERT_EQ(chown(board_.c_str(), uid, gid), 0); }

  fs::path board_;
  std::string good_;
  Secret secret_;
};

void SetPath(char (&field)[96], const fs::path& path) { std::snprintf(field, sizeof field, "%s", path.c_str()); }

// The board owner's own QUENDRIX.CNF in place of the board's, with one
// setting changed.
void PlantConfig(const fs::path& board, const std::function<void(ConfigRecord&)>& change) {
  ConfigRecord config{};
  const std::string bytes = ReadFile(board / "QUENDRIX.CNF");
  ASSERT_EQ(bytes.size(), sizeof config);
  std::memcpy(&config, bytes.data(), sizeof config);
  change(config);
  const fs::path staged = board.parent_path() / "staged.cnf";
  WriteFile(staged, std::string(reinterpret_cast<const char*>(&config), sizeof config));
  chmod(staged.c_str(), 0644);
  ASSERT_TRUE(AsAttacker("cp --remove-destination " + Quoted(staged) + " " + Quoted(board / "QUENDRIX.CNF")));
  ASSERT_EQ(StatOf(board / "QUENDRIX.CNF").st_uid, kAttacker);
}

// A link the board's owner makes from a name in the board to a target.
void PlantLink(const fs::path& board, const char* name, const fs::path& target) {
  ASSERT_TRUE(AsAttacker("ln -sf " + Quoted(target) + " " + Quoted(board / name)));
}

// ---------------------------------------------------------------- planted files

struct Plant {
  const char* Name;
  const char* Program;
  std::vector<std::string> Args;
  // What the board's owner does before root's run.
  std::function<void(const fs::path& board, const fs::path& secret)> Do;
  // The outputs that must not be written.
  std::vector<std::string> Outputs;
};

TEST_F(OwnerRightsTest, FilesPlantedInABoardAnotherUserOwnsNeverReachRootsFiles) {
  const auto outputPath = [](const fs::path& board, const fs::path& secret) {
    PlantConfig(board, [&](ConfigRecord& c) { SetPath(c.OutputPath, secret); });
  };
  const auto format = [](const fs::path& board, const fs::path& secret) {
    PlantConfig(board, [&](ConfigRecord& c) { SetPath(c.FormatPath, secret); });
  };
  const auto header = [](const fs::path& board, const fs::path& secret) { PlantLink(board, "QUENDRIX.HDR", secret); };
  const std::vector<Plant> plants = {
      {"OutputPath naming root's file", "quendrix", {"-e"}, outputPath, {}},
      {"FormatPath naming root's file", "quendrix", {"-e"}, format, {}},
      {"QUENDRIX.HDR a link to root's file", "quendrix", {"-e"}, header, {}},
      {"ALLFILES.TXT a link to root's file", "quendrix", {"-e"},
       [](const fs::path& board, const fs::path& secret) { PlantLink(board, "ALLFILES.TXT", secret); }, {}},
      {"the export's FormatPath naming root's file", "quendrix-export", {"--text", "list.txt"}, format, {"list.txt"}},
      {"the export's QUENDRIX.HDR a link to root's file", "quendrix-export", {"--text", "list.txt"}, header,
       {"list.txt"}},
      {"the export's page a link to root's file", "quendrix-export", {"--html", "files.html"},
       [](const fs::path& board, const fs::path& secret) { PlantLink(board, "files.html", secret); }, {"files.html"}},
  };
  const fs::path pristine = dir_ / "pristine";
  fs::copy(board_, pristine, fs::copy_options::recursive);
  for (const Plant& p : plants) {
    fs::remove_all(board_);
    fs::copy(pristine, board_, fs::copy_options::recursive);
    GiveBoardTo(kAttacker, kAttacker);
    p.Do(board_, secret_.Path);
    if (HasFatalFailure()) return;
    const Ran r = RunChild(board_, p.Program, p.Args);
    EXPECT_TRUE(secret_.Kept()) << p.Name << ": root's file was changed";
    // Root's bytes could only have been read with root's rights: the run
    // fails where the board's owner may not read or write.
    EXPECT_EQ(r.Status, 1) << p.Name << ": " << r.Err;
    EXPECT_NE(r.Err, "") << p.Name;
    for (const auto& [name, bytes] : Entries(board_)) {
      EXPECT_EQ(bytes.find(secret_.Bytes), std::string::npos) << p.Name << ": root's bytes are in " << name;
    }
    for (const std::string& output : p.Outputs) {
      struct stat st = StatOf(board_ / output);
      EXPECT_FALSE(S_ISREG(st.st_mode)) << p.Name << ": " << output << " was written";
    }
  }
}

// A first setup in a board another user owns copies the installed format
// files with that user's rights: a link planted at their names reaches
// neither root's file nor root's directory.
TEST_F(OwnerRightsTest, FormatFilesASetupCopiesNeverFollowALinkToRootsFiles) {
  const fs::path rootsNewFile = secret_.Path.parent_path() / "NEW.FMT";
  const fs::path pristine = dir_ / "pristine";
  fs::copy(board_, pristine, fs::copy_options::recursive);
  for (const char* name : {"QUENDRIX.FMT", "DEFAULT.FMT"}) {
    for (const fs::path& target : {secret_.Path, rootsNewFile}) {
      const std::string what = std::string(name) + " -> " + target.string();
      fs::remove_all(board_);
      fs::copy(pristine, board_, fs::copy_options::recursive);
      for (const char* gone : {"QUENDRIX.CNF", "QUENDRIX.FMT", "DEFAULT.FMT"}) fs::remove(board_ / gone);
      GiveBoardTo(kAttacker, kAttacker);
      PlantLink(board_, name, target);
      // The File Paths menu's [2], the four paths as they are, then Escape.
      Child setup = MakeChild(board_, "quendrix", {"/s"}, (dir_ / "setup.err").string());
      GiveKeys(setup);
      StartChild(setup);
      const std::string keys = "2\r\r\r\r\x1b";
      EXPECT_EQ(write(setup.Keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
      CloseKeys(setup);
      EXPECT_EQ(WaitChild(setup), 0) << what << ": " << ReadFile(dir_ / "setup.err");
      EXPECT_TRUE(secret_.Kept()) << what << ": root's file was changed";
      EXPECT_FALSE(fs::exists(fs::symlink_status(rootsNewFile))) << what << ": a file was made in root's directory";
      for (const auto& [entry, bytes] : Entries(board_)) {
        EXPECT_EQ(bytes.find(secret_.Bytes), std::string::npos) << what << ": root's bytes are in " << entry;
      }
    }
  }
}

// ---------------------------------------------------------------- a normal run

TEST_F(OwnerRightsTest, ARunInABoardAnotherUserOwnsWritesTheCompleteListAsThatUser) {
  GiveBoardTo(kAttacker, kAttacker);
  fs::remove(board_ / "ALLFILES.TXT");
  const Ran list = RunChild(board_, "quendrix", {"-e"});
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_EQ(list.Err, "");
  EXPECT_TRUE(ReadFile(board_ / "ALLFILES.TXT") == good_) << "the list is not the complete one";
  const Ran exported = RunChild(board_, "quendrix-export", {"--text", "list.txt", "--json", "files.json"});
  EXPECT_EQ(exported.Status, 0) << exported.Err;
  for (const char* name : {"ALLFILES.TXT", "QUENDRIX.IDX", kLockFileName, "list.txt", "files.json"}) {
    const struct stat st = StatOf(board_ / name);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_uid, kAttacker) << name;
    EXPECT_EQ(st.st_gid, kAttacker) << name;
  }
  EXPECT_EQ(StatOf(board_ / kLockFileName).st_mode & 07777, 0600u);
}

// ---------------------------------------------------------------- the ids taken

// A line of /proc/PID/status ("Uid:", "Groups:", ...), without its name.
std::string StatusLine(pid_t pid, const std::string& name) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("\n" + name);
  if (at == std::string::npos) return "(none)";
  const size_t from = at + 1 + name.size();
  std::string line = status.substr(from, status.find('\n', from) - from);
  while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.erase(0, 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

TEST_F(OwnerRightsTest, ARootRunHoldsTheOwnersIdsAndGroupsAndNoCapability) {
  struct Owner {
    uid_t Uid;
    gid_t Gid;           // the directory's group
    gid_t Takes;         // the group the run takes
    std::string Groups;  // its groups
  };
  const struct passwd* pw = getpwuid(kAttacker);
  ASSERT_NE(pw, nullptr) << "the test needs a user entry for uid " << kAttacker;
  const gid_t own = pw->pw_gid;
  const Owner owners[] = {
      // A user of the system: its own group and groups, whatever the directory's.
      {kAttacker, kAttacker, own, std::to_string(own)},
      {kAttacker, 4343, own, std::to_string(own)},
      // No user entry: the directory's group alone.
      {4242, 4343, 4343, ""},
  };
  // Real, effective, saved and file-system ids, as /proc shows them.
  const auto four = [](unsigned id) {
    const std::string one = std::to_string(id);
    return one + "\t" + one + "\t" + one + "\t" + one;
  };
  for (const Owner& o : owners) {
    const std::string what = "owner " + std::to_string(o.Uid) + ":" + std::to_string(o.Gid);
    GiveBoardTo(o.Uid, o.Gid);
    fs::remove(board_ / kLockFileName);
    // The setup waits for a key with the lock held and the ids changed.
    Child setup = MakeChild(board_, "quendrix", {"/s"}, (dir_ / "setup.err").string());
    GiveKeys(setup);
    StartChild(setup);
    if (!WaitForLock(board_, 20)) {
      ADD_FAILURE() << what << ": the setup never took the lock";
      CloseKeys(setup);
      WaitChild(setup);
      continue;
    }
    EXPECT_EQ(StatusLine(setup.Pid, "Uid:"), four(o.Uid)) << what;
    EXPECT_EQ(StatusLine(setup.Pid, "Gid:"), four(o.Takes)) << what;
    EXPECT_EQ(StatusLine(setup.Pid, "Groups:"), o.Groups) << what;
    for (const char* caps : {"CapPrm:", "CapEff:", "CapAmb:"}) {
      EXPECT_EQ(StatusLine(setup.Pid, caps), "0000000000000000") << what << " " << caps;
    }
    CloseKeys(setup);
    EXPECT_EQ(WaitChild(setup), 0) << what << ": " << ReadFile(dir_ / "setup.err");
    EXPECT_EQ(StatOf(board_ / kLockFileName).st_uid, o.Uid) << what;
  }
}

// ---------------------------------------------------------------- refusals

// The name the system gives a group, or its number.
std::string GroupName(gid_t gid) {
  const struct group* g = getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

TEST_F(OwnerRightsTest, ARootRunRefusesABoardOfRootsThatOthersMayWrite) {
  struct Shared {
    mode_t Mode;
    gid_t Gid;
    std::string Who;  // the end of the refusal's first line
  };
  ASSERT_EQ(getgrgid(4343), nullptr) << "the test needs a group number without a name";
  const std::string named = "group " + GroupName(kAttacker);
  const Shared shared[] = {
      {0775, 4343, "group 4343"}, {0775, kAttacker, named}, {0770, kAttacker, named}, {01775, kAttacker, named},
      {0757, 0, "others"},        {0777, kAttacker, "others"},
      // Last, for the commands below: a directory like /tmp.
      {01777, 0, "others"},
  };
  const std::string dir = fs::canonical(board_).string();
  struct Action {
    const char* Program;
    const char* Name;  // its messages' prefix
    std::vector<std::string> Args;
  };
  const Action actions[] = {{"quendrix", "quendrix", {"-e"}},
                            {"quendrix", "quendrix", {"/s"}},
                            {"quendrix", "quendrix", {}},
                            {"quendrix-export", "quendrix-export", {"--text", "list.txt", "--html", "files.html"}}};
  for (const Shared& s : shared) {
    ASSERT_EQ(chown(board_.c_str(), 0, s.Gid), 0);
    ASSERT_EQ(chmod(board_.c_str(), s.Mode), 0);
    const auto before = Entries(board_);
    for (const Action& a : actions) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(s.Mode));
      const std::string what = std::string(a.Program) + " " + (a.Args.empty() ? "" : a.Args[0]) + " in " + mode;
      const Ran r = RunChild(board_, a.Program, a.Args);
      EXPECT_EQ(r.Status, 1) << what;
      const std::string prefix = std::string(a.Name) + ": ";
      EXPECT_EQ(r.Err, prefix + "refusing to run as root in " + dir + ": it is writable by " + s.Who + "\n" + prefix +
                           "make it writable by root alone (chmod go-w " + dir +
                           "), or give it to the board's user (chown USER " + dir +
                           "), whose rights a root run then takes\n")
          << what;
      EXPECT_EQ(Entries(board_), before) << what << ": the directory changed";
    }
  }
  // What reads nothing in the directory (the version, the help text, a
  // wrong command line) is not refused.
  const auto before = Entries(board_);
  struct Harmless {
    const char* Program;
    const char* Arg;
    int Status;
  };
  for (const Harmless& h : {Harmless{"quendrix", "--version", 0}, Harmless{"quendrix", "-?", 0},
                            Harmless{"quendrix", "x", 2}, Harmless{"quendrix-export", "--help", 0},
                            Harmless{"quendrix-export", "--version", 0}}) {
    const Ran r = RunChild(board_, h.Program, {h.Arg});
    EXPECT_EQ(r.Status, h.Status) << h.Program << " " << h.Arg << ": " << r.Err;
    EXPECT_EQ(r.Err.find("refusing"), std::string::npos) << h.Program << " " << h.Arg;
    EXPECT_NE(r.Err, "") << h.Program << " " << h.Arg << ": nothing printed";
  }
  EXPECT_EQ(Entries(board_), before);
}

TEST_F(OwnerRightsTest, ADirectoryOfAUidWithoutAUserEntryAndRootsGroupIsRefused) {
  ASSERT_EQ(getpwuid(4242), nullptr) << "the test needs a uid without a user entry";
  GiveBoardTo(4242, 0);
  const std::string dir = fs::canonical(board_).string();
  const auto before = Entries(board_);
  const Ran r = RunChild(board_, "quendrix", {"-e"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "quendrix: refusing to run as root in " + dir +
                       ": its owner, uid 4242, is no user of this system and its group is root's\n"
                       "quendrix: give it the board's group (chgrp GROUP " + dir + ") or its owner a user entry\n");
  EXPECT_EQ(Entries(board_), before);
}

// ---------------------------------------------------------------- failed changes

TEST_F(OwnerRightsTest, AChangeOfUserThatFailsOrLeavesRootsRightsStopsTheRun) {
  struct Limit {
    const char* Setpriv;  // what root's run is started with
    const char* Failed;   // the end of the message
  };
  const Limit limits[] = {
      {"--bounding-set=-setuid", "setresuid: Operation not permitted"},
      {"--bounding-set=-setgid", "initgroups: Operation not permitted"},
      // Capabilities kept across the change of user: root's within reach.
      {"--securebits=+no_setuid_fixup", "root's rights could still be had back"},
  };
  GiveBoardTo(kAttacker, kAttacker);
  const struct passwd* pw = getpwuid(kAttacker);
  ASSERT_NE(pw, nullptr) << "the test needs a user entry for uid " << kAttacker;
  const std::string user = "user " + std::string(pw->pw_name) + " (uid " + std::to_string(kAttacker) + ")";
  const std::string dir = fs::canonical(board_).string();
  const auto before = Entries(board_);
  for (const Limit& l : limits) {
    for (const char* program : {"quendrix", "quendrix-export"}) {
      const std::vector<std::string> args =
          std::string(program) == "quendrix" ? std::vector<std::string>{"-e"} : std::vector<std::string>{"--text", "t"};
      const Ran r = RunChild(board_, program, args, {SetprivPath(), l.Setpriv});
      EXPECT_EQ(r.Status, 1) << program << " " << l.Setpriv;
      EXPECT_EQ(r.Err, std::string(program) + ": cannot take the rights of " + user + ", the owner of " + dir + ": " +
                           l.Failed + "\n")
          << l.Setpriv;
      EXPECT_EQ(Entries(board_), before) << program << " " << l.Setpriv;
    }
  }
}

}  // namespace
