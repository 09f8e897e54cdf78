// One file record rendered through the template: for each template line a
// copy is filled with the texts of the fields that stand on it, cut at the
// line's end, trimmed of trailing spaces and ended with a line end; the
// record's lines go to the list in one write.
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

// "00" to "99", the two digits of every value below 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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
      char* first = end;
      while (magnitude >= 100) {
        first -= 2;
        std::memcpy(first, kDigitPairs + 2 * (magnitude % 100), 2);
        magnitude /= 100;
      }
      if (magnitude >= 10) {
        std::memcpy(first - 2, kDigitPairs + 2 * magnitude, 2);
      } else {
        first[-1] = static_cast<char>('0' + magnitude);
      }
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
      // Always eight characters and a terminator.
      char date[9];
      FormatDate(code == kCodeFileDate ? RecordFileDate(record) : RecordSecondDate(record), date);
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

// The length of the line without its trailing blanks, eight at a time
// where it can: padded texts leave many at a line's end.
int TrimmedLength(const char* line, int n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  int end = n;
  while (end >= 8) {
    uint64_t word = 0;
    std::memcpy(&word, line + end - 8, sizeof word);
    if (word != kBlanks) break;
    end -= 8;
  }
  while (end > 0 && line[end - 1] == ' ') --end;
  return end;
}

// The codes on each line of the template, one bit each (taken lowest first,
// the code order), for the first lineCount lines. Worked out again only when
// the slots or the line count differ from the last call's.
const uint32_t* CodesOnLines(const FormatTemplate& format, int lineCount) {
  static_assert(kFieldCodes <= 32);
  static FieldSlot lastSlots[kFieldCodes];
  static int lastLineCount = -1;
  static uint32_t codesOnLine[kTemplateLines];
  if (lineCount == lastLineCount && std::memcmp(lastSlots, format.Slots, sizeof lastSlots) == 0) return codesOnLine;
  std::memset(codesOnLine, 0, sizeof codesOnLine);
  for (int k = 0; k < kFieldCodes; ++k) {
    const FieldSlot& slot = format.Slots[k];
    if (slot.Line >= 0 && slot.Line < lineCount && slot.Column >= 0) codesOnLine[slot.Line] |= 1u << k;
  }
  std::memcpy(lastSlots, format.Slots, sizeof lastSlots);
  lastLineCount = lineCount;
  return codesOnLine;
}

}  // namespace

int FieldText(int code, const FileRecord& record, uint16_t number, std::span<char, kFieldTextBytes> text) {
  const size_t length = PutField(code, record, number, text.data(), text.size() - 1);
  text[length] = '\0';
  return static_cast<int>(length);
}

// All lines of the record are assembled in one buffer, each ended by a line
// feed, and written with one call: the stream turns every line feed into a
// line end, as for the lines written one at a time. Each field is written
// straight into its line, cut where the line ends.
int RenderRecord(const FileRecord& record, uint16_t number, const FormatTemplate& format, DosStream* out) {
  char lines[kTemplateLines * kTemplateLineBytes];
  QUENDRIX_ASSERT(format.LineCount <= kTemplateLines);
  const int lineCount = format.LineCount < kTemplateLines ? format.LineCount : kTemplateLines;
  const uint32_t* codesOnLine = CodesOnLines(format, lineCount);
  char* work = lines;
  for (int i = 0; i < lineCount; ++i) {
    const int n = static_cast<int>(strnlen(format.Lines[i], kTemplateLineBytes - 1));
    std::memcpy(work, format.Lines[i], static_cast<size_t>(n));
    for (uint32_t codes = codesOnLine[i]; codes != 0; codes &= codes - 1) {
      const int k = std::countr_zero(codes);
      const int column = format.Slots[k].Column;
      // Characters that would land at column n or later are dropped.
      if (column >= n) continue;
      const size_t room = static_cast<size_t>(n - column);
      PutField(k, record, number, work + column, room < kFieldTextBytes - 1 ? room : kFieldTextBytes - 1);
    }
    const int end = TrimmedLength(work, n);
    work[end] = '\n';
    work += end + 1;
  }
  const size_t size = static_cast<size_t>(work - lines);
  if (size == 0) return kRenderWritten;
  return StreamWrite(lines, size, 1, out) == 1 ? kRenderWritten : kRenderFailed;
}
