// What a saved setup still lacks before its first list run. A directory set
// up afresh gets the installed format files when the configuration names the
// default one and none is there yet; then every configured input that names
// no readable file, and an output whose directory does not exist, is told
// on standard error, one line each, so that the sysop learns it at the
// terminal rather than from the first night's run.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// Room for a line of standard error with a path or two in it.
constexpr int kLineSize = 640;

// Copies the installed data file of that name into the current directory
// (through a replace stream, so that only a complete copy gets the name).
// The installed copy is read only when nobody else could have written it.
// True on success; otherwise false with the reason told.
bool CopyInstalledFile(const char* name, char* from, size_t fromCapacity) {
  char line[kLineSize];
  if (!InstalledDataPath(name, from, fromCapacity)) {
    std::snprintf(line, sizeof line, "no installed %s to copy here (reinstall the program, or write one)", name);
    TellLine(line);
    return false;
  }
  ClearFileFailure();
  DosStream* in = StreamOpenTrusted(from, "rb");
  DosStream* out = in == nullptr ? nullptr : StreamOpenReplace(name, "wb");
  bool copied = out != nullptr;
  char buffer[4096];
  while (copied) {
    const size_t got = StreamRead(buffer, 1, sizeof buffer, in);
    if (got > 0 && StreamWrite(buffer, 1, got, out) != got) copied = false;
    if (got < sizeof buffer) break;
  }
  if (in != nullptr && StreamError(in)) copied = false;
  if (out != nullptr) {
    if (copied) {
      copied = StreamClose(out) == kFileDone;
    } else {
      StreamDiscard(out);
    }
  }
  if (in != nullptr) StreamClose(in);
  if (!copied) {
    std::snprintf(line, sizeof line, "cannot copy %s to %s here: %s", from, name, FileFailureReason());
    TellLine(line);
  }
  ClearFileFailure();
  return copied;
}

// The installed format files, when the configuration names the default one
// and the directory has no file of that name: QUENDRIX.FMT, and DEFAULT.FMT
// unless the directory has one already. Told on standard error.
void InstallFormatFiles(const ConfigRecord& record) {
  if (strcasecmp(record.FormatPath, kFormatFileName) != 0 || PathExists(kFormatFileName)) return;
  char from[512];
  if (!CopyInstalledFile(kFormatFileName, from, sizeof from)) return;
  const bool withDefault = !PathExists(kDefaultFormatName) && CopyInstalledFile(kDefaultFormatName, from, sizeof from);
  // The folder the copies came from, without the file name.
  char* slash = std::strrchr(from, '/');
  if (slash != nullptr) *slash = '\0';
  char line[kLineSize];
  std::snprintf(line, sizeof line, "wrote %s%s%s here from %s: the layout of the list, yours to edit", kFormatFileName,
                withDefault ? " and " : "", withDefault ? kDefaultFormatName : "", from);
  TellLine(line);
}

// Tells, when path names no file this run could read, the setting and why.
// The format file is opened as the list run opens it: only when nobody else
// could have written it.
void WarnUnreadable(const char* label, const char* path, bool trusted) {
  ClearFileFailure();
  DosStream* stream = trusted ? StreamOpenTrusted(path, "rb") : StreamOpen(path, "rb");
  if (stream != nullptr) {
    StreamClose(stream);
    return;
  }
  char line[kLineSize];
  std::snprintf(line, sizeof line, "warning: %s [%s] names no readable file: %s", label, path, FileFailureReason());
  TellLine(line);
  ClearFileFailure();
}

// Tells when the list's directory does not exist. An output that names a
// directory is the list inside it.
void WarnNoOutputDirectory(const char* path) {
  if (path[0] == '\0' || PathIsDirectory(path)) return;
  char directory[sizeof ConfigRecord::OutputPath];
  std::snprintf(directory, sizeof directory, "%s", path);
  // The part before the last separator; a bare name is in the current
  // directory, "X:NAME" in the drive's.
  char* last = nullptr;
  for (char* p = directory; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') last = p;
  }
  if (last == nullptr) {
    const bool drive = directory[0] != '\0' && directory[1] == ':';
    if (!drive) return;
    directory[2] = '\0';
  } else {
    // The root's own separator stays: "/" and "X:\".
    const bool root = last == directory || (last == directory + 2 && directory[1] == ':');
    last[root ? 1 : 0] = '\0';
  }
  ClearFileFailure();
  if (PathIsDirectory(directory)) return;
  char line[kLineSize];
  std::snprintf(line, sizeof line, "warning: OutputPath [%s]: there is no directory %s to write it in", path,
                directory);
  TellLine(line);
  ClearFileFailure();
}

}  // namespace

void CheckSavedSetup(const ConfigRecord& record) {
  InstallFormatFiles(record);
  WarnUnreadable("ConfigWC.BBS", record.ConfigWCPath, false);
  WarnUnreadable("FileSpecPath", record.FileSpecPath, false);
  WarnUnreadable("FormatPath", record.FormatPath, true);
  WarnNoOutputDirectory(record.OutputPath);
}
