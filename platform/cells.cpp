// The cell memory and the console cursor: what the console writes and the
// terminal backend presents, kept apart from both so that neither reaches
// into the other.
#include "platform/platform_internal.h"

uint8_t gCells[kScreenBytes];
CursorState gCursor = {1, 1, false, false};

uint8_t* ScreenMemory() { return gCells; }
