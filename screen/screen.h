// The text-mode screen: primitives over the 80x25 cell memory, windows, the
// error box, the key primitives and the one-line editor.
//
// Columns 0..79 and rows 0..24 are 0-based here; the console cursor that a
// few operations place is 1-based. Cells are written straight into the
// platform's cell memory (character first, attribute second).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- identity.cpp

// The program's file name, as its banner and the list's first line give it.
inline constexpr char kProgramFile[] = "Quendrix.exe";
// The version with its letter ("2.2d").
extern const char kVersion[];
// The maker's notice line (at most 40).
inline constexpr char kNotice[] = "Free for every sysop - Quendrix team";
static_assert(sizeof(kNotice) - 1 <= 40, "notice line must fit the title bar");
// The title as the title bar shows it: AEh, the program name, AFh.
extern const char kTitle[];

// ---------------------------------------------------------------- colour_roles.cpp

// The seven colour roles, filled once at start by FillColourRoles.
extern uint8_t AttrSelect;  // selected row, prompts, a field just edited
extern uint8_t AttrWindow;  // window body, labels, progress lines
extern uint8_t AttrField;   // unselected fields, progress values, key-help bar
extern uint8_t AttrEdit;    // text under the line editor
extern uint8_t AttrTitle;   // title bar and window title rows
extern uint8_t AttrError;   // the error box's message
extern uint8_t AttrBorder;  // the screen's left and right edge columns
// The fixed attributes beside the roles.
inline constexpr uint8_t kAttrBackground = 0x07;  // background and shadows
inline constexpr uint8_t kAttrIndicator = 0x7F;   // the editor's INS/RPL mark
// Fills the roles from the monochrome column (video mode 7) or colour column.
void FillColourRoles(int videoMode);

// ---------------------------------------------------------------- video.cpp

// The video state that VideoInit fills.
struct VideoState {
  int Mode;  // BIOS video mode; 7 is monochrome
};
extern VideoState Video;
// Detects the video mode.
void VideoInit();
// 0 hidden, 1 underline, 2 block; other values change nothing.
void SetCursorShape(int shape);
// Stores the text from (column, row) rightwards, dropping what passes column 79.
void PutString(int column, int row, uint8_t attribute, const char* text);
// The same for the n characters at text, whatever they are.
void PutChars(int column, int row, uint8_t attribute, const char* text, size_t n);

// ---------------------------------------------------------------- window.cpp

// Paints the title bar, the shaded background and the edge columns; hides the cursor.
void DrawScreen();
// A window with a title row, a body and a shadow; nothing is saved.
void DrawWindow(int column, int row, int width, int height, const char* title);
// The error box: shows message, waits for Escape (one second in event mode),
// then restores the screen cell for cell.
void ShowError(const char* message);
// The room for a message ShowErrorf forms; a longer one is cut to fit.
inline constexpr int kErrorMessageBytes = 160;
// The error box with a message formatted as snprintf does, from a constant
// format.
[[gnu::format(printf, 1, 2)]] void ShowErrorf(const char* format, ...);
// The error box for a file refused because someone else could have written
// it: its name and the noted refusal ("QUENDRIX.CNF: owned by uid 1001").
void ShowUntrusted(const char* name);

// ---------------------------------------------------------------- error_lines.cpp

// Tells an error box's message on standard error as "quendrix: <message>",
// with ": <reason>" when the file services noted why the failure happened
// and the noted advice on a second line; the reason is then forgotten.
void TellError(const char* message);
// Tells one line of the program's own: "quendrix: " and the text.
void TellLine(const char* text);
// Writes the lines kept while the terminal showed the screen; called once
// the terminal has been restored.
void FlushErrorLines();

// ---------------------------------------------------------------- keys.cpp

// The waiting key's code (an extended key gives its scan code), or 0 at once.
int KeyPoll();
// Waits for a key: (code, 0) for an ordinary key, (0, scan code) for an extended one.
void ReadKeyPair(int* character, int* extended);
// Writes the character at the console cursor and moves the cursor right.
void EchoChar(uint8_t character, uint8_t attribute);
// Appends fill until text is length characters long (buffer holds length + 1).
void PadRight(char* text, char fill, int length);

// ---------------------------------------------------------------- progress_text.cpp

// Writes number in decimal, right-aligned in width columns with spaces
// before it (as "%*u"); returns the end of what was written, not terminated.
char* PutCount(char* out, uint32_t number, int width);
// Writes at most width characters of text, then spaces up to width (as
// "%-*.*s"); returns the end of what was written, not terminated.
char* PutPadded(char* out, const char* text, int width);
// The record progress row's text, "%5u<separator>[%-12.12s]": the record
// number, the separator, the file name in brackets; text holds 40 bytes for
// a separator of up to 3 characters.
void FormatRecordProgress(char* text, uint32_t number, const char* separator, const char* name);

// A record progress row that stays on the screen while a loop walks the
// records: its place and its separator. After the first step, which stores
// the whole text, a step stores only the number's and the name's cells (the
// separator and brackets stay): the cells hold the same bytes after every
// step as when the whole text is stored again, since nothing else writes
// them while the loop runs.
struct RecordProgressRow {
  int Column;             // where the number's five columns start
  int Row;
  uint8_t Attribute;
  const char* Separator;  // up to 3 characters
  bool Shown;             // the row has been stored whole since the loop began
  int NameColumn;         // where the name's twelve columns start
};
// Shows "%5u<separator>[%-12.12s]" of the number and the name in the row.
// The name is a file name's field: terminated, and 12 bytes of it may be
// read whatever its length.
void ShowRecordProgress(RecordProgressRow& row, uint32_t number, const char* name);

// ---------------------------------------------------------------- line_editor.cpp

// Edits the field of length characters at (column, row) in place. Returns the
// ending key: 13 Enter, 27 Escape, 0x48 Up, 0x50 Down.
int EditLine(int column, int row, uint8_t attribute, char* buffer, int length);
