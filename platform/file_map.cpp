// Reads at an offset of a read-only handle from a read-only mapping of its
// file, so that fetching a record by number costs no system call.
//
// Model: a handle's file is mapped (shared, read-only, populated at once) at
// the first read at an offset, at most as far as the bytes a 16-bit record
// number reaches, and unmapped when the handle is closed. The pages belong
// to the kernel's page cache. A read that does not lie wholly within the
// mapped length goes through HandleRead, so bytes the host appended later
// are still seen. The host may also cut the file short while it is mapped:
// touching a page past its new end raises SIGBUS, which the handler here
// answers by putting a page of zeros in its place and noting the fault; the
// read then discards what it copied, reads again through HandleRead (which
// tells the file's real end) and the mapping is dropped for good. So the
// process is never ended by the host's truncation and a record is never
// assembled from anything but the file's bytes at its own offset.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/platform_internal.h"

namespace {

// The most bytes mapped: records 0 to 65535 of 178 bytes.
constexpr uint64_t kMostMapped = 65536ull * 178;
constexpr int kMapSlots = 8;

// One handle's mapping.
struct HandleMap {
  unsigned char* Base = nullptr;  // first byte, or nullptr when not mapped
  size_t Length = 0;              // bytes mapped
  size_t Span = 0;                // Length rounded up to whole pages
  bool Tried = false;             // mapped once (or refused): never again
  // Set by the handler at this mapping's first page past the file's end,
  // before the page of zeros takes its place: from then on no thread reads
  // this mapping, since another's copy may meet that page of zeros.
  std::atomic<int> Spoiled{0};
};
HandleMap gMaps[kMapSlots];

// Set by the handler when a page of a mapping was past the file's end, on
// the thread that took the fault: each thread learns of its own alone.
thread_local volatile sig_atomic_t gFaulted = 0;
// The page size, taken before the first mapping (the handler may not ask).
uintptr_t gPageSize = 4096;
struct sigaction gPreviousBusAction;
bool gHandlerInstalled = false;

// SIGBUS within a mapping: a zero page takes the missing page's place, so
// that the faulting copy finishes; anywhere else the previous action is put
// back and meets the fault again when it recurs on return.
void OnBusError(int sig, siginfo_t* info, void* context) {
  (void)sig;
  (void)context;
  auto* address = static_cast<unsigned char*>(info->si_addr);
  for (HandleMap& map : gMaps) {
    if (map.Base != nullptr && address >= map.Base && address < map.Base + map.Span) {
      map.Spoiled.store(1, std::memory_order_seq_cst);
      void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(gPageSize - 1));
      if (mmap(start, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
      gFaulted = 1;
      return;
    }
  }
  sigaction(SIGBUS, &gPreviousBusAction, nullptr);
}

void InstallBusHandler() {
  if (gHandlerInstalled) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &gPreviousBusAction) == 0) gHandlerInstalled = true;
}

void Unmap(HandleMap& map) {
  if (map.Base != nullptr) munmap(map.Base, map.Span);
  map.Base = nullptr;
  map.Length = 0;
  map.Span = 0;
  map.Spoiled.store(0);
}

// The handle's mapping, made at the first call; nullptr when it has none.
HandleMap* MapOf(int handle) {
  if (handle < 0 || handle >= kMapSlots) return nullptr;
  HandleMap& map = gMaps[handle];
  if (map.Tried) return map.Base != nullptr ? &map : nullptr;
  map.Tried = true;
  const int fd = HandleDescriptor(handle);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  gPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  InstallBusHandler();
  if (!gHandlerInstalled) return nullptr;
  const uint64_t length = static_cast<uint64_t>(st.st_size) < kMostMapped ? static_cast<uint64_t>(st.st_size) : kMostMapped;
  const uint64_t page = gPageSize;
  const size_t span = static_cast<size_t>((length + page - 1) / page * page);
  void* base = mmap(nullptr, span, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (base == MAP_FAILED) return nullptr;
  map.Base = static_cast<unsigned char*>(base);
  map.Length = static_cast<size_t>(length);
  map.Span = span;
  return &map;
}

}  // namespace

void ReleaseHandleMap(int handle) {
  if (handle < 0 || handle >= kMapSlots) return;
  Unmap(gMaps[handle]);
  gMaps[handle].Tried = false;
}

void HandlePrefetchAt(int handle, uint32_t offset, unsigned count) {
  if (handle < 0 || handle >= kMapSlots || count == 0) return;
  // Only a mapping made already: a prefetch makes none.
  const HandleMap& map = gMaps[handle];
  if (map.Base == nullptr || static_cast<uint64_t>(offset) + count > map.Length) return;
  // One prefetch for each cache line the bytes touch (64 bytes or more a
  // line on every processor this runs on).
  constexpr uintptr_t kLine = 64;
  const auto first = reinterpret_cast<uintptr_t>(map.Base + offset) & ~(kLine - 1);
  const auto last = reinterpret_cast<uintptr_t>(map.Base + offset + count - 1);
  for (uintptr_t line = first; line <= last; line += kLine) __builtin_prefetch(reinterpret_cast<const void*>(line), 0, 3);
}

bool HandleMapNow(int handle) {
  const HandleMap* map = MapOf(handle);
  return map != nullptr && map->Spoiled.load() == 0;
}

int HandleReadMappedAt(int handle, uint32_t offset, void* buffer, unsigned count) {
  if (handle < 0 || handle >= kMapSlots) return -1;
  const HandleMap& map = gMaps[handle];
  if (map.Base == nullptr || static_cast<uint64_t>(offset) + count > map.Length) return -1;
  if (map.Spoiled.load(std::memory_order_acquire) != 0) return -1;
  std::memcpy(buffer, map.Base + offset, count);
  // A fault during the copy, in this thread or another, shows here.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return map.Spoiled.load(std::memory_order_seq_cst) == 0 ? static_cast<int>(count) : -1;
}

int HandleReadAt(int handle, uint32_t offset, void* buffer, unsigned count) {
  HandleMap* map = MapOf(handle);
  // After another thread's fault in it, the mapping is no longer trusted.
  if (map != nullptr && map->Spoiled.load() != 0) {
    Unmap(*map);
    map = nullptr;
  }
  // The size check before every access: only bytes within the mapped length
  // come from the mapping.
  if (map != nullptr && static_cast<uint64_t>(offset) + count <= map->Length) {
    if (FaultHit()) return -1;
    gFaulted = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(buffer, map->Base + offset, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (gFaulted == 0) {
      HandleSeek(handle, offset + count);
      return static_cast<int>(count);
    }
    // The file was cut short under the mapping: what was copied may hold
    // zeros for bytes no longer there. Reads tell the truth from now on.
    Unmap(*map);
  }
  if (HandleSeek(handle, offset) < 0) return -1;
  return HandleRead(handle, buffer, count);
}
