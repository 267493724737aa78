// The engine's integrity check of one engine file on disk.
//
// It opens the file read-only on a connection of its own (so it can run beside clients that have
// the file open, sees only committed data, and never changes the file) and checks, in order:
//   1. the marks of an engine file (application_id, user_version);
//   2. SQLite's own PRAGMA integrity_check (pages, b-trees, SQLite indexes against the table);
//   3. the stored definition: record length, variable-length mode, every index valid for it,
//      each index with its key column and the SQLite index over that column, no key column
//      without an index;
//   4. every record against the definition: its length, and each key column equal to the key
//      recomputed from the record's bytes through key_encoding.h (NULL exactly for null keys);
//   5. no duplicates in an index that forbids them, and the record count seen through each
//      index equal to the number of records with a non-null key of it;
//   6. every index said to list its records in cursor-position order (index_order.h) doing so.
// Every finding goes into the report, one line each.
#ifndef DOVEK_ENGINE_INTEGRITY_CHECK_H
#define DOVEK_ENGINE_INTEGRITY_CHECK_H

#include <cstdint>
#include <string>

namespace dovek::engine {

// Checks the engine file at `path` (absolute, or relative to the process's working directory).
// Returns 0 when every check passes; FILE_NOT_FOUND, NOT_AN_ENGINE_FILE, ACCESS_DENIED or
// IO_ERROR when it cannot be checked; FILE_DAMAGED (38) when a check fails. `report` (may be
// null) receives one line per finding, or "ok: <records> records, <indexes> indexes".
int32_t CheckFileIntegrity(const std::string& path, std::string* report);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_INTEGRITY_CHECK_H
