// Configuration: the 512-byte record stored byte for byte as QUENDRIX.CNF in
// the current directory, its loading and saving, and the three setup screens
// that fill it (the File Paths menu, the File Path Entry screen and the setup
// editor).
#pragma once

#include <cstddef>
#include <cstdint>

struct DosStream;

// ---------------------------------------------------------------- config_file.cpp

// QUENDRIX.CNF, byte for byte. Text fields are NUL-terminated code page 437.
struct ConfigRecord {
  char ConfigWCPath[96];   // the host's configuration file
  char FileSpecPath[96];   // the host's file database (the file itself)
  char OutputPath[96];     // the list file to write
  int8_t SortingMode;      // 1 "Both", 2 "Name", 3 "Area"; shown, never acted on
  char FormatPath[96];     // the format file
  char ExcludeAreas[27];   // area letters to leave out, then the terminator
  uint8_t Reserved[100];   // zero
};
static_assert(sizeof(ConfigRecord) == 512);
static_assert(offsetof(ConfigRecord, ConfigWCPath) == 0);
static_assert(offsetof(ConfigRecord, FileSpecPath) == 96);
static_assert(offsetof(ConfigRecord, OutputPath) == 192);
static_assert(offsetof(ConfigRecord, SortingMode) == 288);
static_assert(offsetof(ConfigRecord, FormatPath) == 289);
static_assert(offsetof(ConfigRecord, ExcludeAreas) == 385);
static_assert(offsetof(ConfigRecord, Reserved) == 412);

inline constexpr char kConfigFileName[] = "QUENDRIX.CNF";

// Results of LoadConfig.
inline constexpr int kConfigCreated = 0;  // new record built through the menu and saved
inline constexpr int kConfigLoaded = 1;   // read from QUENDRIX.CNF
inline constexpr int kConfigNone = 2;     // the menu ended without paths, or a 512-byte
                                          // file could not be read (reported); stop

// Reads QUENDRIX.CNF, or builds a new record through the File Paths menu. A
// loaded text field without a terminator ends at the field's last byte.
int LoadConfig(ConfigRecord& record);
// Writes the whole record to QUENDRIX.CNF, replacing the old file only when
// the new one is complete. True on success (failures are reported).
bool SaveConfig(const ConfigRecord& record);
// Opens a stream, reporting "Cannot open %s" on failure.
DosStream* OpenOrReport(const char* path, const char* mode);

// ---------------------------------------------------------------- setup_screens.cpp

// The File Paths menu: 1 when the record has its paths, 0 on quit or failure.
int ChoosePaths(ConfigRecord& record);
// The File Path Entry screen: the four paths typed in turn.
void EnterPaths(ConfigRecord& record);
// Paints the setup editor's window, labels and key-help bar.
void DrawSetupFrame();
// Draws the six values, the selected row highlighted.
void DrawSetupFields(ConfigRecord& record, int selected);
// The setup editor's loop until Escape: 1 when Enter was pressed on any row.
int EditSetup(ConfigRecord& record);
