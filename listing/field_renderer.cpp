// One file record rendered through the template: for each template line a
// copy is filled with the texts of the fields that stand on it, cut at the
// line's end, trimmed of trailing spaces and ended with a line end; the
// record's lines go to the list in one write. A list run lays the template
// out once (each line's length, the fields on it) for all its records.
//
// Model: the record has been through NormalizeRecord, so its strings are
// terminated in place. A field's text is written whole over the work line
// from its slot's column; the line's length is fixed by the template, so
// whatever lands past it is cut off: a text never lengthens a line. Fields
// go in ascending code order, so where two overlap the higher code wins.
#include <cstdint>
#include <cstring>

#include "listing/listing.h"
#include "platform/invariant.h"
#include "platform/platform.h"
#include "screen/digit_pairs.h"
#include "screen/screen.h"

namespace {

// The number of decimal digits of magnitude, 1 to 10.
int DecimalDigits(uint32_t magnitude) {
  int n = 1;
  for (const uint32_t power : {10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u}) {
    n += magnitude >= power ? 1 : 0;
  }
  return n;
}

// "%Wd" of value when fill is a blank, "%0Wd" when it is '0' (the zeros
// after the sign). Where it ends.
[[gnu::always_inline]] inline char* PutDecimal(char* out, int32_t value, int width, char fill) {
  const bool negative = value < 0;
  const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const int length = DecimalDigits(magnitude) + (negative ? 1 : 0);
  char* const end = out + (length > width ? length : width);
  std::memset(out, fill, static_cast<size_t>(width));
  char* const first = PutDigitsBefore(end, magnitude);
  if (negative) *(fill == '0' ? out : first - 1) = '-';
  return end;
}

// Writes the whole text of field code 0..19 at out, without a terminator
// (at most kFieldTextBytes - 1 characters); where it ends. The string
// fields are read no further than their field's capacity, so a record that
// skipped normalisation still cannot run past its field.
char* PutField(int code, const FileRecord& record, uint16_t number, char* out) {
  switch (code) {
    case kCodeStatus:
      return PutDecimal(out, RecordStatus(record), FieldWidth(kCodeStatus), ' ');
    case kCodeFileName:
      return PutPadded(out, RecordFileName(record), FieldWidth(kCodeFileName));
    case kCodePassword:
      std::memcpy(out, RecordPasswordRequired(record) ? "************" : "None        ", 12);
      return out + 12;
    case kCodeFileDate:
      PutDate(RecordFileDate(record), out);
      return out + 8;
    case kCodeSecondDate:
      PutDate(RecordSecondDate(record), out);
      return out + 8;
    case kCodeDescription1:
      return PutPadded(out, RecordDescription1(record), FieldWidth(kCodeDescription1));
    case kCodeDescription2:
      return PutPadded(out, RecordDescription2(record), FieldWidth(kCodeDescription2));
    case kCodeExtraText:
      return PutPadded(out, RecordExtraText(record), FieldWidth(kCodeExtraText));
    case kCodeAreaLetter:
      // An area letter of 0 leaves the text empty.
      if (RecordAreaLetter(record) != 0) *out++ = static_cast<char>(RecordAreaLetter(record));
      return out;
    case kCodeAccessCount:
      return PutDecimal(out, RecordAccessCount(record), FieldWidth(kCodeAccessCount), ' ');
    case kCodeFileSize:
      return PutDecimal(out, RecordFileSize(record), FieldWidth(kCodeFileSize), ' ');
    case kCodePasswordFlag:
      *out++ = RecordPasswordRequired(record) ? 'Y' : 'N';
      return out;
    case kCodeTransferTime: {
      int32_t minutes = 0;
      int32_t seconds = 0;
      TransferTime(RecordFileSize(record), &minutes, &seconds);
      out = PutDecimal(out, minutes, 2, '0');
      *out++ = ':';
      return PutDecimal(out, seconds, 2, '0');
    }
    case kCodeRecordNumber:
      return PutDecimal(out, number, FieldWidth(kCodeRecordNumber), ' ');
    default:
      return out;
  }
}

// The length of the line without its trailing blanks: padded texts leave
// many at a line's end, so whole words of blanks are passed first.
int TrimmedLength(const char* line, int n) {
  int end = n;
  while (end >= 8 && std::memcmp(line + end - 8, "        ", 8) == 0) end -= 8;
  while (end > 0 && line[end - 1] == ' ') --end;
  return end;
}

// True when a line feed may stand in the record's texts: any byte of the
// name's field, or of the descriptions' and the extra text's fields (a
// whole field is looked at, the bytes after its terminator too), or the
// area letter.
bool MayHoldLineFeed(const FileRecord& record) {
  static_assert(kOffExtraText + 38 == kOffAreaLetter);
  return std::memchr(record.Bytes + kOffFileName, '\n', 13) != nullptr ||
         std::memchr(record.Bytes + kOffDescription1, '\n', kOffAreaLetter + 1 - kOffDescription1) != nullptr;
}

}  // namespace

int FieldText(int code, const FileRecord& record, uint16_t number, std::span<char, kFieldTextBytes> text) {
  const size_t length = static_cast<size_t>(PutField(code, record, number, text.data()) - text.data());
  text[length] = '\0';
  return static_cast<int>(length);
}

void LayOutTemplate(const FormatTemplate& format, RecordLayout& layout) {
  QUENDRIX_ASSERT(format.LineCount <= kTemplateLines);
  const int lineCount = format.LineCount < kTemplateLines ? format.LineCount : kTemplateLines;
  layout.LineCount = static_cast<uint8_t>(lineCount);
  layout.LineFeeds = false;
  std::memset(layout.Lines, 0, sizeof layout.Lines);
  int fields = 0;
  for (int i = 0; i < kTemplateLines; ++i) {
    layout.FieldsFrom[i] = static_cast<uint8_t>(fields);
    if (i >= lineCount) {
      layout.Lengths[i] = 0;
      continue;
    }
    char* line = layout.Lines[i];
    const size_t n = strnlen(format.Lines[i], kTemplateLineBytes - 1);
    std::memcpy(line, format.Lines[i], n);
    layout.Lengths[i] = static_cast<uint8_t>(n);
    if (std::memchr(line, '\n', n) != nullptr) layout.LineFeeds = true;
    // Codes that write nothing are left out; so are the fields that would
    // start at the line's end or past it.
    for (int k = 0; k < kFieldCodes; ++k) {
      const FieldSlot& slot = format.Slots[k];
      if (FieldWidth(k) == 0 || slot.Line != i || slot.Column < 0 || static_cast<size_t>(slot.Column) >= n) continue;
      layout.Fields[fields++] = FieldPlace{static_cast<uint8_t>(k), static_cast<uint8_t>(slot.Column)};
    }
  }
  layout.FieldsFrom[kTemplateLines] = static_cast<uint8_t>(fields);
}

namespace {

// All lines of the record are assembled in one buffer and written with one
// call. Each field's whole text is written straight into its line; what of
// it lands at the line's end or past it is no part of the line, and is
// written over by the next line or left past the record's bytes. On a text
// stream each line ends in CR LF as it is assembled, unless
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
    std::memcpy(work, layout.Lines[i], static_cast<size_t>(n));
    for (int f = from; f < to; ++f) {
      const FieldPlace place = layout.Fields[f];
      PutField(place.Code, record, number, work + place.Column);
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

// True when neither the layout nor the record's texts hold a line feed, so
// that on a text stream the record's lines go out as assembled with CR LF.
bool LinesGoAsAssembled(const FileRecord& record, const RecordLayout& layout) {
  return !layout.LineFeeds && !MayHoldLineFeed(record);
}

}  // namespace

int RenderLaidOut(const FileRecord& record, uint16_t number, const RecordLayout& layout, DosStream* out) {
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
