// One file record rendered through the template: for each template line a
// copy is filled with the texts of the fields that stand on it, cut at the
// line's end, trimmed of trailing spaces and ended with a line end; the
// record's lines go to the list in one write.
//
// Model: the record has been through NormalizeRecord, so its strings are
// terminated in place. A field text is built whole in a fixed buffer, then
// written over the work line from its slot's column; fields go in ascending
// code order, so where two overlap the higher code wins. The line's length
// is fixed by the template: a text never lengthens it.
#include <cstdio>
#include <cstring>

#include "listing/listing.h"
#include "platform/invariant.h"
#include "platform/platform.h"

namespace {

// Copies at most precision characters of text into out, then pads with
// blanks to width: the "%-W.Ps" of a formatted print, without its cost.
// Returns the end of what was written (terminated).
char* PadText(char* out, size_t size, const char* text, size_t width, size_t precision) {
  size_t n = 0;
  while (n < precision && n + 1 < size && text[n] != '\0') {
    out[n] = text[n];
    ++n;
  }
  while (n < width && n + 1 < size) out[n++] = ' ';
  out[n] = '\0';
  return out + n;
}

constexpr size_t kWhole = static_cast<size_t>(-1);

// Writes value in decimal at out, right-aligned in width cells: filled with
// blanks before the sign, or with zeros after it, as "%Wld" and "%0Wld" do.
// Returns the end of what was written (terminated); never past size.
char* PutDecimal(char* out, size_t size, long value, int width, char fill) {
  char digits[24];
  int n = 0;
  unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int length = n + (value < 0 ? 1 : 0);
  char* p = out;
  char* const last = out + size - 1;
  if (fill == ' ') {
    for (int i = length; i < width && p < last; ++i) *p++ = ' ';
  }
  if (value < 0 && p < last) *p++ = '-';
  if (fill == '0') {
    for (int i = length; i < width && p < last; ++i) *p++ = '0';
  }
  while (n > 0 && p < last) *p++ = digits[--n];
  *p = '\0';
  return p;
}

}  // namespace

int FieldText(int code, const FileRecord& record, uint16_t number, std::span<char, kFieldTextBytes> text) {
  char* out = text.data();
  const size_t size = text.size();
  out[0] = '\0';
  char* end = out;
  // The string fields are copied with their field's capacity as a limit, so
  // a record that skipped normalisation still cannot run past its field.
  switch (code) {
    case kCodeStatus:
      end = PutDecimal(out, size, RecordStatus(record), FieldWidth(kCodeStatus), ' ');
      break;
    case kCodeFileName:
      end = PadText(out, size, RecordFileName(record), FieldWidth(kCodeFileName), 12);
      break;
    case kCodePassword:
      end = PadText(out, size, RecordPasswordRequired(record) ? "************" : "None", FieldWidth(kCodePassword), kWhole);
      break;
    case kCodeFileDate:
    case kCodeSecondDate: {
      char date[21];
      FormatDate(code == kCodeFileDate ? RecordFileDate(record) : RecordSecondDate(record), date);
      end = PadText(out, size, date, 0, kWhole);
      break;
    }
    case kCodeDescription1:
      end = PadText(out, size, RecordDescription1(record), FieldWidth(kCodeDescription1), 40);
      break;
    case kCodeDescription2:
      end = PadText(out, size, RecordDescription2(record), FieldWidth(kCodeDescription2), 40);
      break;
    case kCodeExtraText:
      end = PadText(out, size, RecordExtraText(record), FieldWidth(kCodeExtraText), 37);
      break;
    case kCodeAreaLetter:
      // An area letter of 0 leaves the text empty.
      out[0] = static_cast<char>(RecordAreaLetter(record));
      out[1] = '\0';
      end = out[0] == '\0' ? out : out + 1;
      break;
    case kCodeAccessCount:
      end = PutDecimal(out, size, RecordAccessCount(record), FieldWidth(kCodeAccessCount), ' ');
      break;
    case kCodeFileSize:
      end = PutDecimal(out, size, RecordFileSize(record), FieldWidth(kCodeFileSize), ' ');
      break;
    case kCodePasswordFlag:
      end = PadText(out, size, RecordPasswordRequired(record) ? "Y" : "N", 0, kWhole);
      break;
    case kCodeTransferTime: {
      int32_t minutes = 0;
      int32_t seconds = 0;
      TransferTime(RecordFileSize(record), &minutes, &seconds);
      char* p = PutDecimal(out, size, minutes, 2, '0');
      if (static_cast<size_t>(p - out) + 1 < size) {
        *p++ = ':';
        p = PutDecimal(p, size - static_cast<size_t>(p - out), seconds, 2, '0');
      }
      end = p;
      break;
    }
    case kCodeRecordNumber:
      end = PutDecimal(out, size, number, FieldWidth(kCodeRecordNumber), ' ');
      break;
    default:
      break;
  }
  return static_cast<int>(end - out);
}

// All lines of the record are assembled in one buffer, each ended by a line
// feed, and written with one call: the stream turns every line feed into a
// line end, as for the lines written one at a time.
int RenderRecord(const FileRecord& record, uint16_t number, const FormatTemplate& format, DosStream* out) {
  char lines[kTemplateLines * kTemplateLineBytes];
  char text[kFieldTextBytes];
  char* work = lines;
  QUENDRIX_ASSERT(format.LineCount <= kTemplateLines);
  for (int i = 0; i < format.LineCount && i < kTemplateLines; ++i) {
    const int n = static_cast<int>(strnlen(format.Lines[i], kTemplateLineBytes - 1));
    std::memcpy(work, format.Lines[i], static_cast<size_t>(n));
    for (int k = 0; k < kFieldCodes; ++k) {
      const FieldSlot& slot = format.Slots[k];
      if (slot.Line != i || slot.Column < 0 || slot.Column >= n) continue;
      const int length = FieldText(k, record, number, text);
      // Characters that would land at column n or later are dropped.
      const int fits = length < n - slot.Column ? length : n - slot.Column;
      std::memcpy(work + slot.Column, text, static_cast<size_t>(fits));
    }
    int end = n;
    while (end > 0 && work[end - 1] == ' ') --end;
    work[end] = '\n';
    work += end + 1;
  }
  const size_t size = static_cast<size_t>(work - lines);
  if (size == 0) return kRenderWritten;
  return StreamWrite(lines, size, 1, out) == 1 ? kRenderWritten : kRenderFailed;
}
