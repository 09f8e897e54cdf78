// The process entry: the command line, a root run's change to the working
// directory's owner, video detection and colour roles, the working
// directory's lock, one action, then the cursor back on the bottom row and
// the lines kept for standard error written once the terminal is restored.
#include <cstdio>

#include "driver/driver.h"
#include "platform/platform.h"
#include "screen/run_options.h"
#include "screen/screen.h"

namespace {

// Takes the working directory's lock for the rest of the process, before the
// action reads or writes anything. kExitDone when taken; otherwise the run is
// refused at once on standard error (no error box: nothing may wait for a
// key, and the screen is not set up yet) with kExitLocked when another run
// holds it, kExitFailed when it cannot be taken.
int LockForAction() {
  const int locked = LockWorkDirectory();
  if (locked == kLockTaken) return kExitDone;
  char directory[512];
  if (!WorkDirectoryPath(directory, sizeof directory)) std::snprintf(directory, sizeof directory, "%s", ".");
  if (locked == kLockHeld) {
    std::fprintf(stderr, "quendrix: another run is working in %s\n", directory);
    return kExitLocked;
  }
  std::fprintf(stderr, "quendrix: cannot lock %s: %s\n", directory, FileFailureReason());
  return kExitFailed;
}

}  // namespace

int ProcessEntry(int argc, char** argv) {
  if (VersionAskedFor(argc, argv)) {
    PlatformStart();
    ShowVersion();
    PlatformStop();
    return kExitDone;
  }
  ResetRunOptions();
  CommandLineNote note;
  const int action = ParseOptions(argc, argv, &note);
  // The help text reads nothing; an action reads and writes the directory's
  // files, so a root run takes its owner's rights first, before the terminal
  // or any file is opened.
  if (action != kActionHelp && !RunAsWorkDirectoryOwner("quendrix")) return kExitFailed;
  PlatformStart();
  const int startColumn = ConWhereX();
  VideoInit();
  FillColourRoles(Video.Mode);
  SetCursorShape(0);
  // Why the line is refused, or the letters a run passes over: told once,
  // after the terminal is restored when the screen is in use.
  if (note.Text[0] != '\0') TellLine(note.Text);
  int status = action == kActionHelp ? kExitDone : LockForAction();
  if (status != kExitDone) {
    // Refused before anything was shown: the cursor stays where it was.
    SetCursorShape(1);
    PlatformStop();
    FlushErrorLines();
    return status;
  }
  // Unattended without a terminal: whatever standard input holds is no key.
  if (Options.EventMode && !PlatformIsTerminal()) ConReadNoKeys();
  switch (action) {
    case kActionSetup:
      status = RunSetup();
      break;
    case kActionList:
      status = RunList();
      break;
    default:
      ShowHelp();
      if (!HelpAskedFor(argc, argv)) status = kExitUsage;
      break;
  }
  if (action != kActionHelp) ConGotoXY(startColumn, kScreenRows);
  SetCursorShape(1);
  PlatformStop();
  FlushErrorLines();
  return status;
}
