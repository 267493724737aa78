// Engine files on a PostgreSQL server: each one a schema dovek_f<id> that the catalog
// (catalog.h) names, made, found, loaded, deleted and renamed here.
//
//   dovek_f<id>.dovek_definition(name text PRIMARY KEY, value bigint, text text)
//   dovek_f<id>.dovek_indexes(number integer PRIMARY KEY, duplicates, modifiable, acs_mode,
//                             acs_name, acs_number, acs_table bytea, column_name)
//   dovek_f<id>.dovek_segments(index_number, position, field_offset, field_length, data_type,
//                              descending, null_key_mode, null_value)
//   dovek_f<id>.dovek_records(cursor_position bigint identity PRIMARY KEY, data bytea, key_N
//   bytea...)
//     one column key_N per index N with the encoded key (key_encoding.h), NULL for a null key;
//     a btree dovek_index_N on (key_N, cursor_position) WHERE key_N IS NOT NULL, and, for an
//     index without duplicates, a unique index dovek_unique_N on key_N (UniqueOnServer).
//   dovek_f<id>.dovek_autoincrement_<index>_<segment>   a sequence per AUTOINCREMENT segment: the
//     greatest value the segment was given or held, made with its index and dropped with it
//   dovek_f<id>.dovek_changes(slot, count)   kChangeSlots rows, made with the file; a trigger on
//     every write statement of dovek_records counts one change in the slot its transaction holds
//   functions dovek_take_slot, dovek_write_lock, dovek_count_change, dovek_raise_autoincrement
//     (pg_file_schema.cpp)
//
// Invariants:
//   1. A file is made, replaced, deleted or renamed in one transaction: its catalog row and its
//      schema appear, change and go together.
//   2. Cursor positions are identity values: unique, never given again, at most 2^48 - 1 (record
//      locks key on file id << 48 | position). They grow in the order they are handed out, which
//      is not always the order of the commits, and a rolled-back create leaves a gap.
//   3. bytea compares bytewise, unsigned, shorter prefix first: the order of key column values
//      that storage_types.h asks for.
//   4. Delete, rename and overwrite take the file's open lock (kFileOpenLockTag, id)
//      exclusively for their transaction; while a session holds it shared (an open handle) they
//      give FILE_IN_USE and change nothing.
//   5. The change counter is the sum of the slots' counts, as a transaction's snapshot shows
//      them: it grows with every committed write statement of the records and with nothing else,
//      so a reader whose counter equals one read earlier saw no write committed in between, and
//      one that a writer read in its own transaction counts exactly the writes that writer saw.
//      A writing transaction holds one slot's row lock (dovek_take_slot: the lowest no other
//      transaction holds, so up to kChangeSlots writers never wait for each other), or every
//      slot for a write on a snapshot (dovek_write_lock(true): it waits for every other writer,
//      and fails with 40001 when one committed since the snapshot). No row is hot: writers that
//      take one slot each go on side by side, and there is no row insert in the write path, so a
//      snapshot sees every slot a later writer can lock.
//   6. An AUTOINCREMENT sequence never goes back: nextval gives each value once, also to
//      concurrent writers (a rolled-back create leaves a gap), and a value given explicitly above
//      it raises it (dovek_raise_autoincrement) while no other writer holds a slot, so that no
//      nextval runs between the read and the setval.
// `name` is a file's path inside its database ("/dir/file", RemoteName::path).
#ifndef DOVEK_POSTGRESQL_PG_FILE_SCHEMA_H
#define DOVEK_POSTGRESQL_PG_FILE_SCHEMA_H

#include <cstdint>
#include <string>
#include <vector>

#include "pg_session.h"
#include "storage_types.h"

namespace dovek::engine {

// The storage version of files made here (dovek.files.storage_version). Version 1 kept the
// change counter in one row, whose lock made writers of a file wait for each other; its files
// are not read.
constexpr int32_t kRemoteStorageVersion = 2;

// The slots of the change counter (invariant 5): writers beyond this many share slots and wait.
constexpr int32_t kChangeSlots = 64;

// The schema of file `id`.
std::string RemoteFileSchema(int32_t id);

// The qualified name of the sequence of AUTOINCREMENT segment `segment` of index `index`.
std::string AutoincrementSequence(const std::string& schema, int32_t index, size_t segment);

// Makes the key column, the btree, the sequence of each AUTOINCREMENT segment and (with `unique`)
// the unique index of `index` in the file whose schema is `schema`, where they are missing; and
// stores (replacing) its definition rows.
int32_t CreateIndexStructure(PgSession& session, const std::string& schema,
                             const IndexDefinition& index, bool unique);
int32_t StoreIndexRows(PgSession& session, const std::string& schema, const IndexDefinition& index);

// Whether the server keeps index `index` unique itself: every index that forbids duplicates,
// whatever its types. Two keys are duplicates exactly when their key column values are equal
// (key_encoding.h, invariant 1), so a unique index refuses exactly the duplicates; unlike a
// search for the key before the write, it also sees another session's uncommitted writes,
// which may run beside this one's.
bool UniqueOnServer(const IndexSpec& index);

// Whether `column` is a key column name the engine makes ("key_N"): the only names of the
// caller's that go into a statement's text.
bool IsKeyColumnName(const std::string& column);

// Makes the file `name` holding `definition` and, when `index` is not null, that index (over no
// rows yet; `unique`: the store enforces its no-duplicates rule). create_mode OVERWRITE replaces
// an existing file (FILE_IN_USE while it is open); NO_OVERWRITE gives FILE_ALREADY_EXISTS.
// *id gets the new file's id (may be null). FILE_LOCKED when another client's create of the same
// name is undecided past the bounded wait; ACCESS_DENIED without the privilege to create.
int32_t CreateRemoteFile(PgSession& session, const std::string& name,
                         const FileDefinition& definition, const IndexDefinition* index,
                         bool unique, int32_t create_mode, int32_t* id);

// The id of file `name`: FILE_NOT_FOUND when the catalog has none, NOT_AN_ENGINE_FILE when its
// storage version is not one this engine reads.
int32_t FindRemoteFile(PgSession& session, const std::string& name, int32_t* id);

// The definition file `id` keeps: its values, its indexes and their segments (FILE_DAMAGED when
// it makes no sense, FILE_NOT_FOUND when the schema is gone).
int32_t LoadRemoteDefinition(PgSession& session, int32_t id, FileDefinition* definition);

// Deletes file `name` with its rows. FILE_NOT_FOUND, FILE_IN_USE.
int32_t DeleteRemoteFile(PgSession& session, const std::string& name);

// Renames file `from` to `to`, which must not exist (FILE_ALREADY_EXISTS); the file keeps its id
// and schema. FILE_NOT_FOUND, FILE_IN_USE.
int32_t RenameRemoteFile(PgSession& session, const std::string& from, const std::string& to);

// The names, without the directory, of the files directly in directory `path` ("" for the
// database itself), in byte order.
int32_t ListRemoteFiles(PgSession& session, const std::string& path,
                        std::vector<std::string>* names);

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_FILE_SCHEMA_H
