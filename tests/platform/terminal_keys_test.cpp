// The terminal key table: what ncurses reports, and the byte sequences that
// xterm-256color, screen and linux terminals send, in; PC key codes out.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<int> Codes(const PcKey& key) {
  std::vector<int> codes;
  for (int i = 0; i < key.Count; ++i) codes.push_back(key.Codes[i]);
  return codes;
}

constexpr int kCtrlLeftCode = KEY_MAX + 7;
constexpr int kCtrlRightCode = KEY_MAX + 8;

TEST(TerminalKeyTable, NcursesCodesBecomePcCodes) {
  const TerminalKeyMap map = {kCtrlLeftCode, kCtrlRightCode};
  struct Case {
    const char* Name;
    int Status;
    unsigned Value;
    std::vector<int> Expected;
  };
  const Case cases[] = {
      {"letter", OK, 'a', {'a'}},
      {"capital H is not Up", OK, 'H', {'H'}},
      {"CR is Enter", OK, '\r', {13}},
      {"keypad Enter", KEY_CODE_YES, KEY_ENTER, {13}},
      {"Tab", OK, '\t', {9}},
      {"Escape", OK, 27, {27}},
      {"DEL is Backspace", OK, 0x7F, {8}},
      {"BS is Backspace", OK, 8, {8}},
      {"KEY_BACKSPACE", KEY_CODE_YES, KEY_BACKSPACE, {8}},
      {"Up", KEY_CODE_YES, KEY_UP, {0, 0x48}},
      {"Down", KEY_CODE_YES, KEY_DOWN, {0, 0x50}},
      {"Left", KEY_CODE_YES, KEY_LEFT, {0, 0x4B}},
      {"Right", KEY_CODE_YES, KEY_RIGHT, {0, 0x4D}},
      {"Home", KEY_CODE_YES, KEY_HOME, {0, 0x47}},
      {"keypad Home", KEY_CODE_YES, KEY_A1, {0, 0x47}},
      {"Find (Home position)", KEY_CODE_YES, KEY_FIND, {0, 0x47}},
      {"End", KEY_CODE_YES, KEY_END, {0, 0x4F}},
      {"keypad End", KEY_CODE_YES, KEY_C1, {0, 0x4F}},
      {"Select (End position)", KEY_CODE_YES, KEY_SELECT, {0, 0x4F}},
      {"Insert", KEY_CODE_YES, KEY_IC, {0, 0x52}},
      {"Delete", KEY_CODE_YES, KEY_DC, {0, 0x53}},
      {"Ctrl-Left", KEY_CODE_YES, kCtrlLeftCode, {0, 0x73}},
      {"Ctrl-Right", KEY_CODE_YES, kCtrlRightCode, {0, 0x74}},
      {"F1 is dropped", KEY_CODE_YES, static_cast<unsigned>(KEY_F(1)), {}},
      {"NUL is dropped", OK, 0, {}},
      {"e acute in code page 437", OK, 0xE9, {0x82}},
      {"light shade in code page 437", OK, 0x2591, {0xB0}},
      {"euro sign has no code", OK, 0x20AC, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codes(DecodeTerminalKey(c.Status, c.Value, map)), c.Expected) << c.Name;
  }
  // A map without run-time codes never turns an unknown key into Ctrl-Left.
  const TerminalKeyMap none = {0, 0};
  EXPECT_TRUE(Codes(DecodeTerminalKey(KEY_CODE_YES, 0, none)).empty());
}

// An ncurses screen of the given terminal type reading from a pipe, so the
// bytes a terminal would send can be typed into it.
class PipeTerminal {
 public:
  explicit PipeTerminal(const char* type) {
    if (pipe(fds_) != 0) return;
    in_ = fdopen(fds_[0], "r");
    // What the screen draws goes to an unnamed scratch file.
    out_ = std::tmpfile();
    if (in_ == nullptr || out_ == nullptr) return;
    screen_ = newterm(type, out_, in_);
    if (screen_ == nullptr) return;
    window_ = newwin(1, 1, 0, 0);
    PrepareKeyInput(window_, &map_);
  }
  ~PipeTerminal() {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  bool Ready() const { return window_ != nullptr; }

  // Types the bytes, then Ctrl-A as an end mark, and returns the PC codes
  // read before the mark.
  std::vector<int> Type(const std::string& bytes) {
    const std::string typed = bytes + "\x01";
    if (write(fds_[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return {-1};
    std::vector<int> codes;
    wtimeout(window_, 1000);
    for (;;) {
      PcKey key = {0, {0, 0}};
      if (ReadTerminalKey(window_, map_, &key) != KeyEventKind::Key) return {-1};
      std::vector<int> got = Codes(key);
      if (got == std::vector<int>{1}) return codes;
      codes.insert(codes.end(), got.begin(), got.end());
    }
  }

  // Types a lone Escape and reads with no end mark: it must come through
  // alone once the short escape delay has passed.
  std::vector<int> TypeLoneEscape() {
    if (write(fds_[1], "\033", 1) != 1) return {-1};
    wtimeout(window_, 500);
    PcKey key = {0, {0, 0}};
    if (ReadTerminalKey(window_, map_, &key) != KeyEventKind::Key) return {-1};
    return Codes(key);
  }

 private:
  int fds_[2] = {-1, -1};
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  SCREEN* screen_ = nullptr;
  WINDOW* window_ = nullptr;
  TerminalKeyMap map_ = {0, 0};
};

TEST(TerminalKeyTable, TerminalSequencesBecomePcCodes) {
  const std::string previousLocale = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  unsetenv("ESCDELAY");
  struct Case {
    const char* Bytes;
    std::vector<int> Expected;
  };
  const std::vector<int> up = {0, 0x48}, down = {0, 0x50}, left = {0, 0x4B}, right = {0, 0x4D};
  const std::vector<int> home = {0, 0x47}, end = {0, 0x4F}, ins = {0, 0x52}, del = {0, 0x53};
  const std::vector<int> ctrlLeft = {0, 0x73}, ctrlRight = {0, 0x74};
  // Every terminal: ordinary keys, the xterm and rxvt Ctrl-arrows, both
  // cursor-key modes and the vt220 editing keys.
  const std::vector<Case> common = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\t", {9}},
      {"\x7f", {8}},
      {"\b", {8}},
      {"\033[1;5D", ctrlLeft},
      {"\033[1;5C", ctrlRight},
      {"\033Od", ctrlLeft},
      {"\033Oc", ctrlRight},
      {"\033[A", up},
      {"\033OA", up},
      {"\033[B", down},
      {"\033OB", down},
      {"\033[D", left},
      {"\033OD", left},
      {"\033[C", right},
      {"\033OC", right},
      {"\033[H", home},
      {"\033OH", home},
      {"\033[1~", home},
      {"\033[F", end},
      {"\033OF", end},
      {"\033[4~", end},
      {"\033[7~", home},
      {"\033[8~", end},
      {"\033[2~", ins},
      {"\033[3~", del},
      {"\xc3\xa9", {0x82}},
      {"\xe2\x82\xac", {}},
      {"\033[A\033[B", {0, 0x48, 0, 0x50}},
  };
  // Keys of each description that the PC program cannot see are dropped
  // whole, leaving nothing of their sequence behind.
  struct Terminal {
    const char* Type;
    std::vector<Case> Own;
  };
  const Terminal terminals[] = {
      {"xterm-256color", {{"\033OP", {}}, {"\033OE", {}}, {"\033[5~", {}}}},
      {"screen", {{"\033OP", {}}, {"\033[5~", {}}}},
      {"linux", {{"\033[[A", {}}, {"\033[G", {}}, {"\033[5~", {}}}},
  };
  for (const Terminal& terminal : terminals) {
    PipeTerminal tty(terminal.Type);
    ASSERT_TRUE(tty.Ready()) << terminal.Type;
    std::vector<Case> all = common;
    all.insert(all.end(), terminal.Own.begin(), terminal.Own.end());
    for (const Case& c : all) {
      std::string shown;
      for (const char* p = c.Bytes; *p != '\0'; ++p) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(*p));
        shown += hex;
      }
      EXPECT_EQ(tty.Type(c.Bytes), c.Expected) << terminal.Type << " " << shown;
    }
    EXPECT_EQ(tty.TypeLoneEscape(), std::vector<int>{27}) << terminal.Type;
  }
  std::setlocale(LC_ALL, previousLocale.c_str());
}

}  // namespace
