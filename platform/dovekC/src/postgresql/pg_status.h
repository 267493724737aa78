// Engine statuses for what the PostgreSQL server and libpq report: one table of SQLSTATEs
// (status_map_pg.cpp), and the readings of a failed statement or connection attempt.
#ifndef DOVEK_POSTGRESQL_PG_STATUS_H
#define DOVEK_POSTGRESQL_PG_STATUS_H

#include <libpq-fe.h>

#include <cstdint>

namespace dovek::engine {

// What a refusal of a statement means. kRecord and kFile: what a lock timeout (55P03) was waiting
// for, a record's lock or a lock of the whole file. kRecordCheck: a check that no other session
// holds a record's lock, written to fail by dividing by zero (22012) when one does, so that it can
// stop a pipeline (RECORD_LOCKED). kRowCheck: a write of one row written to fail the same way
// when it changed none (KEY_VALUE_NOT_FOUND).
enum class LockTarget { kRecord, kFile, kRecordCheck, kRowCheck };

// The status of a five-character SQLSTATE; IO_ERROR for a null or unknown one.
int32_t StatusFromSqlstate(const char* sqlstate, LockTarget target = LockTarget::kRecord);

// The status of a statement's result: 0 for a command or rows, else the status of its SQLSTATE,
// or IO_ERROR when libpq made the error itself (a lost connection) and OUT_OF_MEMORY for a null
// result on a connection that is still good.
int32_t StatusFromResult(const PGresult* result, const PGconn* connection,
                         LockTarget target = LockTarget::kRecord);

// The status of a connection attempt that failed: ACCESS_DENIED when the server refused the
// login (a password needed, or wrong, or the role unknown), FILE_NOT_FOUND when the database does
// not exist, IO_ERROR when the server could not be reached. `message` is libpq's error message of
// a connection made with verbose errors, where the server's refusal carries its SQLSTATE.
int32_t StatusFromConnectionFailure(const PGconn* connection, const char* message);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_STATUS_H
