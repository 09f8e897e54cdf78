// The data files installed with the program (the format files a first setup
// copies): share/quendrix/ beside the program's bin/ wherever the program
// was installed, then, for a program run from its build tree, the source
// tree's data/ folder named when it was built.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

// True when path names a regular file (through links).
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory of the running program, "" when it cannot be read.
std::string ProgramDirectory() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  std::string path(self, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool InstalledDataPath(const char* name, char* out, size_t capacity) {
  std::string places[2];
  const std::string bin = ProgramDirectory();
  if (!bin.empty()) places[0] = bin + "/../share/quendrix/" + name;
  places[1] = std::string(QUENDRIX_DATA_DIR) + "/" + name;
  for (const std::string& place : places) {
    if (place.empty() || !IsRegularFile(place)) continue;
    char resolved[4096];
    const char* path = ::realpath(place.c_str(), resolved) != nullptr ? resolved : place.c_str();
    if (std::snprintf(out, capacity, "%s", path) >= static_cast<int>(capacity)) continue;
    return true;
  }
  if (capacity > 0) out[0] = '\0';
  return false;
}
