// The integrity check of an engine file on a PostgreSQL server, the counterpart of the check of
// a file on disk (sqlite/integrity_check.h), with the same report.
//
// It runs on the client's session (the login's password is not kept, so there is no connection
// of its own to open) in one read-only REPEATABLE READ transaction: every check sees one
// committed state of the file, and nothing is changed. It refuses to run inside the client's own
// transaction there, which would show uncommitted writes. It checks, in order:
//   1. the catalog row: the file is there, of a storage version this engine reads;
//   2. the file's schema: its tables, the one row of the change counter;
//   3. the server's own check of every btree of the schema (amcheck's bt_index_check) where
//      the database has amcheck installed and the role may run it, else a line that says it
//      was not run (the check still passes: it is the server's business);
//   4. the stored definition: record length, variable-length mode, every index valid for it;
//      each index with its key column, its btree and, where the store enforces the
//      no-duplicates rule, its unique index; no key column without an index;
//   5. every record against the definition: its length, and each key column equal to the key
//      recomputed from the record's bytes through key_encoding.h (NULL exactly for null keys);
//   6. no duplicates in an index that forbids them, the record count seen through each index
//      equal to the number of records with a non-null key of it, and the identity that hands
//      out cursor positions at or past the largest in use.
#ifndef DOVEK_POSTGRESQL_PG_INTEGRITY_CHECK_H
#define DOVEK_POSTGRESQL_PG_INTEGRITY_CHECK_H

#include <cstdint>
#include <string>

namespace dovek::engine {

class PgSession;

// Checks file `name` (its path inside the session's database). 0 when every check passes,
// FILE_DAMAGED when one fails; FILE_NOT_FOUND, NOT_AN_ENGINE_FILE, ACCESS_DENIED, IO_ERROR when
// it cannot be checked; TRANSACTION_ACTIVE while the session is inside a transaction. `report`
// gets one line per finding, or "ok: <records> records, <indexes> indexes" (and the line about
// the server's own check when it was not run).
int32_t CheckRemoteFileIntegrity(PgSession& session, const std::string& name, std::string* report);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_INTEGRITY_CHECK_H
