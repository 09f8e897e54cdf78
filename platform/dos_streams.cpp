// Buffered streams over POSIX in binary and DOS text modes (reading drops
// CR and stops at Ctrl-Z, writing stores LF as CR LF), and the streams of the
// working directory's work files. Inputs open only when they are regular
// files; work files never through a symbolic link. A replace stream's close
// puts its file in place (replace_stream.cpp).
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform_internal.h"
#include "platform/test_seams.h"

namespace {

// The C library ignores a buffer size without a buffer, so the stream brings
// its own (kStreamBuffer); it is left uninitialised, so a small file's stream
// touches little of it.
DosStream* Wrap(FILE* file, bool writing, bool text, const std::string& path) {
  auto* s = new DosStream;
  s->File = file;
  s->Writing = writing;
  s->Text = text;
  s->FullDisk = writing && FaultFullDiskNames(path);
  s->Empty = !writing && FaultEmptyFileNames(path);
  s->SyncFails = writing && FaultSyncNames(path);
  s->WriteBackFails = writing && FaultWriteBackNames(path);
  s->Buffer.reset(new char[kStreamBuffer]);
  std::setvbuf(file, s->Buffer.get(), _IOFBF, kStreamBuffer);
  return s;
}

// The fault seam's full disk: true (reason noted) when the stream's writes
// are to fail.
bool FullDiskFails(DosStream* s) {
  if (!s->FullDisk) return false;
  NoteFileFailureErrno(ENOSPC);
  return true;
}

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

// Writes the text with each line feed as CR LF: the runs between line feeds
// are gathered with their line ends in a fixed buffer, so a record's lines
// cost one library call instead of two per line.
bool TextPut(DosStream* s, const char* data, size_t n) {
  char out[8192];
  size_t used = 0;
  while (n > 0) {
    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', n));
    const size_t run = lf != nullptr ? static_cast<size_t>(lf - data) : n;
    const size_t end = lf != nullptr ? 2 : 0;
    if (used + run + end > sizeof out) {
      // Flush what is gathered; a run longer than the buffer goes on its own.
      if (used > 0 && fwrite_unlocked(out, 1, used, s->File) != used) return false;
      s->Handed += static_cast<long long>(used);
      used = 0;
      if (run + end > sizeof out) {
        if (fwrite_unlocked(data, 1, run, s->File) != run) return false;
        if (end > 0 && fwrite_unlocked("\r\n", 1, 2, s->File) != 2) return false;
        s->Handed += static_cast<long long>(run + end);
        if (lf == nullptr) return true;
        data += run + 1;
        n -= run + 1;
        continue;
      }
    }
    std::memcpy(out + used, data, run);
    used += run;
    if (lf == nullptr) break;
    out[used++] = '\r';
    out[used++] = '\n';
    data += run + 1;
    n -= run + 1;
  }
  if (used > 0 && fwrite_unlocked(out, 1, used, s->File) != used) return false;
  s->Handed += static_cast<long long>(used);
  return true;
}


// The work files this run created (QUENDRIX.TMP, the run files), by name
// in the working directory, until the run removes or renames them: what a
// run ended by a signal removes on its way out. Fixed slots of plain bytes,
// each marked used only once its name is whole, so a signal handler can
// read them.
constexpr int kMadeSlots = 72;
constexpr size_t kMadeName = 16;
struct MadeSlot {
  volatile sig_atomic_t Used;
  char Name[kMadeName];
};
MadeSlot gMade[kMadeSlots];

void NoteMade(const std::string& name) {
  if (name.size() >= kMadeName) return;
  for (const MadeSlot& slot : gMade) {
    if (slot.Used != 0 && name == slot.Name) return;
  }
  for (MadeSlot& slot : gMade) {
    if (slot.Used == 0) {
      std::memcpy(slot.Name, name.c_str(), name.size() + 1);
      slot.Used = 1;
      return;
    }
  }
}

}  // namespace

void ForgetMadeWorkFile(const char* path) {
  if (path == nullptr) return;
  const char* name = LastPathComponent(path);
  for (MadeSlot& slot : gMade) {
    if (slot.Used != 0 && strcasecmp(slot.Name, name) == 0) slot.Used = 0;
  }
}

void RemoveMadeWorkFiles() {
  for (MadeSlot& slot : gMade) {
    if (slot.Used != 0) {
      unlink(slot.Name);
      slot.Used = 0;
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

// A descriptor's stream, or nullptr (descriptor closed) when none can be made.
DosStream* WrapDescriptor(int fd, bool writing, bool text, const std::string& path) {
  FILE* f = fdopen(fd, writing ? "wb" : "rb");
  if (f == nullptr) {
    NoteFileFailureErrno(errno);
    close(fd);
    return nullptr;
  }
  return Wrap(f, writing, text, path);
}

namespace {

// StreamOpen, and with trusted set StreamOpenTrusted (for reading only).
DosStream* OpenStream(const char* path, const char* mode, bool trusted) {
  bool writing = false;
  bool text = false;
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!ParseMode(mode, &writing, &text) || (trusted && writing) || !ResolveHostPath(path, &resolved)) return nullptr;
  if (!writing) {
    const int fd = OpenRegularInput(resolved, true);
    if (fd < 0) return nullptr;
    struct stat st;
    if (trusted && (fstat(fd, &st) != 0 || !TrustedOrNote(st))) {
      close(fd);
      return nullptr;
    }
    return WrapDescriptor(fd, false, text, resolved);
  }
  FILE* f = std::fopen(resolved.c_str(), "wb");
  if (f == nullptr) {
    NoteFileFailureErrno(errno);
    return nullptr;
  }
  return Wrap(f, writing, text, resolved);
}

}  // namespace

DosStream* StreamOpen(const char* path, const char* mode) { return OpenStream(path, mode, false); }

DosStream* StreamOpenTrusted(const char* path, const char* mode) { return OpenStream(path, mode, true); }

DosStream* StreamOpenWork(const char* name) {
  if (FaultHit()) return nullptr;
  std::string resolved;
  if (!ResolveHostPath(name, &resolved)) return nullptr;
  const int fd = OpenRegularInput(resolved, false);
  return fd < 0 ? nullptr : WrapDescriptor(fd, false, false, resolved);
}

namespace {

// Creates the work file path afresh, every spelling of its name removed
// first: the descriptor, or -1 with the reason noted.
int CreateWorkDescriptor(const std::string& path) {
  if (!RemoveOtherCases(path, true)) return -1;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) NoteFileFailureErrno(errno);
  return fd;
}

}  // namespace

DosStream* StreamCreateWork(const char* name) {
  if (FaultHit()) return nullptr;
  const std::string path(name);
  int fd = -1;
  {
    SignalHold hold;
    fd = CreateWorkDescriptor(path);
    if (fd >= 0) NoteMade(path);
  }
  return fd < 0 ? nullptr : WrapDescriptor(fd, true, false, path);
}


int StreamClose(DosStream* stream) {
  if (stream == nullptr) return kFileFailed;
  bool ok = !stream->Failed;
  if (FaultHit()) ok = false;
  if (stream->Writing && std::fflush(stream->File) != 0) {
    if (ok) NoteFileFailureErrno(errno);
    ok = false;
  }
  if (stream->Writing && std::ferror(stream->File)) ok = false;
  if (stream->Replace && ok) {
    const int error = SyncStreamFile(stream, false);
    if (error != 0) {
      NoteFileFailureErrno(error);
      ok = false;
    }
  }
  // The unnamed temporary is named from its open descriptor, so it is put
  // in place before the close.
  if (stream->Replace && ok) ok = PutInPlace(stream);
  if (std::fclose(stream->File) != 0 && !stream->Replace) {
    // A replace stream's data was synced before: its close cannot lose any.
    if (ok) NoteFileFailureErrno(errno);
    ok = false;
  }
  if (stream->Replace) {
    RemoveTemporary(stream);
    if (ok) SyncDirectoryAfterRename(stream);
  }
  delete stream;
  return ok ? kFileDone : kFileFailed;
}

void StreamDiscard(DosStream* stream) {
  if (stream == nullptr) return;
  std::fclose(stream->File);
  if (stream->Replace) RemoveTemporary(stream);
  delete stream;
}

size_t StreamRead(void* buffer, size_t size, size_t count, DosStream* stream) {
  if (stream == nullptr || stream->Writing || size == 0) return 0;
  if (FaultHit()) {
    stream->Failed = true;
    return 0;
  }
  if (stream->Empty) {
    stream->Eof = true;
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
  if (FaultHit() || FullDiskFails(stream)) {
    stream->Failed = true;
    return 0;
  }
  if (!stream->Text) {
    size_t n = std::fwrite(buffer, size, count, stream->File);
    if (n < count) {
      NoteFileFailureErrno(errno);
      stream->Failed = true;
    }
    stream->Handed += static_cast<long long>(n * size);
    if (stream->Replace) WriteBackWhenFilled(stream);
    return n;
  }
  if (!TextPut(stream, static_cast<const char*>(buffer), size * count)) {
    NoteFileFailureErrno(errno);
    stream->Failed = true;
    return 0;
  }
  if (stream->Replace) WriteBackWhenFilled(stream);
  return count;
}

bool StreamIsText(const DosStream* stream) { return stream != nullptr && stream->Text; }

bool StreamWriteAsIs(const void* buffer, size_t n, DosStream* stream) {
  if (stream == nullptr || !stream->Writing) return false;
  if (n == 0) return true;
  if (FaultHit() || FullDiskFails(stream)) {
    stream->Failed = true;
    return false;
  }
  if (fwrite_unlocked(buffer, 1, n, stream->File) != n) {
    NoteFileFailureErrno(errno);
    stream->Failed = true;
    return false;
  }
  // Counted like every other write, so that a replace stream's file goes
  // to the disk while it is written and not all at the close.
  stream->Handed += static_cast<long long>(n);
  if (stream->Replace) WriteBackWhenFilled(stream);
  return true;
}

int StreamPuts(const char* text, DosStream* stream) {
  if (stream == nullptr || !stream->Writing) return kFileFailed;
  if (FaultHit() || FullDiskFails(stream)) {
    stream->Failed = true;
    return kFileFailed;
  }
  size_t n = std::strlen(text);
  bool ok = stream->Text ? TextPut(stream, text, n) : std::fwrite(text, 1, n, stream->File) == n;
  if (!ok) {
    NoteFileFailureErrno(errno);
    stream->Failed = true;
    return kFileFailed;
  }
  if (!stream->Text) stream->Handed += static_cast<long long>(n);
  if (stream->Replace) WriteBackWhenFilled(stream);
  return kFileDone;
}

int StreamGets(char* buffer, int capacity, DosStream* stream) {
  if (stream == nullptr || stream->Writing || capacity < 2) return 0;
  if (FaultHit()) {
    stream->Failed = true;
    return 0;
  }
  if (stream->Empty) {
    stream->Eof = true;
    buffer[0] = '\0';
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

void StreamSetUnbuffered(DosStream* stream) {
  if (stream == nullptr) return;
  std::setvbuf(stream->File, nullptr, _IONBF, 0);
  stream->Buffer.reset();
}

int StreamSyncWritten(DosStream* stream) {
  if (stream == nullptr) {
    errno = EBADF;
    return kFileFailed;
  }
  const int error = SyncStreamFile(stream, true);
  if (error == 0) return kFileDone;
  errno = error;
  return kFileFailed;
}

long StreamLength(DosStream* stream) {
  if (stream == nullptr) return -1;
  if (stream->Writing) std::fflush(stream->File);
  struct stat st;
  if (fstat(fileno(stream->File), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}
