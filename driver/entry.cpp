// The process entry: video detection and colour roles, default options, the
// command line, one action, then the cursor back on the bottom row and the
// lines kept for standard error written once the terminal is restored.
#include "driver/driver.h"
#include "driver/run_options.h"
#include "platform/platform.h"
#include "screen/screen.h"

int ProcessEntry(int argc, char** argv) {
  PlatformStart();
  if (VersionAskedFor(argc, argv)) {
    ShowVersion();
    PlatformStop();
    return kExitDone;
  }
  const int startColumn = ConWhereX();
  VideoInit();
  FillColourRoles(Video.Mode);
  ResetRunOptions();
  SetCursorShape(0);
  const int action = ParseOptions(argc, argv);
  // Unattended without a terminal: whatever standard input holds is no key.
  if (Options.EventMode && !PlatformIsTerminal()) ConReadNoKeys();
  int status = kExitDone;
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
