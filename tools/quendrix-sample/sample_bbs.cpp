// quendrix-sample: writes a complete, realistic sample BBS into a directory,
// for trying the program, for tests and for benchmarks.
//
//   quendrix-sample DIR [--records N] [--seed S] [--areas K]
//                       [--listable L | --listable-only] [--force]
//
// DIR receives the host's two files as the host BBS lays them out
// (CONFIGWC.BBS, FILESPEC.DAT), a QUENDRIX.CNF that points at them, the
// format files QUENDRIX.FMT and DEFAULT.FMT copied from the installed
// share/quendrix/ or the source tree's data/ folder, and a QUENDRIX.HDR
// header. FILESPEC.DAT holds N records (default 400, at most 131072) spread
// over the first K areas (default 26); about one in ten is not listable
// unless --listable L fixes exactly how many are (or --listable-only makes
// them all listable). The same arguments always
// give the same bytes. A DIR that already holds anything is refused, with
// nothing written, unless --force is given (the six files are then replaced
// and every other file is left as it was).
//
// The product itself never writes host files; this tool has its own writer of
// the layouts and takes only their offsets from the product's headers.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/config_record.h"
#include "host/host.h"

#ifndef QUENDRIX_SAMPLE_DATA_DIR
#error "QUENDRIX_SAMPLE_DATA_DIR must name the source tree's data folder"
#endif

namespace fs = std::filesystem;

namespace {

// More than a 16-bit record number reaches, so that boards past it can be made.
constexpr uint32_t kMaxSampleRecords = 131072;
// The size of the CONFIGWC.BBS written: every byte read from it, and more.
constexpr size_t kConfigWCSize = 12288;
static_assert(kConfigWCSize >= static_cast<size_t>(kConfigWCMinForAreas));
// Where the 26 further area records lie (not read by the product).
constexpr size_t kConfigWCSecondAreasOffset = 5015;
// Day numbers of the sample's calendar (day 135140 is 1970-01-01).
constexpr int32_t kDay1984 = 140435;  // 1984-07-01
constexpr int32_t kDayLast = 142732;  // 1990-10-15, the newest upload

// ---------------------------------------------------------------- settings

struct Settings {
  fs::path Dir;
  uint32_t Records = 400;
  uint64_t Seed = 1;
  int Areas = 26;
  long Listable = -1;  // -1: about nine in ten
  bool Force = false;  // write into a directory that is not empty
};

// The usage text: asked for (--help) on standard output with status 0,
// after a problem on standard error with status 2.
[[noreturn]] void Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "quendrix-sample: %s\n", problem);
  std::fprintf(problem != nullptr ? stderr : stdout,
               "usage: quendrix-sample DIR [--records N] [--seed S] [--areas K] "
               "[--listable L | --listable-only] [--force]\n"
               "       quendrix-sample --help | --version\n"
               "  N records (0..131072, default 400) over areas A.. (K 1..26, default 26);\n"
               "  L of them listable (default about nine in ten);\n"
               "  --force writes into a directory that is not empty.\n");
  std::exit(problem != nullptr ? 2 : 0);
}

// A whole decimal number within [low, high], or the usage message.
uint64_t Number(const char* option, const char* text, uint64_t low, uint64_t high) {
  if (text == nullptr) Usage((std::string(option) + " needs a number").c_str());
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || text[0] == '-' || v < low || v > high) {
    Usage((std::string(option) + ": not a number in " + std::to_string(low) + ".." + std::to_string(high)).c_str());
  }
  return v;
}

Settings ParseArguments(int argc, char** argv) {
  Settings s;
  bool haveDir = false;
  bool listableOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--records") {
      s.Records = static_cast<uint32_t>(Number("--records", next, 0, kMaxSampleRecords));
      ++i;
    } else if (a == "--seed") {
      s.Seed = Number("--seed", next, 0, UINT64_MAX);
      ++i;
    } else if (a == "--areas") {
      s.Areas = static_cast<int>(Number("--areas", next, 1, 26));
      ++i;
    } else if (a == "--listable") {
      s.Listable = static_cast<long>(Number("--listable", next, 0, kMaxSampleRecords));
      ++i;
    } else if (a == "--listable-only") {
      listableOnly = true;
    } else if (a == "--force") {
      s.Force = true;
    } else if (a == "-h" || a == "--help") {
      Usage(nullptr);
    } else if (a == "--version") {
      std::printf("quendrix-sample %s\n", QUENDRIX_VERSION);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      Usage((std::string("unknown option ") + argv[i]).c_str());
    } else if (!haveDir) {
      s.Dir = argv[i];
      haveDir = true;
    } else {
      Usage("only one directory");
    }
  }
  if (!haveDir) Usage("no directory given");
  if (listableOnly) {
    if (s.Listable >= 0) Usage("--listable and --listable-only exclude each other");
    s.Listable = s.Records;
  }
  if (s.Listable > static_cast<long>(s.Records)) Usage("--listable is more than --records");
  return s;
}

// ---------------------------------------------------------------- random

// splitmix64: the same sequence on every compiler and library.
struct Random {
  uint64_t State;
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number in [0, n).
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  // True with the given chance in percent.
  bool Percent(uint32_t chance) { return Below(100) < chance; }
  template <size_t N>
  const char* Pick(const char* const (&list)[N]) {
    return list[Below(N)];
  }
};

// ---------------------------------------------------------------- texts (code page 437)

// The area names of a typical board, A to Z.
constexpr const char* kAreaNames[26] = {
    "General Utilities",       "Games and Amusements",     "Communications",          "Graphics and GIF Art",
    "Programming Languages",   "Business and Finance",     "Educational",             "Music and Sound",
    "Text Files and Stories",  "Archivers and Compressors", "Disk and File Tools",    "Windows 3.0 Programs",
    "BBS Software and Doors",  "Ham Radio and Electronics", "Home and Hobby",         "Printer Utilities",
    "Virus Detection",         "Word Processing",          "Spreadsheets",            "Database Programs",
    "Desktop Publishing",      "Science and Math",         "Amiga and Atari Files",   "Macintosh Files",
    "Sysop Uploads",           "New Uploads - Unchecked",
};

constexpr const char* kStems[] = {
    "PK",   "LHA",  "ARJ",  "ZOO",  "TELE", "PROC", "QMDM", "BOYAN", "LIST",  "VPIC",  "CSHOW", "GRAB",
    "EMPIRE", "TREK", "CHESS", "GOLF", "TETRIS", "HACK", "MORIA", "LARN", "NUKE", "TURBO", "QBAS", "ASM",
    "CLIP", "DBASE", "LOTUS", "CALC", "EDIT", "QEDIT", "TED", "WP", "SPELL", "THES", "FONT", "LASER",
    "DSK",  "FMT",  "CACHE", "TREE", "SWEEP", "SCAN", "CLEAN", "VSHLD", "MAIL", "FIDO", "DOOR", "QWK",
    "ASTRO", "MATH", "CHEM", "BIBLE", "RECIPE", "MENU", "BACKUP", "UNDEL", "RAM", "MOUSE", "KEY", "CLOCK",
};
constexpr const char* kExtensions[] = {".ZIP", ".ZIP", ".ZIP", ".ARC", ".LZH", ".PAK", ".ZOO",
                                       ".EXE", ".COM", ".TXT", ".DOC", ".GIF", ".ARJ", ".ZIP"};

// Description phrases; \x82 e-acute, \x84 a-umlaut, \x81 u-umlaut, \x94
// o-umlaut, \x87 c-cedilla, \xA4 n-tilde, \xAB one half, \xF8 degree, \xFD
// superscript two, \xC4 a box line, \xAF and \xAE guillemets (\207 and \370
// in octal where a letter follows).
constexpr const char* kFirstLines[] = {
    "Fast file compressor and archiver",  "Shareware terminal program v3.1",   "Full-screen text editor",
    "Space strategy game for 1-4 players", "Disk cache for XT/AT machines",    "GIF viewer for EGA and VGA",
    "Doors kit for the BBS \xAEnew\xAF",  "Virus scanner - latest signatures", "Caf\x82 menu planner",
    "Loan and mortgage calculator",       "Label printer for laser printers",  "Chess with 3-D board",
    "Star chart: 2\xAB million stars",     "Resistor colour code helper",       "M\x81sic composer for PC speaker",
    "Bible search program, KJV text",     "Recipe box with 400 recipes",       "Menu system for hard disks",
    "Undelete files on floppies",         "Temperature logger \370F/\370C", "Area and volume: ft\xFD and m\xFD",
    "Se\xA4or Pasta's cookbook",          "Kr\x84uter database (German)",      "Sch\x94ne Schriften - fonts",
    "\xC4\xC4 Sysop's choice \xC4\xC4",    "QWK offline mail reader",           "Mouse driver with menus",
};
constexpr const char* kSecondLines[] = {
    "Requires 512K and a hard disk",  "Registered version, no nag screen", "Uploaded by the author",
    "Includes Turbo C source code",   "Works with DESQview and Windows",   "Needs EGA or VGA",
    "Shareware - please register",    "Public domain",                     "Update of last month's release",
    "Docs in English and Fran\207ais", "With examples and tutorial",     "Runs from floppy",
};
constexpr const char* kUploaders[] = {"Night Owl",   "Sysop",       "Dial Tone",   "Grey Ghost",
                                      "Modem Mike",  "The Archivist", "Byte Baron", "Co-Sysop Jo"};
constexpr const char* kPasswords[] = {"SECRET", "MEMBERS", "GOLD", "REGONLY", "SYSOP"};

// ---------------------------------------------------------------- layouts

void PutInt32(uint8_t* at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A length byte and the text, cut at the capacity.
void PutCounted(uint8_t* at, size_t capacity, std::string_view text) {
  size_t n = text.size() < capacity ? text.size() : capacity;
  at[0] = static_cast<uint8_t>(n);
  std::memcpy(at + 1, text.data(), n);
}

std::string ConfigWCImage(const Settings& s) {
  std::string image(kConfigWCSize, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(image.data());
  // The file-database directory, relative to the board's own directory.
  PutCounted(bytes + kConfigWCDirectoryOffset, kConfigWCDirectoryCapacity, ".\\");
  for (int i = 0; i < 26; ++i) {
    std::string_view name = i < s.Areas ? kAreaNames[i] : "";
    PutCounted(bytes + kConfigWCAreaNamesOffset + static_cast<size_t>(i) * kConfigWCAreaRecordSize,
               kConfigWCAreaRecordSize - 1, name);
    // The second set of area records: their download directories.
    std::string dir = i < s.Areas ? std::string("C:\\BBS\\FILES\\") + static_cast<char>('A' + i) + "\\" : "";
    PutCounted(bytes + kConfigWCSecondAreasOffset + static_cast<size_t>(i) * kConfigWCAreaRecordSize,
               kConfigWCAreaRecordSize - 1, dir);
  }
  uint16_t count = static_cast<uint16_t>(s.Areas);
  bytes[kConfigWCAreaCountOffset] = static_cast<uint8_t>(count & 0xFF);
  bytes[kConfigWCAreaCountOffset + 1] = static_cast<uint8_t>(count >> 8);
  return image;
}

// Which records are not listable: exactly Records - Listable of them, spread
// at random (Floyd's selection), or about one in ten.
std::vector<bool> ChooseUnlisted(const Settings& s, Random& rng) {
  std::vector<bool> unlisted(s.Records, false);
  if (s.Listable < 0) {
    for (uint32_t n = 0; n < s.Records; ++n) unlisted[n] = rng.Percent(10);
    return unlisted;
  }
  uint32_t want = s.Records - static_cast<uint32_t>(s.Listable);
  for (uint32_t j = s.Records - want; j < s.Records; ++j) {
    uint32_t t = rng.Below(j + 1);
    if (unlisted[t]) t = j;
    unlisted[t] = true;
  }
  return unlisted;
}

// An area index with uneven but never empty shares: the first areas and
// the upload areas hold more files than the rest.
int ChooseArea(const Settings& s, Random& rng, uint32_t n) {
  if (n < static_cast<uint32_t>(s.Areas)) return static_cast<int>(n);  // every area has a file
  int a = static_cast<int>(rng.Below(static_cast<uint32_t>(s.Areas)));
  int b = static_cast<int>(rng.Below(static_cast<uint32_t>(s.Areas)));
  return a < b ? a : b;
}

std::string FileName(Random& rng) {
  std::string name = rng.Pick(kStems);
  if (name.size() < 8 && rng.Percent(70)) name += std::to_string(rng.Below(300));
  if (name.size() > 8) name.resize(8);
  name += rng.Pick(kExtensions);
  return name;
}

// File sizes from a few hundred bytes to a few megabytes, most below 300K.
int32_t FileSize(Random& rng) {
  uint32_t scale = rng.Below(100);
  if (scale < 10) return static_cast<int32_t>(200 + rng.Below(8000));
  if (scale < 80) return static_cast<int32_t>(8000 + rng.Below(300000));
  if (scale < 97) return static_cast<int32_t>(300000 + rng.Below(1200000));
  return static_cast<int32_t>(1500000 + rng.Below(6000000));
}

void WriteRecord(uint8_t* r, const Settings& s, Random& rng, uint32_t n, bool unlisted) {
  std::memset(r, 0, kFileRecordSize);
  // Not listable: deleted (1), offline (2) or awaiting the sysop's check (4).
  static constexpr int32_t kHidden[] = {1, 2, 4};
  PutInt32(r + kOffStatus, unlisted ? kHidden[rng.Below(3)] : 0);
  PutCounted(r + kOffFileName, 12, FileName(rng));
  bool password = rng.Percent(6);
  if (password) PutCounted(r + kOffPassword, 12, rng.Pick(kPasswords));
  // Upload date, time of day and a later date of last download.
  int32_t date = rng.Percent(1) ? -1 : kDay1984 + static_cast<int32_t>(rng.Below(kDayLast - kDay1984 + 1));
  PutInt32(r + kOffFileDate, date);
  PutInt32(r + kOffFileTime, static_cast<int32_t>(rng.Below(86400)));
  int32_t second = date < 0 ? -1 : date + static_cast<int32_t>(rng.Below(static_cast<uint32_t>(kDayLast - date + 1)));
  PutInt32(r + kOffSecondDate, second);
  PutCounted(r + kOffDescription1, 40, rng.Pick(kFirstLines));
  if (rng.Percent(60)) PutCounted(r + kOffDescription2, 40, rng.Pick(kSecondLines));
  if (rng.Percent(40)) PutCounted(r + kOffExtraText, 37, std::string("Uploaded by ") + rng.Pick(kUploaders));
  r[kOffAreaLetter] = static_cast<uint8_t>('A' + ChooseArea(s, rng, n));
  uint32_t popularity = rng.Below(100);
  PutInt32(r + kOffAccessCount, static_cast<int32_t>(popularity < 80 ? rng.Below(40) : rng.Below(900)));
  PutInt32(r + kOffFileSize, FileSize(rng));
  r[kOffPasswordRequired] = password ? 1 : 0;
}

std::string FileSpecImage(const Settings& s, Random& rng) {
  std::vector<bool> unlisted = ChooseUnlisted(s, rng);
  std::string image(static_cast<size_t>(s.Records) * kFileRecordSize, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(image.data());
  for (uint32_t n = 0; n < s.Records; ++n) {
    WriteRecord(bytes + static_cast<size_t>(n) * kFileRecordSize, s, rng, n, unlisted[n]);
  }
  return image;
}

std::string ConfigImage() {
  ConfigRecord record;
  std::memset(&record, 0, sizeof record);
  std::snprintf(record.ConfigWCPath, sizeof record.ConfigWCPath, "%s", "CONFIGWC.BBS");
  std::snprintf(record.FileSpecPath, sizeof record.FileSpecPath, "%s", ".\\FILESPEC.DAT");
  std::snprintf(record.OutputPath, sizeof record.OutputPath, "%s", "ALLFILES.TXT");
  record.SortingMode = 1;
  std::snprintf(record.FormatPath, sizeof record.FormatPath, "%s", "QUENDRIX.FMT");
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The board's banner, DOS text with code page 437 box lines.
std::string HeaderText() {
  constexpr size_t kInside = 48;
  const std::string rule(kInside, '\xCD');
  const std::string lines[] = {
      "\xC9" + rule + "\xBB",
      "\xBA        The Night Owl BBS - Sample Board        \xBA",
      "\xBA   2400 baud, 24 hours, 8N1 - all files listed  \xBA",
      "\xC8" + rule + "\xBC",
      "Files marked with a password need the sysop's word before download.",
      "",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// ---------------------------------------------------------------- files

// Writes the bytes as a whole file; false (reported) on failure.
bool WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    std::fprintf(stderr, "quendrix-sample: cannot write %s: %s\n", path.string().c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// A whole file of the data folder: the installed share/quendrix/ beside the
// program's bin/ first, then the source tree's data/; false (reported) if
// neither has it.
bool ReadData(const char* name, std::string& bytes) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> places;
  if (!ec) places.push_back(self.parent_path().parent_path() / "share" / "quendrix" / name);
  places.push_back(fs::path(QUENDRIX_SAMPLE_DATA_DIR) / name);
  for (const fs::path& path : places) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }
  std::fprintf(stderr, "quendrix-sample: cannot read %s\n", places.back().string().c_str());
  return false;
}

}  // namespace

// False (reported) when DIR exists and holds anything while --force was not
// given, or exists and is not a directory; nothing is written then.
bool MayWriteInto(const Settings& s) {
  std::error_code ec;
  const fs::file_status status = fs::status(s.Dir, ec);
  if (!fs::exists(status)) return true;
  if (!fs::is_directory(status)) {
    std::fprintf(stderr, "quendrix-sample: %s exists and is not a directory\n", s.Dir.string().c_str());
    return false;
  }
  if (s.Force) return true;
  const bool empty = fs::is_empty(s.Dir, ec);
  if (ec) {
    std::fprintf(stderr, "quendrix-sample: cannot read directory %s: %s\n", s.Dir.string().c_str(),
                 ec.message().c_str());
    return false;
  }
  if (!empty) {
    std::fprintf(stderr,
                 "quendrix-sample: %s is not empty; nothing written (give --force to write the sample "
                 "board's files into it, replacing any of the same names)\n",
                 s.Dir.string().c_str());
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  Settings s = ParseArguments(argc, argv);
  if (!MayWriteInto(s)) return 1;
  std::string quendrixFmt;
  std::string defaultFmt;
  if (!ReadData("QUENDRIX.FMT", quendrixFmt) || !ReadData("DEFAULT.FMT", defaultFmt)) return 1;

  std::error_code ec;
  fs::create_directories(s.Dir, ec);
  if (ec || !fs::is_directory(s.Dir)) {
    std::fprintf(stderr, "quendrix-sample: cannot make directory %s\n", s.Dir.string().c_str());
    return 1;
  }

  Random rng{s.Seed};
  bool ok = WriteWhole(s.Dir / "CONFIGWC.BBS", ConfigWCImage(s)) &&
            WriteWhole(s.Dir / "FILESPEC.DAT", FileSpecImage(s, rng)) &&
            WriteWhole(s.Dir / "QUENDRIX.CNF", ConfigImage()) && WriteWhole(s.Dir / "QUENDRIX.FMT", quendrixFmt) &&
            WriteWhole(s.Dir / "DEFAULT.FMT", defaultFmt) && WriteWhole(s.Dir / "QUENDRIX.HDR", HeaderText());
  return ok ? 0 : 1;
}
