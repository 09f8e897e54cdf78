// The host configuration reader: the file-database directory and the area
// names and count, read from CONFIGWC.BBS at their fixed offsets, and
// OpenForRead, the one way a host file is opened (read-only, shared).
//
// Model: everything is read into local buffers first and reaches the caller's
// record only when the whole read succeeded, so a failure leaves it as it was.
// Length bytes are unsigned and cut at their entry's capacity; a NUL among the
// characters ends the text early. A file that ends before the bytes read is
// reported as too short rather than leaving undefined text behind.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/config_record.h"
#include "host/host.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// Shows "Cannot access [path]".
void ReportCannotAccess(const char* path) { ShowErrorf("%s[%s]", "Cannot access ", path); }

// Shows the message for a file too short to be a CONFIGWC.BBS.
void ReportTooShort(const char* path) {
  // The file read well; an earlier failure is not this one's reason.
  ClearFileFailure();
  ShowErrorf(kConfigWCTooShortFormat, path);
}

// Results of ReadAt.
constexpr int kBlockRead = 1;
constexpr int kBlockShort = 0;   // the file ended first
constexpr int kBlockError = -1;  // a seek or read error

// Reads count bytes at offset; one of the results above.
int ReadAt(int handle, uint32_t offset, uint8_t* buffer, int count) {
  if (HandleSeek(handle, offset) < 0) return kBlockError;
  int got = 0;
  while (got < count) {
    int n = HandleRead(handle, buffer + got, static_cast<unsigned>(count - got));
    if (n < 0) return kBlockError;
    if (n == 0) return kBlockShort;
    got += n;
  }
  return kBlockRead;
}

// Reads a block of CONFIGWC.BBS and reports a failure: true when all of it came.
bool ReadConfigWCBlock(int handle, const char* path, uint32_t offset, uint8_t* buffer, int count) {
  int r = ReadAt(handle, offset, buffer, count);
  if (r == kBlockShort) ReportTooShort(path);
  if (r == kBlockError) ReportCannotAccess(path);
  return r == kBlockRead;
}

// Copies a length-prefixed text into a terminated one of at most capacity
// characters (out holds capacity + 1 bytes).
void TakeCountedText(const uint8_t* counted, int capacity, char* out) {
  int length = counted[0];
  if (length > capacity) length = capacity;
  std::memset(out, 0, static_cast<size_t>(capacity) + 1);
  std::memcpy(out, counted + 1, static_cast<size_t>(length));
}

}  // namespace

int OpenForRead(const char* path) {
  if (!PathExists(path)) {
    ReportCannotAccess(path);
    return kNoHandle;
  }
  int handle = HandleOpenRead(path);
  if (handle == kNoHandle) {
    ReportCannotAccess(path);
    return kNoHandle;
  }
  return handle;
}

int ReadFileSpecPath(ConfigRecord& record) {
  // The path field bounded at its last byte, whatever the record holds.
  char path[sizeof record.ConfigWCPath];
  std::memcpy(path, record.ConfigWCPath, sizeof path);
  path[sizeof path - 1] = 0;

  int handle = OpenForRead(path);
  if (handle < 0) return kFileSpecPathFailed;
  uint8_t counted[1 + kConfigWCDirectoryCapacity];
  bool ok = ReadConfigWCBlock(handle, path, kConfigWCDirectoryOffset, counted, sizeof counted);
  HandleClose(handle);
  if (!ok) return kFileSpecPathFailed;

  char directory[kConfigWCDirectoryCapacity + 1];
  TakeCountedText(counted, kConfigWCDirectoryCapacity, directory);
  // At most 67 + 12 characters, well within the field.
  std::snprintf(record.FileSpecPath, sizeof record.FileSpecPath, "%s%s", directory, "FILESPEC.DAT");
  return kFileSpecPathRead;
}

int ReadAreaNames(AreaTable& table, const char* configWCPath) {
  int handle = OpenForRead(configWCPath);
  if (handle < 0) return kAreaNamesFailed;
  uint8_t names[26 * kConfigWCAreaRecordSize];
  uint8_t count[2];
  bool ok = ReadConfigWCBlock(handle, configWCPath, kConfigWCAreaNamesOffset, names, sizeof names) &&
            ReadConfigWCBlock(handle, configWCPath, kConfigWCAreaCountOffset, count, sizeof count);
  HandleClose(handle);
  if (!ok) return kAreaNamesFailed;

  for (int i = 0; i < 26; ++i) {
    TakeCountedText(names + i * kConfigWCAreaRecordSize, kConfigWCAreaRecordSize - 1, table.AreaNames[i]);
  }
  table.AreaCount = static_cast<int16_t>(static_cast<uint16_t>(count[0] | count[1] << 8));
  return kAreaNamesRead;
}
