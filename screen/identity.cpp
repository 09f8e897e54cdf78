// The program's identity texts that are not fixed in screen.h: the version,
// which the build sets once for the program and its package alike, and the
// title as the title bar shows it.
#include "screen/screen.h"

#ifndef QUENDRIX_VERSION
#error "the build sets QUENDRIX_VERSION"
#endif

const char kVersion[] = QUENDRIX_VERSION;
const char kTitle[] = "\xAE" "Quendrix Files Lister" "\xAF";
