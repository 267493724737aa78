// sqlite_backend.h: engine files on local disk, each one SQLite database (storage.h), coordinated
// between the clients of this process by the engine-wide registry (file_registry.cpp) and lock
// table (record_locks.cpp), and between processes by the file's companion lock file
// (file_coordination.h). A transaction over several files commits through
// multi_file_commit.h.
#ifndef DOVEK_SQLITE_BACKEND_H
#define DOVEK_SQLITE_BACKEND_H

#include "storage_backend.h"

namespace dovek::engine {

// The one backend object of files on local disk.
StorageBackend& SqliteBackend();

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_BACKEND_H
