// The seven colour roles, filled once at start, from the monochrome column
// in video mode 7 and from the colour column otherwise, and only read
// afterwards.
#include "screen/screen.h"

uint8_t AttrSelect = 0x1E;
uint8_t AttrWindow = 0x70;
uint8_t AttrField = 0x71;
uint8_t AttrEdit = 0x5E;
uint8_t AttrTitle = 0x1F;
uint8_t AttrError = 0x74;
uint8_t AttrBorder = 0x09;

// Chooses every role from the column that fits the video mode.
void FillColourRoles(int videoMode) {
  const bool mono = videoMode == 7;
  AttrSelect = mono ? 0xF0 : 0x1E;
  AttrWindow = 0x70;
  AttrField = mono ? 0x70 : 0x71;
  AttrEdit = mono ? 0x0F : 0x5E;
  AttrTitle = mono ? 0x0F : 0x1F;
  AttrError = mono ? 0xF0 : 0x74;
  AttrBorder = mono ? 0x0F : 0x09;
}
