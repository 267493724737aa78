// Fault injection beneath the engine: an SQLite VFS that wraps the default one and fails the Nth
// call of one kind, and an allocator that fails SQLite's Nth allocation.
//
// The engine's shared library uses the same libsqlite3 as the tests, so a VFS registered here as
// the default one carries every engine file, and an allocator installed here serves every engine
// connection. Both are process-wide: arm them only while no other thread uses the engine.
#ifndef DOVEK_TESTS_RELIABILITY_FAULT_INJECTION_H
#define DOVEK_TESTS_RELIABILITY_FAULT_INJECTION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dovek::test {

enum class FaultKind {
  kRead,      // xRead gives SQLITE_IOERR_READ
  kWrite,     // xWrite gives SQLITE_IOERR_WRITE
  kDiskFull,  // xWrite gives SQLITE_FULL
  kSync,      // xSync gives SQLITE_IOERR_FSYNC
  kTruncate,  // xTruncate gives SQLITE_IOERR_TRUNCATE
  kOpen,      // xOpen gives SQLITE_CANTOPEN
};

const char* FaultKindName(FaultKind kind);

// The fault VFS ("dovek_fault"). Register() makes it the default VFS (again: re-initialising
// SQLite makes its own VFS the default once more).
class FaultVfs {
 public:
  static void Register();
  // From now on, the `nth` call (1-based) of `kind` fails; with `persistent`, every later one too.
  static void Arm(FaultKind kind, int64_t nth, bool persistent);
  static void Disarm();
  // From now on, the process kills itself (SIGKILL) at the first write to a file whose name
  // ends with `name_suffix` (a crash at a chosen moment); "" stops that.
  static void StopAtWriteTo(const std::string& name_suffix);
  // Whether a fault has been injected since the last Arm.
  static bool Fired();
  // Calls of each kind seen since the last Arm (or ResetCounts), faulted or not.
  static int64_t Calls(FaultKind kind);
  // Syncs since the last Arm (or ResetCounts) of files whose name ends with `name_suffix`.
  static int64_t SyncsOf(const std::string& name_suffix);
  static void ResetCounts();
  // What a system crash would leave of `paths` (a file and its log, say): from now on each
  // successful sync of one of them records its bytes; a file never synced since keeps what it
  // held now (read from disk: call it while no connection has the files open), and a deleted
  // one is gone. SyncedImages() gives, for each path, those bytes (absent: no file).
  static void RecordSyncedImages(const std::vector<std::string>& paths);
  static std::map<std::string, std::string> SyncedImages();
  static void StopRecordingSyncedImages();
  // The next sync of a file whose name ends with `name_suffix` fails (SQLITE_IOERR_FSYNC).
  static void FailNextSyncOf(const std::string& name_suffix);
};

// Puts `images` (SyncedImages()) in place of their files, removing a path absent from it and
// each file's shared-memory index: the files as a system crash would have left them. No
// connection may have them open.
bool RestoreSyncedImages(const std::vector<std::string>& paths,
                         const std::map<std::string, std::string>& images);

// Wraps SQLite's allocator so that its Nth allocation (malloc or realloc) fails. Install() shuts
// SQLite down and starts it again around the change, so no connection may be open; Uninstall()
// puts the original allocator back the same way.
class FaultAllocator {
 public:
  // Returns an SQLite result code (SQLITE_OK when installed).
  static int Install();
  static int Uninstall();
  static void Arm(int64_t nth);
  static void Disarm();
  static bool Fired();
  static int64_t Allocations();
};

}  // namespace dovek::test

#endif  // DOVEK_TESTS_RELIABILITY_FAULT_INJECTION_H
