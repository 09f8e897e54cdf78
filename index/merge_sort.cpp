// The external merge sort: QUENDRIX.TMP, in record order, becomes
// QUENDRIX.IDX in ascending name order.
//
// Model: the input is cut into runs of at most 1024 entries, each sorted in
// one fixed 16 KiB buffer and written to its run file sortNN.mrg (NN from 00);
// an input that fits one short run goes straight to QUENDRIX.IDX. The runs
// are merged through a heap of references to 64 slots, each holding one
// run's head entry, stream and the next few entries read ahead, so every
// record a 16-bit number reaches (64 x 1024 entries) can be sorted. All
// memory is fixed at file scope. Status lines go to column 20, row 8 of the
// "Index Generator" window; Escape during the merge stops it. Every work
// file is made afresh, never through a link, and QUENDRIX.IDX is written
// under a temporary name and renamed in only when complete, so it is the
// whole index or not there. A failure leaves the run files as they are for
// the caller to deal with.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "index/index.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// Room for a work file's name.
constexpr int kNameSize = 24;

// The one run buffer, used for every run.
std::array<IndexEntry, kRunEntries> RunBuffer;
static_assert(sizeof(RunBuffer) == 16384);

// One slot per run being merged, and the heap of references to them.
std::array<MergeSlot, kMaxRuns> Slots;
std::array<MergeSlot*, kMaxRuns> Heap;

// True when a sorts before b.
bool EntryLess(const IndexEntry& a, const IndexEntry& b) { return CompareEntries(a, b) < 0; }

// Shows a message formatted with one run number.
void ReportRun(const char* prefix, int run) {
  ShowErrorf("%ssort%02d.mrg", prefix, run);
}

// Shows "Cannot open " followed by the file name.
void ReportCannotOpen(const char* name) {
  ShowErrorf("%s%s", "Cannot open ", name);
}

// Shows the write error for QUENDRIX.IDX.
void ReportIdxWriteError() {
  ShowErrorf("Error during write to %s", kIdxFileName);
}

// The name of run file number run.
void RunFileName(char* name, size_t capacity, int run) { std::snprintf(name, capacity, "sort%02d.mrg", run); }

// Results of AdvanceSlot.
constexpr int kSlotAdvanced = 1;
constexpr int kSlotExhausted = 0;   // the run has no entry left
constexpr int kSlotReadError = -1;

// Makes the slot's next entry its head, reading the next few entries of its
// run when none is left; one of the results above.
int AdvanceSlot(MergeSlot& slot) {
  if (slot.AheadNext >= slot.AheadCount) {
    const size_t count = StreamRead(slot.Ahead, sizeof(IndexEntry), kSlotEntries, slot.Stream);
    // Taking a failed read for the run's end would drop its other entries.
    if (StreamError(slot.Stream)) return kSlotReadError;
    slot.AheadCount = static_cast<int16_t>(count);
    slot.AheadNext = 0;
    if (count == 0) return kSlotExhausted;
  }
  slot.Head = slot.Ahead[slot.AheadNext++];
  return kSlotAdvanced;
}

// Drops the unfinished merge output (when open) and closes every run stream
// still open.
void CloseMergeStreams(DosStream* out) {
  if (out != nullptr) StreamDiscard(out);
  for (MergeSlot& slot : Slots) {
    if (slot.Stream != nullptr) StreamClose(slot.Stream);
    slot.Stream = nullptr;
  }
}

// Results of WriteRun.
constexpr int kRunWritten = 1;
constexpr int kRunNotCreated = 0;
constexpr int kRunWriteError = -1;  // not written completely

// Writes count entries of the run buffer to a new file with one write (for
// QUENDRIX.IDX, one put in place only when complete); one of the results
// above.
int WriteRun(const char* name, size_t count, bool index) {
  DosStream* out = index ? StreamReplaceWork(name) : StreamCreateWork(name);
  if (out == nullptr) return kRunNotCreated;
  size_t written = StreamWrite(RunBuffer.data(), sizeof(IndexEntry), count, out);
  // A full disk may only show when the buffer is flushed by the close.
  int closed = StreamClose(out);
  return written == count && closed == kFileDone ? kRunWritten : kRunWriteError;
}

// What WriteRuns gives after a failure it has shown.
constexpr int kRunsFailed = -1;

// Cuts QUENDRIX.TMP into sorted runs. Returns the number of run files
// written (0 when the input went straight to QUENDRIX.IDX or was empty), or
// kRunsFailed after a failure has been shown.
int WriteRuns() {
  DosStream* in = StreamOpenWork(kTmpFileName);
  if (in == nullptr) {
    ReportCannotOpen(kTmpFileName);
    return kRunsFailed;
  }
  int runs = 0;
  bool first = true;
  bool full = true;
  while (full) {
    size_t count = StreamRead(RunBuffer.data(), sizeof(IndexEntry), kRunEntries, in);
    full = count == static_cast<size_t>(kRunEntries);
    if (StreamError(in)) {
      // A failed read would silently leave entries out of the index.
      StreamClose(in);
      ShowErrorf("Error during read - %s", kTmpFileName);
      return kRunsFailed;
    }
    if (count == 0 && first) {
      // An empty index still gives an (empty) QUENDRIX.IDX for the list.
      DosStream* out = StreamReplaceWork(kIdxFileName);
      if (out == nullptr || StreamClose(out) != kFileDone) {
        StreamClose(in);
        ReportCannotOpen(kIdxFileName);
        return kRunsFailed;
      }
    }
    if (count > 0) {
      std::sort(RunBuffer.begin(), RunBuffer.begin() + static_cast<std::ptrdiff_t>(count), EntryLess);
      bool single = first && !full;
      if (!single && runs == kMaxRuns) {
        StreamClose(in);
        ShowError("Records exceeds max limit!");
        return kRunsFailed;
      }
      char name[kNameSize];
      if (single) {
        std::snprintf(name, sizeof name, "%s", kIdxFileName);
      } else {
        RunFileName(name, sizeof name, runs);
      }
      int result = WriteRun(name, count, single);
      if (result != kRunWritten) {
        StreamClose(in);
        ReportRun(result == kRunNotCreated ? "Unable to create " : "Error during write to ", runs);
        return kRunsFailed;
      }
      if (!single) ++runs;
    }
    first = false;
  }
  StreamClose(in);
  return runs;
}

// Merges the run files 0..runs-1 into QUENDRIX.IDX: kSortDone, kSortFailed
// after a failure has been shown, kSortStopped after Escape.
int MergeRuns(int runs) {
  DosStream* out = StreamReplaceWork(kIdxFileName);
  if (out == nullptr) {
    ReportCannotOpen(kIdxFileName);
    return kSortFailed;
  }
  for (MergeSlot& slot : Slots) slot.Stream = nullptr;
  for (int i = 0; i < runs; ++i) {
    char name[kNameSize];
    RunFileName(name, sizeof name, i);
    MergeSlot& slot = Slots[static_cast<size_t>(i)];
    slot.Stream = StreamOpenWork(name);
    if (slot.Stream == nullptr) {
      CloseMergeStreams(out);
      ShowErrorf("Can only open %d of %d Merge Files!", i, runs);
      return kSortFailed;
    }
    slot.AheadNext = 0;
    slot.AheadCount = 0;
    if (AdvanceSlot(slot) != kSlotAdvanced) {
      CloseMergeStreams(out);
      ReportRun("Error during read - ", i);
      return kSortFailed;
    }
    Heap[static_cast<size_t>(i)] = &slot;
  }
  // A sorted array already has the heap order.
  std::sort(Heap.begin(), Heap.begin() + runs,
            [](const MergeSlot* a, const MergeSlot* b) { return EntryLess(a->Head, b->Head); });

  int m = runs;
  uint32_t written = 0;
  // The status line's number grows and never loses a digit, so after the
  // first entry only the number is written, after the unchanging text.
  static constexpr char kWriting[] = "Writing index # ";
  constexpr int kNumberColumn = 20 + static_cast<int>(sizeof kWriting) - 1;
  char number[12];
  PutString(20, 8, AttrWindow, kWriting);
  while (m > 0) {
    *PutCount(number, written++, 0) = '\0';
    PutString(kNumberColumn, 8, AttrWindow, number);
    if (KeyPoll() == kKeyEscape) {
      CloseMergeStreams(out);
      ShowError("Aborted by ESC");
      return kSortStopped;
    }
    MergeSlot* top = Heap[0];
    if (StreamWrite(&top->Head, sizeof top->Head, 1, out) != 1 || StreamError(out)) {
      CloseMergeStreams(out);
      ReportIdxWriteError();
      return kSortFailed;
    }
    const int advanced = AdvanceSlot(*top);
    if (advanced != kSlotAdvanced) {
      if (advanced == kSlotReadError) {
        CloseMergeStreams(out);
        ReportRun("Error during read - ", static_cast<int>(top - Slots.data()));
        return kSortFailed;
      }
      // The run is exhausted.
      StreamClose(top->Stream);
      top->Stream = nullptr;
      --m;
      Heap[0] = Heap[static_cast<size_t>(m)];
    }
    SiftDown(m, Heap.data());
  }
  // The last entries may only reach the disk when the close flushes them.
  if (StreamClose(out) != kFileDone) {
    ReportIdxWriteError();
    return kSortFailed;
  }
  for (int i = 0; i < runs; ++i) {
    char name[kNameSize];
    RunFileName(name, sizeof name, i);
    DosDelete(name);
  }
  return kSortDone;
}

}  // namespace

// Both names are read only up to their terminator or their 13th byte.
int CompareEntries(const IndexEntry& a, const IndexEntry& b) {
  return std::strncmp(a.Name, b.Name, sizeof a.Name);
}

// Position 0 has the children 1 and 2; a position i >= 1 has 2i and 2i + 1.
void SiftDown(int m, MergeSlot** heap) {
  int parent = 0;
  int child = 1;
  while (child < m) {
    if (child + 1 < m && CompareEntries(heap[child]->Head, heap[child + 1]->Head) > 0) ++child;
    if (CompareEntries(heap[parent]->Head, heap[child]->Head) <= 0) return;
    std::swap(heap[parent], heap[child]);
    parent = child;
    child = 2 * parent;
  }
}

// Returns kSortDone when QUENDRIX.IDX holds the sorted index (empty for an
// empty input), kSortFailed after a failure has been shown, kSortStopped
// after Escape.
int SortIndex() {
  int runs = WriteRuns();
  if (runs == kRunsFailed) return kSortFailed;
  PutString(20, 8, AttrWindow, "Sorting ...");
  if (runs == 0) return kSortDone;
  return MergeRuns(runs);
}
