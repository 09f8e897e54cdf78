// The previewer. The BBS directory is made the current directory while the
// database is read, so that the paths in its QUENDRIX.CNF mean what they
// mean to the program run there; without a QUENDRIX.CNF, FILESPEC.DAT in
// that directory is read. Lines are rendered into a temporary file through
// the platform's own stream, then read back and shown as UTF-8.
#include "tools/quendrix-fmt/fmt_preview.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/config_record.h"
#include "host/host.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "screen/run_options.h"
#include "tools/quendrix-fmt/fmt_compiler.h"

namespace fs = std::filesystem;

namespace {

// The list run's cutoff when no -a date is given: 1980-01-01 local time.
constexpr int kDefaultCutoffYear = 1980;

// Puts the current directory back when the preview ends.
struct DirectoryGuard {
  fs::path Previous = fs::current_path();
  ~DirectoryGuard() {
    std::error_code ignored;
    fs::current_path(Previous, ignored);
  }
};

// Copies a path into a configuration path field; false when it is too long.
bool SetPath(char (&field)[96], const std::string& path) {
  if (path.size() >= sizeof field) return false;
  std::snprintf(field, sizeof field, "%s", path.c_str());
  return true;
}

// Reads QUENDRIX.CNF of the current directory when it has the right size.
bool ReadConfigFile(ConfigRecord& record) {
  std::ifstream in(kConfigFileName, std::ios::binary);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(&record), sizeof record);
  if (in.gcount() != static_cast<std::streamsize>(sizeof record) || in.peek() != EOF) return false;
  record.FileSpecPath[sizeof record.FileSpecPath - 1] = '\0';
  record.ExcludeAreas[sizeof record.ExcludeAreas - 1] = '\0';
  return true;
}

bool Excluded(const char* areas, uint8_t letter) {
  for (const char* p = areas; *p != '\0'; ++p)
    if (std::toupper(static_cast<unsigned char>(*p)) == letter) return true;
  return false;
}

}  // namespace

int RunPreview(const PreviewRequest& request, std::string& out, std::string& err) {
  ResetRunOptions();
  Options.EventMode = true;  // an error box never waits for a key
  Options.AfterTime = LocalToSeconds(kDefaultCutoffYear, 1, 1, 0, 0, 0);
  PlatformUseHeadless();

  std::error_code ec;
  if (!fs::is_regular_file(request.FormatPath, ec)) {
    err += "quendrix-fmt: cannot read the format file " + request.FormatPath + "\n";
    return 1;
  }
  ConfigRecord formatRecord{};
  if (!SetPath(formatRecord.FormatPath, request.FormatPath) &&
      !SetPath(formatRecord.FormatPath, fs::relative(request.FormatPath, ec).string())) {
    err += "quendrix-fmt: the format file's path is longer than 95 characters: " + request.FormatPath + "\n";
    return 1;
  }
  static FormatTemplate format;
  if (LoadFormat(formatRecord, format) != 1) return 1;

  // The rendered lines go to a temporary file outside the BBS.
  std::string scratch = (fs::temp_directory_path(ec) / "quendrix-fmt-XXXXXX").string();
  const int fd = mkstemp(scratch.data());
  if (fd < 0) {
    err += "quendrix-fmt: cannot create a temporary file: " + std::string(std::strerror(errno)) + "\n";
    return 1;
  }
  close(fd);
  struct ScratchRemover {
    std::string Path;
    ~ScratchRemover() { std::remove(Path.c_str()); }
  } remover{scratch};

  DirectoryGuard guard;
  fs::current_path(request.Directory, ec);
  if (ec) {
    err += "quendrix-fmt: cannot enter " + request.Directory + ": " + ec.message() + "\n";
    return 1;
  }
  ConfigRecord config{};
  if (!ReadConfigFile(config)) {
    config = ConfigRecord{};
    SetPath(config.FileSpecPath, "FILESPEC.DAT");
  }
  if (!PathExists(config.FileSpecPath)) {
    err += "quendrix-fmt: no file database " + std::string(config.FileSpecPath) + " in " + request.Directory + "\n";
    return 1;
  }
  const int handle = OpenForRead(config.FileSpecPath);
  if (handle < 0) return 1;

  DosStream* lines = StreamOpen(scratch.c_str(), "wb");
  if (lines == nullptr) {
    HandleClose(handle);
    err += "quendrix-fmt: cannot write the temporary file " + scratch + "\n";
    return 1;
  }
  int shown = 0;
  FileRecord record;
  for (uint32_t number = 0; number <= 0xFFFF && shown < request.Records; ++number) {
    if (ReadRecordByNumber(handle, number, record) != kFileRecordSize) break;
    if (!RecordListable(record) || Excluded(config.ExcludeAreas, RecordAreaLetter(record)) ||
        !PassesCutoff(record, Options.AfterTime))
      continue;
    NormalizeRecord(record);
    RenderRecord(record, static_cast<uint16_t>(number), format, lines);
    ++shown;
  }
  HandleClose(handle);
  if (StreamClose(lines) != 0) {
    err += "quendrix-fmt: cannot write the temporary file " + scratch + "\n";
    return 1;
  }

  std::ifstream in(scratch, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  out += Cp437TextToUtf8(bytes);
  if (shown == 0) err += "quendrix-fmt: no listed records in " + std::string(config.FileSpecPath) + "\n";
  return 0;
}
