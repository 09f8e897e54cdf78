// The lines a run leaves on standard error: each error box's message as
// "quendrix: <message>", followed by ": <reason>" when the file services
// noted why that failure happened, and the noted advice (such as the
// variable that maps a drive letter) on a second line; and the driver's own
// lines. Headless they are written at once; while the terminal shows the
// screen they are kept in fixed slots and written by FlushErrorLines once
// the terminal has been restored, so they stay after the program ends.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "screen/screen.h"

namespace {

constexpr char kPrefix[] = "quendrix: ";
// A message (at most about 160 characters), ": " and a reason of up to 160.
constexpr int kLineBytes = 352;
constexpr int kKeptLines = 16;

char gKept[kKeptLines][kLineBytes];
int gKeptCount = 0;
// Lines that found no free slot while the terminal was in use.
int gDropped = 0;

// Writes one finished line (without its line end) or keeps it for later.
void Emit(const char* line) {
  if (!PlatformIsTerminal()) {
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    return;
  }
  if (gKeptCount == kKeptLines) {
    ++gDropped;
    return;
  }
  std::snprintf(gKept[gKeptCount++], kLineBytes, "%s", line);
}

}  // namespace

void TellError(const char* message) {
  char line[kLineBytes];
  const char* reason = FileFailureReason();
  if (*reason != '\0') {
    std::snprintf(line, sizeof line, "%s%s: %s", kPrefix, message, reason);
  } else {
    std::snprintf(line, sizeof line, "%s%s", kPrefix, message);
  }
  Emit(line);
  const char* hint = FileFailureHint();
  if (*hint != '\0') {
    std::snprintf(line, sizeof line, "%s%s", kPrefix, hint);
    Emit(line);
  }
  // Told once: a later message that is no file failure must not repeat it.
  ClearFileFailure();
}

void TellLine(const char* text) {
  char line[kLineBytes];
  std::snprintf(line, sizeof line, "%s%s", kPrefix, text);
  Emit(line);
}

void FlushErrorLines() {
  for (int i = 0; i < gKeptCount; ++i) std::fprintf(stderr, "%s\n", gKept[i]);
  if (gDropped > 0) std::fprintf(stderr, "%s%d further messages not kept\n", kPrefix, gDropped);
  std::fflush(stderr);
  gKeptCount = 0;
  gDropped = 0;
}
