// The two actions as fixed sequences of calls. The setup action edits and
// saves QUENDRIX.CNF; the list action loads it, reads the area names, builds
// and sorts the index, parses the format file and writes the list.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "driver/driver.h"
#include "driver/run_options.h"
#include "index/index.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "screen/screen.h"

int RunSetup() {
  ConfigRecord record;
  DrawScreen();
  if (LoadConfig(record) == kConfigNone) return kExitFailed;
  DrawSetupFrame();
  if (EditSetup(record) != 0 && !SaveConfig(record)) return kExitFailed;
  return kExitDone;
}

// Builds QUENDRIX.TMP and sorts it into QUENDRIX.IDX. A failed sort leaves
// the unsorted index in place instead, so the list is still complete, in
// record order. False when no index could be built.
static bool PrepareIndex(const ConfigRecord& record) {
  if (BuildIndex(record) == -1) return false;
  PutString(20, 7, AttrWindow, "Creating merge files ...");
  DosDelete(kIdxFileName);
  if (SortIndex() != 0) {
    DosDelete(kTmpFileName);
  } else {
    // Whatever the failed sort wrote to QUENDRIX.IDX is incomplete.
    DosDelete(kIdxFileName);
    DosRename(kTmpFileName, kIdxFileName);
  }
  PutString(20, 9, AttrWindow, "Done!  Closing Files.");
  return true;
}

// Every file the list run reads, however its name is spelled: the list may
// replace none of them. Set once the configuration is settled, so that the
// setup's own save of QUENDRIX.CNF is not affected.
static void ProtectInputs(const ConfigRecord& record) {
  ClearProtectedFiles();
  for (const char* path : {record.FileSpecPath, record.ConfigWCPath, record.FormatPath, kHeaderFileName,
                           kConfigFileName, kIdxFileName, kTmpFileName}) {
    ProtectFromReplace(path);
  }
}

int RunList() {
  ConfigRecord record;
  WorkRecord work;
  DrawScreen();
  const int loaded = LoadConfig(record);
  if (loaded == kConfigNone) return kExitFailed;
  if (loaded == kConfigCreated) {
    // A first run whose configuration did not survive the setup (not saved,
    // or not readable again) stops here with its message shown; a key meant
    // for the setup editor would otherwise cut the index and the list short.
    if (RunSetup() != kExitDone) return kExitFailed;
    DrawScreen();
  }
  char line[128];
  std::snprintf(line, sizeof line, "Reading [%s] ...", record.ConfigWCPath);
  PutString(2, 1, AttrWindow, line);
  if (ReadAreaNames(work.Areas, record.ConfigWCPath) == -1) return kExitFailed;
  if (Options.UseSortIndex && !Options.SortByRecord && !PrepareIndex(record)) return kExitFailed;
  if (Options.UseDefaultFormat) std::snprintf(record.FormatPath, sizeof record.FormatPath, "%s", "DEFAULT.FMT");
  if (LoadFormat(record, work.Template) == -1) return kExitFailed;
  ProtectInputs(record);
  return GenerateList(record, work) == -1 ? kExitFailed : kExitDone;
}
