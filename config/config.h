// Configuration: the loading and saving of the 512-byte record stored byte
// for byte as QUENDRIX.CNF in the current directory (the record itself is in
// host/config_record.h, so that the layers below read it without these
// screens), and the three setup screens that fill it (the File Paths menu,
// the File Path Entry screen and the setup editor).
#pragma once

#include "host/config_record.h"

struct DosStream;

// ---------------------------------------------------------------- config_file.cpp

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
// After a setup saved the record: copies the installed format files into the
// current directory when the record names the default one and none is there,
// then tells on standard error each input that names no readable file and an
// output whose directory does not exist (setup_check.cpp).
void CheckSavedSetup(const ConfigRecord& record);
// Opens a stream, reporting "Cannot open %s" on failure.
DosStream* OpenOrReport(const char* path, const char* mode);

// ---------------------------------------------------------------- setup_screens.cpp

// Results of ChoosePaths.
inline constexpr int kPathsChosen = 1;  // the record has its paths
inline constexpr int kPathsNone = 0;    // the sysop quit
// The File Paths menu; one of the results above.
int ChoosePaths(ConfigRecord& record);
// The File Path Entry screen: the four paths typed in turn.
void EnterPaths(ConfigRecord& record);
// Paints the setup editor's window, labels and key-help bar.
void DrawSetupFrame();
// Draws the six values, the selected row highlighted.
void DrawSetupFields(ConfigRecord& record, int selected);
// Results of EditSetup.
inline constexpr int kSetupChanged = 1;    // Enter was pressed on some row
inline constexpr int kSetupUnchanged = 0;
// The setup editor's loop until Escape; one of the results above.
int EditSetup(ConfigRecord& record);
