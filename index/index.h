// The sorting index: 16-byte entries drawn from FILESPEC.DAT into
// QUENDRIX.TMP in record order, the external merge sort that orders them by
// name (equal names by record number) into QUENDRIX.IDX through the run
// files sortNN.mrg, and the check of an index an earlier run left. All work
// files live in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConfigRecord;

// ---------------------------------------------------------------- index_builder.cpp

// The record of QUENDRIX.TMP, the run files and QUENDRIX.IDX.
struct IndexEntry {
  char Name[13];           // file name, terminated
  uint8_t AreaLetter;      // copied from the record
  uint8_t RecordNumber[2]; // unsigned 16-bit little-endian record number
};
static_assert(sizeof(IndexEntry) == 16);
static_assert(offsetof(IndexEntry, Name) == 0);
static_assert(offsetof(IndexEntry, AreaLetter) == 13);
static_assert(offsetof(IndexEntry, RecordNumber) == 14);

inline uint16_t EntryRecordNumber(const IndexEntry& entry) {
  return static_cast<uint16_t>(entry.RecordNumber[0] | (entry.RecordNumber[1] << 8));
}
inline void SetEntryRecordNumber(IndexEntry& entry, uint16_t number) {
  entry.RecordNumber[0] = static_cast<uint8_t>(number & 0xFF);
  entry.RecordNumber[1] = static_cast<uint8_t>(number >> 8);
}

inline constexpr char kTmpFileName[] = "QUENDRIX.TMP";
inline constexpr char kIdxFileName[] = "QUENDRIX.IDX";
// The most records a 16-bit record number reaches.
inline constexpr uint32_t kMaxRecords = 65536;

// Results of BuildIndex.
inline constexpr int kIndexBuilt = 1;     // QUENDRIX.TMP holds every listable record
inline constexpr int kIndexStopped = 0;   // a key ended the build early (the key left
                                          // unread); QUENDRIX.TMP holds the records before it
inline constexpr int kIndexFailed = -1;   // a file could not be opened, read or written (reported);
                                          // no QUENDRIX.TMP or run file of the build is left
inline constexpr int kIndexCut = 2;       // written, but the records past the 16-bit record
                                          // numbers are left out (reported)

// Writes QUENDRIX.TMP from FileSpecPath; one of the results above.
int BuildIndex(const ConfigRecord& record);

// ---------------------------------------------------------------- merge_sort.cpp

inline constexpr int kRunEntries = 1024;
// Runs of 1024 entries enough for every record a 16-bit number reaches.
inline constexpr int kMaxRuns = 64;
static_assert(static_cast<uint32_t>(kMaxRuns) * kRunEntries == kMaxRecords);
// The name of run file number run ("sort00.mrg" to "sort63.mrg").
void RunFileName(char* name, size_t capacity, int run);
// Entries a merge slot reads from its run file at a time.
inline constexpr int kSlotEntries = 256;

// One run's head entry, its open stream, and the entries read after the head.
struct MergeSlot {
  IndexEntry Head;
  struct DosStream* Stream;
  IndexEntry Ahead[kSlotEntries];  // read from the run, not yet the head
  int16_t AheadNext;               // the next of them to become the head
  int16_t AheadCount;              // how many were read
};

// Results of SortIndex.
inline constexpr int kSortDone = 1;      // QUENDRIX.IDX holds the sorted index
inline constexpr int kSortFailed = 0;    // the sort failed (reported)
inline constexpr int kSortStopped = -1;  // Escape ended the merge (reported)

// Sorts QUENDRIX.TMP into QUENDRIX.IDX, cutting it into runs and merging
// them; one of the results above. Whatever the result, no run file made for
// the sort is left; QUENDRIX.TMP stays as it was.
int SortIndex();

// Restores the order of the first m heap positions after position 0 changed.
void SiftDown(int m, MergeSlot** heap);
// Entry order: Name as unsigned bytes, equal names by RecordNumber; <0, 0, >0.
int CompareEntries(const IndexEntry& a, const IndexEntry& b);

// ---------------------------------------------------------------- index_check.cpp

// True when the open index holds whole entries that each name a record the
// open FILESPEC.DAT handle has; false with the reason noted. The index is
// put back to its start either way.
bool IndexFitsDatabase(struct DosStream* index, int database);
