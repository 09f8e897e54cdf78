// The full-screen background, windows with a title row and shadow, and the
// error box. Windows have no frame and nothing under them is saved, except
// by the error box, which restores the screen cell for cell.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "screen/run_options.h"
#include "screen/screen.h"

// Paints the title bar, the shaded background and both edge columns.
void DrawScreen() {
  SetCursorShape(0);
  ConClearScreen();
  char bar[kScreenCols + 1];
  std::snprintf(bar, sizeof bar, "    %s  v%s  -  %s", kTitle, kVersion, kNotice);
  PadRight(bar, ' ', 79);
  PutString(0, 0, AttrTitle, bar);
  char shade[kScreenCols];
  shade[0] = ' ';
  std::memset(shade + 1, 0xB1, 78);
  shade[79] = '\0';
  for (int row = 1; row < kScreenRows; ++row) PutString(0, row, kAttrBackground, shade);
  for (int row = 0; row < kScreenRows; ++row) PutString(0, row, AttrBorder, "\xDE");
  for (int row = 0; row < kScreenRows; ++row) PutString(79, row, AttrBorder, "\xDD");
}

// Fills count cells of one row with the same character and attribute.
static void FillCells(int column, int row, int count, uint8_t character, uint8_t attribute) {
  if (row < 0 || row >= kScreenRows) return;
  for (int c = column; c < column + count; ++c) {
    if (c < 0 || c >= kScreenCols) continue;
    uint8_t* cell = ScreenMemory() + (row * kScreenCols + c) * 2;
    cell[0] = character;
    cell[1] = attribute;
  }
}

// A title longer than the window starts at its first column and is cut by
// the screen's edge like any text.
void DrawWindow(int column, int row, int width, int height, const char* title) {
  FillCells(column, row, width, ' ', AttrTitle);
  int length = static_cast<int>(std::strlen(title));
  int start = column + (length < width ? (width - length) / 2 : 0);
  PutString(start, row, AttrTitle, title);
  for (int r = row + 1; r < row + height; ++r) FillCells(column, r, width, ' ', AttrWindow);
  FillCells(column + 1, row + height, width, 0xB0, kAttrBackground);
  for (int r = row + 1; r < row + height; ++r) FillCells(column + width, r, 1, 0xB0, kAttrBackground);
}

// Shows the message centred on column 40 of the error box and waits for
// Escape (one second in event mode); the screen is then put back as it was.
void ShowError(const char* message) {
  uint8_t saved[kScreenBytes];
  ConSaveScreen(saved);
  DrawWindow(10, 9, 58, 5, "Error Message");
  int column = 40 - static_cast<int>(std::strlen(message)) / 2;
  PutString(column < 0 ? 0 : column, 11, AttrError, message);
  PutString(34, 12, AttrWindow, "Press Escape");
  ConNoteError(message);
  TellError(message);
  if (Options.EventMode) {
    ConSleep(1);
  } else {
    while (ConReadKey() != kKeyEscape) {
    }
  }
  ConRestoreScreen(saved);
}

void ShowUntrusted(const char* name) {
  char message[kErrorMessageBytes];
  std::snprintf(message, sizeof message, "%.95s: %s", name, FileFailureReason());
  ClearFileFailure();
  ShowError(message);
}

void ShowErrorf(const char* format, ...) {
  char message[kErrorMessageBytes];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  ShowError(message);
}
