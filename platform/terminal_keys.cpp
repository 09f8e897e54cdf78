// The terminal's keys as PC key codes. ncurses turns the terminal's byte
// sequences into its KEY_ codes (with keypad on); one table here turns those,
// and the plain characters, into what the PC keyboard would have given.
//
// Model: an ordinary key is one byte (code page 437), an extended key is 0
// and its scan code. Keys the PC program cannot see are dropped, never passed
// on as a lone 0, which would swallow the next key as a scan code.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal_keys.h"

#include <term.h>

#include <cstdlib>

#include "platform/pc_keys.h"
#include "platform/platform_internal.h"

namespace {

// One ncurses key code and the PC scan code it stands for. The keypad's
// corner keys and the editing block's Find and Select (sent by the keys in
// the Home and End positions under some terminal descriptions) count as
// Home and End.
struct ExtendedKey {
  int Code;
  uint8_t Scan;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {KEY_UP, kScanUp},         {KEY_DOWN, kScanDown},     {KEY_LEFT, kScanLeft},  {KEY_RIGHT, kScanRight},
    {KEY_HOME, kScanHome},     {KEY_A1, kScanHome},       {KEY_FIND, kScanHome},  {KEY_END, kScanEnd},
    {KEY_C1, kScanEnd},        {KEY_SELECT, kScanEnd},    {KEY_IC, kScanInsert},  {KEY_DC, kScanDelete},
};

// Stand-ins in the spelling table for the two codes assigned at run time.
constexpr int kMarkCtrlLeft = -1;
constexpr int kMarkCtrlRight = -2;

// Byte sequences that terminals send for the extended keys, bound wherever
// the terminal description leaves them free: xterm's and rxvt's Ctrl-arrows,
// and both cursor-key modes and the vt220 forms of the other keys, so that a
// TERM that differs a little from the real terminal still gives every key.
struct Spelling {
  const char* Sequence;
  int Code;
};
constexpr Spelling kSpellings[] = {
    {"\033[1;5D", kMarkCtrlLeft}, {"\033Od", kMarkCtrlLeft},
    {"\033[1;5C", kMarkCtrlRight}, {"\033Oc", kMarkCtrlRight},
    {"\033[A", KEY_UP},    {"\033OA", KEY_UP},    {"\033[B", KEY_DOWN},  {"\033OB", KEY_DOWN},
    {"\033[D", KEY_LEFT},  {"\033OD", KEY_LEFT},  {"\033[C", KEY_RIGHT}, {"\033OC", KEY_RIGHT},
    {"\033[H", KEY_HOME},  {"\033OH", KEY_HOME},  {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},   {"\033OF", KEY_END},   {"\033[4~", KEY_END},  {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},   {"\033[3~", KEY_DC},
};

// The code ncurses returns for a terminfo key capability, 0 when the
// terminal has none.
int CodeOfCapability(const char* name) {
  const char* sequence = tigetstr(name);
  if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1) || *sequence == '\0') return 0;
  const int code = key_defined(sequence);
  return code > 0 ? code : 0;
}

// A key code above the fixed ones that no binding of this screen uses.
int FreeKeyCode() {
  for (int code = KEY_MAX + 1; code < KEY_MAX + 2000; ++code) {
    if (has_key(code) == FALSE) return code;
  }
  return 0;
}

PcKey OneByte(uint8_t code) { return PcKey{1, {code, 0}}; }
PcKey Extended(uint8_t scan) { return PcKey{2, {0, scan}}; }
constexpr PcKey kNoKey = {0, {0, 0}};

}  // namespace

void PrepareKeyInput(WINDOW* window, TerminalKeyMap* map) {
  cbreak();
  noecho();
  nonl();
  keypad(window, TRUE);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  map->CtrlLeft = CodeOfCapability("kLFT5");
  if (map->CtrlLeft == 0) map->CtrlLeft = FreeKeyCode();
  // Bind the left one first so the search for a free code skips it.
  if (map->CtrlLeft != 0 && key_defined("\033[1;5D") == 0) define_key("\033[1;5D", map->CtrlLeft);
  map->CtrlRight = CodeOfCapability("kRIT5");
  if (map->CtrlRight == 0) map->CtrlRight = FreeKeyCode();
  for (const Spelling& spelling : kSpellings) {
    int code = spelling.Code;
    if (code == kMarkCtrlLeft) code = map->CtrlLeft;
    if (code == kMarkCtrlRight) code = map->CtrlRight;
    if (code <= 0) continue;
    // 0: not bound yet; a conflict with a longer or shorter binding is left alone.
    if (key_defined(spelling.Sequence) == 0) define_key(spelling.Sequence, code);
  }
}

PcKey DecodeTerminalKey(int status, unsigned value, const TerminalKeyMap& map) {
  if (status == KEY_CODE_YES) {
    const int code = static_cast<int>(value);
    for (const ExtendedKey& key : kExtendedKeys) {
      if (key.Code == code) return Extended(key.Scan);
    }
    if (code == map.CtrlLeft && code != 0) return Extended(kScanCtrlLeft);
    if (code == map.CtrlRight && code != 0) return Extended(kScanCtrlRight);
    if (code == KEY_BACKSPACE) return OneByte(kKeyBackspace);
    if (code == KEY_ENTER) return OneByte(kKeyEnter);
    return kNoKey;
  }
  // Backspace comes as DEL or BS depending on the terminal.
  if (value == 0x7F) return OneByte(kKeyBackspace);
  // NUL has no ordinary PC code (the PC reports Ctrl-@ as an extended key).
  if (value == 0) return kNoKey;
  if (value < 0x80) return OneByte(static_cast<uint8_t>(value));
  const int pc = UnicodeToCp437(static_cast<char32_t>(value));
  if (pc <= 0 || pc > 0xFF) return kNoKey;
  return OneByte(static_cast<uint8_t>(pc));
}

KeyEventKind ReadTerminalKey(WINDOW* window, const TerminalKeyMap& map, PcKey* key) {
  wint_t value = 0;
  const int status = wget_wch(window, &value);
  if (status == ERR) return KeyEventKind::None;
  if (status == KEY_CODE_YES && value == KEY_RESIZE) return KeyEventKind::Resize;
  *key = DecodeTerminalKey(status, static_cast<unsigned>(value), map);
  return KeyEventKind::Key;
}
