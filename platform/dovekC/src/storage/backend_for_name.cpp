// The one place that knows the storage backends by name: a file's name picks the backend that
// keeps it. "dovek://user@host/database/path" names a file on a server, and so does a relative
// name under a server's current directory (remote_name.h); every other name a file on local
// disk.
#include "pg_backend.h"
#include "remote_name.h"
#include "sqlite_backend.h"
#include "storage_backend.h"

namespace dovek::engine {

StorageBackend& BackendForName(const std::string& current_directory, const char* name) {
  const bool relative = name != nullptr && name[0] != '/';
  if (IsRemoteName(name) || (relative && IsRemoteName(current_directory.c_str()))) {
    return PgBackend();
  }
  return SqliteBackend();
}

}  // namespace dovek::engine
