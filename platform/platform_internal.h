// Shared between the pieces of the platform layer only: the cell memory and
// console cursor both backends present, the terminal backend's procedures,
// and the pieces the file services share (the fault seam, host paths, the
// stream record, the replace stream's registry that the exit and signal
// paths clean up, directory entries and handles).
#pragma once

#include <unistd.h>
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/cp437.h"
#include "platform/platform.h"

// ---------------------------------------------------------------- cells.cpp

// The 80x25 cell memory (character byte, attribute byte per cell).
extern uint8_t gCells[kScreenBytes];
// The console cursor: 1-based column and row; the shape as set through the
// video BIOS (hidden when the start scan line has bit 20h set; a block when it
// starts at line 0..2, an underline otherwise).
struct CursorState {
  int Column;
  int Row;
  bool Hidden;
  bool Block;
};
extern CursorState gCursor;

// ---------------------------------------------------------------- terminal.cpp

// True when the interactive backend can be used: the controlling terminal
// (/dev/tty) opens and is a tty, standard input is a terminal, and TERM is
// set, not "dumb" and known to terminfo. Touches no terminal state.
bool TerminalUsable();
// The number of colours the terminal reports (terminfo), without opening the
// screen; 0 or less for none.
int TerminalColourCount();
// Opens the ncursesw session on /dev/tty if not yet open, in colour unless
// monochrome (the video mode the console chose). False when it cannot be
// opened (the caller then falls back to headless). The terminal backend
// calls nothing of the console: the console drives it.
bool TerminalOpen(bool monochrome);
bool TerminalIsOpen();
// Mirrors gCells and gCursor to the terminal; unless force, at most at a
// bounded frame rate (a cheap no-op when called again within the frame).
void TerminalPresent(bool force);
// Presents a frame when one is due (as TerminalPresent(false)), then true
// when a PC key code is queued or a key has arrived; never blocks.
bool TerminalKeyReady();
// The next PC key code (extended keys as 0 then the scan code), blocking
// without using CPU; the screen is presented first.
int TerminalReadKey();
// Presents the screen, then sleeps the given seconds.
void TerminalSleep(int seconds);
// Rings the terminal's bell (or flashes the screen where it has none).
void TerminalBell();
// Ends the session and restores the terminal; then prints the last screen
// with its colours so it stays visible, cursor placed where gCursor is.
// Safe to call when not open and more than once.
void TerminalClose();
// Restores the terminal from a signal handler (no printing of the screen).
void TerminalEmergencyRestore();

// ---------------------------------------------------------------- console.cpp

// Signals whose default action ends the process and that the exit path
// catches to restore the terminal and remove this run's temporary files
// (the crash signals besides, where no sanitizer reports them). Code that
// makes a temporary file holds these back until the file is registered.
inline constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                          SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};

// Holds the cleanup signals back for its lifetime, so that a handler never
// runs between a file's creation (or naming) and its registration for the
// signal path.
struct SignalHold {
  sigset_t Previous;
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kCleanupSignals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &Previous);
  }
  ~SignalHold() { sigprocmask(SIG_SETMASK, &Previous, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

// ---------------------------------------------------------------- fault_seam.cpp

// Counts one file-service call of the fault seam; true when this call is to
// fail (errno and the noted reason then say EIO). Every service that can fail
// asks it first.
bool FaultHit();
// True when the fault seam makes the writes of the file at that host path
// fail as on a full disk, or its reads find it empty.
bool FaultFullDiskNames(const std::string& path);
bool FaultEmptyFileNames(const std::string& path);
// True when the fault seam makes the syncs of the file at that host path
// fail (EIO): its closing sync, or the write-back of its filled parts.
bool FaultSyncNames(const std::string& path);
bool FaultWriteBackNames(const std::string& path);

// ---------------------------------------------------------------- dos_paths.cpp

// The longest host path the file services handle.
inline constexpr size_t kHostPathMax = 4096;

// Translates a DOS path: separators to '/', a drive letter to its mapped
// directory, then each component to the name that exists in any case (once
// one is missing, the rest are kept as given). False, the reason noted, when
// it cannot be resolved.
bool ResolveHostPath(const char* path, std::string* out);
// True when something (a link included) stands at the host path.
bool HostPathExists(const std::string& path);
// The directory part of a host path ("." when it has none) and its last
// component.
std::string HostDirName(const std::string& path);
std::string HostBaseName(const std::string& path);
// The last component of a DOS or host path.
const char* LastPathComponent(const char* path);
// True for a regular file; otherwise notes why the file is refused.
bool RegularOrNote(const struct stat& st);

// ---------------------------------------------------------------- path_walk.cpp

// True when a symbolic link of that owner may be followed: it belongs to
// this process's user or to root.
bool LinkOwnerTrusted(uid_t owner);
// The name of a group, or its number when it has none.
std::string GroupName(gid_t gid);
// Walks a host path one directory at a time: every directory opened without
// following links, a link (the last component's too when followLast) walked
// only when LinkOwnerTrusted. On success *parent is a descriptor (O_PATH) of
// the directory that holds the last component, which the caller closes, and
// *leaf that component's name (it need not exist). False, the reason noted, on a
// missing or refused directory or link.
bool WalkToParent(const std::string& path, bool followLast, int* parent, std::string* leaf);
// The walked directory dir opened for reading, so that it can be listed and
// synced: the new descriptor (dir closed), or dir itself where the
// directory cannot be read.
int ReadableDirectory(int dir);
// Opens an input for reading through a walk of its path: only a regular
// file (a FIFO, device, socket or directory is refused before it is opened,
// and the open itself cannot block), and with followLinks false never
// through a symbolic link as its last component. The descriptor, or -1 with
// the reason noted.
int OpenRegularInput(const std::string& path, bool followLinks);
// True when a file's status says it may steer the run: owned by this
// process's user or root, and writable by nobody else (group write allowed
// for the process's own group). Otherwise notes the refusal
// (NoteUntrustedFile).
bool TrustedOrNote(const struct stat& st);

// ---------------------------------------------------------------- dos_streams.cpp

struct DosStream {
  FILE* File = nullptr;
  bool Text = false;
  bool Writing = false;
  bool Eof = false;        // end of file or Ctrl-Z seen
  bool Failed = false;     // a read or write failed
  bool Replace = false;    // writes a temporary file that replaces Target
  bool Unnamed = false;    // the temporary file has no name yet (O_TMPFILE)
  bool WorkName = false;   // Target is a work file: other cases of its name go
  bool FullDisk = false;   // fault seam: writes fail as on a full disk
  bool Empty = false;      // fault seam: reads find nothing
  bool SyncFails = false;       // fault seam: the closing sync fails
  bool WriteBackFails = false;  // fault seam: the write-back fails
  long long Handed = 0;       // bytes handed to the C library for writing
  long long WrittenBack = 0;  // bytes whose write-back has been started
  std::string Target;      // resolved target of a replace stream
  int Dir = -1;            // a replace stream's directory, walked once and held
  std::string Leaf;        // the target's name in Dir
  std::string Temporary;   // the temporary file's name in Dir, while it has one
  std::unique_ptr<char[]> Buffer;  // the stream's buffer, freed after the close
  DosStream() = default;
  DosStream(const DosStream&) = delete;
  DosStream& operator=(const DosStream&) = delete;
  ~DosStream() {
    if (Dir >= 0) close(Dir);
  }
};

// A work file this run made (StreamCreateWork) is no longer the run's own
// to remove once it is deleted or renamed: forgets path's last component.
void ForgetMadeWorkFile(const char* path);
// Removes every work file this run made and has not deleted or renamed
// since (the signal path: a run ended by a signal leaves none of them).
void RemoveMadeWorkFiles();
// Reads a stream mode ("rb", "wb", "r" or "rt", "w" or "wt"); false for any
// other.
bool ParseMode(const char* mode, bool* writing, bool* text);
// A descriptor's stream, or nullptr (descriptor closed) when none can be made.
DosStream* WrapDescriptor(int fd, bool writing, bool text, const std::string& path);
// The size of a stream's buffer, so at most this many bytes handed to the C
// library have not reached the kernel yet. Large enough that the list and
// the index passes cost few system calls (a 10 MB list: 39 writes); left
// untouched past what a stream uses, so a small file's costs little.
inline constexpr size_t kStreamBuffer = 256 * 1024;

// ---------------------------------------------------------------- replace_stream.cpp

// Names the complete temporary file (when unnamed) and renames it over its
// target. False, the reason noted, when that fails; the temporary's name,
// if it got one, stays in s->Temporary for the caller to remove.
bool PutInPlace(DosStream* s);
// Makes a replace stream's rename in its directory durable, so that after a
// power failure the directory names the new file, not a lost one. The new
// file is in place already; a directory that cannot be synced changes
// nothing. A work file's directory waits for the next output's close, whose
// sync covers both renames where the directory is the same, or for the end
// of the program; an output's directory is synced at once, and with it every
// directory still waiting.
void SyncDirectoryAfterRename(const DosStream* s);
// Syncs every directory still waiting but the one synced names (device and
// inode; nullptr for none).
void SyncUnsyncedDirectories(const struct stat* synced);
// Removes a replace stream's temporary file if it has a name.
void RemoveTemporary(DosStream* s);
// A replace stream's file goes to the disk while the program still writes
// it: each time another kWriteBackChunk bytes have surely reached the kernel
// (all handed over but the stream's buffer), their write-back is started
// (sync_file_range), without waiting for it, so that the sync at the close
// waits only for the rest. Starting it reports no error of the disk's: the
// sync at the close does, and it is what the close relies on.
inline constexpr long long kWriteBackChunk = 256 * 1024;
// Starts the write-back of what has reached the kernel since the last one;
// counted by the fault seam. A failure fails the stream, its reason noted.
void WriteBackFilled(DosStream* s);
// Called after each write of a replace stream: WriteBackFilled once another
// chunk has reached the kernel.
inline void WriteBackWhenFilled(DosStream* s) {
  if (s->Handed - s->WrittenBack >= kWriteBackChunk + static_cast<long long>(kStreamBuffer)) WriteBackFilled(s);
}
// Forces a stream's file to the disk, its data and its metadata (fsync) or
// with dataOnly its data alone (fdatasync); counted by the fault seam. 0, or
// the errno of the failure (nothing noted).
int SyncStreamFile(DosStream* s, bool dataOnly);
// Removes every temporary file of a replace stream still open (called on
// exit and from signal handlers).
void RemoveUnfinishedFiles();

// ---------------------------------------------------------------- dos_entries.cpp

// Calls visit(directory descriptor, entry name) for each entry of path's
// directory that spells its last component in any case of letters. False,
// the reason noted, when the directory cannot be read.
bool ForEachSpelling(const std::string& path, const std::function<void(int, const char*)>& visit);
// Removes the entries of path's directory that spell its last component in
// another case of letters (and the entry itself when exactToo). False, the
// reason noted, when one of them cannot be removed.
bool RemoveOtherCases(const std::string& path, bool exactToo);
// Removes the file at a resolved host path: kFileDone, or kFileFailed with
// the reason noted.
int UnlinkResolved(const std::string& resolved);

