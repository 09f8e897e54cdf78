// The console and video services of both backends, chosen once at start:
// the cell memory and cursor, the headless key stream (standard input or a
// test's buffer), the screen log, and the exit and signal paths that put
// the terminal back and remove unfinished files.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform_internal.h"
#include "platform/pc_keys.h"
#include "platform/test_seams.h"

namespace {

enum class Backend { Undecided, Headless, Terminal };
Backend gBackend = Backend::Undecided;
bool gStopped = false;

// Headless keys: a test's buffer, or standard input read as it arrives.
bool gFeedActive = false;
std::string gFeed;
size_t gFeedPosition = 0;
// Key-ready tests that still see no key in the buffer.
size_t gFeedHiddenChecks = 0;
unsigned char gInput[4096];
size_t gInputPosition = 0;
size_t gInputLength = 0;
bool gInputEnded = false;
timespec gLastAsked = {0, 0};
// Set for a headless run in event mode: standard input is never read.
bool gNoKeys = false;
// True after the key-ready test said yes: the read that follows is no wait.
bool gKeyConfirmed = false;

// The long loops poll once per item, many times a microsecond. In a terminal
// run only every kPollsPerAsk-th poll asks the backend (which then presents a
// due frame and looks for a key); the polls in between, while nothing is
// queued, answer "no key" for the cost of a count.
constexpr unsigned kPollsPerAsk = 64;
unsigned gPollsUnasked = 0;

std::vector<std::string> gErrors;
bool gSkipSleeps = false;
int gSleptSeconds = 0;
// Bells rung headless since the last reset.
int gBells = 0;

void ClearCells() {
  for (int i = 0; i < kScreenCells; ++i) {
    gCells[i * 2] = ' ';
    gCells[i * 2 + 1] = 0x07;
  }
}

// ---------------------------------------------------------------- screen log

void LogScreen(const char* event) {
  const char* path = std::getenv("QUENDRIX_SCREEN_LOG");
  if (path == nullptr || *path == '\0') return;
  FILE* f = std::fopen(path, "ab");
  if (f == nullptr) return;
  std::fprintf(f, "-- screen: %s --\n", event);
  char glyph[4];
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenCols; ++column) {
      int n = Cp437ToUtf8(gCells[(row * kScreenCols + column) * 2], glyph);
      std::fwrite(glyph, 1, static_cast<size_t>(n), f);
    }
    std::fputc('\n', f);
  }
  std::fputs("-- attributes --\n", f);
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenCols; ++column) {
      std::fprintf(f, "%02X", gCells[(row * kScreenCols + column) * 2 + 1]);
    }
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// ---------------------------------------------------------------- backends

// The terminal opens at the first thing presented; if it cannot, the run
// goes on headless.
bool UseTerminal() {
  if (gBackend != Backend::Terminal) return false;
  if (TerminalIsOpen() || TerminalOpen(BiosVideoMode() == 7)) return true;
  gBackend = Backend::Headless;
  return false;
}

// Standard input is asked at most every few milliseconds while nothing is
// waiting, so a key poll per record costs a count and, on every 16th poll, a
// clock read, not a system call.
unsigned gAskCalls = 0;
bool AskedRecently() {
  if (gAskCalls++ % 16 != 0) return true;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  long long elapsed = (now.tv_sec - gLastAsked.tv_sec) * 1000000000LL + (now.tv_nsec - gLastAsked.tv_nsec);
  if (elapsed >= 0 && elapsed < 5000000LL) return true;
  gLastAsked = now;
  return false;
}

void ReadInput(bool block) {
  if (gInputEnded || gInputPosition < gInputLength) return;
  if (!block) {
    if (AskedRecently()) return;
    pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
  }
  ssize_t n;
  do {
    n = read(0, gInput, sizeof gInput);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    gInputEnded = true;
    return;
  }
  gInputPosition = 0;
  gInputLength = static_cast<size_t>(n);
}

bool HeadlessKeyReady() {
  if (gFeedActive) {
    if (gFeedHiddenChecks > 0) {
      --gFeedHiddenChecks;
      return false;
    }
    return gFeedPosition < gFeed.size();
  }
  if (gNoKeys) return false;
  ReadInput(false);
  return gInputPosition < gInputLength;
}

int HeadlessReadKey() {
  if (gFeedActive) {
    gFeedHiddenChecks = 0;
    if (gFeedPosition < gFeed.size()) return static_cast<unsigned char>(gFeed[gFeedPosition++]);
    return kKeyEscape;
  }
  if (gNoKeys) return kKeyEscape;
  ReadInput(true);
  if (gInputPosition < gInputLength) return gInput[gInputPosition++];
  return kKeyEscape;
}

// ---------------------------------------------------------------- exit paths

void EmergencyCleanup() {
  TerminalEmergencyRestore();
  RemoveUnfinishedFiles();
  RemoveMadeWorkFiles();
}

void OnSignal(int sig) {
  EmergencyCleanup();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void OnTerminate() {
  EmergencyCleanup();
  std::abort();
}

void AtExit() { PlatformStop(); }

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENDRIX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUENDRIX_ASAN 1
#endif

void InstallHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  // A second signal waits until the first one's clean-up is done.
  sigemptyset(&action.sa_mask);
  for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kCleanupSignals) sigaction(sig, &action, nullptr);
  // A closed pipe on standard error and the file-size limit make the write
  // itself fail, so that it is reported like any write error (the previous
  // list kept) instead of ending the run without a word.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#ifndef QUENDRIX_ASAN
  // Under the address sanitizer its own crash report must run instead.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
#endif
  std::set_terminate(OnTerminate);
  std::atexit(AtExit);
}

}  // namespace

// ---------------------------------------------------------------- start/stop

void PlatformStart() {
  ClearCells();
  gCursor = {1, 1, false, false};
  gStopped = false;
  if (gBackend == Backend::Undecided) {
    gBackend = TerminalUsable() ? Backend::Terminal : Backend::Headless;
  }
  InstallHandlers();
}

void PlatformStop() {
  if (gStopped) return;
  gStopped = true;
  gPollsUnasked = 0;
  LogScreen("exit");
  if (gBackend == Backend::Terminal) TerminalClose();
  RemoveUnfinishedFiles();
  SyncUnsyncedDirectories(nullptr);
}

bool PlatformIsTerminal() { return gBackend == Backend::Terminal; }

void PlatformUseHeadless() { gBackend = Backend::Headless; }

void PlatformDefaultSignals() {
  for (int sig : kCleanupSignals) std::signal(sig, SIG_DFL);
}

// ---------------------------------------------------------------- video BIOS

int BiosVideoMode() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return 7;
  if (gBackend == Backend::Terminal && TerminalColourCount() < 8) return 7;
  return 3;
}

void BiosSetCursorLines(uint8_t start, uint8_t end) {
  (void)end;
  gCursor.Hidden = (start & 0x20) != 0;
  gCursor.Block = (start & 0x1F) < 4;
}

void BiosWriteCharAttr(uint8_t ch, uint8_t attr) {
  uint8_t* cell = gCells + ((gCursor.Row - 1) * kScreenCols + (gCursor.Column - 1)) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

// ---------------------------------------------------------------- console

namespace {

[[gnu::noinline]] bool KeyReadyAsked() {
  bool ready;
  if (UseTerminal()) {
    ready = TerminalKeyReady();
    if (!ready) gPollsUnasked = kPollsPerAsk - 1;
  } else {
    ready = HeadlessKeyReady();
  }
  if (ready) gKeyConfirmed = true;
  return ready;
}

}  // namespace

bool ConKeyReady() {
  if (gPollsUnasked != 0) {
    --gPollsUnasked;
    return false;
  }
  return KeyReadyAsked();
}

int ConReadKey() {
  if (!gKeyConfirmed) LogScreen("key");
  // A read may leave codes queued (the scan code of an extended key): the
  // next poll asks the backend again.
  gPollsUnasked = 0;
  int code = UseTerminal() ? TerminalReadKey() : HeadlessReadKey();
  // The scan code of an extended key follows at once: no second wait.
  gKeyConfirmed = code == 0;
  return code;
}

int ConReadKeyEcho() {
  int code = ConReadKey();
  if (code >= 0x20 && code <= 0xFF) {
    const uint8_t attr = gCells[((gCursor.Row - 1) * kScreenCols + (gCursor.Column - 1)) * 2 + 1];
    BiosWriteCharAttr(static_cast<uint8_t>(code), attr);
    if (gCursor.Column < kScreenCols) {
      ++gCursor.Column;
    } else {
      gCursor.Column = 1;
      if (gCursor.Row < kScreenRows) ++gCursor.Row;
    }
  }
  return code;
}

void ConGotoXY(int column, int row) {
  if (column < 1 || column > kScreenCols || row < 1 || row > kScreenRows) return;
  gCursor.Column = column;
  gCursor.Row = row;
}

int ConWhereX() { return gCursor.Column; }
int ConWhereY() { return gCursor.Row; }

void ConClearScreen() {
  ClearCells();
  gCursor.Column = 1;
  gCursor.Row = 1;
}

void ConBell() {
  if (UseTerminal()) {
    TerminalBell();
    return;
  }
  ++gBells;
}

void ConSaveScreen(uint8_t* buffer) { std::memcpy(buffer, gCells, kScreenBytes); }
void ConRestoreScreen(const uint8_t* buffer) { std::memcpy(gCells, buffer, kScreenBytes); }

void ConSleep(int seconds) {
  if (seconds <= 0) return;
  if (UseTerminal()) {
    TerminalSleep(seconds);
    return;
  }
  gSleptSeconds += seconds;
  if (gSkipSleeps) return;
  timespec t = {seconds, 0};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void ConNoteError(const char* message) {
  gErrors.emplace_back(message);
  LogScreen("error");
}

void ConReadNoKeys() { gNoKeys = true; }

bool ConKeysMayCome() { return gFeedActive || !gNoKeys || gBackend == Backend::Terminal; }

// ---------------------------------------------------------------- test seams

void HeadlessFeedKeys(const std::string& bytes) {
  gFeedActive = true;
  gFeed = bytes;
  gFeedPosition = 0;
  gFeedHiddenChecks = 0;
  gKeyConfirmed = false;
}

void HeadlessFeedKeysAfter(const std::string& bytes, size_t checks) {
  HeadlessFeedKeys(bytes);
  gFeedHiddenChecks = checks;
}

size_t HeadlessKeysLeft() { return gFeedActive ? gFeed.size() - gFeedPosition : gInputLength - gInputPosition; }

const std::vector<std::string>& HeadlessErrors() { return gErrors; }

void HeadlessFeedNone() {
  gFeedActive = false;
  gFeed.clear();
  gFeedPosition = 0;
}

void HeadlessReset() {
  gErrors.clear();
  gFeedActive = true;
  gFeed.clear();
  gFeedPosition = 0;
  gFeedHiddenChecks = 0;
  gKeyConfirmed = false;
  gNoKeys = false;
  ClearCells();
  gCursor = {1, 1, false, false};
  gSkipSleeps = true;
  gSleptSeconds = 0;
  gBells = 0;
}

int HeadlessSleptSeconds() { return gSleptSeconds; }

int HeadlessBells() { return gBells; }
