// The fault seam of the file services: every service that can fail counts
// its call here first, and in builds with QUENDRIX_FAULTS a chosen call
// fails (EIO), a named file's writes fail as on a full disk, its reads find
// it empty, or its syncs fail.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform_internal.h"
#include "platform/test_seams.h"

namespace {

long gFaultCalls = 0;
long gFaultAt = -1;  // -1: not yet read from the environment
// Names whose writes fail as on a full disk, whose reads find nothing, whose
// closing sync fails and whose write-back fails.
std::string gFaultFull;
std::string gFaultEmpty;
std::string gFaultSync;
std::string gFaultWriteBack;

#ifdef QUENDRIX_FAULTS
void ReadFaultEnvironment() {
  if (gFaultAt >= 0) return;
  const char* env = std::getenv("QUENDRIX_FAIL_CALL");
  gFaultAt = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  if (const char* full = std::getenv("QUENDRIX_FAULT_FULL")) gFaultFull = full;
  if (const char* empty = std::getenv("QUENDRIX_FAULT_EMPTY")) gFaultEmpty = empty;
  if (const char* sync = std::getenv("QUENDRIX_FAULT_SYNC")) gFaultSync = sync;
  if (const char* writeBack = std::getenv("QUENDRIX_FAULT_WRITEBACK")) gFaultWriteBack = writeBack;
}
#endif

// True when the path's last component is the fault's name, in any case.
bool FaultNames(const std::string& fault, const std::string& path) {
#ifdef QUENDRIX_FAULTS
  ReadFaultEnvironment();
  if (fault.empty()) return false;
  const size_t slash = path.rfind('/');
  return strcasecmp(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), fault.c_str()) == 0;
#else
  (void)fault;
  (void)path;
  return false;
#endif
}

}  // namespace

bool FaultFullDiskNames(const std::string& path) { return FaultNames(gFaultFull, path); }
bool FaultEmptyFileNames(const std::string& path) { return FaultNames(gFaultEmpty, path); }
bool FaultSyncNames(const std::string& path) { return FaultNames(gFaultSync, path); }
bool FaultWriteBackNames(const std::string& path) { return FaultNames(gFaultWriteBack, path); }

bool FaultHit() {
#ifdef QUENDRIX_FAULTS
  ReadFaultEnvironment();
  ++gFaultCalls;
  if (gFaultAt > 0 && gFaultCalls == gFaultAt) {
    errno = EIO;
    NoteFileFailureErrno(EIO);
    return true;
  }
  return false;
#else
  ++gFaultCalls;
  return false;
#endif
}

void FaultFailAt(long n) { gFaultAt = n; }
long FaultCallCount() { return gFaultCalls; }
void FaultFullDisk(const char* name) { gFaultFull = name != nullptr ? name : ""; }
void FaultEmptyFile(const char* name) { gFaultEmpty = name != nullptr ? name : ""; }
void FaultSyncFile(const char* name) { gFaultSync = name != nullptr ? name : ""; }
void FaultWriteBackFile(const char* name) { gFaultWriteBack = name != nullptr ? name : ""; }
void FaultReset() {
  gFaultCalls = 0;
  gFaultAt = 0;
  gFaultFull.clear();
  gFaultEmpty.clear();
  gFaultSync.clear();
  gFaultWriteBack.clear();
}

