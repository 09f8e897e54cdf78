// Seams of the platform layer for tests and tools: a key stream from memory,
// the error messages shown so far, skipped sleeps, a stream's end-of-file
// indicator, and (in builds with QUENDRIX_FAULTS) the failure of a chosen
// file-service call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Headless keys come from this buffer instead of standard input, in the
// same PC key-code form (0 then a scan code for an extended key). The end of
// the buffer is the end of input.
void HeadlessFeedKeys(const std::string& bytes);
// As HeadlessFeedKeys, but the keys stay unseen by the next `checks` key-ready
// tests (a wait for a key sees them at once): a key then arrives at a chosen
// point of a run, such as the first poll after the index build's one test
// per record.
void HeadlessFeedKeysAfter(const std::string& bytes, size_t checks);
// Drops the key buffer without taking standard input's place: after
// ConReadNoKeys no key can come at all, as in an event-mode run without a
// terminal.
void HeadlessFeedNone();
// Key bytes not yet read.
size_t HeadlessKeysLeft();
// Every message given to the error box since the last reset, in order.
const std::vector<std::string>& HeadlessErrors();
// Clears the error list, the cell memory and the cursor, and empties the key
// buffer (an in-memory end of input, never standard input, so a test cannot
// wait on a terminal); sleeps are skipped from then on but counted.
void HeadlessReset();
// Seconds that ConSleep was asked for since the last reset.
int HeadlessSleptSeconds();
// Times that ConBell rang on the headless screen since the last reset.
int HeadlessBells();

// The end-of-file indicator of a stream (end of file or Ctrl-Z seen); the
// program itself goes by the counts the reads give.
bool StreamEof(struct DosStream* stream);

// Fault injection over open, read, write, sync, rename, close and delete of
// the file services. Counting always happens; failing only in QUENDRIX_FAULTS
// builds. FaultFailAt(n) makes the n-th counted call (1-based) fail; 0 never.
void FaultFailAt(long n);
long FaultCallCount();
// Also only in QUENDRIX_FAULTS builds, for the file of that name (its last
// path component, in any case; nullptr or "" for none): writes fail as on a
// full disk, or reads find it empty. The environment variables
// QUENDRIX_FAULT_FULL and QUENDRIX_FAULT_EMPTY name them for a whole program.
void FaultFullDisk(const char* name);
void FaultEmptyFile(const char* name);
// The same for a replace stream's syncs (QUENDRIX_FAULT_SYNC: the sync at
// its close, and StreamSyncWritten's) and for the write-back of its filled
// parts while it is written (QUENDRIX_FAULT_WRITEBACK): they fail with EIO.
void FaultSyncFile(const char* name);
void FaultWriteBackFile(const char* name);
// Clears the count and every fault.
void FaultReset();
