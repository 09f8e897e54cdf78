// DOS paths over POSIX: separators, drive letters mapped through
// QUENDRIX_DRIVE_X, components matched in any case of letters, and the
// opening of an input that is a regular file only.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_internal.h"

namespace {

// Finds name case-insensitively among the entries of dir; true and the
// entry's real name in found when one matches.
bool MatchInDirectory(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool matched = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      *found = e->d_name;
      matched = true;
      break;
    }
  }
  closedir(d);
  return matched;
}

}  // namespace

bool HostPathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Translates a DOS path: separators to '/', a drive letter to its mapped
// directory, then each component to the name that exists in any case.
bool ResolveHostPath(const char* path, std::string* out) {
  if (path == nullptr) return false;
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  std::string result;
  size_t start = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char var[] = "QUENDRIX_DRIVE_X";
    var[sizeof var - 2] = static_cast<char>(p[0] & ~0x20);
    const char* mapped = std::getenv(var);
    if (mapped == nullptr || *mapped == '\0') {
      char reason[40];
      char hint[96];
      std::snprintf(reason, sizeof reason, "drive %c: is not mapped", var[sizeof var - 2]);
      std::snprintf(hint, sizeof hint, "set %s to the directory that stands for drive %c:", var,
                    var[sizeof var - 2]);
      NoteFileFailure(reason, hint);
      return false;
    }
    result = mapped;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    start = 2;
    while (start < p.size() && p[start] == '/') ++start;
    if (result != "/") result += '/';
  } else if (!p.empty() && p[0] == '/') {
    result = "/";
    start = 1;
  }
  if (start >= p.size() && result.empty()) return false;
  // Walk the components; once one is missing, the rest are kept as given.
  bool walking = true;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string component = p.substr(start, end - start);
    start = end + 1;
    if (component.empty()) {
      if (end == p.size()) break;
      continue;
    }
    std::string candidate = result + component;
    if (walking && component != "." && component != ".." && !HostPathExists(candidate)) {
      std::string found;
      std::string dir = result.empty() ? "." : result;
      if (MatchInDirectory(dir, component, &found)) {
        candidate = result + found;
      } else {
        walking = false;
      }
    }
    result = candidate;
    if (end < p.size()) result += '/';
  }
  if (result.empty() || result.size() >= kHostPathMax) {
    NoteFileFailureErrno(result.empty() ? ENOENT : ENAMETOOLONG);
    return false;
  }
  *out = result;
  return true;
}

// The directory part of a host path ("." when it has none) and its last
// component.
std::string HostDirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string HostBaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* LastPathComponent(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') last = p + 1;
  }
  return last;
}

// True for a regular file; otherwise notes why the file is refused.
bool RegularOrNote(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode)) {
    NoteFileFailureErrno(EISDIR);
  } else if (S_ISLNK(st.st_mode)) {
    NoteFileFailure("Is a symbolic link");
  } else {
    NoteFileFailure("Not a regular file");
  }
  return false;
}

bool DosResolvePath(const char* path, char* out, size_t capacity) {
  std::string resolved;
  if (!ResolveHostPath(path, &resolved) || resolved.size() + 1 > capacity) return false;
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return true;
}

bool PathIsDirectory(const char* path) {
  std::string resolved;
  struct stat st;
  return ResolveHostPath(path, &resolved) && stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const char* path) {
  std::string resolved;
  if (!ResolveHostPath(path, &resolved)) return false;
  if (HostPathExists(resolved)) return true;
  NoteFileFailureErrno(errno);
  return false;
}

