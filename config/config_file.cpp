// QUENDRIX.CNF: the 512-byte configuration record stored byte for byte in the
// current directory, its loading (or first building through the File Paths
// menu) and its saving.
//
// Model: a file of exactly 512 bytes is the record, whatever it holds; any
// other length is outdated and removed. Saving goes through a replace stream,
// so QUENDRIX.CNF is either the old file or the complete new one. Each failure
// is shown once here; callers only look at the result.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

constexpr char kOutdatedMessage[] = "Removed outdated QUENDRIX.CNF file.  Please reconfigure.";
constexpr char kReadFailedMessage[] = "Cannot read QUENDRIX.CNF";
constexpr char kWriteFailedMessage[] = "Error during write to QUENDRIX.CNF";

// Shows "Cannot open <path>".
void ReportCannotOpen(const char* path) {
  ShowErrorf("Cannot open %s", path);
}

// Copies a text into a field, always terminated within it.
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

// Zeroes the whole record and writes the defaults of a first run.
void SetDefaults(ConfigRecord& record) {
  std::memset(&record, 0, sizeof record);
  SetText(record.ConfigWCPath, "CONFIGWC.BBS");
  SetText(record.FileSpecPath, "FILESPEC.DAT");
  SetText(record.OutputPath, "ALLFILES.TXT");
  SetText(record.FormatPath, kFormatFileName);
  record.SortingMode = 1;
  record.ExcludeAreas[0] = 0;
}

// Ends every text field at its last byte at the latest, so that a loaded
// field without a terminator is read as its first 95 (or 26) characters.
void BoundTextFields(ConfigRecord& record) {
  record.ConfigWCPath[sizeof record.ConfigWCPath - 1] = 0;
  record.FileSpecPath[sizeof record.FileSpecPath - 1] = 0;
  record.OutputPath[sizeof record.OutputPath - 1] = 0;
  record.FormatPath[sizeof record.FormatPath - 1] = 0;
  record.ExcludeAreas[sizeof record.ExcludeAreas - 1] = 0;
}

}  // namespace

int LoadConfig(ConfigRecord& record) {
  // A configuration someone else could have written steers nothing, and is
  // neither replaced nor removed.
  DosStream* stream = StreamOpenTrusted(kConfigFileName, "rb");
  if (stream == nullptr && FileFailureUntrusted()) {
    SetDefaults(record);
    ShowUntrusted(kConfigFileName);
    return kConfigNone;
  }
  if (stream != nullptr) {
    long length = StreamLength(stream);
    if (length == static_cast<long>(sizeof record)) {
      size_t got = StreamRead(&record, sizeof record, 1, stream);
      StreamClose(stream);
      if (got == 1) {
        BoundTextFields(record);
        return kConfigLoaded;
      }
      // A good-sized file that cannot be read is left alone, never guessed at.
      SetDefaults(record);
      ShowError(kReadFailedMessage);
      return kConfigNone;
    }
    StreamClose(stream);
    if (length < 0) {
      SetDefaults(record);
      ShowError(kReadFailedMessage);
      return kConfigNone;
    }
    ShowError(kOutdatedMessage);
    DosDelete(kConfigFileName);
  } else if (PathExists(kConfigFileName)) {
    // A file that is there but will not open is no first run.
    SetDefaults(record);
    ShowError(kReadFailedMessage);
    return kConfigNone;
  }
  SetDefaults(record);
  if (ChoosePaths(record) == kPathsNone) return kConfigNone;
  SaveConfig(record);
  return kConfigCreated;
}

bool SaveConfig(const ConfigRecord& record) {
  DosStream* stream = StreamOpenReplace(kConfigFileName, "wb");
  if (stream == nullptr) {
    ReportCannotOpen(kConfigFileName);
    return false;
  }
  if (StreamWrite(&record, sizeof record, 1, stream) != 1) {
    StreamDiscard(stream);
    ShowError(kWriteFailedMessage);
    return false;
  }
  if (StreamClose(stream) != kFileDone) {
    ShowError(kWriteFailedMessage);
    return false;
  }
  return true;
}

DosStream* OpenOrReport(const char* path, const char* mode) {
  DosStream* stream = StreamOpen(path, mode);
  if (stream == nullptr) ReportCannotOpen(path);
  return stream;
}
