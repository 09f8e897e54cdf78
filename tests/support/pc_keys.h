// PC key codes as the headless platform reads them from a key stream: an
// ordinary key as its byte, an extended key as 0 followed by its scan code.
#pragma once

#include <string>

namespace pc_keys {

inline const std::string kHome("\0\x47", 2);
inline const std::string kEnd("\0\x4F", 2);
inline const std::string kLeft("\0\x4B", 2);
inline const std::string kRight("\0\x4D", 2);
inline const std::string kCtrlLeft("\0\x73", 2);
inline const std::string kCtrlRight("\0\x74", 2);
inline const std::string kIns("\0\x52", 2);
inline const std::string kDel("\0\x53", 2);
inline const std::string kUp("\0\x48", 2);
inline const std::string kDown("\0\x50", 2);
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
