// pg_backend.h: engine files on PostgreSQL servers (pg_file_schema.h), reached through each
// client's session with the server and database of the file's name (remote_sessions.h), with
// the rows of an open file in its PgFileStore and opens and record locks held between every
// client of every machine as the sessions' advisory locks (pg_locks.h).
#ifndef DOVEK_POSTGRESQL_PG_BACKEND_H
#define DOVEK_POSTGRESQL_PG_BACKEND_H

#include "storage_backend.h"

namespace dovek::engine {

// The one backend object of files on servers.
StorageBackend& PgBackend();

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_BACKEND_H
