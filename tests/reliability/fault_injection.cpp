/*
 * Sits between SQLite and the platform beneath it and makes chosen calls fail. SQLite opens files
 * through VfsOpen, which pairs a wrapper with the real file; the wrapper's methods count reads,
 * writes, syncs and truncates, ask ShouldFail for a verdict, and otherwise forward to the real
 * file. Arming state and counters live in process-wide atomics, while state keyed by file name
 * sits behind mutexes. Register has to run before the connections that are to be affected open
 * their files. The allocator half works the same way with its own counter, but can be swapped only
 * while SQLite is shut down.
 */
#include "fault_injection.h"

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

namespace dovek::test {
namespace {

// ---- Counting and deciding -----------------------------------------------------------------

// Writes and disk-full faults count the same calls (xWrite).
enum Counter { kReads, kWrites, kSyncs, kTruncates, kOpens, kCounterCount };

Counter CounterOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::kRead:
      return kReads;
    case FaultKind::kWrite:
    case FaultKind::kDiskFull:
      return kWrites;
    case FaultKind::kSync:
      return kSyncs;
    case FaultKind::kTruncate:
      return kTruncates;
    case FaultKind::kOpen:
      return kOpens;
  }
  // Reached only by a value outside the enum; the result is still a valid index into g_calls.
  return kReads;
}

std::atomic<int64_t> g_calls[kCounterCount];
// Arm sets this last, after the fields below, so a call that sees it true also sees the kind and
// number that belong to it.
std::atomic<bool> g_armed{false};
std::atomic<int> g_armed_kind{0};
std::atomic<int64_t> g_nth{0};
std::atomic<bool> g_persistent{false};
std::atomic<bool> g_fired{false};

// Counts a call; true when it is to fail with the armed kind (which `*kind` receives).
bool ShouldFail(Counter counter, FaultKind* kind) {
  // The increment hands each call its own 1-based number, even when threads race. It comes before
  // the armed check, so an unarmed run yields totals too.
  int64_t n = ++g_calls[counter];
  if (!g_armed.load()) return false;
  FaultKind armed = static_cast<FaultKind>(g_armed_kind.load());
  if (CounterOf(armed) != counter) return false;
  int64_t nth = g_nth.load();
  // With nth 3, only call 3 fails; with persistent as well, calls 3, 4, 5 and so on fail. An nth
  // of 0 matches no call unless persistent is set, and then it fails them from the first.
  if (n == nth || (g_persistent.load() && n > nth)) {
    g_fired = true;
    *kind = armed;
    return true;
  }
  return false;
}

// ---- The wrapped file ---------------------------------------------------------------------

struct FaultFile {
  // Must stay the first member: SQLite holds a pointer to this base, and the file methods cast it
  // back to FaultFile.
  sqlite3_file base;
  sqlite3_file* real;  // lies right behind this struct, in the same allocation
  const char* name;    // SQLite keeps it valid until the file closes (null for temporary files)
};

// The name ending at which the process kills itself at its next write ("" for none).
std::mutex g_stop_mutex;
// Guarded by g_stop_mutex.
std::string g_stop_suffix;

void StopHereIfArmed(const FaultFile* file) {
  std::lock_guard<std::mutex> lock(g_stop_mutex);
  if (g_stop_suffix.empty() || file->name == nullptr) return;
  const std::string name(file->name);
  // The size test must come first, or the subtraction would wrap around for a short name. For
  // "a.dvk-wal" and "-wal" the comparison starts at 9 - 4 = 5.
  if (name.size() >= g_stop_suffix.size() &&
      name.compare(name.size() - g_stop_suffix.size(), g_stop_suffix.size(), g_stop_suffix) == 0) {
    // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed. FileWrite calls
    // this before forwarding, so the write at hand does not reach the file.
    raise(SIGKILL);
  }
}

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

// Closing is neither counted nor made to fail. SQLite owns the memory of both the wrapper and the
// real file, so nothing is freed here.
int FileClose(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}

int FileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  FaultKind kind;
  if (ShouldFail(kReads, &kind)) return SQLITE_IOERR_READ;
  sqlite3_file* real = Real(file);
  return real->pMethods->xRead(real, buffer, amount, offset);
}

int FileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  StopHereIfArmed(reinterpret_cast<FaultFile*>(file));
  FaultKind kind;
  // The verdict falls before the real write, so an injected failure leaves the file's bytes as
  // they were: a refused write, not a partly done one.
  if (ShouldFail(kWrites, &kind)) {
    return kind == FaultKind::kDiskFull ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  }
  sqlite3_file* real = Real(file);
  return real->pMethods->xWrite(real, buffer, amount, offset);
}

int FileTruncate(sqlite3_file* file, sqlite3_int64 size) {
  FaultKind kind;
  // An injected failure leaves the file at its old size.
  if (ShouldFail(kTruncates, &kind)) return SQLITE_IOERR_TRUNCATE;
  sqlite3_file* real = Real(file);
  return real->pMethods->xTruncate(real, size);
}

// Syncs by file name, so a test can tell which file's log reached the disk.
std::mutex g_sync_mutex;
// Keyed by the whole name SQLite gave at open; SyncsOf does the suffix matching.
std::map<std::string, int64_t> g_syncs_by_name;

void CountSyncOf(const FaultFile* file) {
  if (file->name == nullptr) return;
  std::lock_guard<std::mutex> lock(g_sync_mutex);
  ++g_syncs_by_name[file->name];
}

// Synced images (FaultVfs::RecordSyncedImages) and the one sync to fail by name.
std::mutex g_image_mutex;
std::map<std::string, std::string> g_images;   // path -> bytes at its last sync
std::map<std::string, bool> g_recorded_paths;  // path -> recorded
// Guarded by g_image_mutex like the maps above; empty means that no failure is pending.
std::string g_fail_sync_suffix;

// An empty suffix matches every name, so a caller for whom "" means off has to test for that
// first.
bool EndsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Read through the file's own descriptor: opening and closing another one would drop the
// process's locks on the file.
void RecordImageOf(const FaultFile* file) {
  if (file->name == nullptr) return;
  std::lock_guard<std::mutex> lock(g_image_mutex);
  // The lookup is exact, so a recorded path counts only if it is spelled as SQLite passes it to
  // xOpen.
  if (g_recorded_paths.count(file->name) == 0) return;
  sqlite3_file* real = file->real;
  sqlite3_int64 size = 0;
  // Calling the real methods directly keeps this size query and read out of the counters and out
  // of reach of an armed fault. If either fails, the previous image stays.
  if (real->pMethods->xFileSize(real, &size) != SQLITE_OK) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  // An empty file skips the read and still gets an image of zero bytes, which differs from having
  // no image: the first is restored as an empty file, the second as no file.
  if (size > 0 && real->pMethods->xRead(real, &bytes[0], static_cast<int>(size), 0) != SQLITE_OK) {
    return;
  }
  g_images[file->name] = std::move(bytes);
}

bool SyncFailsByName(const FaultFile* file) {
  std::lock_guard<std::mutex> lock(g_image_mutex);
  if (g_fail_sync_suffix.empty() || file->name == nullptr ||
      !EndsWith(file->name, g_fail_sync_suffix)) {
    return false;
  }
  // Clearing the suffix makes the failure a single one; the next sync of the same file goes
  // through.
  g_fail_sync_suffix.clear();
  return true;
}

int FileSync(sqlite3_file* file, int flags) {
  FaultFile* wrapper = reinterpret_cast<FaultFile*>(file);
  // Counted before the verdict, so syncs that are made to fail are included in SyncsOf.
  CountSyncOf(wrapper);
  FaultKind kind;
  // If the armed fault fires, the check by name is not evaluated and its failure stays pending for
  // a later sync. A failure by name does not set g_fired, so Fired() speaks only for faults set
  // with Arm.
  if (ShouldFail(kSyncs, &kind) || SyncFailsByName(wrapper)) return SQLITE_IOERR_FSYNC;
  sqlite3_file* real = Real(file);
  const int result = real->pMethods->xSync(real, flags);
  // Only a sync that succeeded vouches for the bytes on disk, so a failed one, injected or real,
  // leaves the older image in place.
  if (result == SQLITE_OK) RecordImageOf(wrapper);
  return result;
}

// From here through FileDeviceCharacteristics the methods only swap in the real file; these calls
// are neither counted nor failed.
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xFileSize(real, size);
}

int FileLock(sqlite3_file* file, int lock) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xLock(real, lock);
}

int FileUnlock(sqlite3_file* file, int lock) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xUnlock(real, lock);
}

int FileCheckReservedLock(sqlite3_file* file, int* result) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xCheckReservedLock(real, result);
}

int FileControl(sqlite3_file* file, int op, void* argument) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xFileControl(real, op, argument);
}

int FileSectorSize(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xSectorSize(real);
}

// SQLite bases its choice of syncs and padding on this answer and the sector size, so both come
// from the real file unchanged.
int FileDeviceCharacteristics(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xDeviceCharacteristics(real);
}

int FileShmMap(sqlite3_file* file, int page, int page_size, int extend, void volatile** out) {
  sqlite3_file* real = Real(file);
  // The wrapper's own table claims version 3, so SQLite may ask for shared memory even where the
  // real file has a version 1 table, which lacks xShmMap.
  if (real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return real->pMethods->xShmMap(real, page, page_size, extend, out);
}

int FileShmLock(sqlite3_file* file, int offset, int n, int flags) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xShmLock(real, offset, n, flags);
}

void FileShmBarrier(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  real->pMethods->xShmBarrier(real);
}

int FileShmUnmap(sqlite3_file* file, int delete_flag) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xShmUnmap(real, delete_flag);
}

// Memory-mapped reads would bypass xRead; declining them keeps every read countable.
int FileFetch(sqlite3_file*, sqlite3_int64, int, void** pointer) {
  *pointer = nullptr;
  // A null pointer together with SQLITE_OK means "no mapping here" rather than an error, and
  // SQLite then falls back to xRead.
  return SQLITE_OK;
}

// FileFetch hands out no pointers, so there is nothing to release.
int FileUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// The leading 3 is the interface version, which must cover xFetch and xUnfetch. The initialisers
// are positional and have to keep the order of sqlite3_io_methods.
const sqlite3_io_methods kFileMethods = {3,
                                         FileClose,
                                         FileRead,
                                         FileWrite,
                                         FileTruncate,
                                         FileSync,
                                         FileSize,
                                         FileLock,
                                         FileUnlock,
                                         FileCheckReservedLock,
                                         FileControl,
                                         FileSectorSize,
                                         FileDeviceCharacteristics,
                                         FileShmMap,
                                         FileShmLock,
                                         FileShmBarrier,
                                         FileShmUnmap,
                                         FileFetch,
                                         FileUnfetch};

// ---- The VFS -------------------------------------------------------------------------------

sqlite3_vfs* g_real_vfs = nullptr;
// SQLite keeps a pointer to this object once it is registered, so it needs static lifetime.
sqlite3_vfs g_fault_vfs;

int VfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  FaultFile* wrapper = reinterpret_cast<FaultFile*>(file);
  // SQLite calls xClose after a failed open if pMethods is set. Clearing it before anything can
  // fail keeps SQLite from calling through leftover memory.
  wrapper->base.pMethods = nullptr;
  // The real file starts at the first byte past the wrapper; Register asks for enough room for
  // both through szOsFile.
  wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
  wrapper->name = name;
  std::memset(wrapper->real, 0, static_cast<size_t>(g_real_vfs->szOsFile));
  FaultKind kind;
  if (ShouldFail(kOpens, &kind)) return SQLITE_CANTOPEN;
  int result = g_real_vfs->xOpen(g_real_vfs, name, wrapper->real, flags, out_flags);
  // Follows the real file's choice instead of the result code: a real open that fails but sets its
  // methods still expects a close, and it gets one through the wrapper.
  if (wrapper->real->pMethods != nullptr) wrapper->base.pMethods = &kFileMethods;
  return result;
}

int VfsDelete(sqlite3_vfs*, const char* name, int sync_directory) {
  {
    std::lock_guard<std::mutex> lock(g_image_mutex);
    // Dropped whatever the real delete returns. The path stays in g_recorded_paths, so a file made
    // again under that name is recorded at its next successful sync.
    if (name != nullptr) g_images.erase(name);
  }
  return g_real_vfs->xDelete(g_real_vfs, name, sync_directory);
}

// This and the functions below forward without counting. They pass g_real_vfs in place of the
// pointer they receive, because the real functions expect their own VFS object.
int VfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
  return g_real_vfs->xAccess(g_real_vfs, name, flags, result);
}

int VfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_real_vfs->xFullPathname(g_real_vfs, name, size, out);
}

void* VfsDlOpen(sqlite3_vfs*, const char* name) { return g_real_vfs->xDlOpen(g_real_vfs, name); }

void VfsDlError(sqlite3_vfs*, int size, char* message) {
  g_real_vfs->xDlError(g_real_vfs, size, message);
}

void (*VfsDlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return g_real_vfs->xDlSym(g_real_vfs, library, symbol);
}

void VfsDlClose(sqlite3_vfs*, void* library) { g_real_vfs->xDlClose(g_real_vfs, library); }

int VfsRandomness(sqlite3_vfs*, int size, char* out) {
  return g_real_vfs->xRandomness(g_real_vfs, size, out);
}

int VfsSleep(sqlite3_vfs*, int microseconds) {
  return g_real_vfs->xSleep(g_real_vfs, microseconds);
}

int VfsCurrentTime(sqlite3_vfs*, double* now) { return g_real_vfs->xCurrentTime(g_real_vfs, now); }

int VfsGetLastError(sqlite3_vfs*, int size, char* message) {
  return g_real_vfs->xGetLastError(g_real_vfs, size, message);
}

int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  return g_real_vfs->xCurrentTimeInt64(g_real_vfs, now);
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kRead:
      return "read";
    case FaultKind::kWrite:
      return "write";
    case FaultKind::kDiskFull:
      return "disk full";
    case FaultKind::kSync:
      return "sync";
    case FaultKind::kTruncate:
      return "truncate";
    case FaultKind::kOpen:
      return "open";
  }
  return "unknown";
}

void FaultVfs::Register() {
  // The setup runs once. On a second pass the lookup of the default could find the fault VFS
  // itself, which would then forward to itself without end.
  if (g_real_vfs == nullptr) {
    sqlite3_initialize();
    g_real_vfs = sqlite3_vfs_find("unix");
    // A null name asks for the current default, for platforms without a VFS called "unix".
    if (g_real_vfs == nullptr) g_real_vfs = sqlite3_vfs_find(nullptr);
    std::memset(&g_fault_vfs, 0, sizeof g_fault_vfs);
    // Version 2 brings xCurrentTimeInt64. The system call hooks belong to version 3 and stay null
    // from the memset.
    g_fault_vfs.iVersion = 2;
    // SQLite allocates this many bytes per file. If FaultFile takes 24 bytes and the real file
    // 120, it allocates 144 and the real file begins at offset 24.
    g_fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real_vfs->szOsFile;
    g_fault_vfs.mxPathname = g_real_vfs->mxPathname;
    g_fault_vfs.zName = "dovek_fault";
    g_fault_vfs.xOpen = VfsOpen;
    g_fault_vfs.xDelete = VfsDelete;
    g_fault_vfs.xAccess = VfsAccess;
    g_fault_vfs.xFullPathname = VfsFullPathname;
    g_fault_vfs.xDlOpen = VfsDlOpen;
    g_fault_vfs.xDlError = VfsDlError;
    g_fault_vfs.xDlSym = VfsDlSym;
    g_fault_vfs.xDlClose = VfsDlClose;
    g_fault_vfs.xRandomness = VfsRandomness;
    g_fault_vfs.xSleep = VfsSleep;
    g_fault_vfs.xCurrentTime = VfsCurrentTime;
    g_fault_vfs.xGetLastError = VfsGetLastError;
    g_fault_vfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
  }
  // Outside the guard, so each call makes this VFS the default again; registering the same object
  // twice is allowed.
  sqlite3_vfs_register(&g_fault_vfs, 1);
}

void FaultVfs::Arm(FaultKind kind, int64_t nth, bool persistent) {
  // Disarming first keeps a call from meeting a half-changed setting, and resetting the counts
  // makes `nth` count from this moment. The suffixes set by StopAtWriteTo and FailNextSyncOf are
  // left alone.
  Disarm();
  ResetCounts();
  g_armed_kind = static_cast<int>(kind);
  g_nth = nth;
  g_persistent = persistent;
  g_fired = false;
  g_armed = true;
}

// The counts and g_fired stay as they are, so they can still be read afterwards.
void FaultVfs::Disarm() { g_armed = false; }

void FaultVfs::StopAtWriteTo(const std::string& name_suffix) {
  std::lock_guard<std::mutex> lock(g_stop_mutex);
  g_stop_suffix = name_suffix;
}

bool FaultVfs::Fired() { return g_fired.load(); }

int64_t FaultVfs::Calls(FaultKind kind) { return g_calls[CounterOf(kind)].load(); }

int64_t FaultVfs::SyncsOf(const std::string& name_suffix) {
  std::lock_guard<std::mutex> lock(g_sync_mutex);
  int64_t syncs = 0;
  // Adds up all matching names: 2 syncs of "a.dvk-wal" and 3 of "b.dvk-wal" give 5 for "-wal".
  // Files without a name do not appear here.
  for (const auto& [name, count] : g_syncs_by_name) {
    if (name.size() >= name_suffix.size() &&
        name.compare(name.size() - name_suffix.size(), name_suffix.size(), name_suffix) == 0) {
      syncs += count;
    }
  }
  return syncs;
}

void FaultVfs::ResetCounts() {
  for (auto& calls : g_calls) calls = 0;
  std::lock_guard<std::mutex> lock(g_sync_mutex);
  g_syncs_by_name.clear();
}

void FaultVfs::RecordSyncedImages(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(g_image_mutex);
  g_images.clear();
  g_recorded_paths.clear();
  for (const std::string& path : paths) {
    // Marked even when the file does not exist yet, so one created later is picked up at its first
    // successful sync.
    g_recorded_paths[path] = true;
    std::ifstream in(path, std::ios::binary);
    // Sets the starting image. A missing file gets no entry, while an existing empty one gets an
    // empty string.
    if (in) g_images[path].assign(std::istreambuf_iterator<char>(in), {});
  }
}

std::map<std::string, std::string> FaultVfs::SyncedImages() {
  std::lock_guard<std::mutex> lock(g_image_mutex);
  // Returns a copy made under the lock, so later syncs do not change what the caller holds.
  return g_images;
}

void FaultVfs::StopRecordingSyncedImages() {
  std::lock_guard<std::mutex> lock(g_image_mutex);
  g_images.clear();
  g_recorded_paths.clear();
  // Also cancels a failure requested through FailNextSyncOf that has not happened yet.
  g_fail_sync_suffix.clear();
}

void FaultVfs::FailNextSyncOf(const std::string& name_suffix) {
  std::lock_guard<std::mutex> lock(g_image_mutex);
  // Replaces a suffix that is still pending; an empty one cancels it.
  g_fail_sync_suffix = name_suffix;
}

bool RestoreSyncedImages(const std::vector<std::string>& paths,
                         const std::map<std::string, std::string>& images) {
  bool restored = true;
  for (const std::string& path : paths) {
    const auto image = images.find(path);
    if (image == images.end()) {
      // The result is ignored, since the file may already be gone, which is the state wanted.
      std::remove(path.c_str());
      continue;
    }
    // Truncating matters when the file has grown since its image was taken: the extra tail must
    // not survive.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(image->second.data(), static_cast<std::streamsize>(image->second.size()));
    restored = restored && static_cast<bool>(out);
  }
  // The shared-memory index describes the log as it was before the restore. With it gone, SQLite
  // rebuilds it from the restored log at the next open.
  for (const std::string& path : paths) std::remove((path + "-shm").c_str());
  return restored;
}

// ---- The allocator ---------------------------------------------------------------------------

namespace {

// Filled by Install; the wrappers forward to it and Uninstall hands it back to SQLite.
sqlite3_mem_methods g_real_memory;
sqlite3_mem_methods g_fault_memory;
bool g_allocator_installed = false;
std::atomic<bool> g_allocator_armed{false};
std::atomic<int64_t> g_allocation_nth{0};
std::atomic<int64_t> g_allocations{0};
std::atomic<bool> g_allocation_fired{false};

bool AllocationFails() {
  int64_t n = ++g_allocations;
  // Only the exact number fails: with 5 armed, allocation 5 fails and allocation 6 succeeds, so
  // the code's recovery runs with memory available again.
  if (!g_allocator_armed.load() || n != g_allocation_nth.load()) return false;
  g_allocation_fired = true;
  return true;
}

void* FaultMalloc(int size) { return AllocationFails() ? nullptr : g_real_memory.xMalloc(size); }

void* FaultRealloc(void* old, int size) {
  // On an injected failure the old block is untouched and still belongs to the caller, as SQLite
  // expects of a failed realloc.
  return AllocationFails() ? nullptr : g_real_memory.xRealloc(old, size);
}

}  // namespace

int FaultAllocator::Install() {
  if (g_allocator_installed) return SQLITE_OK;
  // sqlite3_config refuses these options while SQLite is initialised, so the shutdown has to come
  // first.
  int result = sqlite3_shutdown();
  if (result != SQLITE_OK) return result;
  result = sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_real_memory);
  if (result != SQLITE_OK) return result;
  // Copying the whole table keeps xFree, xSize and the rest real, so they match the blocks the
  // real allocator hands out.
  g_fault_memory = g_real_memory;
  g_fault_memory.xMalloc = FaultMalloc;
  g_fault_memory.xRealloc = FaultRealloc;
  result = sqlite3_config(SQLITE_CONFIG_MALLOC, &g_fault_memory);
  if (result != SQLITE_OK) return result;
  // Set before the restart, so that Uninstall still puts the real allocator back if initialising
  // fails.
  g_allocator_installed = true;
  // Starting SQLite makes its own VFS the default, so the fault VFS has to be registered again
  // after this if it is wanted.
  return sqlite3_initialize();
}

int FaultAllocator::Uninstall() {
  if (!g_allocator_installed) return SQLITE_OK;
  // The armed flag outlives the swap; clearing it keeps a later Install from starting with an old
  // fault in force.
  Disarm();
  int result = sqlite3_shutdown();
  if (result != SQLITE_OK) return result;
  result = sqlite3_config(SQLITE_CONFIG_MALLOC, &g_real_memory);
  if (result != SQLITE_OK) return result;
  g_allocator_installed = false;
  return sqlite3_initialize();
}

void FaultAllocator::Arm(int64_t nth) {
  // Restarts the numbering, so allocations made while SQLite was starting do not count towards
  // `nth`.
  g_allocations = 0;
  g_allocation_fired = false;
  g_allocation_nth = nth;
  g_allocator_armed = true;
}

void FaultAllocator::Disarm() { g_allocator_armed = false; }

bool FaultAllocator::Fired() { return g_allocation_fired.load(); }

// Counts failed requests too, and keeps counting after Disarm.
int64_t FaultAllocator::Allocations() { return g_allocations.load(); }

}  // namespace dovek::test
