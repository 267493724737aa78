// Clients: allocation and release, identifiers, the current directory, Reset and Stop, and the
// database URIs of Login and Logout.
//
// Login to this machine: there is no server to authenticate against, so Login checks that the
// URI is well formed and names an existing directory, and records the database as
// "dovek://host/path" without its user information. A password in the URI is checked against
// nothing and never stored, logged or echoed: the parsed copy is wiped before return.
//
// Login to another host opens the client's session with that PostgreSQL server and database
// (storage_backend.h), and Logout ends it; a remote current directory is a location there.
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>

#include "clients.h"
#include "paths.h"
#include "storage_backend.h"
#include "wide_text.h"

namespace dovek::engine {
namespace {

std::atomic<int32_t> next_client_identifier{1};

void Wipe(std::string* text) { WipeText(text); }

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Checks the authority part "[user[:password]@][host]" and gives the host ("" or "localhost").
int32_t CheckAuthority(const std::string& authority, std::string* host) {
  const size_t at = authority.rfind('@');
  if (at == 0) return DOVEK_STATUS_CODE_INVALID_URI;  // user information without a user
  *host = at == std::string::npos ? authority : authority.substr(at + 1);
  if (host->find_first_of(":@") != std::string::npos) return DOVEK_STATUS_CODE_INVALID_URI;
  if (host->empty()) return 0;
  if (!EqualsIgnoringCase(*host, "localhost")) return DOVEK_STATUS_CODE_NOT_SUPPORTED;
  *host = "localhost";
  return 0;
}

// Parses "dovek://[user[:password]@][host]/path" into its credential-free form
// "dovek://[localhost]/path". Every copy that held the user information is wiped.
int32_t ParseDatabaseUri(const char* uri, std::string* database) {
  if (uri == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  std::string text(uri);
  int32_t status = 0;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) status = DOVEK_STATUS_CODE_INVALID_URI;
  }
  const size_t slash = text.find('/', 8);
  if (status == 0 && (!EqualsIgnoringCase(text.substr(0, 8), "dovek://") ||
                      slash == std::string::npos || slash + 1 >= text.size())) {
    status = DOVEK_STATUS_CODE_INVALID_URI;
  }
  if (status == 0) {
    std::string authority = text.substr(8, slash - 8);
    std::string host;
    status = CheckAuthority(authority, &host);
    if (status == 0) *database = "dovek://" + host + text.substr(slash);
    Wipe(&authority);
  }
  Wipe(&text);
  return status;
}

int32_t Login(ClientObject& client, const char* uri) {
  if (NameIsOnServer(uri)) return LoginToServer(client, uri);
  std::string database;
  int32_t status = ParseDatabaseUri(uri, &database);
  if (status != 0) return status;
  const std::string directory = database.substr(database.find('/', 8));
  if (KindOfPath(directory) != PathKind::kDirectory) return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
  client.logged_in.insert(database);
  return 0;
}

int32_t Logout(ClientObject& client, const char* uri) {
  if (NameIsOnServer(uri)) return LogoutFromServer(client, uri);
  std::string database;
  const int32_t status = ParseDatabaseUri(uri, &database);
  if (status != 0) return status;
  return client.logged_in.erase(database) == 1 ? 0 : DOVEK_STATUS_CODE_NOT_LOGGED_IN;
}

int32_t SetCurrentDirectory(ClientObject& client, const char* directory) {
  if (directory == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  // A remote directory is a prefix of names in a database the client is logged in to.
  bool remote = false;
  std::string location;
  int32_t status = ResolveServerName(client.current_directory, directory, true, &remote, &location);
  if (status != 0 || remote) {
    if (status == 0 && !LoggedInToServer(client, location)) {
      status = DOVEK_STATUS_CODE_NOT_LOGGED_IN;
    }
    if (status == 0) client.current_directory = location;
    return status;
  }
  // A directory may be spelled with trailing separators, and may be the root itself.
  std::string name(directory);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::string absolute = "/";
  if (name != "/") {
    status = ResolveFileName(client.current_directory, name.c_str(), &absolute);
    if (status != 0) return status;
  }
  if (KindOfPath(absolute) != PathKind::kDirectory) return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
  client.current_directory = absolute;
  return 0;
}

// Aborts the transaction, ends continuous operation, closes every file (which ends their locks).
int32_t ResetClient(ClientObject& client) {
  const int32_t status = AbortClientTransaction(client);
  EndAllContinuousOperation(client);
  const std::set<void*> files = client.open_files;
  for (void* handle : files) CloseFileHandle(client, handle);
  return status;
}

template <class Action>
int32_t WithWideText(dovek_client handle, const dovek_wchar* wide, int32_t null_status,
                     Action action) {
  return WithClient(handle, [&](ClientObject& client) -> int32_t {
    if (wide == nullptr) return null_status;
    std::string text;
    if (!WideToUtf8(wide, &text)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    const int32_t status = action(client, text.c_str());
    Wipe(&text);
    return status;
  });
}

}  // namespace

int64_t NowMilliseconds() {
  // Counted from the first call, so that durations fit the 32-bit fields that report them.
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  static const auto start = std::chrono::steady_clock::now();
  return duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
}

ClientObject* LookupClient(dovek_client handle, int32_t* status) {
  ClientObject* client = Lookup<ClientObject>(handle);
  if (client == nullptr) {
    *status = DOVEK_STATUS_CODE_INVALID_HANDLE;
    return nullptr;
  }
  if (client->stopped) {
    *status = client->last_status = DOVEK_STATUS_CODE_INVALID_OPERATION;
    return nullptr;
  }
  return client;
}

}  // namespace dovek::engine

extern "C" {

using dovek::engine::ClientObject;
namespace engine = dovek::engine;

DOVEKC_API int32_t DovekClientAllocate(dovek_client* client, int32_t process_id,
                                       int32_t thread_id) {
  if (client == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  *client = nullptr;
  auto object = std::make_unique<ClientObject>();
  object->client_identifier = engine::next_client_identifier.fetch_add(1);
  object->service_agent_identifier = static_cast<int32_t>(getpid());
  object->process_id = process_id;
  object->thread_id = thread_id;
  object->current_directory = engine::ProcessCurrentDirectory();
  void* handle = engine::RegisterHandle(std::move(object));
  if (handle == nullptr) return DOVEK_STATUS_CODE_OUT_OF_MEMORY;
  *client = static_cast<dovek_client>(handle);
  return 0;
}

DOVEKC_API int32_t DovekClientFree(dovek_client handle) {
  ClientObject* client = engine::Lookup<ClientObject>(handle);
  if (client == nullptr) return DOVEK_STATUS_CODE_INVALID_HANDLE;
  if (!client->stopped) engine::ResetClient(*client);
  engine::EndServerSessions(*client);
  engine::ReleaseHandle(handle, engine::HandleKind::kClient);
  return 0;
}

DOVEKC_API int32_t DovekClientLogin(dovek_client client, const char* uri) {
  return engine::WithClient(client, [&](ClientObject& c) { return engine::Login(c, uri); });
}

DOVEKC_API int32_t DovekClientLoginW(dovek_client client, const dovek_wchar* uri) {
  return engine::WithWideText(
      client, uri, DOVEK_STATUS_CODE_INVALID_ARGUMENT,
      [](ClientObject& c, const char* text) { return engine::Login(c, text); });
}

DOVEKC_API int32_t DovekClientLogout(dovek_client client, const char* uri) {
  return engine::WithClient(client, [&](ClientObject& c) { return engine::Logout(c, uri); });
}

DOVEKC_API int32_t DovekClientLogoutW(dovek_client client, const dovek_wchar* uri) {
  return engine::WithWideText(
      client, uri, DOVEK_STATUS_CODE_INVALID_ARGUMENT,
      [](ClientObject& c, const char* text) { return engine::Logout(c, text); });
}

DOVEKC_API int32_t DovekClientReset(dovek_client client) {
  return engine::WithClient(client, [](ClientObject& c) { return engine::ResetClient(c); });
}

DOVEKC_API int32_t DovekClientStop(dovek_client client) {
  return engine::WithClient(client, [](ClientObject& c) {
    const int32_t status = engine::ResetClient(c);
    engine::EndServerSessions(c);
    c.stopped = true;
    return status;
  });
}

DOVEKC_API int32_t DovekClientGetLastStatusCode(dovek_client handle) {
  ClientObject* client = engine::Lookup<ClientObject>(handle);
  return client == nullptr ? DOVEK_STATUS_CODE_INVALID_HANDLE : client->last_status;
}

DOVEKC_API int32_t DovekClientGetClientIdentifier(dovek_client handle) {
  int32_t status = 0;
  ClientObject* client = engine::LookupClient(handle, &status);
  if (client == nullptr) return 0;
  client->last_status = 0;
  return client->client_identifier;
}

DOVEKC_API int32_t DovekClientGetServiceAgentIdentifier(dovek_client handle) {
  int32_t status = 0;
  ClientObject* client = engine::LookupClient(handle, &status);
  if (client == nullptr) return 0;
  client->last_status = 0;
  return client->service_agent_identifier;
}

DOVEKC_API int32_t DovekClientSetCurrentDirectory(dovek_client client, const char* directory) {
  return engine::WithClient(
      client, [&](ClientObject& c) { return engine::SetCurrentDirectory(c, directory); });
}

DOVEKC_API int32_t DovekClientSetCurrentDirectoryW(dovek_client client,
                                                   const dovek_wchar* directory) {
  return engine::WithWideText(
      client, directory, DOVEK_STATUS_CODE_INVALID_ARGUMENT,
      [](ClientObject& c, const char* text) { return engine::SetCurrentDirectory(c, text); });
}

DOVEKC_API int32_t DovekClientGetCurrentDirectory(dovek_client client, int32_t disk_drive,
                                                  char* buffer, int32_t size) {
  return engine::WithClient(client, [&](ClientObject& c) -> int32_t {
    if (disk_drive != DOVEK_DISK_DRIVE_DEFAULT) {
      return disk_drive >= DOVEK_DISK_DRIVE_A && disk_drive <= DOVEK_DISK_DRIVE_Z
                 ? DOVEK_STATUS_CODE_NOT_SUPPORTED
                 : DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    }
    return engine::CopyTextOut(c.current_directory, buffer, size);
  });
}

DOVEKC_API int32_t DovekClientGetCurrentDirectoryW(dovek_client client, int32_t disk_drive,
                                                   dovek_wchar* buffer, int32_t size) {
  return engine::WithClient(client, [&](ClientObject& c) -> int32_t {
    if (disk_drive != DOVEK_DISK_DRIVE_DEFAULT) {
      return disk_drive >= DOVEK_DISK_DRIVE_A && disk_drive <= DOVEK_DISK_DRIVE_Z
                 ? DOVEK_STATUS_CODE_NOT_SUPPORTED
                 : DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    }
    return engine::CopyWideTextOut(c.current_directory, buffer, size);
  });
}

}  // extern "C"
