// PLACEHOLDER (to be replaced by the terminal backend's author): reports the
// terminal as unusable so that every run goes headless until it lands.
#include "platform/platform_internal.h"

bool TerminalUsable() { return false; }
int TerminalColourCount() { return 0; }
bool TerminalOpen() { return false; }
bool TerminalIsOpen() { return false; }
void TerminalPresent(bool) {}
bool TerminalKeyReady() { return false; }
int TerminalReadKey() { return 27; }
void TerminalSleep(int) {}
void TerminalClose() {}
void TerminalEmergencyRestore() {}
