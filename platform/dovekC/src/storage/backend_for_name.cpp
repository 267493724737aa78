// The one place that knows the storage backends by name: a file's name picks the backend that
// keeps it. "dovek://user@host/database/path" names a file on a server, and so does a relative
// name under a server's current directory (remote_name.h); every other name a file on local
// disk.
#include "engine_core.h"
#include "pg_backend.h"
#include "remote_name.h"
#include "remote_sessions.h"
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

bool NameIsOnServer(const char* name) { return IsRemoteName(name); }

int32_t ResolveServerName(const std::string& current_directory, const char* name, bool directory,
                          bool* on_server, std::string* location) {
  return ResolveRemoteName(current_directory, name, directory, on_server, location);
}

namespace {

// Whether the client has a file open in the database of the server location `uri`: its session
// must outlive every connection that uses it.
bool UsesServerLocation(const ClientObject& client, const char* uri) {
  bool remote = false;
  std::string location;
  if (ResolveRemoteName(std::string(), uri, true, &remote, &location) != 0 || !remote) return false;
  RemoteName parsed;
  if (ParseRemoteName(location.c_str(), &parsed) != 0) return false;
  const std::string prefix = parsed.Location() + "/";
  for (const auto& entry : client.connections) {
    const auto connection = entry.second.lock();
    if (connection != nullptr && connection->path.compare(0, prefix.size(), prefix) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t LoginToServer(ClientObject& client, const char* location) {
  // A new login replaces the session, which the open files' connections use.
  if (UsesServerLocation(client, location)) return DOVEK_STATUS_CODE_FILE_IN_USE;
  return RemoteLogin(client.client_identifier, location);
}

int32_t LogoutFromServer(ClientObject& client, const char* location) {
  if (UsesServerLocation(client, location)) return DOVEK_STATUS_CODE_FILE_IN_USE;
  return RemoteLogout(client.client_identifier, location);
}

bool LoggedInToServer(const ClientObject& client, const std::string& location) {
  return FindRemoteSession(client.client_identifier, location) != nullptr;
}

void EndServerSessions(const ClientObject& client) { EndRemoteSessions(client.client_identifier); }

}  // namespace dovek::engine
