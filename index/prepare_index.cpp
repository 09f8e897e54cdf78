// A run's index, as the list and the export prepare it: QUENDRIX.TMP built
// from the database and sorted into QUENDRIX.IDX, or, when the sort fails,
// QUENDRIX.TMP itself put in QUENDRIX.IDX's place, so that the list is
// still complete, in record order. Either way the previous
// QUENDRIX.IDX keeps its name until a whole new one replaces it. The step's
// rows go into the Index Generator window the build drew (rows 7 and 9).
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
  ClearFileFailure();
  const int sorted = SortIndex();
  int result = built;
  if (sorted == kSortStopped) {
    result = kIndexStopped;
  } else if (sorted != kSortDone) {
    ClearFileFailure();
    // A rename needs no room on the disk, which a failed sort may lack.
    if (DosPutWorkFileInPlace(kTmpFileName, kIdxFileName) == kFileDone) {
      *unsorted = true;
    } else {
      // An unsorted index that cannot take the name is of no use.
      ShowErrorf("Cannot access %s", kIdxFileName);
      result = kIndexFailed;
    }
  }
  if (!*unsorted) DosDelete(kTmpFileName);
  PutString(20, 9, AttrWindow, "Done!  Closing Files.");
  return result;
}
