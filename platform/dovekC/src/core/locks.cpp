// Record locks as the engine's calls see them: each goes to the backend of the handle's file,
// which holds the locks among every client it coordinates (storage_backend.h). A handle holds
// at most one single lock (the next read replaces or ends it) and any number of multiple locks.
#include "clients.h"
#include "storage_backend.h"

namespace dovek::engine {

int32_t LockRecord(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                   int32_t read_index) {
  return file.connection->backend->LockRecord(file, cursor_position, lock_mode, read_index);
}

int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position) {
  return file.connection->backend->CheckRecordWritable(file, cursor_position);
}

int32_t UnlockRecords(FileObject& file, int32_t unlock_mode) {
  return file.connection->backend->UnlockRecords(file, unlock_mode);
}

int32_t UnlockCursorPosition(FileObject& file, int64_t cursor_position) {
  return file.connection->backend->UnlockCursorPosition(file, cursor_position);
}

void ReleaseAllLocks(FileObject& file) {
  if (file.connection != nullptr) file.connection->backend->ReleaseAllLocks(file);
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
