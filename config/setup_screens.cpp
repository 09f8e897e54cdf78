// The three setup screens that fill a ConfigRecord in place: the File Paths
// menu (first run), the File Path Entry screen (its choice [2]) and the setup
// editor (the setup action). They work on the caller's record directly.
//
// Positions are 0-based columns and rows of the 80x25 screen. Path fields are
// edited 62 characters wide and the excluded areas 26: a field is filled with
// blanks to that width before it is shown or edited, and cut again
// afterwards: a path after its last character other than a blank (blanks
// inside a path are kept), the excluded areas at their first blank. Every
// wait for a key blocks in the platform layer.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "host/host.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {


constexpr int kPathWidth = 62;
constexpr int kAreasWidth = 26;
static_assert(kPathWidth + 1 <= static_cast<int>(sizeof(ConfigRecord::ConfigWCPath)) &&
                  kPathWidth + 1 <= static_cast<int>(sizeof(ConfigRecord::FormatPath)),
              "a path edit and its terminator fit the field");
static_assert(kAreasWidth + 1 <= static_cast<int>(sizeof(ConfigRecord::ExcludeAreas)),
              "the area edit and its terminator fit the field");

// The File Paths window's text, each line exactly 54 characters.
constexpr const char* kMenuLines[9] = {
    "QUENDRIX.EXE reads user information from FILESPEC.DAT ",
    "and writes information to ALLFILES.TXT.  You may enter",
    "the pathname to FILESPEC.DAT or you may specify the   ",
    "path to CONFIGWC.BBS and QUENDRIX will read the path  ",
    "information.  Please select one of the choices.       ",
    "You may also specify the output path for ALLFILES.TXT ",
    "[1]  Automatically read path from CONFIGWC.BBS        ",
    "[2]  Manually enter path on the keyboard              ",
    "[3]  Exit Program                                     ",
};

constexpr char kMenuPrompt[] = "[1, 2, or 3] ?  ";

// The File Path Entry screen's labels, in the order of the fields.
constexpr const char* kEntryLabels[4] = {
    "Pathname to CONFIGWC.BBS : ",
    "Pathname to FILESPEC.DAT : ",
    "Pathname to Output Dir   : ",
    "Pathname to Format File  : ",
};

// The setup editor's six labels, at column 8 on rows 5, 7, ... 15.
constexpr const char* kSetupLabels[6] = {
    "ConfigWC.BBS : ", "FileSpecPath : ", "OutputPath   : ",
    "FormatPath   : ", "Exclude Areas: ", "Sorting Mode : ",
};

constexpr char kKeyHelp[] =
    "      Exit-ESC  Change-RETURN  Last-UP  Next-DN  Right-RIGHT  Left-LEFT       ";
static_assert(sizeof(kKeyHelp) - 1 == 78, "the key-help bar spans columns 1 to 78");

// The setup editor's rows: four paths, the excluded areas, the sorting mode.
constexpr int kRowAreas = 4;
constexpr int kRowSorting = 5;
constexpr int kRowCount = 6;

// The path field of setup row or entry order k (0..3).
char* PathField(ConfigRecord& record, int k) {
  switch (k) {
    case 0:
      return record.ConfigWCPath;
    case 1:
      return record.FileSpecPath;
    case 2:
      return record.OutputPath;
    default:
      return record.FormatPath;
  }
}

// Replaces a text field's content.
template <size_t N>
void SetField(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// Ends a field's text at its first blank, if it holds one.
void CutAtBlank(char* text) {
  char* blank = std::strchr(text, ' ');
  if (blank != nullptr) *blank = '\0';
}

// Ends a path's text after its last character other than a blank: the fill
// goes, blanks inside the path stay.
void CutTrailingBlanks(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  if (text[length] != '\0') text[length] = '\0';
}

// Blocks for one key and gives its code as the polling read does: an
// extended key as its scan code.
int WaitKey() {
  for (;;) {
    int character = 0;
    int extended = 0;
    ReadKeyPair(&character, &extended);
    const int code = character != 0 ? character : extended;
    if (code != 0) return code;
  }
}

// The sorting mode as the setup editor shows it.
const char* SortingModeText(int8_t mode) {
  switch (mode) {
    case 1:
      return "Both";
    case 2:
      return "Name";
    case 3:
      return "Area";
    default:
      return "Unknown";
  }
}

}  // namespace

// The File Paths menu: [1] reads the database path from CONFIGWC.BBS (when
// that file cannot be read, its error box is shown and the menu asks again),
// [2] has the four paths typed in, [3] or Escape gives up.
int ChoosePaths(ConfigRecord& record) {
  DrawWindow(10, 3, 64, 14, "File Paths");
  for (int i = 0; i < 6; ++i) PutString(12, 5 + i, AttrWindow, kMenuLines[i]);
  for (int i = 6; i < 9; ++i) PutString(12, 6 + i, AttrWindow, kMenuLines[i]);
  for (;;) {
    SetCursorShape(1);
    // The prompt's last cell, where the typed key is echoed.
    ConGotoXY(28, 17);
    PutString(12, 16, AttrSelect, kMenuPrompt);
    const int key = ConReadKeyEcho();
    if (key == '1') {
      SetField(record.ConfigWCPath, "CONFIGWC.BBS");
      SetCursorShape(0);
      if (ReadFileSpecPath(record) == kFileSpecPathRead) return kPathsChosen;
      // The error box has been shown and taken away again: the menu is still
      // on the screen, so the sysop may pick another choice.
      continue;
    }
    if (key == '2') {
      SetField(record.FileSpecPath, "FILESPEC.DAT");
      SetField(record.ConfigWCPath, "CONFIGWC.BBS");
      SetField(record.OutputPath, "ALLFILES.TXT");
      SetField(record.FormatPath, kFormatFileName);
      EnterPaths(record);
      DrawScreen();
      return kPathsChosen;
    }
    if (key == '3' || key == kKeyEscape) return kPathsNone;
    // An extended key is one key: its scan code is no choice.
    if (key == 0) ConReadKey();
  }
}

// The four paths typed one after the other; any ending key goes on to the
// next field.
void EnterPaths(ConfigRecord& record) {
  DrawScreen();
  DrawWindow(4, 3, 72, 14, "File Path Entry");
  for (int k = 0; k < 4; ++k) {
    PutString(6, 5 + 2 * k, AttrWindow, kEntryLabels[k]);
    EditLine(6, 6 + 2 * k, AttrEdit, PathField(record, k), kPathWidth);
  }
  for (int k = 0; k < 4; ++k) CutTrailingBlanks(PathField(record, k));
}

// The setup editor's window, its labels and the key-help bar.
void DrawSetupFrame() {
  char title[64];
  std::snprintf(title, sizeof title, "%s Setup", kTitle);
  DrawWindow(7, 3, 64, 14, title);
  PutString(28, 4, AttrField, "Press [RETURN] to Edit");
  for (int i = 0; i < kRowCount; ++i) PutString(8, 5 + 2 * i, AttrWindow, kSetupLabels[i]);
  PutString(1, 24, AttrField, kKeyHelp);
}

// Draws the six values, the selected one in AttrSelect; text fields are
// shown filled to their edit width and cut again.
void DrawSetupFields(ConfigRecord& record, int selected) {
  PutString(24, 15, selected == kRowSorting ? AttrSelect : AttrField,
            SortingModeText(record.SortingMode));
  PadRight(record.ExcludeAreas, ' ', kAreasWidth);
  PutString(8, 14, selected == kRowAreas ? AttrSelect : AttrField, record.ExcludeAreas);
  CutAtBlank(record.ExcludeAreas);
  for (int k = 0; k < 4; ++k) {
    char* field = PathField(record, k);
    PadRight(field, ' ', kPathWidth);
    PutString(8, 6 + 2 * k, selected == k ? AttrSelect : AttrField, field);
    CutTrailingBlanks(field);
  }
}

// Moves over the six rows with Up and Down (wrapping), edits the selected
// field on Enter, and ends on Escape. 1 when Enter was pressed on any row.
int EditSetup(ConfigRecord& record) {
  int changed = kSetupUnchanged;
  int selected = 0;
  int key = 0;
  while (key != kKeyEscape) {
    DrawSetupFields(record, selected);
    key = WaitKey();
    if (key == kScanUp) {
      selected = selected == 0 ? kRowCount - 1 : selected - 1;
    } else if (key == kScanDown) {
      selected = selected == kRowCount - 1 ? 0 : selected + 1;
    } else if (key == kKeyEnter) {
      changed = kSetupChanged;
      if (selected == kRowSorting) continue;
      const int row = 6 + 2 * selected;
      char* field = selected == kRowAreas ? record.ExcludeAreas : PathField(record, selected);
      EditLine(8, row, AttrEdit, field, selected == kRowAreas ? kAreasWidth : kPathWidth);
      PutString(8, row, AttrSelect, field);
      if (selected == kRowAreas) {
        CutAtBlank(field);
      } else {
        CutTrailingBlanks(field);
      }
    }
  }
  return changed;
}
