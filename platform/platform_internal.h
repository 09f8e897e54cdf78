// Shared between the pieces of the platform layer: the cell memory and
// console cursor both backends present, the code page 437 table, the
// terminal backend's procedures, and the unfinished-work registry that the
// exit and signal paths clean up.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// ---------------------------------------------------------------- shared state

// The 80x25 cell memory (character byte, attribute byte per cell).
extern uint8_t gCells[kScreenBytes];
// The console cursor: 1-based column and row; the shape as set through the
// video BIOS (hidden when the start scan line has bit 20h set; a block when it
// starts at line 0..2, an underline otherwise).
struct CursorState {
  int Column;
  int Row;
  bool Hidden;
  bool Block;
};
extern CursorState gCursor;

// ---------------------------------------------------------------- cp437.cpp

// The Unicode code point shown for a code page 437 byte (00h shown as a
// blank, 01h-1Fh and 7Fh as their PC glyphs, FFh as a no-break space).
char32_t Cp437ToUnicode(uint8_t ch);
// The same glyph as UTF-8: writes 1..3 bytes to out, returns the count.
int Cp437ToUtf8(uint8_t ch, char* out);
// The code page 437 byte for a code point, or -1 when it has none.
int UnicodeToCp437(char32_t cp);

// ---------------------------------------------------------------- terminal.cpp

// True when the interactive backend can be used: the controlling terminal
// (/dev/tty) opens and is a tty, standard input is a terminal, and TERM is
// set, not "dumb" and known to terminfo. Touches no terminal state.
bool TerminalUsable();
// The number of colours the terminal reports (terminfo), without opening the
// screen; 0 or less for none.
int TerminalColourCount();
// Opens the ncursesw session on /dev/tty if not yet open. False when it
// cannot be opened (the caller then falls back to headless).
bool TerminalOpen();
bool TerminalIsOpen();
// Mirrors gCells and gCursor to the terminal; unless force, at most at a
// bounded frame rate (a cheap no-op when called again within the frame).
void TerminalPresent(bool force);
// True when a PC key code is queued or a key has arrived; never blocks.
bool TerminalKeyReady();
// The next PC key code (extended keys as 0 then the scan code), blocking
// without using CPU; the screen is presented first.
int TerminalReadKey();
// Presents the screen, then sleeps the given seconds.
void TerminalSleep(int seconds);
// Ends the session and restores the terminal; then prints the last screen
// with its colours so it stays visible, cursor placed where gCursor is.
// Safe to call when not open and more than once.
void TerminalClose();
// Restores the terminal from a signal handler (no printing of the screen).
void TerminalEmergencyRestore();

// ---------------------------------------------------------------- console.cpp

// Signals whose default action ends the process and that the exit path
// catches to restore the terminal and remove this run's temporary files
// (the crash signals besides, where no sanitizer reports them). Code that
// makes a temporary file holds these back until the file is registered.
inline constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                          SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

// ---------------------------------------------------------------- dos_files.cpp

// Counts one file-service call of the fault seam; true when this call is to
// fail (errno and the noted reason then say EIO). Every service that can fail
// asks it first.
bool FaultHit();

// Removes every temporary file of a replace stream still open (called on
// exit and from signal handlers).
void RemoveUnfinishedFiles();
// The descriptor behind a read-only handle, or -1.
int HandleDescriptor(int handle);

// ---------------------------------------------------------------- file_map.cpp

// Drops the handle's mapping, if it has one (called when it is closed).
void ReleaseHandleMap(int handle);
