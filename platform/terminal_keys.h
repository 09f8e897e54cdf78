// The terminal's keys as PC key codes: one table from what ncurses reports
// (a character or a KEY_ code) to the byte stream a PC program reads, where an
// extended key is 0 followed by its scan code.
//
// The keys ncurses may not know under every TERM (Ctrl-Left, Ctrl-Right and
// the other spellings of Home, End and the arrows that terminals send) are
// bound here too, so xterm-256color, screen and linux all give the same codes.
#pragma once

#include <curses.h>

#include <cstdint>

// The run-time key codes of the keys that have no fixed ncurses number.
struct TerminalKeyMap {
  int CtrlLeft;   // the code ncurses gives for Ctrl-Left, 0 when none
  int CtrlRight;  // the code ncurses gives for Ctrl-Right, 0 when none
};

// The PC codes for one input event: none (an ignored key), one byte, or
// 0 and a scan code.
struct PcKey {
  int Count;
  uint8_t Codes[2];
};

// What one read from the key window gave.
enum class KeyEventKind {
  None,    // nothing arrived within the wait
  Key,     // a key, in PcKey (which may still hold no codes)
  Resize,  // the terminal changed size
};

// Sets the current screen's input modes for PC keys read through window:
// cbreak (Ctrl-C stays the interrupt signal), no echo, Enter as CR, keypad
// sequences decoded, a 25 ms escape delay unless ESCDELAY is set; binds
// every known spelling of the extended keys that the terminal description
// leaves free, and fills map with the codes of Ctrl-Left and Ctrl-Right.
// Call once after newterm.
void PrepareKeyInput(WINDOW* window, TerminalKeyMap* map);

// The PC codes for what wget_wch gave: status KEY_CODE_YES with a KEY_ code,
// or OK with a character (code point).
PcKey DecodeTerminalKey(int status, unsigned value, const TerminalKeyMap& map);

// Reads one event from window (its timeout applies) and decodes it.
KeyEventKind ReadTerminalKey(WINDOW* window, const TerminalKeyMap& map, PcKey* key);
