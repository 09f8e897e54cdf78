// The configuration record: the 512-byte record stored byte for byte as
// QUENDRIX.CNF in the current directory. A record and its file name only, so
// that every layer that reads the run's settings can include it; config/
// loads, saves and edits it.
#pragma once

#include <cstddef>
#include <cstdint>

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
// The format file a first setup names, and the one of the -d option, whose
// layout the list's explanatory texts describe. Both are installed with the
// program.
inline constexpr char kFormatFileName[] = "QUENDRIX.FMT";
inline constexpr char kDefaultFormatName[] = "DEFAULT.FMT";
