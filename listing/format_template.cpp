// The format file turned into a template: up to 16 lines in which every
// field code has been replaced by blanks of its width, and one slot per code
// telling the renderer where its value goes.
//
// Model: the file is DOS text (CR dropped, Ctrl-Z ends it), read in pieces of
// at most 255 bytes, each piece one template line. Columns are 0-based; a
// template line never holds more than 255 characters before its NUL. Bytes
// are taken as unsigned: 0 ends a line's content, 19 is consumed, 9, 10, 13
// and 20..255 are copied, every other byte is a field code.
#include <cstdio>
#include <cstring>

#include "host/config_record.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// The longest template line, its NUL not counted.
constexpr int kMaxLineChars = kTemplateLineBytes - 1;
static_assert(kMaxLineChars == 255);

// True for the bytes that are copied into the template as they stand.
constexpr bool IsCopiedByte(uint8_t b) {
  return b == kCodeTab || b == kCodeLineFeed || b == kCodeCarriageReturn || b >= kFieldCodes;
}

// Turns one piece of the file (its line end already removed) into template
// line index of the template, recording the slots of its field codes.
void ParseLine(const uint8_t* content, int length, int index, FormatTemplate& format) {
  char* line = format.Lines[index];
  int col = 0;
  for (int p = 0; p < length; ++p) {
    const uint8_t b = content[p];
    if (b == kCodeSkip) continue;  // consumed without a trace
    if (IsCopiedByte(b)) {
      // A copied byte that no longer fits ends the line, as a field does.
      if (col >= kMaxLineChars) break;
      line[col++] = static_cast<char>(b);
      continue;
    }
    const int width = FieldWidth(b);
    format.Slots[b].Column = static_cast<int16_t>(col);
    format.Slots[b].Line = static_cast<int16_t>(index);
    if (col + width > kMaxLineChars) break;
    std::memset(line + col, ' ', static_cast<size_t>(width));
    col += width;
  }
  line[col] = '\0';
}

}  // namespace

int LoadFormat(const ConfigRecord& record, FormatTemplate& format) {
  for (FieldSlot& slot : format.Slots) slot = FieldSlot{0, -1};
  format.LineCount = 0;

  DosStream* in = StreamOpenTrusted(record.FormatPath, "r");
  if (in == nullptr && FileFailureUntrusted()) {
    ShowUntrusted(record.FormatPath);
    return kFormatFailed;
  }
  if (in == nullptr) {
    ShowErrorf("Cannot access %.95s", record.FormatPath);
    return kFormatFailed;
  }

  char piece[kTemplateLineBytes];
  int i = 0;
  while (i < kTemplateLines) {
    int n = StreamGets(piece, sizeof piece, in);
    if (n <= 0) break;
    if (piece[n - 1] == '\n') --n;
    // The content ends at the first NUL byte.
    const void* nul = std::memchr(piece, 0, static_cast<size_t>(n));
    if (nul != nullptr) n = static_cast<int>(static_cast<const char*>(nul) - piece);
    ParseLine(reinterpret_cast<const uint8_t*>(piece), n, i, format);
    ++i;
  }
  // A format cut short by a read error would lay out every record wrongly.
  const bool failed = StreamError(in);
  StreamClose(in);
  if (failed) {
    ShowErrorf("Error during read - %.95s", record.FormatPath);
    return kFormatFailed;
  }
  format.LineCount = static_cast<uint8_t>(i);
  return kFormatLoaded;
}
