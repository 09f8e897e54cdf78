// The reason the last file service failed, kept in two fixed buffers so that
// the error box can add it to its standard-error line.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t kReasonBytes = 160;
char gReason[kReasonBytes];
char gHint[kReasonBytes];
bool gUntrusted = false;

}  // namespace

const char* FileFailureReason() { return gReason; }
const char* FileFailureHint() { return gHint; }

void NoteFileFailure(const char* reason, const char* hint) {
  gUntrusted = false;
  std::snprintf(gReason, sizeof gReason, "%s", reason != nullptr ? reason : "");
  std::snprintf(gHint, sizeof gHint, "%s", hint != nullptr ? hint : "");
}

void NoteFileFailureErrno(int error) { NoteFileFailure(error != 0 ? std::strerror(error) : ""); }

void NoteUntrustedFile(const char* reason) {
  NoteFileFailure(reason);
  gUntrusted = true;
}

bool FileFailureUntrusted() { return gUntrusted; }

void ClearFileFailure() {
  gUntrusted = false;
  gReason[0] = '\0';
  gHint[0] = '\0';
}
