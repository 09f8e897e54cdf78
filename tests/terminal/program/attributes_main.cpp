// A test program for the terminal suite, never installed: shows the sixteen
// backgrounds on the top row of the real terminal and waits for a key.
// Cell c (0..15) is the letter 'a' + c in bright white on PC background
// colour c, the colours 8 to 15 given as bit 7 of the attribute: columns 0-7
// are attributes 0Fh, 1Fh .. 7Fh and columns 8-15 are 8Fh .. FFh. After the
// key the screen is closed, which prints the last screen in its colours.
#include "platform/platform.h"

int main() {
  PlatformStart();
  BiosSetCursorLines(0x20, 0);
  for (int c = 0; c < 16; ++c) {
    ConGotoXY(c + 1, 1);
    BiosWriteCharAttr(static_cast<uint8_t>('a' + c), static_cast<uint8_t>(c << 4 | 0x0F));
  }
  ConGotoXY(1, 3);
  ConReadKey();
  PlatformStop();
  return 0;
}
