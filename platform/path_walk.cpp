// A host path walked one directory at a time, for the files a run writes or
// that steer it: each directory is opened in turn without following links,
// and a symbolic link met on the way is followed only when its owner is this
// process's user or root (its text is then walked in its place). The last
// directory stays open as a descriptor, and whatever is done with the last
// component afterwards goes through it, so a directory renamed or swapped
// for a link after the walk cannot turn the work elsewhere.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_internal.h"

namespace {

// The most links one walk follows, as the kernel's own limit.
constexpr int kMostLinks = 40;

// Splits a path into its components, pushed last first so that the next
// component to walk is at the back; empty components are left out.
void PushComponents(const std::string& path, std::vector<std::string>* pending) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending->push_back(*it);
}

// The text of the link at (dir, name); false with the reason noted.
bool ReadLinkAt(int dir, const char* name, std::string* text) {
  char link[kHostPathMax];
  const ssize_t n = readlinkat(dir, name, link, sizeof link - 1);
  if (n < 0) {
    NoteFileFailureErrno(errno);
    return false;
  }
  link[n] = '\0';
  *text = link;
  return true;
}

// Opens the root directory, or the working one, as a walk's start.
int OpenStart(bool absolute) {
  const int fd = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) NoteFileFailureErrno(errno);
  return fd;
}

// Follows the link whose status is st at (dir, name): its components go
// ahead of those still pending, and an absolute one starts again at the
// root (*dir then replaced). False, the reason noted, for a link of
// another user, a loop, or one that cannot be read.
bool FollowLink(int* dir, const char* name, const struct stat& st, int* links, std::vector<std::string>* pending) {
  if (!LinkOwnerTrusted(st.st_uid)) {
    NoteFileFailure("Is a symbolic link of another user");
    return false;
  }
  if (++*links > kMostLinks) {
    NoteFileFailureErrno(ELOOP);
    return false;
  }
  std::string text;
  if (!ReadLinkAt(*dir, name, &text)) return false;
  if (text.empty()) {
    NoteFileFailureErrno(ENOENT);
    return false;
  }
  PushComponents(text, pending);
  if (text[0] == '/') {
    const int root = OpenStart(true);
    if (root < 0) return false;
    close(*dir);
    *dir = root;
  }
  return true;
}

}  // namespace

bool LinkOwnerTrusted(uid_t owner) { return owner == geteuid() || owner == 0; }

std::string GroupName(gid_t gid) {
  char buffer[1024];
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(gid);
}

bool WalkToParent(const std::string& path, bool followLast, int* parent, std::string* leaf) {
  *parent = -1;
  leaf->clear();
  std::vector<std::string> pending;
  PushComponents(path, &pending);
  if (pending.empty()) {
    NoteFileFailureErrno(path.empty() ? ENOENT : EISDIR);
    return false;
  }
  int dir = OpenStart(!path.empty() && path[0] == '/');
  if (dir < 0) return false;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (pending.empty()) {
      // The last component: a file that need not exist, or a link to one.
      struct stat st;
      if (followLast && fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        if (!FollowLink(&dir, name.c_str(), st, &links, &pending)) break;
        continue;
      }
      *leaf = name;
      break;
    }
    if (name == ".") continue;
    const int next = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (next < 0 || fstat(next, &st) != 0) {
      NoteFileFailureErrno(errno);
      if (next >= 0) close(next);
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      close(next);
      if (!FollowLink(&dir, name.c_str(), st, &links, &pending)) break;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(next);
      NoteFileFailureErrno(ENOTDIR);
      break;
    }
    close(dir);
    dir = next;
  }
  if (leaf->empty()) {
    close(dir);
    return false;
  }
  *parent = dir;
  return true;
}

bool HostWalkToParent(const char* path, bool followLast, int* parent, char* leaf, size_t capacity) {
  std::string name;
  if (!WalkToParent(path, followLast, parent, &name)) return false;
  if (name.size() >= capacity) {
    close(*parent);
    *parent = -1;
    NoteFileFailureErrno(ENAMETOOLONG);
    return false;
  }
  std::memcpy(leaf, name.c_str(), name.size() + 1);
  return true;
}

int ReadableDirectory(int dir) {
  const int readable = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return dir;
  close(dir);
  return readable;
}

int OpenRegularInput(const std::string& path, bool followLinks) {
  // A plain name in the working directory that is no link needs no walk
  // (the run files are opened by the dozen, each costing no descriptor more).
  int dir = AT_FDCWD;
  std::string leaf = path;
  struct stat st;
  const bool plain = path.find('/') == std::string::npos && !path.empty() && path != "." && path != "..";
  if (!plain || (followLinks && fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))) {
    if (!WalkToParent(path, followLinks, &dir, &leaf)) return -1;
  }
  int fd = -1;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    NoteFileFailureErrno(errno);
  } else if (RegularOrNote(st)) {
    // Regular a moment ago; the open itself cannot block, and the open file
    // decides, whatever the name held meanwhile.
    fd = openat(dir, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
      NoteFileFailureErrno(errno);
    } else if (fstat(fd, &st) != 0 || !RegularOrNote(st)) {
      close(fd);
      fd = -1;
    } else {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
  }
  if (dir != AT_FDCWD) close(dir);
  return fd;
}

bool TrustedOrNote(const struct stat& st) {
  char reason[64];
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    std::snprintf(reason, sizeof reason, "owned by uid %u", static_cast<unsigned>(st.st_uid));
  } else if ((st.st_mode & S_IWOTH) != 0) {
    std::snprintf(reason, sizeof reason, "writable by others");
  } else if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != getegid()) {
    std::snprintf(reason, sizeof reason, "writable by group %s", GroupName(st.st_gid).c_str());
  } else {
    return true;
  }
  NoteUntrustedFile(reason);
  return false;
}
