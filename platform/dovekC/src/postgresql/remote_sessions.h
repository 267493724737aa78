// The sessions of every client with PostgreSQL servers, one per (client, server, database),
// known by the location's canonical form (remote_name.h) and so without any user information.
//
// Invariants:
//   1. A client has at most one session per location; a second Login to it connects anew and,
//      when that succeeds, replaces the first (so a wrong password never passes for a right one
//      because a session was open already); when it fails the first session stays.
//   2. A session lives from its Login to its Logout, or to the client's Stop or Free.
//   3. The table is shared by all clients and guarded; one session is used by its client's
//      thread alone, as the client is.
//   4. FindRemoteSession's pointer lives until the session is replaced or ended: Login and
//      Logout refuse (FILE_IN_USE, client.cpp) while the client has a file of that database open,
//      whose connection holds the session.
#ifndef DOVEK_POSTGRESQL_REMOTE_SESSIONS_H
#define DOVEK_POSTGRESQL_REMOTE_SESSIONS_H

#include <cstdint>
#include <string>

namespace dovek::engine {

class PgSession;

// Logs the client in to the server and database of a remote name: opens the session, makes the
// database's catalog when it has none. The statuses of ParseRemoteName, PgSession::Connect and
// EnsureCatalog; the password is wiped whatever happens.
int32_t RemoteLogin(int32_t client_identifier, const char* uri);

// Ends the client's session with the location of `uri` (its user information ignored).
// NOT_LOGGED_IN when there is none, INVALID_URI for a name that does not parse.
int32_t RemoteLogout(int32_t client_identifier, const char* uri);

// Ends every session of the client.
void EndRemoteSessions(int32_t client_identifier);

// The client's session with the location of a canonical remote name, or null.
PgSession* FindRemoteSession(int32_t client_identifier, const std::string& canonical);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_REMOTE_SESSIONS_H
