// Record locks and opens of engine files on a PostgreSQL server, held between every client of
// every machine as advisory locks of the clients' sessions.
//
//   a record         pg_advisory_lock(file id << 48 | cursor position), session level
//   a file's opens   (kFileOpenLockTag, file id): shared by every connection to the file, taken
//                    once more exclusively by an exclusive open or an index change
//
// Invariants:
//   1. Locks of one session never conflict with each other (the server counts them per
//      session), so a client's own handles never keep each other out, as on local files.
//   2. Nothing here waits on the server: each attempt is a try, and a wait is a series of tries
//      ending after kBusyWaitMilliseconds. A failed statement would abort the session's open
//      transaction, so a refusal is never an error.
//   3. A session that ends, however it ends, takes its locks with it (the server drops them).
#ifndef DOVEK_POSTGRESQL_PG_LOCKS_H
#define DOVEK_POSTGRESQL_PG_LOCKS_H

#include <cstdint>

#include "pg_session.h"

namespace dovek::engine {

// What the server shows of a file's use by every session.
struct PgFileUse {
  int32_t sessions = 0;      // sessions with the file open
  int32_t record_locks = 0;  // record locks of every session
};

// The advisory key of a record.
int64_t RecordLockKey(int32_t file_id, int64_t cursor_position);

// Takes the record's lock for the session (`wait`: retrying until the bounded wait ends).
// *taken is false when another session holds it.
int32_t TakeRecordLock(PgSession& session, int64_t key, bool wait, bool* taken);
int32_t ReleaseRecordLock(PgSession& session, int64_t key);
// Whether another session holds the record's lock; inside a transaction the record stays held
// for it until it ends, so that nobody locks a record with uncommitted changes.
int32_t RecordHeldElsewhere(PgSession& session, int64_t key, bool* held);

// Takes the file's open lock, shared or exclusive, at once; *taken false when another session's
// lock excludes it.
int32_t TakeOpenLock(PgSession& session, int32_t file_id, bool exclusive, bool* taken);
int32_t ReleaseOpenLock(PgSession& session, int32_t file_id, bool exclusive);

int32_t ReadPgFileUse(PgSession& session, int32_t file_id, PgFileUse* use);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_LOCKS_H
