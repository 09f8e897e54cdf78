// The list file: header, optional QUENDRIX.HDR text, the explanatory lines
// of the default format, then every listed record rendered through the
// template, in one of three orders: by area then name (one pass over
// QUENDRIX.IDX per area; where no key can come and the index is held whole,
// each pass goes through its letter's list of records), by name only (one pass),
// or in FILESPEC.DAT order.
//
// Model: FILESPEC.DAT is only read, through a shared read-only handle, one
// 178-byte record at a time by record number (unsigned 16-bit), from a
// read-only mapping of the file where it can be (ReadRecordByNumber).
// QUENDRIX.IDX is held whole in a fixed 1 MiB buffer (65,537 entries) when
// it fits, so the passes of area mode read it once. The list is
// written as DOS text into a temporary file beside OutputPath and put in
// place only when it was written completely; a write failure leaves the
// previous list as it was. Progress goes into the "List Generator" window
// (columns 19..58, rows 3..17); the keyboard is polled once per step (not
// at all where no key can come) and Escape ends the walk, the list written
// so far then being thrown away. In record order a thread beside the walk
// may assemble the records' lines ahead of it (below); the walk still
// writes them, and shows their progress, one after the other.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/config_record.h"
#include "index/index.h"
#include "listing/listing.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "screen/run_options.h"
#include "screen/screen.h"

namespace {

// The texts that explain DEFAULT.FMT's layout, written in this order; the
// second and fourth are continued by the text after them.
constexpr const char* kExplanations[] = {
    "This is the format of the output file:\n\n",
    "FILENAME.EXT  FISIZE  FILEDATE  *    | ",
    "DESCRIPTION_NUMBER_1____________________\n",
    "              pvt:_   tt:mm:ss  ++   | ",
    "DESCRIPTION_NUMBER_2____________________\n\n",
    " * is File Area\n ++ is number of accesses\n",
    " tt:mm:ss is transfer time for Zmodem at 2400 baud\n",
    " pvt:_ is Y or N if a password is required or not\n\n\n",
};

// QUENDRIX.IDX as the passes read it: in one read when it holds no more
// entries than a 16-bit record number reaches, so that the passes of area
// mode walk memory; a larger file is read again block by block each pass.
std::array<IndexEntry, kMaxRecords + 1> IndexBlock;

// An index of at least this many entries is walked by its letter lists in
// a terminal too.
constexpr size_t kLetterListsFrom = 8192;

// Area mode's letter lists over an index held whole: the record numbers of
// the index's entries grouped by area letter, in index order within each
// letter; letter L's stand from LetterStart[L] up to LetterStart[L + 1].
// Made once, so that each letter's pass goes through its own records one
// after the other instead of scanning every entry, and can ask for the
// records a few steps ahead before it reaches them. An index held whole has
// at most 65,536 entries (record numbers are 16-bit).
std::array<uint16_t, kMaxRecords + 1> LetterRecords;
std::array<uint32_t, 257> LetterStart;

// How many records ahead of the one listed a walk asks for: a record fetched
// by number in name order is far from the one before, and far in memory.
constexpr size_t kPrefetchAhead = 8;

// The order the walk takes the records in.
enum class WalkMode { Area, NameOnly, RecordNumber };

// Everything one list run works with while it walks the records.
struct ListRun {
  const ConfigRecord* Config;  // paths and the upper-cased exclusions
  const WorkRecord* Work;      // area names and the template
  WalkMode Mode;               // the order of the walk
  int Database;                // FILESPEC.DAT handle
  DosStream* Index;            // QUENDRIX.IDX, or nullptr in record-number mode
  size_t IndexHeld;            // entries of a QUENDRIX.IDX held whole in IndexBlock
  bool IndexWhole;             // IndexBlock holds all of QUENDRIX.IDX
  DosStream* Out;              // the list file being written
  int ExcludeLength;           // letters in ExcludeAreas before its terminator
  uint16_t Written;            // records rendered so far (16-bit, as the count row shows)
  bool Stop;                   // Escape, a failed read or a failed write ended the walk
  bool Escaped;                // Escape ended the walk
  bool Cut;                    // records past the 16-bit record numbers were left out
  bool WriteFailed;            // a write to the list file failed
  bool KeysMayCome;            // a key poll can find a key
  bool Grouped;                // LetterRecords and LetterStart hold the index's letter lists
  const char* ReadFailed;      // the input whose read failed, or nullptr
  bool Refused;                // an input was refused, its message shown
  RecordLayout Layout;         // the template laid out once for every record
  RecordProgressRow Progress;  // "Writing Record # " and the record's number and name
};

// Shows "Cannot access " immediately followed by the path.
void ReportCannotAccess(const char* path) {
  ShowErrorf("Cannot access %.95s", path);
}

// Writes a terminated text to the list, noting a failure.
void Write(ListRun& run, const char* text) {
  if (StreamPuts(text, run.Out) != kFileDone) run.WriteFailed = true;
}

// True when the letter is one of the excluded area letters (never 0: the
// letters end before ExcludeAreas' terminator).
bool IsExcluded(const ListRun& run, uint8_t letter) {
  return std::memchr(run.Config->ExcludeAreas, letter, static_cast<size_t>(run.ExcludeLength)) != nullptr;
}

// The header line, the notice line and its empty line.
void WriteHeader(ListRun& run) {
  int year = 0;
  int month = 0;
  int day = 0;
  ClockToday(&year, &month, &day);
  char line[96];
  std::snprintf(line, sizeof line, "Generated by Quendrix.exe  v%s on %02d/%02d/%02d\n", kVersion, month, day,
                YearOfCentury(year));
  Write(run, line);
  std::snprintf(line, sizeof line, "%s\n\n", kNotice);
  Write(run, line);
}

// Copies QUENDRIX.HDR into the list unchanged, NUL bytes included; a missing
// file adds nothing.
void CopyHeaderFile(ListRun& run) {
  DosStream* in = StreamOpenTrusted(kHeaderFileName, "r");
  if (in == nullptr && FileFailureUntrusted()) {
    // Lines someone else could have written are never published.
    ShowUntrusted(kHeaderFileName);
    run.Refused = true;
    return;
  }
  if (in == nullptr) {
    // Only a header that is not there is left out; one that fails to open
    // would make an incomplete list.
    if (PathExists(kHeaderFileName)) {
      run.ReadFailed = kHeaderFileName;
    } else {
      // A header that is not there is no failure for a later message to quote.
      ClearFileFailure();
    }
    return;
  }
  char piece[kTemplateLineBytes];
  int n = 0;
  while ((n = StreamGets(piece, sizeof piece, in)) > 0) {
    if (StreamWrite(piece, 1, static_cast<size_t>(n), run.Out) != static_cast<size_t>(n)) {
      run.WriteFailed = true;
      break;
    }
  }
  // A header cut short by a read error would make an incomplete list.
  if (StreamError(in)) run.ReadFailed = kHeaderFileName;
  StreamClose(in);
}

// The status rows 6 to 10 and the label of the progress row.
void ShowSettings(const ListRun& run) {
  static constexpr const char* kModeNames[] = {"Name and Area", "File Name Only", "Record Number"};
  char line[128];
  std::snprintf(line, sizeof line, "Sort by : %s", kModeNames[static_cast<int>(run.Mode)]);
  PutString(20, 6, AttrWindow, line);
  std::snprintf(line, sizeof line, "Format: %.95s", run.Config->FormatPath);
  PutString(20, 7, AttrWindow, line);
  // Local standard seconds are 32-bit too: east of UTC the last hours of the
  // range (where a cutoff past 2038 is held) would wrap to 1901, so the row
  // shows the last moment that converts, which falls on the same local day.
  int32_t shown = Options.AfterTime;
  const int32_t offset = LoadZone().Offset;
  if (static_cast<int64_t>(shown) - offset > INT32_MAX) shown = INT32_MAX + offset;
  const LocalTimeFields after = SecondsToLocal(shown);
  std::snprintf(line, sizeof line, "Only files after %02d/%02d/%02d", after.Month + 1, after.Day,
                YearOfCentury(1900 + after.Year));
  PutString(20, 8, AttrWindow, line);
  if (run.ExcludeLength == 0) {
    std::snprintf(line, sizeof line, "Excluding Areas: %s", "None");
  } else {
    std::snprintf(line, sizeof line, "Excluding Areas: %.*s", run.ExcludeLength, run.Config->ExcludeAreas);
  }
  PutString(20, 9, AttrWindow, line);
  std::snprintf(line, sizeof line, "Running Event? : %s", Options.EventMode ? "Yes" : "No");
  PutString(20, 10, AttrWindow, line);
  PutString(20, 13, AttrWindow, "Writing Record # ");
}

// Polls the keyboard once; Escape ends the walk, other keys are dropped. A
// run that can never see a key (event mode without a terminal) leaves the
// poll out: it would find nothing.
void PollForEscape(ListRun& run) {
  if (run.KeysMayCome && KeyPoll() == kKeyEscape) {
    run.Stop = true;
    run.Escaped = true;
  }
}

// Results of one taken step of a pass.
enum class StepEnd { Next, PassEnds };

// Reads record number and, when it passes the filters, renders it.
StepEnd ListRecord(ListRun& run, uint16_t number) {
  FileRecord record;
  const int got = ReadRecordByNumber(run.Database, number, record);
  if (got == kRecordMissing) return StepEnd::PassEnds;
  if (got != kRecordRead) {
    // A partial record or a failed read ends the walk; a failed read also
    // keeps the previous list, since this one would be incomplete.
    if (got == kRecordReadError) run.ReadFailed = run.Config->FileSpecPath;
    run.Stop = true;
    return StepEnd::PassEnds;
  }
  if (!RecordListable(record)) return StepEnd::Next;
  if (run.Mode == WalkMode::RecordNumber && IsExcluded(run, RecordAreaLetter(record))) return StepEnd::Next;
  if (!PassesCutoff(record, Options.AfterTime)) return StepEnd::Next;
  NormalizeRecord(record);
  ShowRecordProgress(run.Progress, number, RecordFileName(record));
  if (RenderLaidOut(record, number, run.Layout, run.Out) != kRenderWritten) {
    run.WriteFailed = true;
    run.Stop = true;
    return StepEnd::PassEnds;
  }
  ++run.Written;
  return StepEnd::Next;
}

// Groups the record numbers of the index held whole by area letter, each
// letter's in index order (a counting sort).
void GroupLetters(ListRun& run) {
  LetterStart.fill(0);
  for (size_t i = 0; i < run.IndexHeld; ++i) ++LetterStart[IndexBlock[i].AreaLetter + 1u];
  for (size_t l = 1; l < LetterStart.size(); ++l) LetterStart[l] += LetterStart[l - 1];
  // Each letter's next free place, counted up from its start; afterwards
  // each letter's count ends where the next letter's records start.
  std::array<uint32_t, 256> place;
  std::memcpy(place.data(), LetterStart.data(), sizeof place);
  for (size_t i = 0; i < run.IndexHeld; ++i) {
    LetterRecords[place[IndexBlock[i].AreaLetter]++] = EntryRecordNumber(IndexBlock[i]);
  }
  run.Grouped = true;
}

// ---------------------------------------------------------------- renderers beside the walk
//
// In record order the records are read and their lines assembled by a
// thread beside the walk, a block of them at a time and ahead of it. The
// walk itself still shows each listed record's progress and hands its lines
// to the list one record after the other, so the list, its failures and the
// screens are those the walk makes alone. A record the renderer cannot take
// as it stands (not wholly within the mapping, any fault of the mapping, a
// line feed in its texts) ends the work beside the walk: the thread is
// stopped and joined, and the walk goes on by itself from that record,
// reading it the usual way. (Area mode's walk, whose records lie far apart
// in the file, gained too little for the processor time a renderer cost.)

constexpr uint32_t kBlockRecords = 128;
constexpr uint32_t kBlockSlots = 4;
constexpr size_t kBlockBytes = 48 * 1024;
static_assert(kBlockBytes >= kRecordTextBytes, "an empty block takes any record");
constexpr int kMostRenderers = 1;
// A walk of fewer records than this is not worth a thread.
constexpr uint32_t kRenderBesideFrom = 8192;
constexpr uint32_t kMostBlocks = kMaxRecords / kBlockRecords;

// Why the rendering of a block ended.
enum class BlockEnd : uint8_t { Whole, Full, Irregular };

// One block's rendered records: their lines one after the other.
// The two words each side waits on have cache lines of their own, apart
// from what the renderer writes while the walk waits.
struct RenderedBlock {
  alignas(64) std::atomic<uint32_t> Turn;   // the block this slot may take next
  alignas(64) std::atomic<uint32_t> Ready;  // that block's number + 1 once rendered, else 0
  alignas(64) uint32_t Taken;               // records of the block gone through, from its first
  BlockEnd End;                 // why it stopped there
  uint32_t ListedCount;
  std::array<uint8_t, kBlockRecords> Listed;    // the listed records' places in the block
  std::array<uint32_t, kBlockRecords> TextEnd;  // where each one's lines end in Text
  std::array<std::array<char, 13>, kBlockRecords> Names;  // each one's file name, for its progress row
  std::array<char, kBlockBytes> Text;
};

// A stretch of the walk: records First up to End.
struct BlockPlace {
  uint32_t First;
  uint32_t End;
};

// The walk's blocks, in the walk's order, and the slots they are rendered in.
struct BesideWalk {
  bool Allowed = true;
  bool Active;
  int Database;
  const RecordLayout* Layout;
  int32_t AfterTime;
  const char* Exclude;       // the exclusions, and their length
  int ExcludeLength;
  uint32_t BlockCount;
  uint32_t Consumed;  // the next block the walk takes
  std::atomic<uint32_t> NextBlock;
  std::atomic<bool> Stop;
  std::array<BlockPlace, kMostBlocks> Places;
  std::array<RenderedBlock, kBlockSlots> Slots;
  RenderedBlock Own;  // what the walk renders itself: its own blocks, the rest of a full one
};
BesideWalk Beside;
// The renderers the last list run started.
int RenderersStarted = 0;

// Reads and assembles records from up to to into block, until a record
// cannot be taken as it stands or the block has no room for another.
void RenderSpan(uint32_t from, uint32_t to, RenderedBlock& block) {
  const RecordLayout& layout = *Beside.Layout;
  size_t used = 0;
  uint32_t taken = 0;
  uint32_t listed = 0;
  BlockEnd end = BlockEnd::Whole;
  for (uint32_t k = from; k < to; ++k) {
    const auto number = static_cast<uint16_t>(k);
    FileRecord record;
    if (!ReadRecordFromMapping(Beside.Database, number, record)) {
      end = BlockEnd::Irregular;
      break;
    }
    const bool excluded =
        std::memchr(Beside.Exclude, RecordAreaLetter(record), static_cast<size_t>(Beside.ExcludeLength)) != nullptr;
    if (RecordListable(record) && !excluded && PassesCutoff(record, Beside.AfterTime)) {
      NormalizeRecord(record);
      if (!LinesGoAsAssembled(record, layout)) {
        end = BlockEnd::Irregular;
        break;
      }
      if (kBlockBytes - used < kRecordTextBytes) {
        end = BlockEnd::Full;
        break;
      }
      used += AssembleRecordLines(record, number, layout, true, block.Text.data() + used);
      block.Listed[listed] = static_cast<uint8_t>(k - from);
      block.TextEnd[listed] = static_cast<uint32_t>(used);
      const char* name = RecordFileName(record);
      const size_t n = strnlen(name, block.Names[listed].size() - 1);
      std::memcpy(block.Names[listed].data(), name, n);
      block.Names[listed][n] = '\0';
      ++listed;
    }
    ++taken;
  }
  block.Taken = taken;
  block.ListedCount = listed;
  block.End = end;
}

// The walk renders every third block itself, while the renderer works on
// the next ones: the walk has the progress rows and the writes besides, so
// that the two take about as long for their shares and neither waits long.
// The renderer's blocks are numbered apart, in order: its n-th block is
// block 3(n/2) + n%2.
bool WalkRenders(uint32_t block) { return block % 3 == 2; }
uint32_t RendererOrdinal(uint32_t block) { return block / 3 * 2 + block % 3; }
uint32_t RendererBlock(uint32_t ordinal) { return ordinal / 2 * 3 + ordinal % 2; }

// A renderer: takes its next block not taken, waits for that block's slot
// to be free, renders it there and tells the walk.
void RenderBeside(int, void*) {
  while (!Beside.Stop.load(std::memory_order_acquire)) {
    const uint32_t n = Beside.NextBlock.fetch_add(1, std::memory_order_relaxed);
    const uint32_t b = RendererBlock(n);
    if (b >= Beside.BlockCount) return;
    RenderedBlock& slot = Beside.Slots[n % kBlockSlots];
    for (uint32_t turn = slot.Turn.load(std::memory_order_acquire); turn != n;
         turn = slot.Turn.load(std::memory_order_acquire)) {
      if (Beside.Stop.load(std::memory_order_acquire)) return;
      slot.Turn.wait(turn, std::memory_order_acquire);
    }
    const BlockPlace& place = Beside.Places[b];
    RenderSpan(place.First, place.End, slot);
    slot.Ready.store(n + 1, std::memory_order_release);
    slot.Ready.notify_all();
  }
}

// Stops and joins the renderers; the walk goes on by itself.
void StopRenderers() {
  if (!Beside.Active) return;
  Beside.Stop.store(true, std::memory_order_release);
  for (RenderedBlock& slot : Beside.Slots) {
    slot.Turn.store(UINT32_MAX, std::memory_order_release);
    slot.Turn.notify_all();
  }
  JoinBeside();
  Beside.Active = false;
}

// Starts the renderers for a walk of the given number of records, where
// it is long enough, its lines go to a text stream as assembled, the
// database is mapped and the machine has a processor to spare; the blocks
// are in Beside.Places already.
void StartRenderers(ListRun& run, uint32_t records, uint32_t blocks) {
  const int renderers = ProcessorsBeside() < kMostRenderers ? ProcessorsBeside() : kMostRenderers;
  if (renderers == 0 || records < kRenderBesideFrom || !HandleMapNow(run.Database)) return;
  Beside.Database = run.Database;
  Beside.Layout = &run.Layout;
  Beside.AfterTime = Options.AfterTime;
  Beside.Exclude = run.Config->ExcludeAreas;
  Beside.ExcludeLength = run.ExcludeLength;
  Beside.BlockCount = blocks;
  Beside.Consumed = 0;
  Beside.NextBlock.store(0);
  Beside.Stop.store(false);
  for (uint32_t i = 0; i < kBlockSlots; ++i) {
    Beside.Slots[i].Turn.store(i);
    Beside.Slots[i].Ready.store(0);
  }
  RenderersStarted = StartBeside(renderers, RenderBeside, nullptr);
  Beside.Active = RenderersStarted > 0;
}

// True when the walk's records may be rendered beside it at all.
bool MayRenderBeside(const ListRun& run) {
  return Beside.Allowed && !run.Layout.LineFeeds && StreamIsText(run.Out);
}

// The renderers for the walk in record order: blocks of the records the
// database holds, up to the last a 16-bit number reaches.
void StartNumberRenderers(ListRun& run) {
  Beside.Active = false;
  if (!MayRenderBeside(run)) return;
  const long length = HandleLength(run.Database);
  if (length <= 0) return;
  const uint64_t whole = static_cast<uint64_t>(length) / kFileRecordSize;
  const auto records = static_cast<uint32_t>(whole < kMaxRecords ? whole : kMaxRecords);
  uint32_t blocks = 0;
  for (uint32_t first = 0; first < records; first += kBlockRecords) {
    const uint32_t stop = records - first < kBlockRecords ? records : first + kBlockRecords;
    Beside.Places[blocks++] = BlockPlace{first, stop};
  }
  StartRenderers(run, records, blocks);
}

// Hands the block's listed records to the list in order, each after its
// progress row; false when a write failed or Escape came (the walk then
// stops).
bool TakeBlock(ListRun& run, const RenderedBlock& block, uint32_t first) {
  uint32_t start = 0;
  for (uint32_t j = 0; j < block.ListedCount; ++j) {
    ShowRecordProgress(run.Progress, first + block.Listed[j], block.Names[j].data());
    const uint32_t end = block.TextEnd[j];
    if (end > start && !StreamWriteAsIs(block.Text.data() + start, end - start, run.Out)) {
      run.WriteFailed = true;
      run.Stop = true;
      return false;
    }
    start = end;
    ++run.Written;
    // Where a key can come, the keyboard is polled after each record.
    if (run.KeysMayCome) {
      PollForEscape(run);
      if (run.Stop) return false;
    }
  }
  return true;
}

// The walk from the renderer's blocks, which end at end: the record from
// which the walk must go on by itself (end when it need not).
uint32_t ListBeside(ListRun& run, uint32_t end) {
  while (Beside.Consumed < Beside.BlockCount) {
    const uint32_t b = Beside.Consumed++;
    const BlockPlace place = Beside.Places[b];
    uint32_t at = place.First;
    BlockEnd how = BlockEnd::Full;  // a block of the walk's own: all of it still to render
    if (!WalkRenders(b)) {
      const uint32_t n = RendererOrdinal(b);
      RenderedBlock& slot = Beside.Slots[n % kBlockSlots];
      for (uint32_t ready = slot.Ready.load(std::memory_order_acquire); ready != n + 1;
           ready = slot.Ready.load(std::memory_order_acquire)) {
        slot.Ready.wait(ready, std::memory_order_acquire);
      }
      const bool taken = TakeBlock(run, slot, place.First);
      at = place.First + slot.Taken;
      how = slot.End;
      slot.Ready.store(0, std::memory_order_relaxed);
      slot.Turn.store(n + kBlockSlots, std::memory_order_release);
      slot.Turn.notify_all();
      if (!taken) {
        StopRenderers();
        return end;
      }
    }
    // The walk's own block, or the rest of one that ran out of room.
    while (how == BlockEnd::Full) {
      RenderSpan(at, place.End, Beside.Own);
      if (!TakeBlock(run, Beside.Own, at)) {
        StopRenderers();
        return end;
      }
      at += Beside.Own.Taken;
      how = Beside.Own.End;
    }
    if (how == BlockEnd::Irregular) {
      StopRenderers();
      return at;
    }
  }
  return end;
}

// Area mode's pass over an index held whole: the letter's records one after
// the other, each asked for a few steps ahead, the keyboard polled after
// each where a key can come.
void GroupedPass(ListRun& run, uint8_t letter) {
  if (!run.Grouped) GroupLetters(run);
  const uint32_t first = LetterStart[letter];
  const uint32_t end = LetterStart[letter + 1u];
  for (uint32_t k = first; k < end && k < first + kPrefetchAhead; ++k) PrefetchRecord(run.Database, LetterRecords[k]);
  for (uint32_t k = first; k < end && !run.Stop; ++k) {
    if (k + kPrefetchAhead < end) PrefetchRecord(run.Database, LetterRecords[k + kPrefetchAhead]);
    if (ListRecord(run, LetterRecords[k]) == StepEnd::PassEnds) break;
    PollForEscape(run);
  }
}

// One pass over the index: in area mode the entries of area letter, in
// name-only mode every entry of an area not excluded.
void IndexPass(ListRun& run, uint8_t letter) {
  // Where no key can come, a step that takes nothing does nothing at all:
  // area mode goes straight to the next entry of its letter.
  const bool skipQuietSteps = !run.KeysMayCome && run.Mode == WalkMode::Area;
  // Area mode over an index held whole walks its letter lists where no key
  // can come, and in a terminal where the index is long: there a step for
  // every entry of every letter's pass would cost more than the records
  // (26 passes over 65,536 entries), and the keyboard is polled after each
  // record instead. A short index keeps its one step, and poll, an entry.
  const auto walksLetterLists = [&run, skipQuietSteps] {
    return run.IndexWhole && (skipQuietSteps || (run.Mode == WalkMode::Area && run.IndexHeld >= kLetterListsFrom));
  };
  if (walksLetterLists()) return GroupedPass(run, letter);
  bool first = true;
  bool more = true;
  while (more && !run.Stop) {
    size_t count = run.IndexHeld;
    if (!run.IndexWhole) {
      count = StreamRead(IndexBlock.data(), sizeof(IndexEntry), IndexBlock.size(), run.Index);
      if (StreamError(run.Index)) {
        run.ReadFailed = kIdxFileName;
        run.Stop = true;
        break;
      }
      // A first block short of the buffer is the whole file.
      if (first && count < IndexBlock.size()) {
        run.IndexWhole = true;
        run.IndexHeld = count;
      }
    }
    first = false;
    more = !run.IndexWhole && count == IndexBlock.size();
    if (walksLetterLists()) {
      GroupedPass(run, letter);
      break;
    }
    for (size_t i = 0; i < count && !run.Stop; ++i) {
      if (skipQuietSteps) {
        while (i < count && IndexBlock[i].AreaLetter != letter) ++i;
        if (i == count) break;
      }
      // Name-only mode takes nearly every entry: their records are asked for
      // a few steps ahead.
      if (run.Mode == WalkMode::NameOnly && i + kPrefetchAhead < count) {
        PrefetchRecord(run.Database, EntryRecordNumber(IndexBlock[i + kPrefetchAhead]));
      }
      const IndexEntry& entry = IndexBlock[i];
      const bool taken = run.Mode == WalkMode::Area ? entry.AreaLetter == letter : !IsExcluded(run, entry.AreaLetter);
      if (taken && ListRecord(run, EntryRecordNumber(entry)) == StepEnd::PassEnds) {
        more = false;
        break;
      }
      PollForEscape(run);
    }
  }
  if (!run.IndexWhole) StreamRewind(run.Index);
}

// The pass over FILESPEC.DAT in record order, up to the last record a
// 16-bit record number reaches.
void RecordPass(ListRun& run) {
  // The records are rendered beside the walk as far as they can be; the
  // walk goes on by itself from there. The blocks end at the last whole
  // record: from the next, the walk meets the database's end, or a piece of
  // a record, as it would alone.
  uint32_t first = 0;
  StartNumberRenderers(run);
  if (Beside.Active) first = ListBeside(run, Beside.Places[Beside.BlockCount - 1].End);
  StopRenderers();
  if (run.Stop) return;
  for (uint32_t number = first; number < kMaxRecords && !run.Stop; ++number) {
    if (ListRecord(run, static_cast<uint16_t>(number)) == StepEnd::PassEnds) return;
    PollForEscape(run);
    if (HandleEof(run.Database)) return;
  }
  if (run.Stop) return;
  // Record 65535 was the last one reachable; say so when whole records follow.
  const long length = HandleLength(run.Database);
  if (length >= static_cast<long>(kMaxRecords + 1) * kFileRecordSize) {
    ShowErrorf(kTooManyRecordsFormat, run.Config->FileSpecPath);
    run.Cut = true;
  }
}

// Walks the areas A.. up to AreaCount (at most 26); the single-pass modes
// make their one pass inside the first.
void Walk(ListRun& run) {
  const AreaTable& areas = run.Work->Areas;
  char line[96];
  for (int i = 0; i < areas.AreaCount && i < 26 && !run.Stop; ++i) {
    const uint8_t letter = static_cast<uint8_t>('A' + i);
    if (run.Mode == WalkMode::Area) {
      if (IsExcluded(run, letter)) continue;
      std::snprintf(line, sizeof line, "Area %c - %-30.30s", letter, areas.AreaNames[i]);
      PutString(20, 12, AttrWindow, line);
      std::snprintf(line, sizeof line, "Area %c - %.30s\n", letter, areas.AreaNames[i]);
      Write(run, line);
      if (run.WriteFailed) return;
    }
    if (run.Mode == WalkMode::RecordNumber) {
      RecordPass(run);
    } else {
      IndexPass(run, letter);
    }
    if (run.Mode != WalkMode::Area) return;
  }
}

// Closes what the run opened; the list file itself is closed by the caller.
void CloseInputs(ListRun& run) {
  if (run.Index != nullptr) StreamClose(run.Index);
  HandleClose(run.Database);
}

}  // namespace

int GenerateList(ConfigRecord& record, WorkRecord& work) {
  DrawWindow(19, 3, 40, 15, "List Generator");
  RenderersStarted = 0;
  ListRun run{};
  run.Config = &record;
  run.Work = &work;
  run.KeysMayCome = ConKeysMayCome();
  run.Database = OpenForRead(record.FileSpecPath);
  if (run.Database == kNoHandle) return kListFailed;

  if (Options.SortByRecord) {
    Options.NameSortOnly = true;
    run.Mode = WalkMode::RecordNumber;
  } else {
    run.Mode = Options.NameSortOnly ? WalkMode::NameOnly : WalkMode::Area;
    run.Index = StreamOpenWork(kIdxFileName);
    // An index an earlier run left (-s) must fit the database as it is now.
    if (run.Index == nullptr || (!Options.UseSortIndex && !IndexFitsDatabase(run.Index, run.Database))) {
      ReportCannotAccess(kIdxFileName);
      CloseInputs(run);
      return kListFailed;
    }
  }

  char line[128];
  std::snprintf(line, sizeof line, "Opening file %.95s", record.OutputPath);
  PutString(2, 2, AttrWindow, line);
  run.Out = StreamOpenReplace(record.OutputPath, "w");
  if (run.Out == nullptr) {
    ReportCannotAccess(record.OutputPath);
    CloseInputs(run);
    return kListFailed;
  }

  WriteHeader(run);
  CopyHeaderFile(run);
  if (Options.UseDefaultFormat) {
    std::snprintf(record.FormatPath, sizeof record.FormatPath, "%s", kDefaultFormatName);
    for (const char* text : kExplanations) Write(run, text);
  }
  run.ExcludeLength = UpperCaseExclusions(record);
  ShowSettings(run);
  LayOutTemplate(work.Template, run.Layout);
  run.Progress = RecordProgressRow{38, 13, AttrField, " ", false, 0, 0};

  if (!run.WriteFailed && run.ReadFailed == nullptr && !run.Refused) Walk(run);
  // The renderers read the database: they end before it is closed.
  StopRenderers();

  std::snprintf(line, sizeof line, "Closing file  %.95s", record.OutputPath);
  PutString(2, 2, AttrWindow, line);
  std::snprintf(line, sizeof line, "%u Records written", static_cast<unsigned>(run.Written));
  PutString(20, 14, AttrWindow, line);
  CloseInputs(run);

  // The list replaces the previous one only when every byte of it was written.
  if (run.Refused) {
    StreamDiscard(run.Out);
    return kListFailed;
  }
  if (run.ReadFailed != nullptr) {
    StreamDiscard(run.Out);
    ShowErrorf("Error during read - %.95s", run.ReadFailed);
    return kListFailed;
  }
  bool failed = run.WriteFailed || StreamError(run.Out);
  if (failed || run.Escaped) {
    // A list cut short by Escape is no list to publish either.
    StreamDiscard(run.Out);
  } else {
    failed = StreamClose(run.Out) != kFileDone;
  }
  if (failed) {
    ShowErrorf("Error during write to %.95s", record.OutputPath);
    return kListFailed;
  }
  if (run.Escaped) return kListStopped;
  return run.Cut ? kListCut : kListWritten;
}

void ProtectRunFiles(const ConfigRecord& record) {
  ClearProtectedFiles();
  for (const char* path : {record.FileSpecPath, record.ConfigWCPath, record.FormatPath, kDefaultFormatName,
                           kHeaderFileName, kConfigFileName, kIdxFileName, kTmpFileName, kLockFileName}) {
    ProtectFromReplace(path);
  }
  for (int i = 0; i < kMaxRuns; ++i) {
    char name[16];
    RunFileName(name, sizeof name, i);
    ProtectFromReplace(name);
  }
}

void RenderBesideTheWalk(bool allowed) { Beside.Allowed = allowed; }

int RenderersOfTheLastList() { return RenderersStarted; }

int UpperCaseExclusions(ConfigRecord& record) {
  const int length = static_cast<int>(strnlen(record.ExcludeAreas, sizeof record.ExcludeAreas));
  for (int i = 0; i < length; ++i) {
    char& c = record.ExcludeAreas[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return length;
}
