// The one place that knows the storage backends by name: a file's name picks the backend that
// keeps it. "dovek://user@host/database/path" names a file on a server; every other name a file
// on local disk. No server backend is built into the engine yet, so a server's name goes to the
// local backend, which answers it as the engine always has (a relative name of a file it cannot
// find).
#include <cctype>
#include <cstring>

#include "sqlite_backend.h"
#include "storage_backend.h"

namespace dovek::engine {

bool IsRemoteFileName(const char* name) {
  static const char kScheme[] = "dovek://";
  if (name == nullptr) return false;
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kScheme[i]) return false;
  }
  return true;
}

StorageBackend& BackendForName(const char* name) {
  if (IsRemoteFileName(name)) {
    // The server backend goes here once it is built in; until then the local backend answers.
    return SqliteBackend();
  }
  return SqliteBackend();
}

}  // namespace dovek::engine
