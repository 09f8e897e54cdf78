// PC key codes as the headless platform reads them from a key stream: an
// ordinary key as its byte, an extended key as 0 followed by its scan code.
#pragma once

#include <string>

#include "platform/pc_keys.h"

namespace pc_keys {

// An extended key: 0, then its scan code.
inline std::string Extended(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

inline const std::string kHome = Extended(kScanHome);
inline const std::string kEnd = Extended(kScanEnd);
inline const std::string kLeft = Extended(kScanLeft);
inline const std::string kRight = Extended(kScanRight);
inline const std::string kCtrlLeft = Extended(kScanCtrlLeft);
inline const std::string kCtrlRight = Extended(kScanCtrlRight);
inline const std::string kIns = Extended(kScanInsert);
inline const std::string kDel = Extended(kScanDelete);
inline const std::string kUp = Extended(kScanUp);
inline const std::string kDown = Extended(kScanDown);
inline const std::string kF1("\0\x3B", 2);
inline const std::string kBack = "\b";
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";

// The key repeated count times.
inline std::string Times(const std::string& key, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += key;
  return s;
}

}  // namespace pc_keys
