// Video state, cursor shape and direct string writes into the cell memory.
// Columns and rows are 0-based; a cell is character byte then attribute byte.
#include <cstring>

#include "platform/platform.h"
#include "screen/screen.h"

VideoState Video = {0};

// Detects the mode; every mode but 7 counts as an 80-column colour mode.
void VideoInit() { Video.Mode = BiosVideoMode(); }

// Sets the cursor's scan lines for the shape in the current mode.
void SetCursorShape(int shape) {
  const bool mono = Video.Mode == 7;
  switch (shape) {
    case 0:
      BiosSetCursorLines(0x26, 0x07);
      break;
    case 1:
      if (mono) {
        BiosSetCursorLines(12, 13);
      } else {
        BiosSetCursorLines(6, 7);
      }
      break;
    case 2:
      BiosSetCursorLines(1, mono ? 13 : 7);
      break;
    default:
      break;
  }
}

// Stores at most 80 - column characters of text from (column, row). Cells
// go straight into memory: this platform has no display retrace to wait for.
void PutString(int column, int row, uint8_t attribute, const char* text) {
  // The length first, so that the stores run without a test per cell; no
  // more of text is read than the row has room for. PutChars checks the
  // place.
  const size_t room = column >= 0 && column < kScreenCols ? static_cast<size_t>(kScreenCols - column) : 0;
  PutChars(column, row, attribute, text, strnlen(text, room));
}

void PutChars(int column, int row, uint8_t attribute, const char* text, size_t n) {
  if (column < 0 || column >= kScreenCols || row < 0 || row >= kScreenRows) return;
  if (n > static_cast<size_t>(kScreenCols - column)) n = static_cast<size_t>(kScreenCols - column);
  uint8_t* cell = ScreenMemory() + (row * kScreenCols + column) * 2;
  for (size_t i = 0; i < n; ++i) {
    cell[2 * i] = static_cast<uint8_t>(text[i]);
    cell[2 * i + 1] = attribute;
  }
}
