// The platform layer: our stand-in for the PC text screen, the video BIOS,
// the keyboard and console library, and the DOS file services.
//
// Model: one 80x25 cell memory (character byte first, attribute second,
// cell (column, row) at index row * 80 + column), written directly by the
// screen primitives. Two backends share these procedure names and are chosen
// once by PlatformStart: the terminal (ncursesw on the controlling terminal)
// and headless (memory only, keys from standard input as PC key codes).
// Console positions are 1-based; cell memory is 0-based.
//
// Everything here may use the standard library freely; the core above it
// uses only these procedures and plain caller-owned buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- start/stop

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenCols * kScreenRows;
constexpr int kScreenBytes = kScreenCells * 2;

// Chooses the backend (terminal or headless) and installs the exit, signal
// and crash handlers. The terminal itself is opened lazily, at the first
// thing presented, so help text printed before that sees no set-up.
void PlatformStart();
// Writes the final screen picture to the screen log, restores the terminal,
// prints the last screen (terminal backend) and removes unfinished work
// files. Safe to call more than once.
void PlatformStop();
// True when the terminal backend was chosen.
bool PlatformIsTerminal();
// When standard input and the controlling terminal are a terminal whose type
// cannot be driven (TERM unset, "dumb" or unknown to terminfo): that type
// ("" when unset); the run is then headless. nullptr otherwise.
const char* TerminalTypeRefused();
// Forces the headless backend (tests); call before PlatformStart or instead.
void PlatformUseHeadless();
// For a child process that leaves the clean-up to its parent: the signals
// the exit path catches end it at once again, as by default.
void PlatformDefaultSignals();

// ---------------------------------------------------------------- screen memory

// The 4000-byte cell memory.
uint8_t* ScreenMemory();

// ---------------------------------------------------------------- video BIOS

// The current video mode: 7 (monochrome) when the terminal has no colours or
// NO_COLOR is set, otherwise 3.
int BiosVideoMode();
// Sets the cursor's start and end scan lines; start bit 20h hides it.
void BiosSetCursorLines(uint8_t start, uint8_t end);
// Writes one character with its attribute at the console cursor, which
// does not move.
void BiosWriteCharAttr(uint8_t ch, uint8_t attr);

// ---------------------------------------------------------------- console

// True when a key code is waiting; never blocks and consumes nothing.
bool ConKeyReady();
// Reads one key code without echo, blocking until one arrives. An extended
// key comes as 0, then its scan code on the next call. Headless: at the end
// of input it gives 27 (Escape), so nothing can hang.
int ConReadKey();
// As ConReadKey, and shows the character at the cursor, moving it right.
int ConReadKeyEcho();
// Moves the console cursor (1-based column 1..80, row 1..25).
void ConGotoXY(int column, int row);
// The console cursor's 1-based column and row.
int ConWhereX();
int ConWhereY();
// Clears the screen to blanks in attribute 07h and homes the cursor.
void ConClearScreen();
// Rings the terminal's bell, as for a key that cannot be taken. Headless:
// nothing is shown (the test seams count it).
void ConBell();
// Copies the whole cell memory out to / back from a 4000-byte buffer.
void ConSaveScreen(uint8_t* buffer);
void ConRestoreScreen(const uint8_t* buffer);
// Sleeps for the given whole seconds (the screen is presented first).
void ConSleep(int seconds);
// Called by the error box: keeps the message for the tests' seam and writes
// a picture of the screen to the screen log. (The screen layer tells the
// message on standard error.)
void ConNoteError(const char* message);
// From now on standard input is never read for keys (a headless run in event
// mode): no key is ever waiting, and a wait for a key gets Escape at once.
// A test's key buffer is not affected.
void ConReadNoKeys();
// False when no key can ever be waiting (standard input not read for keys,
// no terminal, no test's key buffer): every ConKeyReady would say no, so a
// long loop may leave its polls out.
bool ConKeysMayCome();

// ---------------------------------------------------------------- clock

// Today's date: the operating system's local date, or with SOURCE_DATE_EPOCH
// set the UTC date of that moment. Month 1..12, day 1..31, full year.
void ClockToday(int* year, int* month, int* day);

// ---------------------------------------------------------------- failure reasons
//
// The file services note why they failed, so that a message can say it in
// plain words after the text the error box shows.

// Why the most recent failed file service failed ("No such file or
// directory", "Not a regular file"); "" when nothing was noted.
const char* FileFailureReason();
// A line of advice for that failure, such as the variable that maps an
// unmapped drive letter; "" when none.
const char* FileFailureHint();
// Notes a failure's reason and optional advice (both copied; truncated to
// fit). Code that refuses a file itself notes why in the same way.
void NoteFileFailure(const char* reason, const char* hint = nullptr);
// Notes the system's text for an errno value.
void NoteFileFailureErrno(int error);
// Forgets the noted failure.
void ClearFileFailure();
// Notes that a file was refused because someone else could have written it
// ("owned by uid N", "writable by others"), as NoteFileFailure does.
void NoteUntrustedFile(const char* reason);
// True when the noted failure is such a refusal.
bool FileFailureUntrusted();

// ---------------------------------------------------------------- the working directory: owner and lock
//
// work_lock.cpp: a root run with the rights of the directory's owner, the
// one-run-per-directory lock and the directory's path.

// For a process whose effective user is root, before it opens anything in
// the current directory: in a directory of another user's, takes that
// user's rights for good (the user's groups, or with no user entry the
// directory's group alone, then that gid, then the uid, each real, effective
// and saved) and checks that root's cannot be had back; in a directory of
// root's that its group or others may write, refuses. A refusal or a failure
// is told on standard error in lines "PROGRAM: ..." and gives false; true
// when the run may go on, which every run not as root may.
bool RunAsWorkDirectoryOwner(const char* program);

// The lock file in the working directory. Only the running user may open
// it, so a user who may only read the directory cannot hold the lock; it is
// left in place after the run.
inline constexpr char kLockFileName[] = "QUENDRIX.LCK";
// Takes the exclusive lock of the current working directory for the rest of
// the process's life: a write lock of its open file description on
// kLockFileName, made afresh when the entry there is not a regular file of
// the running user's that nobody else may open; the kernel releases it when
// the process ends, however it ends. One of the results below.
inline constexpr int kLockTaken = 1;     // taken, or already held
inline constexpr int kLockHeld = 0;      // another process holds it
inline constexpr int kLockFailed = -1;   // it cannot be taken (reason noted)
int LockWorkDirectory();
// The working directory's path, terminated and cut to fit; false when it
// cannot be told.
bool WorkDirectoryPath(char* out, size_t capacity);

// ---------------------------------------------------------------- DOS files
//
// Paths may use '\' or '/'. "X:" maps to the directory named by
// QUENDRIX_DRIVE_X (unmapped: fails like a missing file). Each component that
// does not exist under its exact name is matched case-insensitively; a file
// created under a name that exists in another case replaces that file.

// Results of the file services that report success or failure.
inline constexpr int kFileDone = 0;
inline constexpr int kFileFailed = -1;
// What HandleOpenRead and OpenForRead give when no handle was opened.
inline constexpr int kNoHandle = -1;

// Buffered stream. Modes: "rb", "wb" (binary), "r", "w" (DOS text: reading
// drops CR and stops at Ctrl-Z; writing stores LF as CR LF).
struct DosStream;

// Opens a stream; nullptr on failure.
DosStream* StreamOpen(const char* path, const char* mode);
// Input opens (streams for reading and handles) take regular files only: a
// FIFO, device, socket or directory is refused without blocking ("Not a
// regular file", "Is a directory").
//
// Opens a file that steers the run (its configuration, a format file, the
// header) for reading, as StreamOpen does, but only when this process's user
// or root owns it and nobody else may write it: group write is allowed only
// for the process's own group. Otherwise nullptr, the refusal noted so that
// FileFailureUntrusted tells it.
DosStream* StreamOpenTrusted(const char* path, const char* mode);
//
// Opens a stream ("wb" or "w") that replaces path when StreamClose puts it
// in place; until then path is untouched. A symbolic link at path is followed
// to its final target, which is replaced in its own directory; the link is
// followed only when its owner is this process's user or owns that target
// (or, for a target not there yet, its directory). Refused, with the reason
// noted: a target that exists and is not a regular file, and a target that
// is one of the protected input files. The new file keeps the old one's mode
// and, where the process may set them, its owner and group. It has no name
// until it is complete where the file system allows (an unnamed temporary
// file), otherwise a hidden one beside the target, ".NAME.quendrix-XXXXXX";
// such hidden files that no process has open are removed from the target's
// directory first. nullptr on failure.
DosStream* StreamOpenReplace(const char* path, const char* mode);
// Flushes and closes; for a replace stream, syncs the new file (whose
// write-back began while it was written, once it was long enough), names
// it, renames it over its target and syncs the directory (a work file's
// directory with the next output's, or at the end of the program). kFileDone on success; kFileFailed when any write, the
// flush, a sync, the close, the link or the rename failed (a replace
// stream's temporary file is then removed and the target left as it was).
int StreamClose(DosStream* stream);
// Closes and, for a replace stream, removes the temporary file.
void StreamDiscard(DosStream* stream);
// Block read/write of count items of size bytes; the number of whole items.
size_t StreamRead(void* buffer, size_t size, size_t count, DosStream* stream);
size_t StreamWrite(const void* buffer, size_t size, size_t count, DosStream* stream);
// Writes n bytes as they stand, a text stream's too: for a writer that has
// put CR LF at its line ends itself and holds no other line feed. True when
// every byte was written; a failure counts and is noted as StreamWrite's.
bool StreamWriteAsIs(const void* buffer, size_t n, DosStream* stream);
// True for a stream opened in DOS text mode ("r", "w" and their "t" forms).
bool StreamIsText(const DosStream* stream);
// Writes a terminated text (text mode: LF becomes CR LF): kFileDone or
// kFileFailed.
int StreamPuts(const char* text, DosStream* stream);
// Reads a line like fgets: at most capacity - 1 bytes, stopping after a LF;
// terminated. Returns the byte count (>0) or 0 at end of file or error.
// The count lets callers see NUL bytes inside a line.
int StreamGets(char* buffer, int capacity, DosStream* stream);
// The error indicator, and rewind (clears it and the end-of-file indicator).
bool StreamError(DosStream* stream);
void StreamRewind(DosStream* stream);
// The length in bytes of the open file (-1 on failure).
long StreamLength(DosStream* stream);
// Makes a stream just opened (nothing read or written yet) unbuffered, for a
// reader that reads in blocks of its own, or a writer that hands over whole
// pieces: the stream's buffer is not used.
void StreamSetUnbuffered(DosStream* stream);
// Forces the data written to an unbuffered stream so far to the disk (as
// fdatasync) and leaves it open, so that the sync of its StreamClose finds
// little left. It notes no failure. kFileDone, or kFileFailed with errno
// set: a failure seen here may not be seen again by the close, so the caller
// must not put that stream in place.
int StreamSyncWritten(DosStream* stream);

// A scratch file: a work file that is never published, so it needs no
// durability. From this call on, a replace stream opened on path (exactly as
// given; "" for none) writes an unnamed file of its own in path's directory
// instead, never synced, never named and never put in place: path itself is
// left untouched, and a crash loses the file harmlessly. Its close flushes
// it (kFileFailed when a write or the flush failed). The file lasts until
// the next such stream is opened, ReleaseScratch or the end of the program,
// whatever name is marked meanwhile.
void ReplaceIntoScratch(const char* path);
// Opens the scratch file that the last replace stream of the scratch name
// wrote, for reading from its start (binary); nullptr when there is none
// (reason noted). Read it only after that stream was closed with kFileDone.
DosStream* StreamOpenScratch();
// Lets the scratch file go: its space is freed once no stream reads it.
void ReleaseScratch();

// Work files of the working directory (QUENDRIX.TMP, QUENDRIX.IDX,
// sortNN.mrg), binary, never opened through a symbolic link nor onto
// anything but a regular file.
//
// Opens a work file for reading; nullptr when it is missing, a link or not
// a regular file (reason noted).
DosStream* StreamOpenWork(const char* name);
// Removes every entry of that name in any case of letters, then creates the
// file afresh (exclusive creation); nullptr when the name cannot be made free.
DosStream* StreamCreateWork(const char* name);
// Writes a work file that StreamClose renames onto name (the entry itself:
// a link there is replaced, never followed), so the name only ever holds a
// complete file; entries of that name in other cases are removed then.
DosStream* StreamReplaceWork(const char* name);

// The files a list run reads, protected from being replaced: a replace
// stream refuses a target that is the same file (device and inode) as one of
// them, or that has the same name, in any case, in the same directory.
void ProtectFromReplace(const char* path);
// Forgets every protected file.
void ClearProtectedFiles();

// True when the path names an existing file or directory.
bool PathExists(const char* path);
// True when the DOS path names a directory (through links).
bool PathIsDirectory(const char* path);
// Unbuffered read-only handle, shared with other programs: a non-negative
// handle, or kNoHandle.
int HandleOpenRead(const char* path);
// Seeks to an absolute offset; the new position or -1.
long HandleSeek(int handle, uint32_t offset);
// Reads up to count bytes; the number read, or -1 on error.
int HandleRead(int handle, void* buffer, unsigned count);
// True when the position is at or past the file's length.
bool HandleEof(int handle);
// The file's length in bytes (-1 on failure).
long HandleLength(int handle);
void HandleClose(int handle);
// What changes whenever the file is written or cut: its length and its
// status change time. Two equal marks taken before and after a read tell
// that nothing changed the file meanwhile.
struct HandleMark {
  long long Size;
  long long ChangeSeconds;
  long ChangeNanoseconds;
  bool operator==(const HandleMark&) const = default;
};
bool HandleChangeMark(int handle, HandleMark* mark);
// Room for a file of size bytes read whole, zero-filled (nullptr when there
// is no memory for it, or for a size of 0), and its release, with the same size.
void* HoldFileBytes(size_t size);
void ReleaseFileBytes(void* bytes, size_t size);

// Deletes a file: kFileDone or kFileFailed (also for a missing file).
int DosDelete(const char* path);
// Renames a file; never replaces an existing target: kFileDone or kFileFailed.
int DosRename(const char* from, const char* to);
// Puts the work file from in the place of the work file to, replacing it:
// from's bytes synced, then renamed over to, then the directory synced;
// kFileDone, or kFileFailed with to as it was.
int DosPutWorkFileInPlace(const char* from, const char* to);

// Walks a host path (as DosResolvePath gives it) one directory at a time,
// by the rules of the replace streams: every directory opened without
// following links, a link (the last component's too when followLast)
// followed only when this process's user or root owns it. True with
// *parent a descriptor (O_PATH) of the directory that holds the last
// component, which the caller closes, and that component's name in leaf
// (it need not exist); false, the reason noted, on a missing or refused
// directory or link, or a name too long for leaf.
bool HostWalkToParent(const char* path, bool followLast, int* parent, char* leaf, size_t capacity);

// The path of a data file installed with the program (QUENDRIX.FMT,
// DEFAULT.FMT): share/quendrix/ beside the program's bin/, else the source
// tree's data/ folder of the build. False when neither holds it as a regular
// file (out is then "").
bool InstalledDataPath(const char* name, char* out, size_t capacity);

// Resolves a DOS path to the host path it names (drive mapping, separators,
// case). For a path that does not exist yet, the missing last component is
// kept as given. False when it cannot be resolved (unmapped drive, too long).
bool DosResolvePath(const char* path, char* out, size_t capacity);
