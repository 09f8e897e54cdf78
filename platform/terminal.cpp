// The terminal backend: the cell memory shown through ncursesw on the
// controlling terminal, and the keyboard read from it as PC key codes.
//
// Model: gCells (80x25, character then attribute) and gCursor stay the
// truth; this file mirrors them into an 80x25 pad at the top left of the
// terminal, only the cells that changed since the last frame, at most 50
// frames a second unless forced (before every wait for a key and every
// sleep). Keys are read through a separate 1x1 window that is never written,
// so reading a key never makes ncurses refresh anything. The key poll asks
// the terminal at most every 5 ms; the console asks this backend on every
// 64th poll only, which costs one coarse clock read.
//
// Colours: PC colour numbers have red and blue swapped against ANSI. With 16
// colours (and 256 pairs) every attribute shows as on a VGA with blinking
// off: bit 7 is a bright background. With 8 colours a bright foreground is
// shown bold, and bit 7 shows as blink on the Linux console (which displays
// blink as a bright background) and is dropped elsewhere. In video mode 7, or
// without usable colours, attributes are shown as the monochrome adapter
// would: a background colour as reverse video, foreground 1 as underline,
// intensity and bit 7 as bold, 00h and 08h as blanks.
//
// At the end the session is closed and the last screen printed with colour
// codes, so it stays visible after the program as it would on the PC.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "platform/invariant.h"
#include "platform/platform_internal.h"
#include "platform/pc_keys.h"
#include "platform/terminal_keys.h"

// term.h defines many short lower-case macros; it comes last.
#include <term.h>

namespace {

constexpr long long kFrameNs = 20000000LL;    // at most 50 frames a second
constexpr long long kKeyPollNs = 5000000LL;  // the terminal is asked every 5 ms
constexpr int kColourUnknown = -1000;

enum class Palette {
  Mono,     // reverse, bold, underline only
  Eight,    // 8 colours, bright foreground as bold
  Sixteen,  // 16 colours, bright background for bit 7
};

// How one attribute byte is shown.
struct CellStyle {
  int Foreground;  // ANSI colour number 0..15, -1 for the terminal's own
  int Background;  // ANSI colour number 0..15, -1 for the terminal's own
  short Pair;      // the ncurses colour pair (0 in Mono)
  bool Bold;
  bool Blink;
  bool Reverse;
  bool Underline;
  bool Blank;  // the character is not shown
};

bool gOpen = false;
bool gClosed = false;      // closed once; never opened again
bool gRestored = false;    // the emergency restore has run
FILE* gTtyOut = nullptr;
FILE* gTtyIn = nullptr;
int gTtyFd = -1;
SCREEN* gScreen = nullptr;
WINDOW* gPad = nullptr;   // the 80x25 picture
WINDOW* gKeys = nullptr;  // 1x1, never written: keys are read through it
TerminalKeyMap gKeyMap = {0, 0};

Palette gPalette = Palette::Mono;
bool gBlinkShowsBright = false;  // the Linux console
bool gHasAlternateScreen = false;
// The session starts on a blank screen of exactly 80x25: an alternate screen
// that is cleared on entry (private mode 1049).
bool gOpensBlank = false;
wchar_t gGlyphs[256];  // what each code page 437 byte is drawn as

// The terminal modes before the session, and the bytes that undo its
// display modes; both used from signal handlers, so prepared in advance.
termios gShellModes;
bool gHaveShellModes = false;
char gRestoreBytes[256];
size_t gRestoreLength = 0;

// What the terminal shows now.
uint8_t gShown[kScreenBytes];
bool gShownValid = false;
int gShownColumn = -1;
int gShownRow = -1;
int gShownCursorMode = -1;  // curs_set value: 0 hidden, 1 underline, 2 block
bool gTooSmall = false;

long long gLastFrameNs = 0;
long long gLastPollNs = 0;

// PC codes read but not yet taken (the scan code of an extended key, or a
// key that a poll found).
uint8_t gQueue[8];
int gQueueHead = 0;
int gQueueCount = 0;

int gColourCount = kColourUnknown;

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A terminfo string capability, nullptr when absent.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') return nullptr;
  return value;
}

void AppendRestore(const char* bytes) {
  if (bytes == nullptr) return;
  size_t n = std::strlen(bytes);
  if (gRestoreLength + n >= sizeof gRestoreBytes) return;
  std::memcpy(gRestoreBytes + gRestoreLength, bytes, n);
  gRestoreLength += n;
}

// ---------------------------------------------------------------- glyphs and colours

// The ASCII stand-in for a glyph the locale cannot show.
wchar_t AsciiGlyph(uint8_t ch) {
  if (ch == 0xB0) return L'.';
  if (ch == 0xB1) return L':';
  if (ch == 0xB2) return L'#';
  if (ch == 0xB3 || ch == 0xBA) return L'|';
  if (ch == 0xC4 || ch == 0xCD) return L'-';
  if (ch >= 0xB4 && ch <= 0xDA) return L'+';
  if (ch >= 0xDB && ch <= 0xDF) return L' ';
  if (ch == 0xAE) return L'<';
  if (ch == 0xAF) return L'>';
  if (ch == 0xFF) return L' ';
  return L'?';
}

void FillGlyphs() {
  for (int ch = 0; ch < 256; ++ch) {
    const wchar_t glyph = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(ch)));
    gGlyphs[ch] = wcwidth(glyph) == 1 ? glyph : AsciiGlyph(static_cast<uint8_t>(ch));
  }
}

// The ANSI colour number of a PC colour (bits 0 and 2 swapped).
int AnsiColour(int pc) { return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

CellStyle StyleOf(uint8_t attr) {
  CellStyle style = {-1, -1, 0, false, false, false, false, false};
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool high = (attr & 0x80) != 0;
  switch (gPalette) {
    case Palette::Sixteen:
      style.Foreground = AnsiColour(fg);
      style.Background = AnsiColour(bg) | (high ? 8 : 0);
      break;
    case Palette::Eight:
      style.Foreground = AnsiColour(fg & 7);
      style.Background = AnsiColour(bg);
      style.Bold = (fg & 8) != 0;
      style.Blink = high && gBlinkShowsBright;
      break;
    case Palette::Mono:
      style.Reverse = bg != 0;
      style.Underline = bg == 0 && (fg & 7) == 1;
      style.Bold = (fg & 8) != 0 || high;
      style.Blank = (attr & 0x77) == 0;
      return style;
  }
  // Pair 0 is the terminal's own colours, which may differ from black: black
  // on black takes the light grey pair with its character hidden (dark grey
  // on black, with 8 colours, shows as light grey).
  const int colours = gPalette == Palette::Sixteen ? 16 : 8;
  int pair = style.Background * colours + style.Foreground;
  if (pair == 0) {
    style.Blank = !style.Bold;
    style.Bold = false;
    style.Foreground = 7;
    pair = 7;
  }
  style.Pair = static_cast<short>(pair);
  return style;
}

// Colours unless the screen is to be monochrome or the terminal has none.
void ChoosePalette(bool monochrome) {
  gPalette = Palette::Mono;
  const char* term = std::getenv("TERM");
  gBlinkShowsBright = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  if (monochrome || !has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 256) {
    gPalette = Palette::Sixteen;
    for (int pair = 1; pair < 256; ++pair) init_pair(static_cast<short>(pair), static_cast<short>(pair % 16), static_cast<short>(pair / 16));
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    gPalette = Palette::Eight;
    for (int pair = 1; pair < 64; ++pair) init_pair(static_cast<short>(pair), static_cast<short>(pair % 8), static_cast<short>(pair / 8));
  }
}

// ---------------------------------------------------------------- presenting

void SetCell(cchar_t* out, uint8_t ch, uint8_t attr) {
  const CellStyle style = StyleOf(attr);
  attr_t attrs = A_NORMAL;
  if (style.Bold) attrs |= A_BOLD;
  if (style.Blink) attrs |= A_BLINK;
  if (style.Reverse) attrs |= A_REVERSE;
  if (style.Underline) attrs |= A_UNDERLINE;
  const wchar_t text[2] = {style.Blank ? L' ' : gGlyphs[ch], L'\0'};
  setcchar(out, text, attrs, style.Pair, nullptr);
}

int CursorMode() {
  if (gCursor.Hidden) return 0;
  return gCursor.Block ? 2 : 1;
}

void ShowCursorMode(int mode) {
  if (mode == gShownCursorMode) return;
  // A terminal without a block cursor gets its normal one.
  if (curs_set(mode) == ERR && mode == 2) curs_set(1);
  gShownCursorMode = mode;
}

// The console cursor's 1-based column and row. The console keeps it on the
// screen, so one off it is a broken invariant; release builds clamp it.
void CursorOnScreen(int* column, int* row) {
  QUENDRIX_ASSERT(gCursor.Column >= 1 && gCursor.Column <= kScreenCols);
  QUENDRIX_ASSERT(gCursor.Row >= 1 && gCursor.Row <= kScreenRows);
  *column = gCursor.Column < 1 ? 1 : (gCursor.Column > kScreenCols ? kScreenCols : gCursor.Column);
  *row = gCursor.Row < 1 ? 1 : (gCursor.Row > kScreenRows ? kScreenRows : gCursor.Row);
}

// Sends what changed since the last frame (everything when full).
void Draw(bool full) {
  if (gTooSmall) return;
  int column = 0;
  int row = 0;
  CursorOnScreen(&column, &row);
  --column;
  --row;
  const bool cellsSame = gShownValid && std::memcmp(gShown, gCells, kScreenBytes) == 0;
  if (!full && cellsSame && column == gShownColumn && row == gShownRow && CursorMode() == gShownCursorMode) return;

  if (full || !cellsSame) {
    for (int y = 0; y < kScreenRows; ++y) {
      const uint8_t* now = gCells + y * kScreenCols * 2;
      const uint8_t* shown = gShown + y * kScreenCols * 2;
      int first = 0;
      int last = kScreenCols - 1;
      if (!full && gShownValid) {
        while (first < kScreenCols && now[first * 2] == shown[first * 2] && now[first * 2 + 1] == shown[first * 2 + 1]) ++first;
        if (first == kScreenCols) continue;
        while (now[last * 2] == shown[last * 2] && now[last * 2 + 1] == shown[last * 2 + 1]) --last;
      }
      cchar_t cells[kScreenCols];
      for (int x = first; x <= last; ++x) SetCell(&cells[x], now[x * 2], now[x * 2 + 1]);
      // Does not move the cursor, so the bottom-right cell is written too.
      mvwadd_wchnstr(gPad, y, first, cells + first, last - first + 1);
    }
    std::memcpy(gShown, gCells, kScreenBytes);
    gShownValid = true;
  }
  wmove(gPad, row, column);
  gShownColumn = column;
  gShownRow = row;
  ShowCursorMode(CursorMode());
  pnoutrefresh(gPad, 0, 0, 0, 0, kScreenRows - 1, kScreenCols - 1);
  doupdate();
}

// After opening and after a resize: the whole picture again, or a notice
// when the terminal is too small to hold it.
void Repaint() {
  gTooSmall = LINES < kScreenRows || COLS < kScreenCols;
  if (gShownValid || !gOpensBlank) {
    clearok(curscr, TRUE);
  } else {
    // The first picture on a screen that is blank already and that it covers
    // whole: drawn once, not over a screen first cleared cell by cell (with
    // colours, ncurses cannot clear to its black and writes every blank).
    clearok(curscr, FALSE);
    clearok(newscr, FALSE);
    clearok(gPad, FALSE);
  }
  if (gTooSmall) {
    // The key window shares the notice's first cell, and reading a key would
    // draw it over the notice's first letter while it is marked as changed:
    // it goes first, and the notice covers it.
    wnoutrefresh(gKeys);
    werase(stdscr);
    mvwaddstr(stdscr, 0, 0, "Please make the terminal at least 80 columns by 25 rows.");
    wnoutrefresh(stdscr);
    curs_set(0);
    gShownCursorMode = 0;
    doupdate();
    return;
  }
  // The key window goes first so that the picture covers its cell.
  wnoutrefresh(gKeys);
  touchwin(gPad);
  Draw(true);
}

// ---------------------------------------------------------------- keys

void Push(uint8_t code) {
  if (gQueueCount == static_cast<int>(sizeof gQueue)) return;
  gQueue[(gQueueHead + gQueueCount) % sizeof gQueue] = code;
  ++gQueueCount;
}

int Pop() {
  const int code = gQueue[gQueueHead];
  gQueueHead = (gQueueHead + 1) % static_cast<int>(sizeof gQueue);
  --gQueueCount;
  return code;
}

// Reads one event with the given timeout (ms, -1 waits): false when nothing
// came. A resize repaints; Ctrl-C (when the terminal passes it as a byte)
// ends the program through the interrupt signal's clean-up.
bool ReadEvent(int timeoutMs) {
  wtimeout(gKeys, timeoutMs);
  PcKey key = {0, {0, 0}};
  const KeyEventKind kind = ReadTerminalKey(gKeys, gKeyMap, &key);
  if (kind == KeyEventKind::None) return false;
  if (kind == KeyEventKind::Resize) {
    Repaint();
    return true;
  }
  if (key.Count == 1 && key.Codes[0] == 3) std::raise(SIGINT);
  for (int i = 0; i < key.Count; ++i) Push(key.Codes[i]);
  return true;
}

// Frees the session's memory and the terminal's files after endwin.
void ReleaseSession() {
  if (gScreen != nullptr) delscreen(gScreen);
  gScreen = nullptr;
  gPad = nullptr;
  gKeys = nullptr;
  if (gTtyOut != nullptr) std::fclose(gTtyOut);
  if (gTtyIn != nullptr) std::fclose(gTtyIn);
  gTtyOut = nullptr;
  gTtyIn = nullptr;
  gTtyFd = -1;
}

// ---------------------------------------------------------------- the last screen

// Writes the SGR sequence for an attribute.
void PrintStyle(FILE* out, uint8_t attr) {
  const CellStyle style = StyleOf(attr);
  std::fputs("\033[0", out);
  if (style.Foreground >= 0) std::fprintf(out, ";%d", style.Foreground < 8 ? 30 + style.Foreground : 82 + style.Foreground);
  if (style.Background >= 0) std::fprintf(out, ";%d", style.Background < 8 ? 40 + style.Background : 92 + style.Background);
  if (style.Bold) std::fputs(";1", out);
  if (style.Underline) std::fputs(";4", out);
  if (style.Blink) std::fputs(";5", out);
  if (style.Reverse) std::fputs(";7", out);
  std::fputc('m', out);
}

// The 25 rows in their colours, then the cursor where the program left it.
// On a terminal with an alternate screen the picture has gone with it and is
// printed again from the current line; otherwise it is printed over itself at
// the top, since ending the session blanked the terminal's bottom line.
void PrintLastScreen(FILE* out, int width) {
  int column = 0;
  int row = 0;
  CursorOnScreen(&column, &row);
  const int shownColumns = width < kScreenCols ? width : kScreenCols;
  std::fputs(gHasAlternateScreen ? "\r" : "\033[H", out);
  char glyph[4];
  for (int y = 0; y < kScreenRows; ++y) {
    int current = -1;
    for (int x = 0; x < shownColumns; ++x) {
      const uint8_t ch = gCells[(y * kScreenCols + x) * 2];
      const uint8_t attr = gCells[(y * kScreenCols + x) * 2 + 1];
      if (attr != current) {
        PrintStyle(out, attr);
        current = attr;
      }
      const CellStyle style = StyleOf(attr);
      const wchar_t shown = style.Blank ? L' ' : gGlyphs[ch];
      if (shown < 0x80) {
        std::fputc(static_cast<int>(shown), out);
      } else {
        const int n = Cp437ToUtf8(ch, glyph);
        std::fwrite(glyph, 1, static_cast<size_t>(n), out);
      }
    }
    std::fputs("\033[0m", out);
    if (y < kScreenRows - 1) std::fputs("\r\n", out);
  }
  std::fputc('\r', out);
  if (row < kScreenRows) std::fprintf(out, "\033[%dA", kScreenRows - row);
  if (column > 1) std::fprintf(out, "\033[%dC", column - 1);
}

}  // namespace

// ---------------------------------------------------------------- the backend's procedures

namespace {

// What the start found: no terminal at all, a terminal of a type that can be
// driven, or one whose type cannot.
enum class TerminalFound { Unknown, None, Usable, Refused };
TerminalFound gFound = TerminalFound::Unknown;

// True when terminfo describes the type: a private look through the
// terminal's descriptor, put away again before any session's own newterm.
// The number of colours is noted on the way, so that no second look is needed.
bool TerminfoKnows(const char* term, int fd) {
  TERMINAL* saved = cur_term;
  int error = 0;
  const bool known = setupterm(term, fd, &error) == OK;
  if (known) {
    gColourCount = tigetnum("colors");
    del_curterm(cur_term);
  }
  set_curterm(saved);
  return known;
}

// Looks once: standard input must be a terminal and the controlling terminal
// must open and be one; then TERM must be set, not "dumb", and known.
TerminalFound FindTerminal() {
  if (gFound != TerminalFound::Unknown) return gFound;
  gFound = TerminalFound::None;
  if (isatty(STDIN_FILENO) == 0) return gFound;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return gFound;
  if (isatty(fd) != 0) {
    const char* term = std::getenv("TERM");
    const bool named = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
    gFound = named && TerminfoKnows(term, fd) ? TerminalFound::Usable : TerminalFound::Refused;
  }
  close(fd);
  return gFound;
}

}  // namespace

bool TerminalUsable() { return FindTerminal() == TerminalFound::Usable; }

const char* TerminalTypeRefused() {
  if (FindTerminal() != TerminalFound::Refused) return nullptr;
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

int TerminalColourCount() {
  if (gColourCount != kColourUnknown) return gColourCount;
  if (gOpen) {
    gColourCount = tigetnum("colors");
    return gColourCount;
  }
  // A private look at the terminal description, put away again before the
  // session's own newterm.
  gColourCount = 0;
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return gColourCount;
  TERMINAL* saved = cur_term;
  int error = 0;
  if (setupterm(nullptr, fd, &error) == OK) {
    gColourCount = tigetnum("colors");
    del_curterm(cur_term);
  }
  set_curterm(saved);
  close(fd);
  return gColourCount;
}

bool TerminalOpen(bool monochrome) {
  if (gOpen) return true;
  if (gClosed) return false;
  std::setlocale(LC_ALL, "");
  gTtyOut = std::fopen("/dev/tty", "we");
  gTtyIn = std::fopen("/dev/tty", "re");
  if (gTtyOut == nullptr || gTtyIn == nullptr) {
    ReleaseSession();
    return false;
  }
  gTtyFd = fileno(gTtyOut);
  // ncurses writes through the descriptor with buffers of its own; the
  // stream itself carries only the last screen printed at the close, which
  // full buffering sends in one write instead of one a row.
  static char lastScreenBuffer[64 * 1024];
  std::setvbuf(gTtyOut, lastScreenBuffer, _IOFBF, sizeof lastScreenBuffer);
  gHaveShellModes = tcgetattr(gTtyFd, &gShellModes) == 0;
  gScreen = newterm(nullptr, gTtyOut, gTtyIn);
  if (gScreen == nullptr) {
    ReleaseSession();
    return false;
  }
  gPad = newpad(kScreenRows, kScreenCols);
  gKeys = newwin(1, 1, 0, 0);
  if (gPad == nullptr || gKeys == nullptr) {
    endwin();
    ReleaseSession();
    return false;
  }
  // Ctrl-C stays the interrupt signal, whose handler restores the terminal.
  PrepareKeyInput(gKeys, &gKeyMap);
  ChoosePalette(monochrome);
  FillGlyphs();
  gHasAlternateScreen = Capability("rmcup") != nullptr;
  const char* enterAlternate = Capability("smcup");
  gOpensBlank = gHasAlternateScreen && enterAlternate != nullptr && std::strstr(enterAlternate, "\033[?1049h") != nullptr &&
                LINES == kScreenRows && COLS == kScreenCols;

  gRestoreLength = 0;
  AppendRestore(Capability("sgr0"));
  AppendRestore(Capability("cnorm"));
  AppendRestore(Capability("rmkx"));
  if (gHasAlternateScreen) {
    AppendRestore(Capability("rmcup"));
  } else {
    // Without an alternate screen the shell goes on below the picture.
    const char* address = Capability("cup");
    if (address != nullptr) AppendRestore(tiparm(address, kScreenRows - 1, 0));
    AppendRestore("\r\n");
  }

  gOpen = true;
  gRestored = false;
  gShownValid = false;
  gShownCursorMode = -1;
  gQueueCount = 0;
  gLastFrameNs = NowNs();
  gLastPollNs = 0;
  Repaint();
  return true;
}

bool TerminalIsOpen() { return gOpen; }

void TerminalPresent(bool force) {
  if (!gOpen) return;
  const long long now = NowNs();
  if (!force && now - gLastFrameNs < kFrameNs) return;
  gLastFrameNs = now;
  Draw(false);
}

bool TerminalKeyReady() {
  if (!gOpen) return false;
  // One clock read serves the frame rate and the key poll.
  const long long now = NowNs();
  if (now - gLastFrameNs >= kFrameNs) {
    gLastFrameNs = now;
    Draw(false);
  }
  if (gQueueCount > 0) return true;
  if (now - gLastPollNs < kKeyPollNs) return false;
  gLastPollNs = now;
  while (gQueueCount == 0 && ReadEvent(0)) {
  }
  return gQueueCount > 0;
}

int TerminalReadKey() {
  if (!gOpen) return kKeyEscape;
  TerminalPresent(true);
  if (gQueueCount > 0) return Pop();
  // A terminal that keeps failing (hung up) ends the wait as Escape would,
  // so nothing waits forever.
  int failures = 0;
  while (gQueueCount == 0) {
    if (ReadEvent(-1)) {
      failures = 0;
      continue;
    }
    if (++failures >= 50) return kKeyEscape;
    timespec pause = {0, 10000000L};
    nanosleep(&pause, nullptr);
  }
  return Pop();
}

void TerminalSleep(int seconds) {
  TerminalPresent(true);
  timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void TerminalBell() {
  if (!gOpen) return;
  // The picture first, so the bell comes after what was typed before it.
  TerminalPresent(true);
  beep();
}

void TerminalClose() {
  if (!gOpen) return;
  if (!gRestored) TerminalPresent(true);
  const int width = COLS;
  endwin();
  gOpen = false;
  gClosed = true;
  if (!gRestored) {
    PrintLastScreen(gTtyOut, width);
    std::fflush(gTtyOut);
  }
  gRestored = true;
  ReleaseSession();
}

void TerminalEmergencyRestore() {
  if (!gOpen || gRestored) return;
  gRestored = true;
  // Only system calls here: this runs from signal handlers.
  size_t done = 0;
  while (done < gRestoreLength) {
    const ssize_t n = write(gTtyFd, gRestoreBytes + done, gRestoreLength - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (gHaveShellModes) tcsetattr(gTtyFd, TCSANOW, &gShellModes);
}
