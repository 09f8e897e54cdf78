// The process entry: video detection and colour roles, default options, the
// command line, one action, then the cursor back on the bottom row.
#include "driver/driver.h"
#include "driver/run_options.h"
#include "platform/platform.h"
#include "screen/screen.h"

int ProcessEntry(int argc, char** argv) {
  PlatformStart();
  const int startColumn = ConWhereX();
  VideoInit();
  FillColourRoles(Video.Mode);
  ResetRunOptions();
  SetCursorShape(0);
  bool dateError = false;
  const int action = ParseOptions(argc, argv, &dateError);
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
      if (dateError) status = kExitDateError;
      break;
  }
  if (action != kActionHelp) ConGotoXY(startColumn, kScreenRows);
  SetCursorShape(1);
  PlatformStop();
  return status;
}
