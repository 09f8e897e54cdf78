// Code page 437, the PC's character set, and Unicode: the glyph each byte
// shows on the screen and the byte each glyph is typed as. The screen's
// presentation and the sysop tools read and write text through it.
#pragma once

#include <cstdint>

// The Unicode code point shown for a code page 437 byte (00h shown as a
// blank, 01h-1Fh and 7Fh as their PC glyphs, FFh as a no-break space).
char32_t Cp437ToUnicode(uint8_t ch);
// The same glyph as UTF-8: writes 1..3 bytes to out, returns the count.
int Cp437ToUtf8(uint8_t ch, char* out);
// The code page 437 byte for a code point, or -1 when it has none.
int UnicodeToCp437(char32_t cp);
