// The catalog of the engine files in one database of a PostgreSQL server.
//
//   dovek.catalog_version(only_row boolean PRIMARY KEY, version integer)   one row
//   dovek.files(id integer identity PRIMARY KEY, name text UNIQUE, storage_version integer,
//               created timestamptz)                                       one row per file
//
// A file's data lives in a schema of its own, dovek_f<id>, named by the catalog alone: a schema
// that no row of dovek.files names is never looked at. File ids stop at 32767 because record
// locks are advisory locks keyed by (id << 48 | cursor position). They are given in turn until
// the last; after it a create takes the smallest id a deleted file left (under the catalog's
// lock), and gives DISK_FULL only while 32767 files exist.
//
// Invariants:
//   1. The catalog appears whole or not at all: it is made in one transaction.
//   2. Clients that meet a database without a catalog at the same moment make it once: the
//      making is serialized by a transaction-level advisory lock, and the catalog is looked for
//      again under it.
//   3. A catalog of a later version, or a schema "dovek" that is no catalog, is left untouched.
#ifndef DOVEK_POSTGRESQL_CATALOG_H
#define DOVEK_POSTGRESQL_CATALOG_H

#include <cstdint>

#include "pg_session.h"

namespace dovek::engine {

constexpr int32_t kCatalogVersion = 1;

// The first key of the two-integer advisory locks of the engine ("DVK" and a number); the
// second is 0 for the catalog, a file's id for that file's locks.
constexpr int32_t kCatalogLockTag = 0x44564B00;
// Held shared by every open handle of a file, for its session; delete, rename and overwrite
// take it exclusively for their transaction, and give FILE_IN_USE when they cannot at once.
constexpr int32_t kFileOpenLockTag = 0x44564B01;
// One per open handle of a file, so that the server can count them: the second key is
// file id << 16 | the handle's number among its connection's handles.
constexpr int32_t kFileHandleLockTag = 0x44564B10;

// Makes the catalog in the session's database when it has none. NOT_AN_ENGINE_FILE for a
// catalog of a later version or a foreign schema "dovek", ACCESS_DENIED when the role may not
// create it, FILE_LOCKED when another client holds the making past the bounded wait, IO_ERROR
// for a lost session.
int32_t EnsureCatalog(PgSession& session);

// The catalog's version in the session's database, 0 when it has none.
int32_t ReadCatalogVersion(PgSession& session, int32_t* version);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_CATALOG_H
