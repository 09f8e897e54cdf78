// The run options: one record for the whole process, set to defaults by the
// entry, filled by ParseOptions and read by the list run and the error box.
// The record and its storage only: it stands here, below the error box and
// the list generator that read it, and the driver above them fills it.
#pragma once

#include <cstdint>

struct RunOptions {
  int32_t AfterTime;      // cutoff, seconds since 1970-01-01 UTC; records must be newer
  bool EventMode;         // -e: never wait for a key (error box waits one second)
  bool UseSortIndex;      // on unless -s: build and sort the index before listing
  bool NameSortOnly;      // -n: one pass in name order, no area headings
  bool UseDefaultFormat;  // -d: DEFAULT.FMT and the explanatory texts
  bool SortByRecord;      // -r: FILESPEC.DAT order, no index
};

extern RunOptions Options;

// Sets every field to its default (AfterTime 0, UseSortIndex on, others off).
void ResetRunOptions();
