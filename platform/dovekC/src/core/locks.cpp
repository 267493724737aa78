// Record locks of handles: the engine's bookkeeping of which records each handle holds (its one
// single lock, which the next read replaces or ends, and any number of multiple locks), over the
// holds that the file's backend keeps among every client it coordinates (storage_backend.h).
//
// Invariants:
//   1. A handle has one hold of the backend on a record exactly while its single lock or one of
//      its multiple locks names the record.
//   2. A refused request leaves every lock of the handle as it was: the new hold is taken before
//      anything the handle holds is given up.
#include <set>

#include "clients.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

bool IsMultiple(int32_t lock_mode) {
  return lock_mode == DOVEK_LOCK_MODE_MULTIPLE_WAIT ||
         lock_mode == DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT;
}

bool Names(const FileObject& file, int64_t position) {
  return file.single_lock == position || file.multiple_locks.count(position) != 0;
}

// Ends the hold on `position` once neither the single lock nor a multiple lock names it.
void ReleaseIfUnnamed(FileObject& file, int64_t position) {
  if (!Names(file, position)) file.connection->backend->ReleaseRecordLock(file, position);
}

}  // namespace

int32_t LockRecord(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                   int32_t read_index) {
  if (lock_mode < DOVEK_LOCK_MODE_NONE || lock_mode > DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  const bool multiple = IsMultiple(lock_mode);
  const bool single = lock_mode != DOVEK_LOCK_MODE_NONE && !multiple;
  if (lock_mode != DOVEK_LOCK_MODE_NONE && !Names(file, cursor_position)) {
    const int32_t status =
        file.connection->backend->AcquireRecordLock(file, cursor_position, lock_mode, read_index);
    if (status != 0) return status;
  }
  // Every read ends the single lock the handle held, unless it locks the same record again.
  const int64_t old_single = file.single_lock;
  if (multiple) file.multiple_locks.insert(cursor_position);
  file.single_lock = single ? cursor_position : 0;
  if (old_single != 0 && old_single != file.single_lock) ReleaseIfUnnamed(file, old_single);
  return 0;
}

int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position) {
  return file.connection->backend->CheckRecordWritable(file, cursor_position);
}

int32_t UnlockRecords(FileObject& file, int32_t unlock_mode) {
  if (unlock_mode < DOVEK_UNLOCK_MODE_SINGLE || unlock_mode > DOVEK_UNLOCK_MODE_ALL) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  std::set<int64_t> released;
  if (unlock_mode != DOVEK_UNLOCK_MODE_MULTIPLE && file.single_lock != 0) {
    released.insert(file.single_lock);
    file.single_lock = 0;
  }
  if (unlock_mode != DOVEK_UNLOCK_MODE_SINGLE) {
    released.insert(file.multiple_locks.begin(), file.multiple_locks.end());
    file.multiple_locks.clear();
  }
  for (int64_t position : released) ReleaseIfUnnamed(file, position);
  return 0;
}

int32_t UnlockCursorPosition(FileObject& file, int64_t cursor_position) {
  if (cursor_position <= 0) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  if (file.multiple_locks.erase(cursor_position) == 0) return 0;  // nothing held: nothing to do
  ReleaseIfUnnamed(file, cursor_position);
  return 0;
}

void ReleaseAllLocks(FileObject& file) {
  if (file.connection == nullptr) return;
  std::set<int64_t> held(file.multiple_locks.begin(), file.multiple_locks.end());
  if (file.single_lock != 0) held.insert(file.single_lock);
  file.single_lock = 0;
  file.multiple_locks.clear();
  for (int64_t position : held) file.connection->backend->ReleaseRecordLock(file, position);
}

void ReleaseClientLocks(ClientObject& client) {
  for (void* handle : client.open_files) {
    if (FileObject* file = Lookup<FileObject>(handle)) ReleaseAllLocks(*file);
  }
}

}  // namespace dovek::engine

extern "C" {

DOVEKC_API int32_t DovekFileRecordUnlock(dovek_file file, int32_t unlock_mode) {
  int32_t status = 0;
  dovek::engine::FileObject* object = dovek::engine::LookupFile(file, &status);
  if (object == nullptr) return status;
  return object->last_status = dovek::engine::UnlockRecords(*object, unlock_mode);
}

DOVEKC_API int32_t DovekFileUnlockCursorPosition(dovek_file file, int64_t cursor_position) {
  int32_t status = 0;
  dovek::engine::FileObject* object = dovek::engine::LookupFile(file, &status);
  if (object == nullptr) return status;
  return object->last_status = dovek::engine::UnlockCursorPosition(*object, cursor_position);
}

}  // extern "C"
