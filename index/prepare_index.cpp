// A run's index, as the list and the export prepare it: QUENDRIX.TMP built
// from the database and sorted into QUENDRIX.IDX, or, when the sort fails,
// QUENDRIX.TMP itself put in QUENDRIX.IDX's place so that the list is still
// complete, in record order. The step's rows go into the Index Generator
// window the build drew (rows 7 and 9).
#include "index/index.h"
#include "platform/platform.h"
#include "screen/screen.h"

int PrepareIndex(const ConfigRecord& record, FileDatabase& database, bool* unsorted) {
  *unsorted = false;
  ClearFileFailure();
  const int built = BuildIndex(record, database);
  if (built == kIndexFailed) return kIndexFailed;
  if (built == kIndexStopped) {
    // An index of the records before the key is worth nothing.
    DosDelete(kTmpFileName);
    return kIndexStopped;
  }
  PutString(20, 7, AttrWindow, "Creating merge files ...");
  // The old index keeps its name until the sorted one replaces it whole.
  ClearFileFailure();
  const int sorted = SortIndex();
  int result = built;
  if (sorted == kSortDone) {
    DosDeleteBeside(kTmpFileName);
  } else {
    // Whatever the failed sort wrote to QUENDRIX.IDX is incomplete.
    DosDelete(kIdxFileName);
    if (sorted == kSortStopped) {
      DosDelete(kTmpFileName);
      result = kIndexStopped;
    } else if (DosRename(kTmpFileName, kIdxFileName) != kFileDone) {
      // An unsorted index that cannot take the name is of no use.
      ShowErrorf("Cannot access %s", kIdxFileName);
      DosDelete(kTmpFileName);
      result = kIndexFailed;
    } else {
      *unsorted = true;
    }
  }
  PutString(20, 9, AttrWindow, "Done!  Closing Files.");
  return result;
}
