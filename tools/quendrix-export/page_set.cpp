// A set of pages (--html-dir DIR) replaced as one: the new set is written
// into a hidden directory beside DIR, ".DIR.quendrix-XXXXXX", made afresh,
// its files created inside it exclusively and synced; then one rename puts
// it in DIR's place (an exchange where DIR is there already), so that a
// reader meets either the old set whole or the new one whole. The old set,
// now under the hidden name, is removed file by file through the
// descriptor held on it before the exchange.
//
// DIR's path is walked by the rules the replace streams walk theirs by
// (HostWalkToParent); everything afterwards goes through the descriptors
// the walk gave. A DIR that is there already must be a directory holding
// nothing but the pages and data an export writes, so that no other
// directory is ever put aside in its place, and it must not hold the
// working directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/quendrix-export/export.h"

namespace {

// True for the names an export writes into a set: index.html, and
// area-X.html, area-X.js, other.html and other.js.
bool SetFileName(const char* name) {
  if (std::strcmp(name, "index.html") == 0) return true;
  std::string_view rest(name);
  if (rest.rfind("area-", 0) == 0 && rest.size() > 6 && rest[5] >= 'A' && rest[5] <= 'Z') {
    rest.remove_prefix(6);
  } else if (rest.rfind("other", 0) == 0) {
    rest.remove_prefix(5);
  } else {
    return false;
  }
  return rest == ".html" || rest == ".js";
}

// The names in the directory open at dir (its descriptor is consumed);
// false when it cannot be listed.
bool ListDirectory(int dir, std::vector<std::string>& names) {
  DIR* list = fdopendir(dir);
  if (list == nullptr) {
    NoteFileFailureErrno(errno);
    close(dir);
    return false;
  }
  errno = 0;
  while (const struct dirent* entry = readdir(list)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  const bool ok = errno == 0;
  if (!ok) NoteFileFailureErrno(errno);
  closedir(list);
  return ok;
}

// A directory of the set's opened afresh for listing from a descriptor.
int Reopen(int dir) { return openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// True when the directory open at dir holds the working directory (or is it).
bool HoldsWorkingDirectory(int dir) {
  struct stat target;
  if (fstat(dir, &target) != 0) return false;
  int at = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; at >= 0 && depth < 4096; ++depth) {
    struct stat st;
    if (fstat(at, &st) != 0) break;
    if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
      close(at);
      return true;
    }
    const int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat upper;
    const bool top = up < 0 || fstat(up, &upper) != 0 || (upper.st_dev == st.st_dev && upper.st_ino == st.st_ino);
    close(at);
    at = up;
    if (top) break;
  }
  if (at >= 0) close(at);
  return false;
}

// Removes the set's own files from the directory open at dir, then the
// directory itself (name in parent) when it is that directory and empty.
void RemoveSet(int parent, const std::string& name, int dir) {
  std::vector<std::string> names;
  const int list = Reopen(dir);
  if (list >= 0 && ListDirectory(list, names)) {
    for (const std::string& file : names) {
      struct stat st;
      if (SetFileName(file.c_str()) && fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(st.st_mode)) {
        unlinkat(dir, file.c_str(), 0);
      }
    }
  }
  struct stat held;
  struct stat named;
  if (fstat(dir, &held) == 0 && fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the sets a run that ended before its switch left beside the
// directory (hidden under the prefix), where they hold nothing but a set's
// files.
void RemoveLeftSets(int parent, const std::string& prefix) {
  std::vector<std::string> names;
  if (!ListDirectory(Reopen(parent), names)) return;
  for (const std::string& name : names) {
    if (name.rfind(prefix, 0) != 0) continue;
    const int dir = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    std::vector<std::string> files;
    bool ours = ListDirectory(Reopen(dir), files);
    for (const std::string& file : files) ours = ours && SetFileName(file.c_str());
    if (ours) RemoveSet(parent, name, dir);
    close(dir);
  }
}

void CloseSet(PageSet& set) {
  if (set.NewDir >= 0) close(set.NewDir);
  if (set.OldDir >= 0) close(set.OldDir);
  if (set.Parent >= 0) close(set.Parent);
  set.NewDir = set.OldDir = set.Parent = -1;
}

}  // namespace

bool OpenPageSet(const std::string& path, PageSet& set, std::string& why) {
  set = PageSet{};
  ClearFileFailure();
  char resolved[4096];
  if (!DosResolvePath(path.c_str(), resolved, sizeof resolved)) {
    why = *FileFailureReason() != '\0' ? FileFailureReason() : "Cannot be resolved";
    return false;
  }
  int walked = -1;
  char leaf[256];
  if (!HostWalkToParent(resolved, true, &walked, leaf, sizeof leaf)) {
    why = *FileFailureReason() != '\0' ? FileFailureReason() : "Cannot be resolved";
    return false;
  }
  set.Leaf = leaf;
  // Opened for reading, so that it can be synced.
  set.Parent = openat(walked, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(walked);
  if (set.Parent < 0) {
    why = std::strerror(errno);
    return false;
  }
  if (set.Leaf == "." || set.Leaf == "..") {
    why = "Is not a name of its own (give the directory's name)";
    CloseSet(set);
    return false;
  }
  struct stat st;
  if (fstatat(set.Parent, set.Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      why = "Is not a directory";
      CloseSet(set);
      return false;
    }
    set.OldDir = openat(set.Parent, set.Leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::vector<std::string> names;
    if (set.OldDir < 0 || !ListDirectory(Reopen(set.OldDir), names)) {
      why = set.OldDir < 0 ? std::strerror(errno) : FileFailureReason();
      CloseSet(set);
      return false;
    }
    if (HoldsWorkingDirectory(set.OldDir)) {
      why = "Holds the working directory";
      CloseSet(set);
      return false;
    }
    for (const std::string& name : names) {
      if (!SetFileName(name.c_str())) {
        why = "Holds " + name + ", which is no page of an export (give an empty or a new directory)";
        CloseSet(set);
        return false;
      }
    }
  } else if (errno != ENOENT) {
    why = std::strerror(errno);
    CloseSet(set);
    return false;
  }
  const std::string prefix = "." + set.Leaf + ".quendrix-";
  RemoveLeftSets(set.Parent, prefix);
  // The new set's directory, under a name nobody has.
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    if (mkdirat(set.Parent, name.c_str(), 0755) == 0) {
      set.NewName = name;
      break;
    }
    if (errno != EEXIST) break;
  }
  if (set.NewName.empty()) {
    why = std::strerror(errno);
    CloseSet(set);
    return false;
  }
  set.NewDir = openat(set.Parent, set.NewName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (set.NewDir < 0) {
    why = std::strerror(errno);
    unlinkat(set.Parent, set.NewName.c_str(), AT_REMOVEDIR);
    CloseSet(set);
    return false;
  }
  return true;
}

bool SetHolds(const PageSet& set, const std::string& path) {
  char resolved[4096];
  if (set.OldDir < 0 || !DosResolvePath(path.c_str(), resolved, sizeof resolved)) return false;
  std::string dir(resolved);
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  struct stat named;
  struct stat held;
  return stat(dir.c_str(), &named) == 0 && fstat(set.OldDir, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

int CreateSetFile(PageSet& set, const std::string& name) {
  return openat(set.NewDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool PlacePageSet(PageSet& set, std::string& why) {
  if (fsync(set.NewDir) != 0) {
    why = std::strerror(errno);
    DiscardPageSet(set);
    return false;
  }
  const unsigned flags = set.OldDir >= 0 ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (renameat2(set.Parent, set.NewName.c_str(), set.Parent, set.Leaf.c_str(), flags) != 0) {
    why = std::strerror(errno);
    DiscardPageSet(set);
    return false;
  }
  fsync(set.Parent);
  // The old set now stands under the hidden name.
  if (set.OldDir >= 0) RemoveSet(set.Parent, set.NewName, set.OldDir);
  CloseSet(set);
  return true;
}

void DiscardPageSet(PageSet& set) {
  if (set.NewDir >= 0) RemoveSet(set.Parent, set.NewName, set.NewDir);
  CloseSet(set);
}
