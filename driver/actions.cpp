// The two actions as fixed sequences of calls. The setup action edits and
// saves QUENDRIX.CNF; the list action loads it, reads the area names, builds
// and sorts the index, parses the format file and writes the list.
//
// Each step starts with no failure reason noted, so that a message quotes
// only the reason of its own failure. Every action's outcome is one exit
// status (driver.h); a stopped or failed list run publishes nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "driver/driver.h"
#include "index/index.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "screen/run_options.h"
#include "screen/screen.h"

namespace {

// Room for a line of standard error with a configuration path.
constexpr int kLineSize = 160;

// True when there is no QUENDRIX.CNF of the right size, so that loading it
// would open the File Paths menu. (A file that is there but will not open
// is no first run: loading it reports that instead.)
bool FirstRun() {
  DosStream* stream = StreamOpen(kConfigFileName, "rb");
  bool first = false;
  if (stream == nullptr) {
    first = !PathExists(kConfigFileName);
  } else {
    const long length = StreamLength(stream);
    first = length >= 0 && length != static_cast<long>(sizeof(ConfigRecord));
    StreamClose(stream);
  }
  ClearFileFailure();
  return first;
}

// A terminal whose type cannot be driven: tells so and gives true.
bool TellRefusedTerminal() {
  const char* type = PlatformIsTerminal() ? nullptr : TerminalTypeRefused();
  if (type == nullptr) return false;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "cannot use terminal type \"%.60s\"", type);
  TellLine(line);
  return true;
}

// An action that ended without a configuration. Without a terminal the File
// Paths menu was answered by the end of the keys (or by none, in event
// mode): say how the first setup is done.
int EndWithoutConfiguration() {
  if (!PlatformIsTerminal() && !PathExists(kConfigFileName)) {
    TellLine("no QUENDRIX.CNF: do the first setup with \"quendrix /s\" at a terminal "
             "(or give its keys on standard input)");
  }
  ClearFileFailure();
  return kExitFailed;
}

// Tells, once a run, that TZ is set to a zone the date rules do not read,
// so that the dates are EST5EDT's.
void TellUnreadZone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0' || ZoneTextRead(tz)) return;
  char line[kLineSize];
  std::snprintf(line, sizeof line,
                "TZ=%.40s is not a zone the dates are read in; EST5EDT is used (write it as hours west of UTC, "
                "as in CET-1 or EST5EDT)",
                tz);
  TellLine(line);
}

// Tells that a key stopped the run before the new list was in place.
int TellStopped(const ConfigRecord& record) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, "stopped by a key; %.95s was not replaced", record.OutputPath);
  TellLine(line);
  return kExitStopped;
}

// The setup action proper: load (or first build) the record, edit it, save
// it when anything was changed. Once a setup saved the record (here, or in
// the first run that came before: saved), what it still lacks is supplied
// or told.
int EditConfiguration(bool saved) {
  ConfigRecord record;
  DrawScreen();
  ClearFileFailure();
  const int loaded = LoadConfig(record);
  if (loaded == kConfigNone) return EndWithoutConfiguration();
  saved = saved || loaded == kConfigCreated;
  DrawSetupFrame();
  ClearFileFailure();
  if (EditSetup(record) == kSetupChanged) {
    if (!SaveConfig(record)) return kExitFailed;
    saved = true;
  }
  if (saved) CheckSavedSetup(record);
  return kExitDone;
}

// The run's index (PrepareIndex) as an exit status: kExitDone, kExitDegraded
// (the sort failed and the index is in record order, or records past the
// 16-bit numbers were left out), kExitFailed, or kExitStopped.
int PrepareIndexStatus(const ConfigRecord& record, FileDatabase& database) {
  bool unsorted = false;
  switch (PrepareIndex(record, database, &unsorted)) {
    case kIndexFailed:
      return kExitFailed;
    case kIndexStopped:
      return kExitStopped;
    case kIndexCut:
      return kExitDegraded;
    default:
      return unsorted ? kExitDegraded : kExitDone;
  }
}

}  // namespace

int RunSetup() {
  if (TellRefusedTerminal()) return kExitFailed;
  return EditConfiguration(false);
}

// The list run from the settled configuration and area names on: the index,
// the format and the list, all from one copy of the database; the exit
// status.
static int WriteListFrom(ConfigRecord& record, WorkRecord& work, FileDatabase& database) {
  int status = kExitDone;
  if (Options.UseSortIndex && !Options.SortByRecord) {
    status = PrepareIndexStatus(record, database);
    if (status == kExitStopped) return TellStopped(record);
    if (status == kExitFailed) return status;
  }
  if (Options.UseDefaultFormat) std::snprintf(record.FormatPath, sizeof record.FormatPath, "%s", kDefaultFormatName);
  ClearFileFailure();
  if (LoadFormat(record, work.Template) == kFormatFailed) return kExitFailed;
  // Set once the configuration is settled, so that the setup's own save of
  // QUENDRIX.CNF is not affected.
  ProtectRunFiles(record);
  ClearFileFailure();
  const int listed = GenerateList(record, work, database, Options);
  if ((listed == kListWritten || listed == kListCut || listed == kListShort) && database.Unsettled) {
    ShowErrorf(kDatabaseUnsettledFormat, record.FileSpecPath);
    return kExitDegraded;
  }
  switch (listed) {
    case kListWritten:
      return status;
    case kListCut:
    case kListShort:
      return kExitDegraded;
    case kListStopped:
      return TellStopped(record);
    default:
      return kExitFailed;
  }
}

// The same with the run's one copy of the database, freed once the list is
// written or given up.
static int WriteList(ConfigRecord& record, WorkRecord& work) {
  FileDatabase database{};
  const int status = WriteListFrom(record, work, database);
  ReleaseDatabase(database);
  return status;
}

int RunList() {
  const bool refused = TellRefusedTerminal();
  // The File Paths menu and the setup editor need a screen; a list run can
  // do without one.
  if (refused && FirstRun()) return kExitFailed;
  ConfigRecord record;
  WorkRecord work;
  TellUnreadZone();
  DrawScreen();
  ClearFileFailure();
  const int loaded = LoadConfig(record);
  if (loaded == kConfigNone) return EndWithoutConfiguration();
  if (loaded == kConfigCreated) {
    // A first run whose configuration did not survive the setup (not saved,
    // or not readable again) stops here with its message shown; a key meant
    // for the setup editor would otherwise cut the index and the list short.
    if (EditConfiguration(true) != kExitDone) return kExitFailed;
    DrawScreen();
  }
  char line[128];
  std::snprintf(line, sizeof line, "Reading [%s] ...", record.ConfigWCPath);
  PutString(2, 1, AttrWindow, line);
  ClearFileFailure();
  if (ReadAreaNames(work.Areas, record.ConfigWCPath) == kAreaNamesFailed) return kExitFailed;
  PlaceListInOutputDirectory(record);
  return WriteList(record, work);
}
