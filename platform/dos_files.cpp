// DOS file services over POSIX: path translation (separators, drive
// letters, case-insensitive components), buffered streams in binary and DOS
// text modes, read-only handles with a read-ahead buffer, delete, a rename
// that never replaces, and the replace-atomically stream. Every open, read,
// write, rename, close and delete passes the fault seam first.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform_internal.h"
#include "platform/test_seams.h"

// ---------------------------------------------------------------- fault seam

namespace {

long gFaultCalls = 0;
long gFaultAt = -1;  // -1: not yet read from the environment

// Counts one file-service call; true when this call is to fail.
bool FaultHit() {
#ifdef QUENDRIX_FAULTS
  if (gFaultAt < 0) {
    const char* env = std::getenv("QUENDRIX_FAIL_CALL");
    gFaultAt = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  }
  ++gFaultCalls;
  if (gFaultAt > 0 && gFaultCalls == gFaultAt) {
    errno = EIO;
    NoteFileFailureErrno(EIO);
    return true;
  }
  return false;
#else
  ++gFaultCalls;
  return false;
#endif
}

}  // namespace

bool FileServiceFault() { return FaultHit(); }

void FaultFailAt(long n) { gFaultAt = n; }
long FaultCallCount() { return gFaultCalls; }
void FaultReset() {
  gFaultCalls = 0;
  gFaultAt = 0;
}

// ---------------------------------------------------------------- paths

namespace {

constexpr size_t kPathMax = 4096;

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

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Translates a DOS path: separators to '/', a drive letter to its mapped
// directory, then each component to the name that exists in any case.
bool Resolve(const char* path, std::string* out) {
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
    if (walking && component != "." && component != ".." && !Exists(candidate)) {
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
  if (result.empty() || result.size() >= kPathMax) {
    NoteFileFailureErrno(result.empty() ? ENOENT : ENAMETOOLONG);
    return false;
  }
  *out = result;
  return true;
}

}  // namespace

bool DosResolvePath(const char* path, char* out, size_t capacity) {
  std::string resolved;
  if (!Resolve(path, &resolved) || resolved.size() + 1 > capacity) return false;
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return true;
}

bool PathExists(const char* path) {
  std::string resolved;
  if (!Resolve(path, &resolved)) return false;
  if (Exists(resolved)) return true;
  NoteFileFailureErrno(errno);
  return false;
}

// ---------------------------------------------------------------- streams

struct DosStream {
  FILE* File = nullptr;
  bool Text = false;
  bool Writing = false;
  bool Eof = false;        // end of file or Ctrl-Z seen
  bool Failed = false;     // a read or write failed
  bool Replace = false;    // writes a temporary file that replaces Target
  std::string Target;      // resolved target of a replace stream
  std::string Temporary;   // the temporary file beside it
  std::unique_ptr<char[]> Buffer;  // the stream's buffer, freed after the close
};

namespace {

// Temporary files of open replace streams, for the exit and signal paths.
// Fixed slots of plain character arrays so a signal handler can read them.
constexpr int kUnfinishedSlots = 8;
char gUnfinished[kUnfinishedSlots][kPathMax];

void NoteUnfinished(const std::string& path) {
  for (auto& slot : gUnfinished) {
    if (slot[0] == '\0') {
      std::snprintf(slot, sizeof slot, "%s", path.c_str());
      return;
    }
  }
}

void ForgetUnfinished(const std::string& path) {
  for (auto& slot : gUnfinished) {
    if (slot[0] != '\0' && path == slot) {
      slot[0] = '\0';
      return;
    }
  }
}

bool ParseMode(const char* mode, bool* writing, bool* text) {
  if (mode == nullptr) return false;
  if (std::strcmp(mode, "rb") == 0) {
    *writing = false;
    *text = false;
  } else if (std::strcmp(mode, "wb") == 0) {
    *writing = true;
    *text = false;
  } else if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0) {
    *writing = false;
    *text = true;
  } else if (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wt") == 0) {
    *writing = true;
    *text = true;
  } else {
    return false;
  }
  return true;
}

// Large enough that the list and the index passes cost few system calls.
// The C library ignores a size without a buffer, so the stream brings its
// own; it is left uninitialised, so a small file's stream touches little
// of it.
constexpr size_t kStreamBuffer = 64 * 1024;

DosStream* Wrap(FILE* file, bool writing, bool text) {
  auto* s = new DosStream;
  s->File = file;
  s->Writing = writing;
  s->Text = text;
  s->Buffer.reset(new char[kStreamBuffer]);
  std::setvbuf(file, s->Buffer.get(), _IOFBF, kStreamBuffer);
  return s;
}

}  // namespace

void RemoveUnfinishedFiles() {
  for (auto& slot : gUnfinished) {
    if (slot[0] != '\0') {
      unlink(slot);
      slot[0] = '\0';
    }
  }
}

DosStream* StreamOpen(const char* path, const char* mode) {
  bool writing = false;
  bool text = false;
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!ParseMode(mode, &writing, &text) || !Resolve(path, &resolved)) return nullptr;
  FILE* f = std::fopen(resolved.c_str(), writing ? "wb" : "rb");
  if (f == nullptr) {
    NoteFileFailureErrno(errno);
    return nullptr;
  }
  if (!writing) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
      NoteFileFailureErrno(EISDIR);
      std::fclose(f);
      return nullptr;
    }
  }
  return Wrap(f, writing, text);
}

DosStream* StreamOpenReplace(const char* path, const char* mode) {
  bool writing = false;
  bool text = false;
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!ParseMode(mode, &writing, &text) || !writing || !Resolve(path, &resolved)) return nullptr;
  struct stat st;
  if (stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    NoteFileFailureErrno(EISDIR);
    return nullptr;
  }
  // The temporary file sits in the target's directory, so the final rename
  // stays within one file system.
  std::string temp = resolved + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // An interrupt waits until the new temporary file is registered for the
  // signal handlers' clean-up, so none is left behind.
  sigset_t interrupts;
  sigset_t previous;
  sigemptyset(&interrupts);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interrupts, sig);
  sigprocmask(SIG_BLOCK, &interrupts, &previous);
  int fd = mkstemp(name.data());
  const int createError = errno;
  if (fd >= 0) NoteUnfinished(name.data());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    NoteFileFailureErrno(createError);
    return nullptr;
  }
  // Keep the old list's permissions (callers may serve it); new files get
  // the usual mode for the user's umask.
  if (stat(resolved.c_str(), &st) == 0) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(name.data());
    ForgetUnfinished(name.data());
    return nullptr;
  }
  DosStream* s = Wrap(f, true, text);
  s->Replace = true;
  s->Target = resolved;
  s->Temporary = name.data();
  return s;
}

namespace {

// Makes a rename in the file's directory durable, so that after a power
// failure the directory names the new file, not a lost one. The new file is
// in place already; a directory that cannot be synced changes nothing.
void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int StreamClose(DosStream* stream) {
  if (stream == nullptr) return -1;
  bool ok = !stream->Failed;
  if (FaultHit()) ok = false;
  if (stream->Writing && std::fflush(stream->File) != 0) {
    if (ok) NoteFileFailureErrno(errno);
    ok = false;
  }
  if (stream->Writing && std::ferror(stream->File)) ok = false;
  if (stream->Replace && ok && fsync(fileno(stream->File)) != 0) {
    NoteFileFailureErrno(errno);
    ok = false;
  }
  if (std::fclose(stream->File) != 0) {
    if (ok) NoteFileFailureErrno(errno);
    ok = false;
  }
  if (stream->Replace) {
    if (ok && (FaultHit() || std::rename(stream->Temporary.c_str(), stream->Target.c_str()) != 0)) {
      NoteFileFailureErrno(errno);
      ok = false;
    }
    if (!ok) unlink(stream->Temporary.c_str());
    ForgetUnfinished(stream->Temporary);
    if (ok) SyncDirectoryOf(stream->Target);
  }
  delete stream;
  return ok ? 0 : -1;
}

void StreamDiscard(DosStream* stream) {
  if (stream == nullptr) return;
  std::fclose(stream->File);
  if (stream->Replace) {
    unlink(stream->Temporary.c_str());
    ForgetUnfinished(stream->Temporary);
  }
  delete stream;
}

namespace {

// One byte of a text stream: CR dropped, Ctrl-Z ends the file. -1 at end.
int TextGet(DosStream* s) {
  if (s->Eof) return -1;
  for (;;) {
    int c = getc_unlocked(s->File);
    if (c == EOF) {
      if (std::ferror(s->File)) s->Failed = true;
      s->Eof = true;
      return -1;
    }
    if (c == '\r') continue;
    if (c == 0x1A) {
      s->Eof = true;
      return -1;
    }
    return c;
  }
}

// Writes the text in runs between line feeds, each line feed as CR LF.
bool TextPut(DosStream* s, const char* data, size_t n) {
  while (n > 0) {
    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', n));
    size_t run = lf != nullptr ? static_cast<size_t>(lf - data) : n;
    if (run > 0 && fwrite_unlocked(data, 1, run, s->File) != run) return false;
    if (lf == nullptr) return true;
    if (fwrite_unlocked("\r\n", 1, 2, s->File) != 2) return false;
    data += run + 1;
    n -= run + 1;
  }
  return true;
}

}  // namespace

size_t StreamRead(void* buffer, size_t size, size_t count, DosStream* stream) {
  if (stream == nullptr || stream->Writing || size == 0) return 0;
  if (FaultHit()) {
    stream->Failed = true;
    return 0;
  }
  if (!stream->Text) {
    size_t n = fread_unlocked(buffer, size, count, stream->File);
    if (n < count) {
      if (std::ferror(stream->File)) stream->Failed = true;
      else stream->Eof = true;
    }
    return n;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = size * count;
  size_t got = 0;
  while (got < total) {
    int c = TextGet(stream);
    if (c < 0) break;
    out[got++] = static_cast<unsigned char>(c);
  }
  return got / size;
}

size_t StreamWrite(const void* buffer, size_t size, size_t count, DosStream* stream) {
  if (stream == nullptr || !stream->Writing || size == 0) return 0;
  if (FaultHit()) {
    stream->Failed = true;
    return 0;
  }
  if (!stream->Text) {
    size_t n = std::fwrite(buffer, size, count, stream->File);
    if (n < count) {
      NoteFileFailureErrno(errno);
      stream->Failed = true;
    }
    return n;
  }
  if (!TextPut(stream, static_cast<const char*>(buffer), size * count)) {
    NoteFileFailureErrno(errno);
    stream->Failed = true;
    return 0;
  }
  return count;
}

int StreamPuts(const char* text, DosStream* stream) {
  if (stream == nullptr || !stream->Writing) return -1;
  if (FaultHit()) {
    stream->Failed = true;
    return -1;
  }
  size_t n = std::strlen(text);
  bool ok = stream->Text ? TextPut(stream, text, n) : std::fwrite(text, 1, n, stream->File) == n;
  if (!ok) {
    NoteFileFailureErrno(errno);
    stream->Failed = true;
    return -1;
  }
  return 0;
}

int StreamGets(char* buffer, int capacity, DosStream* stream) {
  if (stream == nullptr || stream->Writing || capacity < 2) return 0;
  if (FaultHit()) {
    stream->Failed = true;
    return 0;
  }
  int n = 0;
  while (n < capacity - 1) {
    int c;
    if (stream->Text) {
      c = TextGet(stream);
    } else {
      c = getc_unlocked(stream->File);
      if (c == EOF) {
        if (std::ferror(stream->File)) stream->Failed = true;
        stream->Eof = true;
        c = -1;
      }
    }
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n;
}

bool StreamEof(DosStream* stream) { return stream == nullptr || stream->Eof; }
bool StreamError(DosStream* stream) { return stream == nullptr || stream->Failed || std::ferror(stream->File); }

void StreamRewind(DosStream* stream) {
  if (stream == nullptr) return;
  std::rewind(stream->File);
  stream->Eof = false;
  stream->Failed = false;
}

long StreamLength(DosStream* stream) {
  if (stream == nullptr) return -1;
  if (stream->Writing) std::fflush(stream->File);
  struct stat st;
  if (fstat(fileno(stream->File), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

// ---------------------------------------------------------------- handles
//
// A handle reads through a read-ahead block so that reading records one by
// one in file order costs one system call per block, not two per record.
// A read that jumps elsewhere (records fetched by number in name order) asks
// for just the bytes wanted, so it costs one small read, not a whole block;
// the read-ahead starts again once reads follow on where the last one ended.
// The file's length is cached and asked again only where the position
// reaches it, so a database that grows or shrinks while it is read is still
// seen.

namespace {

constexpr int kHandles = 8;
constexpr size_t kReadAhead = 32 * 1024;

struct HandleState {
  int Fd = -1;
  uint64_t Position = 0;
  uint64_t BlockStart = 0;
  size_t BlockLength = 0;
  long long Length = -1;
  std::vector<unsigned char> Block;
};
HandleState gHandles[kHandles];

HandleState* Lookup(int handle) {
  if (handle < 0 || handle >= kHandles || gHandles[handle].Fd < 0) return nullptr;
  return &gHandles[handle];
}

long long Refresh(HandleState* h) {
  struct stat st;
  h->Length = fstat(h->Fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  return h->Length;
}

}  // namespace

int HandleOpenRead(const char* path) {
  if (FaultHit()) return -1;
  std::string resolved;
  if (!Resolve(path, &resolved)) return -1;
  int slot = -1;
  for (int i = 0; i < kHandles; ++i) {
    if (gHandles[i].Fd < 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    NoteFileFailureErrno(EMFILE);
    return -1;
  }
  int fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    NoteFileFailureErrno(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    NoteFileFailureErrno(EISDIR);
    close(fd);
    return -1;
  }
  HandleState& h = gHandles[slot];
  h.Fd = fd;
  h.Position = 0;
  h.BlockStart = 0;
  h.BlockLength = 0;
  h.Length = static_cast<long long>(st.st_size);
  h.Block.resize(kReadAhead);
  return slot;
}

long HandleSeek(int handle, uint32_t offset) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return -1;
  h->Position = offset;
  return static_cast<long>(offset);
}

int HandleRead(int handle, void* buffer, unsigned count) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return -1;
  if (FaultHit()) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    if (h->Position >= h->BlockStart && h->Position < h->BlockStart + h->BlockLength) {
      size_t offset = static_cast<size_t>(h->Position - h->BlockStart);
      size_t n = std::min<size_t>(h->BlockLength - offset, count - done);
      std::memcpy(out + done, h->Block.data() + offset, n);
      done += static_cast<unsigned>(n);
      h->Position += n;
      continue;
    }
    // Reads in file order get the whole block; a jump gets what was asked.
    bool follows = h->Position == h->BlockStart + h->BlockLength;
    size_t want = follows ? kReadAhead : std::min<size_t>(kReadAhead, count - done);
    ssize_t got;
    do {
      got = pread(h->Fd, h->Block.data(), want, static_cast<off_t>(h->Position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      h->BlockLength = 0;
      return done > 0 ? static_cast<int>(done) : -1;
    }
    h->BlockStart = h->Position;
    h->BlockLength = static_cast<size_t>(got);
    if (static_cast<size_t>(got) < want) {
      // The block reaches the file's current end.
      h->Length = static_cast<long long>(h->Position) + got;
    }
    if (got == 0) break;
  }
  return static_cast<int>(done);
}

bool HandleEof(int handle) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return true;
  if (h->Length >= 0 && static_cast<long long>(h->Position) < h->Length) return false;
  return static_cast<long long>(h->Position) >= Refresh(h);
}

long HandleLength(int handle) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return -1;
  return static_cast<long>(Refresh(h));
}

int HandleDescriptor(int handle) {
  HandleState* h = Lookup(handle);
  return h == nullptr ? -1 : h->Fd;
}

void HandleClose(int handle) {
  HandleState* h = Lookup(handle);
  if (h == nullptr) return;
  ReleaseHandleMap(handle);
  close(h->Fd);
  h->Fd = -1;
  h->BlockLength = 0;
}

// ---------------------------------------------------------------- delete, rename

int DosDelete(const char* path) {
  if (FaultHit()) return -1;
  std::string resolved;
  if (!Resolve(path, &resolved)) return -1;
  if (unlink(resolved.c_str()) == 0) return 0;
  NoteFileFailureErrno(errno);
  return -1;
}

// link() then unlink() gives a rename that fails when the target exists,
// atomically; where the file system has no hard links, renameat2 with
// RENAME_NOREPLACE does the same.
int DosRename(const char* from, const char* to) {
  if (FaultHit()) return -1;
  std::string source;
  std::string target;
  if (!Resolve(from, &source) || !Resolve(to, &target)) return -1;
  if (!Exists(source)) return -1;
  if (Exists(target)) return -1;
  if (link(source.c_str(), target.c_str()) == 0) {
    unlink(source.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return -1;
}
