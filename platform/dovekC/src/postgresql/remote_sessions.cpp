/*
 * Keeps the open sessions in one mutex-guarded map keyed by client and location, so lookups ignore
 * user information. A login connects and prepares the catalog before it touches the map, which is
 * why a failure at either step leaves an earlier session in place. Sessions leaving the map are
 * moved out under the mutex and destroyed after its release, so closing one does not hold up other
 * clients.
 */
#include "remote_sessions.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "catalog.h"
#include "dovekC.h"
#include "pg_session.h"
#include "remote_name.h"

namespace dovek::engine {
namespace {

using SessionKey = std::pair<int32_t, std::string>;  // client, location

std::mutex table_mutex;
std::map<SessionKey, std::unique_ptr<PgSession>>& Table() {
  // Never freed, so no static destructor closes sessions at process exit.
  static auto* table = new std::map<SessionKey, std::unique_ptr<PgSession>>();
  return *table;
}

// The location of a canonical or user-given remote name.
int32_t LocationOf(const char* text, std::string* location) {
  RemoteName name;
  const int32_t status = ParseRemoteName(text, &name);
  if (status != 0) return status;
  *location = name.Location();
  return 0;
}

}  // namespace

int32_t RemoteLogin(int32_t client_identifier, const char* uri) {
  RemoteName name;
  int32_t status = ParseRemoteName(uri, &name);
  if (status != 0) return status;
  const std::string location = name.Location();
  std::unique_ptr<PgSession> session;
  status = PgSession::Connect(&name, client_identifier, &session);
  // If this fails, the new session is destroyed on return without having entered the table.
  if (status == 0) status = EnsureCatalog(*session);
  if (status != 0) return status;
  std::unique_ptr<PgSession> replaced;
  {
    std::lock_guard<std::mutex> hold(table_mutex);
    replaced = std::exchange(Table()[{client_identifier, location}], std::move(session));
  }
  return 0;  // `replaced` is closed outside the table's lock
}

int32_t RemoteLogout(int32_t client_identifier, const char* uri) {
  std::string location;
  const int32_t status = LocationOf(uri, &location);
  if (status != 0) return status;
  std::unique_ptr<PgSession> ended;
  {
    std::lock_guard<std::mutex> hold(table_mutex);
    auto found = Table().find({client_identifier, location});
    if (found == Table().end()) return DOVEK_STATUS_CODE_NOT_LOGGED_IN;
    ended = std::move(found->second);
    Table().erase(found);
  }
  return 0;
}

void EndRemoteSessions(int32_t client_identifier) {
  std::map<SessionKey, std::unique_ptr<PgSession>> ended;
  {
    std::lock_guard<std::mutex> hold(table_mutex);
    auto& table = Table();
    // The empty string sorts before every location: for client 7 the walk starts at (7, "") and
    // stops at the first key of a higher client.
    for (auto it = table.lower_bound({client_identifier, std::string()});
         it != table.end() && it->first.first == client_identifier;) {
      // The iterator advances before its node is unlinked, which would otherwise leave it outside
      // the table.
      ended.insert(table.extract(it++));
    }
  }
}

PgSession* FindRemoteSession(int32_t client_identifier, const std::string& canonical) {
  std::string location;
  // A name that does not parse gives null too, just like a missing session.
  if (LocationOf(canonical.c_str(), &location) != 0) return nullptr;
  std::lock_guard<std::mutex> hold(table_mutex);
  auto found = Table().find({client_identifier, location});
  return found == Table().end() ? nullptr : found->second.get();
}

}  // namespace dovek::engine
