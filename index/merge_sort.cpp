// The external merge sort: QUENDRIX.TMP, in record order, becomes
// QUENDRIX.IDX in ascending name order, equal names in ascending record
// number order.
//
// Model: the input is cut into runs of at most 1024 entries, each read into
// one fixed 16 KiB buffer, sorted through two 64-bit keys per entry into
// another and written to its run file sortNN.mrg (NN from 00); an input that
// fits one short run goes straight to QUENDRIX.IDX. The runs are merged
// through a heap of references to 64 slots, each holding one run's head
// entry, unbuffered stream and the next 256 entries read ahead, so every
// record a 16-bit number reaches (64 x 1024 entries) can be sorted. All
// memory is fixed at file scope. Status lines go to column 20, row 8 of the
// "Index Generator" window; Escape during the merge stops it. Every work
// file is made afresh, never through a link, and QUENDRIX.IDX is written
// under a temporary name and renamed in only when complete, so it is the
// whole index or not there. A sort that fails or is stopped removes every
// run file made for it (QUENDRIX.TMP is the caller's).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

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
// The slots from the first that the merge has taken (each slot's read-ahead
// is a page of memory of its own: slots not taken are never touched).
int SlotsInUse = 0;

// The eight bytes at p as one number whose order is that of the bytes taken
// as unsigned characters from the first: the first byte is the highest.
uint64_t LoadOrdered(const char* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The high bit of every byte of w that is zero, and of no other byte.
uint64_t ZeroBytes(uint64_t w) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

// w with the bytes after its first zero byte cleared, as a name ends there;
// ended tells whether w holds a zero byte.
uint64_t CutAtTerminator(uint64_t w, bool* ended) {
  const uint64_t zeros = ZeroBytes(w);
  *ended = zeros != 0;
  if (zeros == 0) return w;
  // The first zero byte's high bit is the highest bit of zeros; the bytes
  // after it are the bits below that byte.
  return w & (~0ull << (63 - std::countl_zero(zeros) - 7));
}

// An entry's place in the entry order as two numbers: pairs compared High
// first, then Low, compare as strncmp over the 13 name bytes and then the
// record numbers do.
struct EntryKey {
  uint64_t High;  // name bytes 0 to 7, cleared after the terminator
  uint64_t Low;   // name bytes 8 to 12 likewise (0 when the name ended
                  // before) in the top five bytes, the record number in the
                  // lowest two
};

EntryKey KeyOf(const IndexEntry& entry) {
  static_assert(sizeof(IndexEntry::Name) == 13 && sizeof(IndexEntry) == 16);
  const uint64_t number = EntryRecordNumber(entry);
  bool ended = false;
  const uint64_t high = CutAtTerminator(LoadOrdered(entry.Name), &ended);
  if (ended) return {high, number};
  // The second word's last three bytes (area letter and record number) lie
  // inside the entry and are cleared.
  constexpr uint64_t kFiveBytes = 0xFFFFFFFFFF000000ull;
  return {high, CutAtTerminator(LoadOrdered(entry.Name + 8) & kFiveBytes, &ended) | number};
}

bool KeyLess(const EntryKey& a, const EntryKey& b) { return a.High < b.High || (a.High == b.High && a.Low < b.Low); }

// The entry order: <0, 0, >0.
int OrderEntries(const IndexEntry& a, const IndexEntry& b) {
  const EntryKey x = KeyOf(a);
  const EntryKey y = KeyOf(b);
  if (KeyLess(x, y)) return -1;
  return KeyLess(y, x) ? 1 : 0;
}

// A run's entries are sorted through their keys: each key with the place of
// its entry in the run buffer, then the entries gathered in key order.
struct SortItem {
  EntryKey Key;
  uint32_t Place;  // in RunBuffer
};
std::array<SortItem, kRunEntries> SortItems;
std::array<IndexEntry, kRunEntries> SortedRun;

// Sorts the first count entries of the run buffer into SortedRun.
void SortRun(size_t count) {
  for (size_t i = 0; i < count; ++i) SortItems[i] = {KeyOf(RunBuffer[i]), static_cast<uint32_t>(i)};
  std::sort(SortItems.begin(), SortItems.begin() + static_cast<std::ptrdiff_t>(count),
            [](const SortItem& a, const SortItem& b) { return KeyLess(a.Key, b.Key); });
  for (size_t i = 0; i < count; ++i) SortedRun[i] = RunBuffer[SortItems[i].Place];
}

// SiftDown with the order given by greater(a, b), true when a's head sorts
// after b's. Position 0 has the children 1 and 2; a position i >= 1 has 2i
// and 2i + 1.
// The place that moves down is held aside and written once where it stops:
// the same comparisons, and the same heap, as swapping it down step by step.
template <typename Place, typename Greater>
void SiftDownBy(int m, Place* heap, Greater greater) {
  const Place moving = heap[0];
  int parent = 0;
  int child = 1;
  while (child < m) {
    child += static_cast<int>(child + 1 < m && greater(heap[child], heap[child + 1]));
    if (!greater(moving, heap[child])) break;
    heap[parent] = heap[child];
    parent = child;
    child = 2 * parent;
  }
  heap[parent] = moving;
}

// A place of the merge's heap: a slot and the key of its head, kept beside
// the reference so that the heap's comparisons read the heap alone.
struct HeapPlace {
  EntryKey Key;
  MergeSlot* Slot;
};
std::array<HeapPlace, kMaxRuns> Heap;

// Shows the message prefix followed by the name of run file number run.
void ReportRun(const char* prefix, int run) {
  char name[kNameSize];
  RunFileName(name, sizeof name, run);
  ShowErrorf("%s%s", prefix, name);
}

// Shows "Cannot open " followed by the file name.
void ReportCannotOpen(const char* name) {
  ShowErrorf("%s%s", "Cannot open ", name);
}

// Shows the write error for QUENDRIX.IDX.
void ReportIdxWriteError() {
  ShowErrorf("Error during write to %s", kIdxFileName);
}


// The run files made for the sort, from sort00.mrg on, also one that was
// created but not written whole: what removing them removes.
int RunFilesMade = 0;

// Removes the run files made and forgets them.
void RemoveRunFiles() {
  for (int i = 0; i < RunFilesMade; ++i) {
    char name[kNameSize];
    RunFileName(name, sizeof name, i);
    DosDelete(name);
  }
  RunFilesMade = 0;
}

// Results of AdvanceSlot.
constexpr int kSlotAdvanced = 1;
constexpr int kSlotExhausted = 0;   // the run has no entry left
constexpr int kSlotReadError = -1;

// Makes the slot's next entry its head (its key into *key), reading the
// next few entries of its run when none is left; one of the results above.
int AdvanceSlot(MergeSlot& slot, EntryKey* key) {
  if (slot.AheadNext >= slot.AheadCount) {
    const size_t count = StreamRead(slot.Ahead, sizeof(IndexEntry), kSlotEntries, slot.Stream);
    // Taking a failed read for the run's end would drop its other entries.
    if (StreamError(slot.Stream)) return kSlotReadError;
    slot.AheadCount = static_cast<int16_t>(count);
    slot.AheadNext = 0;
    if (count == 0) return kSlotExhausted;
  }
  slot.Head = slot.Ahead[slot.AheadNext++];
  *key = KeyOf(slot.Head);
  return kSlotAdvanced;
}

// Drops the unfinished merge output (when open) and closes every run stream
// still open.
void CloseMergeStreams(DosStream* out) {
  if (out != nullptr) StreamDiscard(out);
  for (int i = 0; i < SlotsInUse; ++i) {
    MergeSlot& slot = Slots[static_cast<size_t>(i)];
    if (slot.Stream != nullptr) StreamClose(slot.Stream);
    slot.Stream = nullptr;
  }
  SlotsInUse = 0;
}

// Results of WriteRun.
constexpr int kRunWritten = 1;
constexpr int kRunNotCreated = 0;
constexpr int kRunWriteError = -1;  // not written completely

// Writes count sorted entries to a new file with one write (for
// QUENDRIX.IDX, one put in place only when complete); one of the results
// above.
int WriteRun(const char* name, const IndexEntry* entries, size_t count, bool index) {
  DosStream* out = index ? StreamReplaceWork(name) : StreamCreateWork(name);
  if (out == nullptr) return kRunNotCreated;
  size_t written = StreamWrite(entries, sizeof(IndexEntry), count, out);
  // A full disk may only show when the buffer is flushed by the close.
  int closed = StreamClose(out);
  return written == count && closed == kFileDone ? kRunWritten : kRunWriteError;
}

// Writes count sorted entries to run file number run; one of WriteRun's
// results. A file created counts as made even when it was not written whole.
int WriteRunFile(int run, const IndexEntry* entries, size_t count) {
  char name[kNameSize];
  RunFileName(name, sizeof name, run);
  const int result = WriteRun(name, entries, count, false);
  if (result != kRunNotCreated) RunFilesMade = run + 1;
  return result;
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
      SortRun(count);
      bool single = first && !full;
      if (!single && runs == kMaxRuns) {
        StreamClose(in);
        ShowError("Records exceeds max limit!");
        return kRunsFailed;
      }
      const int result =
          single ? WriteRun(kIdxFileName, SortedRun.data(), count, true) : WriteRunFile(runs, SortedRun.data(), count);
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

// Adds one to the decimal number text of digits digits, in place.
// Returns the place of the first digit that changed.
int CountUp(char* number, int* digits) {
  int i = *digits - 1;
  while (i >= 0 && number[i] == '9') number[i--] = '0';
  if (i >= 0) {
    ++number[i];
    return i;
  }
  // All nines: one digit more, a 1 before the zeros.
  number[0] = '1';
  number[*digits] = '0';
  number[++*digits] = '\0';
  return 0;
}

// Writes the first count entries of the run buffer to the merge output; on
// a failure, shows it after closing every stream and gives false.
bool WriteGathered(DosStream* out, size_t count) {
  if ((count == 0 || StreamWrite(RunBuffer.data(), sizeof(IndexEntry), count, out) == count) && !StreamError(out)) {
    return true;
  }
  CloseMergeStreams(out);
  ReportIdxWriteError();
  return false;
}

// Merges the run files 0..runs-1 into QUENDRIX.IDX: kSortDone, kSortFailed
// after a failure has been shown, kSortStopped after Escape.
int MergeRuns(int runs) {
  DosStream* out = StreamReplaceWork(kIdxFileName);
  if (out == nullptr) {
    ReportCannotOpen(kIdxFileName);
    return kSortFailed;
  }
  SlotsInUse = 0;
  for (int i = 0; i < runs; ++i) {
    char name[kNameSize];
    RunFileName(name, sizeof name, i);
    MergeSlot& slot = Slots[static_cast<size_t>(i)];
    slot.Stream = StreamOpenWork(name);
    SlotsInUse = i + 1;
    // The slot reads its run in blocks of its own: no stream buffer besides.
    if (slot.Stream != nullptr) StreamSetUnbuffered(slot.Stream);
    if (slot.Stream == nullptr) {
      CloseMergeStreams(out);
      ShowErrorf("Can only open %d of %d Merge Files!", i, runs);
      return kSortFailed;
    }
    slot.AheadNext = 0;
    slot.AheadCount = 0;
    Heap[static_cast<size_t>(i)].Slot = &slot;
    if (AdvanceSlot(slot, &Heap[static_cast<size_t>(i)].Key) != kSlotAdvanced) {
      CloseMergeStreams(out);
      ReportRun("Error during read - ", i);
      return kSortFailed;
    }
  }
  // A sorted array already has the heap order.
  std::sort(Heap.begin(), Heap.begin() + runs, [](const HeapPlace& a, const HeapPlace& b) { return KeyLess(a.Key, b.Key); });

  int m = runs;
  // The status line's number grows and never loses a digit, so after the
  // first entry only the number is written, after the unchanging text; the
  // number is counted up in its digits.
  static constexpr char kWriting[] = "Writing index # ";
  constexpr int kNumberColumn = 20 + static_cast<int>(sizeof kWriting) - 1;
  char number[12] = "0";
  int digits = 1;
  PutString(20, 8, AttrWindow, kWriting);
  // The run buffer, idle during the merge, gathers the output: one write for
  // every 1024 entries (a failed write shows in the stream's error indicator
  // at the next of them, or at the close).
  size_t gathered = 0;
  bool first = true;
  const bool keysMayCome = ConKeysMayCome();
  while (m > 0) {
    // Only the digits that changed are stored again: the row shows the same.
    const int changed = first ? 0 : CountUp(number, &digits);
    first = false;
    PutChars(kNumberColumn + changed, 8, AttrWindow, number + changed, static_cast<size_t>(digits - changed));
    // Where no key can come (event mode without a terminal) a poll would
    // find nothing.
    if (keysMayCome && KeyPoll() == kKeyEscape) {
      CloseMergeStreams(out);
      ShowError("Aborted by ESC");
      return kSortStopped;
    }
    MergeSlot* top = Heap[0].Slot;
    RunBuffer[gathered++] = top->Head;
    if (gathered == RunBuffer.size()) {
      if (!WriteGathered(out, gathered)) return kSortFailed;
      gathered = 0;
    }
    const int advanced = AdvanceSlot(*top, &Heap[0].Key);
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
    SiftDownBy(m, Heap.data(), [](const HeapPlace& a, const HeapPlace& b) { return KeyLess(b.Key, a.Key); });
  }
  if (!WriteGathered(out, gathered)) return kSortFailed;
  // The last entries may only reach the disk when the close flushes them.
  if (StreamClose(out) != kFileDone) {
    ReportIdxWriteError();
    return kSortFailed;
  }
  // The run files go while the index is used.
  RemoveRunFiles();
  return kSortDone;
}

}  // namespace

void RunFileName(char* name, size_t capacity, int run) { std::snprintf(name, capacity, "sort%02d.mrg", run); }

// Both names are read only up to their terminator or their 13th byte; equal
// names are ordered by their record numbers.
int CompareEntries(const IndexEntry& a, const IndexEntry& b) { return OrderEntries(a, b); }

void SiftDown(int m, MergeSlot** heap) {
  SiftDownBy(m, heap, [](const MergeSlot* a, const MergeSlot* b) { return OrderEntries(a->Head, b->Head) > 0; });
}

// Returns kSortDone when QUENDRIX.IDX holds the sorted index (empty for an
// empty input), kSortFailed after a failure has been shown, kSortStopped
// after Escape; either of the last two once the run files are removed.
int SortIndex() {
  const int runs = WriteRuns();
  int sorted = kSortFailed;
  if (runs != kRunsFailed) {
    PutString(20, 8, AttrWindow, "Sorting ...");
    sorted = runs == 0 ? kSortDone : MergeRuns(runs);
  }
  // The runs of a sort that gave no index are of no use to any later run.
  if (sorted != kSortDone) RemoveRunFiles();
  return sorted;
}
