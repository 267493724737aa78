// record_locks.h: record locks of files on local disk (the rules open record_locks.cpp). The
// SQLite backend answers the engine's record lock calls with these.
#ifndef DOVEK_SQLITE_RECORD_LOCKS_H
#define DOVEK_SQLITE_RECORD_LOCKS_H

#include <cstdint>
#include <string>

#include "engine_core.h"

namespace dovek::engine::record_lock_table {

// As the backend's AcquireRecordLock, ReleaseRecordLock and CheckRecordWritable
// (storage_backend.h).
int32_t AcquireRecordLock(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                          int32_t read_index);
void ReleaseRecordLock(FileObject& file, int64_t cursor_position);
int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position);
// Number of record locks held on the file of `identity` by the clients of this process.
int32_t ExplicitLockCount(const std::string& identity);

}  // namespace dovek::engine::record_lock_table

#endif  // DOVEK_SQLITE_RECORD_LOCKS_H
