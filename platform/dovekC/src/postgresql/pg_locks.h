// Record locks and opens of engine files on a PostgreSQL server, held between every client of
// every machine as advisory locks of the clients' sessions.
//
//   a record         pg_advisory_lock(file id << 48 | cursor position), session level
//   a file's opens   (kFileOpenLockTag, file id): shared by every connection to the file, taken
//                    once more exclusively by an exclusive open or an index change
//   a file's handles (kFileHandleLockTag, file id << 16 | n), shared: the n-th open handle of
//                    a connection, so that pg_locks counts handles
// Who holds a lock is told by pg_locks and pg_stat_activity, whose application_name names the
// holder's client (PgSession::ApplicationName); a record lock sets it, in the same statement, to
// that lock's mode and index. The write lock's holder is the session whose transaction holds a
// row lock on the file's change counter (pg_file_store.h), and a transaction that wrote holds
// ROW EXCLUSIVE on the file's records to its end.
//
// Invariants:
//   1. Locks of one session never conflict with each other (the server counts them per
//      session), so a client's own handles never keep each other out, as on local files.
//   2. Nothing here waits on the server: each attempt is a try, and a wait is a series of tries
//      ending after kBusyWaitMilliseconds. A failed statement would abort the session's open
//      transaction, so a refusal is never an error, except in DeferRecordCheck, which runs only
//      ahead of a write of its own transaction, where the refusal must stop the write.
//   3. A session that ends, however it ends, takes its locks with it (the server drops them).
#ifndef DOVEK_POSTGRESQL_PG_LOCKS_H
#define DOVEK_POSTGRESQL_PG_LOCKS_H

#include <cstdint>
#include <string>

#include "pg_session.h"

namespace dovek::engine {

// What the server shows of a file's use by every session.
struct PgFileUse {
  int32_t handles = 0;       // open handles of every session
  int32_t record_locks = 0;  // record locks of every session
  int32_t writers = 0;       // sessions whose open transaction wrote to the file
};

// Another session that holds a lock, as the server shows it.
struct PgLockHolder {
  bool found = false;
  PgClientNote client;  // from its application_name
  bool in_transaction = false;
  int32_t transaction_milliseconds = 0;  // how long its transaction has been open
};

// The advisory key of a record.
int64_t RecordLockKey(int32_t file_id, int64_t cursor_position);

// Takes the record's lock for the session (`wait`: retrying until the bounded wait ends) and,
// once taken, makes `application_name` the session's name. *taken is false when another session
// holds it.
int32_t TakeRecordLock(PgSession& session, int64_t key, bool wait,
                       const std::string& application_name, bool* taken);
int32_t ReleaseRecordLock(PgSession& session, int64_t key);
// Whether another session holds the record's lock; inside a transaction the record stays held
// for it until it ends, so that nobody locks a record with uncommitted changes. That hold is
// shared: writers that check one record never refuse each other (they wait for each other at the
// file's write lock), as a record lock refuses them.
int32_t RecordHeldElsewhere(PgSession& session, int64_t key, bool* held);
// The same check deferred (pg_session.h) in the form that stops a pipeline: it fails with
// RECORD_LOCKED (LockTarget::kRecordCheck) when another session holds the record's lock, and else
// holds it until the transaction it runs in ends.
void DeferRecordCheck(PgSession& session, int64_t key);

// Takes the file's open lock, shared or exclusive, at once; *taken false when another session's
// lock excludes it.
int32_t TakeOpenLock(PgSession& session, int32_t file_id, bool exclusive, bool* taken);
int32_t ReleaseOpenLock(PgSession& session, int32_t file_id, bool exclusive);

// Takes or lets go of the lock of the `number`-th handle of the session's connection to the file.
int32_t TakeHandleLock(PgSession& session, int32_t file_id, int32_t number);
int32_t ReleaseHandleLock(PgSession& session, int32_t file_id, int32_t number);

int32_t ReadPgFileUse(PgSession& session, int32_t file_id, PgFileUse* use);

// Another session that holds the record's lock, or the file's write lock (`schema`: the file's
// schema); holder->found false when none does.
int32_t FindRecordLockHolder(PgSession& session, int64_t key, PgLockHolder* holder);
int32_t FindWriteLockHolder(PgSession& session, const std::string& schema, PgLockHolder* holder);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_LOCKS_H
