// Keyboard primitives over the console's key stream, the echoing character
// write, and right padding of texts.
#include <cstring>

#include "platform/platform.h"
#include "screen/screen.h"

// Non-blocking: an extended key comes back as its scan code.
int KeyPoll() {
  if (!ConKeyReady()) return 0;
  int code = ConReadKey();
  if (code != 0) return code;
  return ConReadKey();
}

// Blocks for one key and splits it into the character and extended codes.
void ReadKeyPair(int* character, int* extended) {
  *character = 0;
  *extended = 0;
  *character = ConReadKey();
  if (*character == 0) *extended = ConReadKey();
}

// Writes at the cursor, then moves it one column on, wrapping to the next
// row and never past row 25.
void EchoChar(uint8_t character, uint8_t attribute) {
  BiosWriteCharAttr(character, attribute);
  int x = ConWhereX() + 1;
  int y = ConWhereY();
  if (x > kScreenCols) {
    x = 1;
    if (y < kScreenRows) ++y;
  }
  ConGotoXY(x, y);
}

// The caller's buffer holds length + 1 characters.
void PadRight(char* text, char fill, int length) {
  int n = static_cast<int>(std::strlen(text));
  while (n < length) text[n++] = fill;
  text[n] = '\0';
}
