// One file record rendered through the template: for each template line a
// copy is filled with the texts of the fields that stand on it, cut at the
// line's end, trimmed of trailing spaces and ended with a line end; the
// record's lines go to the list in one write. A list run lays the template
// out once (each line's length, the fields on it) for all its records.
//
// Model: the record has been through NormalizeRecord, so its strings are
// terminated in place. A field text is written straight over the work line
// from its slot's column, cut where the line ends (the same bytes as the
// whole text cut there); fields go in ascending code order, so where two
// overlap the higher code wins. The line's length is fixed by the template:
// a text never lengthens it.
#include <bit>
#include <cstdint>
#include <cstring>

#include "listing/listing.h"
#include "platform/invariant.h"
#include "platform/platform.h"
#include "screen/digit_pairs.h"

namespace {

// Writes at most precision characters of text, then blanks up to width:
// the "%-W.Ps" of a formatted print, cut at room characters. Returns the
// end of what was written (not terminated).
char* PadText(char* out, size_t room, const char* text, size_t width, size_t precision) {
  const size_t limit = precision < room ? precision : room;
  const size_t n = strnlen(text, limit);
  std::memcpy(out, text, n);
  const size_t padded = width < room ? width : room;
  if (n < padded) std::memset(out + n, ' ', padded - n);
  return out + (n < padded ? padded : n);
}

constexpr size_t kWhole = static_cast<size_t>(-1);

// Writes value in decimal at out, right-aligned in width cells: filled with
// blanks before the sign, or with zeros after it, as "%Wld" and "%0Wld" do;
// cut at room characters. Returns the end of what was written.
// Inlined where it is called: each call site gives its own width and fill.
[[gnu::always_inline]] inline char* PutDecimal(char* out, size_t room, long value, int width, char fill) {
  if (value >= 0) {
    // The usual case, a number that fits its room: the digits go straight
    // to their places, two at a time from the last.
    unsigned long magnitude = static_cast<unsigned long>(value);
    int n = 1;
    for (unsigned long power = 10; n < 19 && magnitude >= power; power *= 10) ++n;
    const int pad = width > n ? width - n : 0;
    if (n < 19 && static_cast<size_t>(pad + n) <= room) {
      for (int i = 0; i < pad; ++i) out[i] = fill;
      char* const end = out + pad + n;
      PutDigitsBefore(end, magnitude);
      return end;
    }
  }
  // The digits, two at a time, from the end of a buffer towards its start.
  char digits[24];
  char* first = digits + sizeof digits;
  unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  while (magnitude >= 100) {
    const unsigned long pair = magnitude % 100;
    magnitude /= 100;
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * pair, 2);
  }
  if (magnitude >= 10) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * magnitude, 2);
  } else {
    *--first = static_cast<char>('0' + magnitude);
  }
  const int n = static_cast<int>(digits + sizeof digits - first);
  const int length = n + (value < 0 ? 1 : 0);
  char* p = out;
  char* const last = out + room;
  if (fill == ' ') {
    for (int i = length; i < width && p < last; ++i) *p++ = ' ';
  }
  if (value < 0 && p < last) *p++ = '-';
  if (fill == '0') {
    for (int i = length; i < width && p < last; ++i) *p++ = '0';
  }
  const size_t left = static_cast<size_t>(last - p);
  const size_t copied = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
  std::memcpy(p, first, copied);
  return p + copied;
}

// Writes the text of field code 0..19 at out, at most room characters of
// it, without a terminator; the number of characters written. The string
// fields are copied with their field's capacity as a limit, so a record that
// skipped normalisation still cannot run past its field.
// Inlined into its two callers: the renderer's loop calls it a dozen times a
// record.
[[gnu::always_inline]] inline size_t PutField(int code, const FileRecord& record, uint16_t number, char* out,
                                              size_t room) {
  char* end = out;
  switch (code) {
    case kCodeStatus:
      end = PutDecimal(out, room, RecordStatus(record), FieldWidth(kCodeStatus), ' ');
      break;
    case kCodeFileName:
      end = PadText(out, room, RecordFileName(record), FieldWidth(kCodeFileName), 12);
      break;
    case kCodePassword:
      end = PadText(out, room, RecordPasswordRequired(record) ? "************" : "None", FieldWidth(kCodePassword), kWhole);
      break;
    case kCodeFileDate:
    case kCodeSecondDate: {
      // Always eight characters.
      char date[8];
      PutDate(code == kCodeFileDate ? RecordFileDate(record) : RecordSecondDate(record), date);
      const size_t n = room < 8 ? room : 8;
      std::memcpy(out, date, n);
      end = out + n;
      break;
    }
    case kCodeDescription1:
      end = PadText(out, room, RecordDescription1(record), FieldWidth(kCodeDescription1), 40);
      break;
    case kCodeDescription2:
      end = PadText(out, room, RecordDescription2(record), FieldWidth(kCodeDescription2), 40);
      break;
    case kCodeExtraText:
      end = PadText(out, room, RecordExtraText(record), FieldWidth(kCodeExtraText), 37);
      break;
    case kCodeAreaLetter:
      // An area letter of 0 leaves the text empty.
      if (room > 0 && RecordAreaLetter(record) != 0) *end++ = static_cast<char>(RecordAreaLetter(record));
      break;
    case kCodeAccessCount:
      end = PutDecimal(out, room, RecordAccessCount(record), FieldWidth(kCodeAccessCount), ' ');
      break;
    case kCodeFileSize:
      end = PutDecimal(out, room, RecordFileSize(record), FieldWidth(kCodeFileSize), ' ');
      break;
    case kCodePasswordFlag:
      if (room > 0) *end++ = RecordPasswordRequired(record) ? 'Y' : 'N';
      break;
    case kCodeTransferTime: {
      int32_t minutes = 0;
      int32_t seconds = 0;
      TransferTime(RecordFileSize(record), &minutes, &seconds);
      end = PutDecimal(out, room, minutes, 2, '0');
      if (static_cast<size_t>(end - out) < room) {
        *end++ = ':';
        end = PutDecimal(end, room - static_cast<size_t>(end - out), seconds, 2, '0');
      }
      break;
    }
    case kCodeRecordNumber:
      end = PutDecimal(out, room, number, FieldWidth(kCodeRecordNumber), ' ');
      break;
    default:
      break;
  }
  return static_cast<size_t>(end - out);
}

// The length of the line without its trailing blanks, eight at a time:
// padded texts leave many at a line's end. In the first word that is not all
// blanks, the blanks at its end are counted from its high bytes.
int TrimmedLength(const char* line, int n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  int end = n;
  while (end >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, line + end - 8, sizeof word);
    const uint64_t differs = word ^ kBlanks;
    if (differs != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return end - std::countl_zero(differs) / 8;
      } else {
        return end - std::countr_zero(differs) / 8;
      }
    }
    end -= 8;
  }
  while (end > 0 && line[end - 1] == ' ') --end;
  return end;
}

constexpr uint64_t kBlankWord = 0x2020202020202020ull;
constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// One word of a padded text: the bytes before the first NUL kept, every
// byte from it on a blank; ended tells that an earlier word held the NUL.
// (The lowest flagged byte of the zero test is exactly the first NUL.)
inline uint64_t PaddedWord(uint64_t word, bool& ended) {
  if (ended) return kBlankWord;
  const uint64_t zeros = (word - kLowBits) & ~word & kHighBits;
  if (zeros == 0) return word;
  ended = true;
  const int kept = std::countr_zero(zeros) / 8;
  const uint64_t keep = kept == 0 ? 0 : ~0ull >> (64 - 8 * kept);
  return (word & keep) | (kBlankWord & ~keep);
}

// "%-W.Ws" of the terminated text at text, a whole word at a time: its
// characters up to the first NUL (at most W), then blanks up to W. Reads
// W rounded up to whole words; writes exactly W characters.
// Little-endian words only: the first byte in memory is the lowest.
template <int W>
void PutPaddedWords(char* out, const uint8_t* text) {
  bool ended = false;
  for (int i = 0; i < W / 8; ++i) {
    uint64_t word = 0;
    std::memcpy(&word, text + 8 * i, sizeof word);
    word = PaddedWord(word, ended);
    std::memcpy(out + 8 * i, &word, sizeof word);
  }
  if constexpr (W % 8 != 0) {
    uint64_t word = 0;
    std::memcpy(&word, text + W / 8 * 8, sizeof word);
    word = PaddedWord(word, ended);
    std::memcpy(out + W / 8 * 8, &word, W % 8);
  }
}

// The string fields' texts read whole words, all within the record.
static_assert(kOffFileName + 16 <= kFileRecordSize && kOffDescription1 + 40 <= kFileRecordSize &&
              kOffDescription2 + 40 <= kFileRecordSize && kOffExtraText + 40 <= kFileRecordSize);

// 10 to the power of n.
constexpr long PowerOfTen(int n) { return n == 0 ? 1 : 10 * PowerOfTen(n - 1); }

// "%Wld" of a value that fits its W columns and its room: blanks, then the
// digits two at a time from the last. False (nothing written) otherwise.
template <int W>
bool PutRightAligned(char* out, size_t room, long value) {
  if (value < 0 || value >= PowerOfTen(W) || room < static_cast<size_t>(W)) return false;
  std::memset(out, ' ', W);
  PutDigitsBefore(out + W, static_cast<unsigned long>(value));
  return true;
}

// True when a line feed may stand in the record's texts: any byte of the
// name's, the descriptions' and the extra text's fields, or the area letter
// (a whole field is looked at, the bytes after its terminator too).
bool MayHoldLineFeed(const FileRecord& record) {
  static_assert(kOffFileName + 13 <= 17 && kOffDescription1 == 48 && kOffAreaLetter == 168);
  constexpr uint64_t kLineFeeds = 0x0a0a0a0a0a0a0a0aull;
  uint64_t found = 0;
  auto test = [&](int offset) {
    uint64_t word = 0;
    std::memcpy(&word, record.Bytes + offset, sizeof word);
    word ^= kLineFeeds;
    found |= (word - kLowBits) & ~word;
  };
  test(kOffFileName);
  test(kOffFileName + 5);
  for (int offset = kOffDescription1; offset + 8 <= kOffAreaLetter; offset += 8) test(offset);
  test(kOffAreaLetter - 7);
  return (found & kHighBits) != 0;
}

// Writes the field at its place in the line: the usual cases (a text that
// fits its width in the room left, a number that fits its columns) straight,
// the rest through PutField.
[[gnu::always_inline]] inline void PutPlaced(const FieldPlace& place, const FileRecord& record, uint16_t number,
                                             char* line) {
  char* const out = line + place.Column;
  const size_t room = place.Room;
  // The whole-word texts need the first byte in memory to be the lowest.
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  switch (place.Code) {
    case kCodeFileName:
      if (kLittleEndian && room >= 12) return PutPaddedWords<12>(out, record.Bytes + kOffFileName);
      break;
    case kCodeDescription1:
      if (kLittleEndian && room >= 40) return PutPaddedWords<40>(out, record.Bytes + kOffDescription1);
      break;
    case kCodeDescription2:
      if (kLittleEndian && room >= 40) return PutPaddedWords<40>(out, record.Bytes + kOffDescription2);
      break;
    case kCodeExtraText:
      if (kLittleEndian && room >= 37) return PutPaddedWords<37>(out, record.Bytes + kOffExtraText);
      break;
    // A field always has room for one character at least.
    case kCodeAreaLetter:
      if (RecordAreaLetter(record) != 0) *out = static_cast<char>(RecordAreaLetter(record));
      return;
    case kCodePasswordFlag:
      *out = RecordPasswordRequired(record) ? 'Y' : 'N';
      return;
    case kCodePassword:
      if (room >= 12) {
        std::memcpy(out, RecordPasswordRequired(record) ? "************" : "None        ", 12);
        return;
      }
      break;
    case kCodeFileDate:
    case kCodeSecondDate:
      if (room >= 8) {
        PutDate(place.Code == kCodeFileDate ? RecordFileDate(record) : RecordSecondDate(record), out);
        return;
      }
      break;
    case kCodeStatus:
      if (PutRightAligned<6>(out, room, RecordStatus(record))) return;
      break;
    case kCodeAccessCount:
      if (PutRightAligned<4>(out, room, RecordAccessCount(record))) return;
      break;
    case kCodeFileSize:
      if (PutRightAligned<6>(out, room, RecordFileSize(record))) return;
      break;
    case kCodeRecordNumber:
      if (PutRightAligned<4>(out, room, number)) return;
      break;
    case kCodeTransferTime: {
      int32_t minutes = 0;
      int32_t seconds = 0;
      TransferTime(RecordFileSize(record), &minutes, &seconds);
      if (room >= 5 && minutes >= 0 && minutes < 100 && seconds >= 0 && seconds < 60) {
        std::memcpy(out, kDigitPairs + 2 * minutes, 2);
        out[2] = ':';
        std::memcpy(out + 3, kDigitPairs + 2 * seconds, 2);
        return;
      }
      break;
    }
    default:
      break;
  }
  PutField(place.Code, record, number, out, room);
}

// Copies a template line of n characters in whole blocks of 32: the layout
// holds blanks after the text up to the line's 256 bytes, and what lands
// past the text is written over or left beyond the record's bytes.
inline void CopyLine(char* out, const char* line, int n) {
  constexpr int kBlock = 32;
  static_assert(kTemplateLineBytes % kBlock == 0);
  for (int k = 0; k < n; k += kBlock) std::memcpy(out + k, line + k, kBlock);
}

}  // namespace

int FieldText(int code, const FileRecord& record, uint16_t number, std::span<char, kFieldTextBytes> text) {
  const size_t length = PutField(code, record, number, text.data(), text.size() - 1);
  text[length] = '\0';
  return static_cast<int>(length);
}

void LayOutTemplate(const FormatTemplate& format, RecordLayout& layout) {
  QUENDRIX_ASSERT(format.LineCount <= kTemplateLines);
  const int lineCount = format.LineCount < kTemplateLines ? format.LineCount : kTemplateLines;
  layout.LineCount = static_cast<uint8_t>(lineCount);
  layout.LineFeeds = false;
  int fields = 0;
  for (int i = 0; i < kTemplateLines; ++i) {
    layout.FieldsFrom[i] = static_cast<uint8_t>(fields);
    char* line = layout.Lines[i];
    if (i >= lineCount) {
      layout.Lengths[i] = 0;
      std::memset(line, ' ', kTemplateLineBytes);
      continue;
    }
    const size_t n = strnlen(format.Lines[i], kTemplateLineBytes - 1);
    std::memcpy(line, format.Lines[i], n);
    std::memset(line + n, ' ', kTemplateLineBytes - n);
    layout.Lengths[i] = static_cast<uint8_t>(n);
    if (std::memchr(line, '\n', n) != nullptr) layout.LineFeeds = true;
    // Codes that write nothing are left out; so are the fields that would
    // start at the line's end or past it.
    for (int k = 0; k < kFieldCodes; ++k) {
      const FieldSlot& slot = format.Slots[k];
      if (FieldWidth(k) == 0 || slot.Line != i || slot.Column < 0 || static_cast<size_t>(slot.Column) >= n) continue;
      const size_t room = n - static_cast<size_t>(slot.Column);
      layout.Fields[fields++] = FieldPlace{static_cast<uint8_t>(k), static_cast<uint8_t>(slot.Column),
                                           static_cast<uint8_t>(room < kFieldTextBytes - 1 ? room : kFieldTextBytes - 1)};
    }
  }
  layout.FieldsFrom[kTemplateLines] = static_cast<uint8_t>(fields);
}

// All lines of the record are assembled in one buffer and written with one
// call. Each field is written straight into its line, cut where the line
// ends. On a text stream each line ends in CR LF as it is assembled, unless
// a line feed stands in the template's or the record's texts: the lines then
// end in a line feed and the stream turns every line feed into a line end.
size_t AssembleRecordLines(const FileRecord& record, uint16_t number, const RecordLayout& layout, bool lineEnds,
                           char* lines) {
  char* work = lines;
  const int lineCount = layout.LineCount;
  for (int i = 0; i < lineCount; ++i) {
    // Read before the line's bytes are stored (a store through a char
    // pointer may alias the layout).
    const int n = layout.Lengths[i];
    const int from = layout.FieldsFrom[i];
    const int to = layout.FieldsFrom[i + 1];
    CopyLine(work, layout.Lines[i], n);
    for (int f = from; f < to; ++f) {
      const FieldPlace place = layout.Fields[f];
      PutPlaced(place, record, number, work);
    }
    const int end = TrimmedLength(work, n);
    if (lineEnds) {
      std::memcpy(work + end, "\r\n", 2);
      work += end + 2;
    } else {
      work[end] = '\n';
      work += end + 1;
    }
  }
  return static_cast<size_t>(work - lines);
}

bool LinesGoAsAssembled(const FileRecord& record, const RecordLayout& layout) {
  return !layout.LineFeeds && !MayHoldLineFeed(record);
}

int RenderLaidOut(const FileRecord& record, uint16_t number, const RecordLayout& layout, DosStream* out) {
  // Each line's copy may reach a whole 256 bytes past its start.
  char lines[kRecordTextBytes];
  const bool lineEnds = StreamIsText(out) && LinesGoAsAssembled(record, layout);
  const size_t size = AssembleRecordLines(record, number, layout, lineEnds, lines);
  if (size == 0) return kRenderWritten;
  if (lineEnds) return StreamWriteAsIs(lines, size, out) ? kRenderWritten : kRenderFailed;
  return StreamWrite(lines, size, 1, out) == 1 ? kRenderWritten : kRenderFailed;
}

int RenderRecord(const FileRecord& record, uint16_t number, const FormatTemplate& format, DosStream* out) {
  RecordLayout layout;
  LayOutTemplate(format, layout);
  return RenderLaidOut(record, number, layout, out);
}
