// The one-line field editor: edits a caller's terminated text in place in a
// field of L cells at (column, row), 0-based, with insert and replace modes.
//
// Model: positions 0..L-1 are the field's cells, position L is just after
// the last one; the cursor position p is always in 0..L and the console
// cursor stands on cell column + p (1-based: column + p + 1, row + 1). The
// editor's text length n counts the characters of the text; cells from n to
// the field's end show blanks. The text never gets a character at position L
// or beyond. The mode indicator " INS "/" RPL " sits at (75, 0) in 7Fh.
//
// A character typed beyond the text's end (p > n) first turns the blanks the
// field shows between the text's end and the cursor into blanks of the text,
// so the text returned is always the one on the screen.
#include <cstring>

#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// The running state of one edit.
struct Field {
  int Column;         // first cell's column
  int Row;            // the field's row
  uint8_t Attribute;  // attribute of the field's cells
  char* Text;         // the caller's buffer, at least Length + 1 bytes
  int Length;         // field length L
  bool Insert;        // insert mode on, else replace mode
  int Cursor;         // cursor position p, 0..L
  int Count;          // text length n
};

// Puts the console cursor on the cell of position p.
void PlaceCursor(const Field& f, int position) { ConGotoXY(f.Column + position + 1, f.Row + 1); }

// Shows the whole text from the field's first cell.
void DrawText(const Field& f) { PutString(f.Column, f.Row, f.Attribute, f.Text); }

// Blanks the cell of one position (nothing when it lies past the screen's edge).
void BlankCell(const Field& f, int position) { PutString(f.Column + position, f.Row, f.Attribute, " "); }

// Writes the mode indicator and sets the cursor shape for the mode.
void ShowMode(const Field& f) {
  PutString(75, 0, kAttrIndicator, f.Insert ? " INS " : " RPL ");
  SetCursorShape(f.Insert ? 2 : 1);
}

// Hides the cursor and parks it on the field's first cell, as every return does.
int Finish(const Field& f, int result) {
  SetCursorShape(0);
  PlaceCursor(f, 0);
  return result;
}

// Removes the character at index i of the text (0 <= i < n) and ends it.
void RemoveAt(Field& f, int i) {
  std::memmove(f.Text + i, f.Text + i + 1, static_cast<size_t>(f.Count - 1 - i));
  --f.Count;
  f.Text[f.Count] = '\0';
}

// A printable character typed at the cursor, in either mode.
void Type(Field& f, char k) {
  // Nothing may land at position L or beyond: the bell says the key was
  // not taken.
  if (f.Cursor >= f.Length) {
    ConBell();
    return;
  }
  // A full field whose last character is a blank gives that blank up.
  if (f.Count >= f.Length && f.Text[f.Count - 1] == ' ') --f.Count;
  // Beyond the text's end: the blanks shown up to the cursor join the text.
  if (f.Cursor > f.Count) {
    for (int i = f.Count; i < f.Cursor; ++i) f.Text[i] = ' ';
    f.Text[f.Cursor] = '\0';
    f.Count = f.Cursor;
  }
  const int p = f.Cursor;
  if (f.Insert && f.Count < f.Length) {
    std::memmove(f.Text + p + 1, f.Text + p, static_cast<size_t>(f.Count - p));
    f.Text[f.Count + 1] = '\0';
    f.Text[p] = k;
    DrawText(f);
    PlaceCursor(f, p + 1);
    ++f.Count;
  } else {
    // Storing over the terminator moves it one place on.
    if (f.Text[p] == '\0') f.Text[p + 1] = '\0';
    f.Text[p] = k;
    EchoChar(static_cast<uint8_t>(k), f.Attribute);
  }
  ++f.Cursor;
  if (f.Cursor > f.Count) f.Count = f.Cursor;
}

// Backspace: in insert mode the character before the cursor leaves the text
// (the last one when the cursor is beyond the end); in both modes the cursor
// moves one cell left.
void Backspace(Field& f) {
  if (f.Cursor == 0) return;
  if (f.Insert && f.Count > 0) {
    RemoveAt(f, f.Cursor <= f.Count ? f.Cursor - 1 : f.Count - 1);
    DrawText(f);
    BlankCell(f, f.Count);
  }
  --f.Cursor;
  PlaceCursor(f, f.Cursor);
}

// Delete: the character under the cursor leaves the text (the last one when
// the cursor is at or beyond the end); the cursor stays.
void Delete(Field& f) {
  if (f.Count > 0) RemoveAt(f, f.Cursor < f.Count ? f.Cursor : f.Count - 1);
  DrawText(f);
  BlankCell(f, f.Count);
}

// True when position i holds a blank of the text; past the text's end a
// position counts as blank or not as the caller says.
bool BlankAt(const Field& f, int i, bool pastEndIsBlank) {
  if (i >= f.Count) return pastEndIsBlank;
  return f.Text[i] == ' ';
}

// Ctrl-Right: past the current word, then past the blanks, to the next
// word's first character, never beyond the field's last cell.
void WordRight(Field& f) {
  int p = f.Cursor;
  const int last = f.Length - 1;
  if (!BlankAt(f, p, false)) {
    while (p < last && !BlankAt(f, p, false)) ++p;
  }
  while (p < last && BlankAt(f, p, false)) ++p;
  f.Cursor = p;
}

// Ctrl-Left: onto the first character of the word before the cursor (the
// field's first cell when there is none). The field shows blanks past the
// text's end, so those positions count as blanks here.
void WordLeft(Field& f) {
  int p = f.Cursor;
  if (p > 0) --p;
  while (p > 0 && BlankAt(f, p, true)) --p;
  while (p > 0 && !BlankAt(f, p - 1, true)) --p;
  f.Cursor = p;
}

// Handles one extended key that does not end the edit.
void ExtendedKey(Field& f, int scan) {
  switch (scan) {
    case kScanHome:
      f.Cursor = 0;
      break;
    case kScanEnd:
      // The text's last character; a text longer than the field stops at
      // the field's last cell.
      f.Cursor = f.Count > 0 ? f.Count - 1 : 0;
      if (f.Cursor > f.Length - 1) f.Cursor = f.Length - 1;
      break;
    case kScanLeft:
      if (f.Cursor > 0) --f.Cursor;
      break;
    case kScanRight:
      if (f.Cursor < f.Length) ++f.Cursor;
      break;
    case kScanCtrlRight:
      WordRight(f);
      break;
    case kScanCtrlLeft:
      WordLeft(f);
      break;
    case kScanInsert:
      f.Insert = !f.Insert;
      ShowMode(f);
      break;
    case kScanDelete:
      Delete(f);
      break;
    default:
      break;
  }
  PlaceCursor(f, f.Cursor);
}

}  // namespace

// Edits the field until Enter, Escape, Up or Down and returns that key's code.
int EditLine(int column, int row, uint8_t attribute, char* buffer, int length) {
  Field f{column, row, attribute, buffer, length, true, 0, 0};
  PadRight(buffer, ' ', length);
  ShowMode(f);
  PlaceCursor(f, 0);
  DrawText(f);

  int character = 0;
  int scan = 0;
  ReadKeyPair(&character, &scan);
  // Escape or Enter as the very first key keep the text as extended.
  if (character == kKeyEscape) return Finish(f, kKeyEscape);
  if (character == kKeyEnter) return Finish(f, kKeyEnter);
  f.Count = static_cast<int>(std::strlen(buffer));

  for (;;) {
    if (character == 0) {
      if (scan == kScanUp || scan == kScanDown) return Finish(f, scan);
      ExtendedKey(f, scan);
    } else if (character == kKeyEnter) {
      SetCursorShape(0);
      buffer[f.Count] = '\0';
      PlaceCursor(f, 0);
      return kKeyEnter;
    } else if (character == kKeyEscape) {
      buffer[0] = '\0';
      return Finish(f, kKeyEscape);
    } else if (character == kKeyBackspace) {
      Backspace(f);
    } else if (character >= 0x20 && character <= 0x7E) {
      Type(f, static_cast<char>(character));
    }
    ReadKeyPair(&character, &scan);
  }
}
