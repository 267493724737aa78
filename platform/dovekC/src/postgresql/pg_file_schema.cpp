/*
 * Keeps an engine file as one row of dovek.files plus a PostgreSQL schema named from that row's
 * id, and makes, finds, loads, renames, deletes and lists such files with SQL. Create, delete and
 * rename each run in one transaction, so the row and the schema change together or not at all.
 * Overwrite, delete and rename lock the row first and then take the file's open lock, which
 * refuses a file another session has open. A definition is stored as named values, index rows and
 * segment rows, and is read back and checked in one snapshot. The first nonzero status skips the
 * steps after it.
 */
#include "pg_file_schema.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "catalog.h"
#include "dovekC.h"

namespace dovek::engine {
namespace {

// The digits are lowercase, the only letters FromHex accepts. The high four bits give the first
// digit: byte 47 becomes "2f".
std::string Hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) out += {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
  return out;
}

// "2f" gives 2 * 16 + 15 = 47. On false, *bytes holds the pairs decoded before the bad one. An
// empty text succeeds with no bytes, so the caller has to check the length itself.
bool FromHex(const char* text, std::string* bytes) {
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  bytes->clear();
  for (size_t i = 0; text[i] != '\0'; i += 2) {
    // An odd length shows as a terminator in the second place; returning here keeps the step of
    // two from jumping past the end.
    if (text[i + 1] == '\0' || value(text[i]) < 0 || value(text[i + 1]) < 0) return false;
    bytes->push_back(static_cast<char>(value(text[i]) * 16 + value(text[i + 1])));
  }
  return true;
}

// Gives only decimal digits and perhaps a minus sign, so the result can stand in SQL text without
// quoting.
std::string Number(int64_t value) { return std::to_string(value); }

// The functions behind the file's write locks and its change counter (invariant 5):
//   dovek_take_slot()            locks a slot for the transaction: the first no other one holds
//                                from the session's own on, else (every slot taken) the session's
//                                own, waiting for it; the trigger's slot from then on
//   dovek_write_lock(whole)      a slot, or with `whole` every slot in slot order (waits for every
//                                writer; in a snapshot another commit made stale, 40001)
//   dovek_count_change()         the trigger: counts one change in the transaction's slot
//   dovek_raise_autoincrement()  raises an AUTOINCREMENT sequence to a value given explicitly,
//                                holding every slot so that no other writer takes a value meanwhile
std::string WriteLockFunctions(const std::string& schema, int32_t file_id) {
  const std::string changes = schema + ".dovek_changes";
  // The setting's name holds the file's id, so a transaction that writes several files remembers a
  // slot for each of them. It is set as local to the transaction and is gone when that ends.
  const std::string setting = "'dovek.slot_" + Number(file_id) + "'";
  // The count is written into the function's text when the file is made, and has to agree with the
  // rows CreateTables puts into dovek_changes. If it were 8, a server process with pid 1003 would
  // have slot 3 as its own and try 3, 4, 5, 6, 7, 0, 1, 2.
  const std::string slots = Number(kChangeSlots);
  // Each session tries its own slot first, so that sessions keep apart and a snapshot seldom
  // meets a slot another writer committed to since (40001: the next one is tried).
  const std::string take_slot =
      "CREATE FUNCTION " + schema +
      ".dovek_take_slot() RETURNS integer LANGUAGE plpgsql AS $$DECLARE taken integer;"
      " candidate integer; own integer := pg_backend_pid() % " +
      slots +
      "; BEGIN"
      " FOR candidate IN SELECT (own + i) % " +
      slots + " FROM generate_series(0, " + Number(kChangeSlots - 1) +
      ") AS i LOOP BEGIN"
      " PERFORM 1 FROM " +
      changes +
      " WHERE slot = candidate FOR NO KEY UPDATE SKIP LOCKED;"
      " IF FOUND THEN taken := candidate; EXIT; END IF;"
      " EXCEPTION WHEN serialization_failure THEN NULL; END; END LOOP;"
      " IF taken IS NULL THEN taken := own; PERFORM 1 FROM " +
      changes +
      " WHERE slot = taken FOR NO KEY UPDATE; END IF;"
      " PERFORM set_config(" +
      setting + ", taken::text, true); RETURN taken; END$$;";
  // FOR UPDATE on every slot conflicts with the FOR NO KEY UPDATE of a single writer, and the slot
  // order keeps two whole-file lockers from deadlocking. The whole lock notes no slot, so the
  // first change afterwards takes one, which the transaction's own locks do not hinder. The
  // trigger runs once per statement, so an update of many rows counts as one change. The
  // autoincrement value is compared again under the lock because another writer may have raised it
  // during the wait.
  return take_slot + "CREATE FUNCTION " + schema +
         ".dovek_write_lock(whole boolean) RETURNS void LANGUAGE plpgsql AS $$BEGIN"
         " IF whole THEN PERFORM count(*) FROM (SELECT 1 FROM " +
         changes + " ORDER BY slot FOR UPDATE) AS every_slot; ELSE PERFORM " + schema +
         ".dovek_take_slot(); END IF; END$$;"
         "CREATE FUNCTION " +
         schema +
         ".dovek_count_change() RETURNS trigger LANGUAGE plpgsql AS $$DECLARE mine integer :="
         " NULLIF(current_setting(" +
         setting + ", true), '')::integer; BEGIN IF mine IS NULL THEN mine := " + schema +
         ".dovek_take_slot(); END IF; UPDATE " + changes +
         " SET count = count + 1 WHERE slot = mine; RETURN NULL; END$$;"
         "CREATE TRIGGER dovek_changes AFTER INSERT OR UPDATE OR DELETE ON " +
         schema + ".dovek_records FOR EACH STATEMENT EXECUTE FUNCTION " + schema +
         ".dovek_count_change();"
         "CREATE FUNCTION " +
         schema +
         ".dovek_raise_autoincrement(sequence regclass, value bigint) RETURNS void"
         " LANGUAGE plpgsql AS $$BEGIN"
         " IF value > COALESCE(pg_sequence_last_value(sequence), 0) THEN"
         " PERFORM " +
         schema +
         ".dovek_write_lock(true);"
         " IF value > COALESCE(pg_sequence_last_value(sequence), 0) THEN"
         " PERFORM setval(sequence, value); END IF; END IF; END$$";
}

// Runs inside the caller's transaction. The tables come before WriteLockFunctions in the text
// because CREATE TRIGGER needs dovek_records to exist. StoreIndexRows inserts without column
// lists, so a change to the order of columns in dovek_indexes or dovek_segments must be made there
// too.
int32_t CreateTables(PgSession& session, const std::string& schema, int32_t file_id) {
  // The largest cursor position, 281474976710655, is 2^48 - 1: a record's lock key is id << 48 |
  // position, so a larger position would run into the bits of the file's id.
  const std::string sql =
      "CREATE SCHEMA " + schema +
      ";"
      "CREATE TABLE " +
      schema +
      ".dovek_definition (name text PRIMARY KEY, value bigint, text text);"
      "CREATE TABLE " +
      schema +
      ".dovek_indexes (number integer PRIMARY KEY,"
      " duplicates boolean NOT NULL, modifiable boolean NOT NULL, acs_mode integer NOT NULL,"
      " acs_name text NOT NULL, acs_number integer NOT NULL, acs_table bytea NOT NULL,"
      " column_name text NOT NULL);"
      "CREATE TABLE " +
      schema +
      ".dovek_segments (index_number integer NOT NULL,"
      " position integer NOT NULL, field_offset integer NOT NULL, field_length integer NOT NULL,"
      " data_type integer NOT NULL, descending boolean NOT NULL, null_key_mode integer NOT NULL,"
      " null_value integer NOT NULL, PRIMARY KEY (index_number, position));"
      "CREATE TABLE " +
      schema +
      ".dovek_records (cursor_position bigint"
      " GENERATED ALWAYS AS IDENTITY (MAXVALUE 281474976710655) PRIMARY KEY,"
      " data bytea NOT NULL);"
      // The change counter in kChangeSlots rows (pg_file_schema.h, invariant 5), made whole
      // with the file so that a snapshot sees every slot a later writer may lock.
      "CREATE TABLE " +
      schema +
      ".dovek_changes (slot integer PRIMARY KEY, count bigint NOT NULL);"
      "INSERT INTO " +
      schema + ".dovek_changes SELECT slot, 0 FROM generate_series(0, " + Number(kChangeSlots - 1) +
      ") AS slot;" + WriteLockFunctions(schema, file_id);
  return session.Execute(sql.c_str());
}

// Writes a row for each entry of kDefinitionValueFields, the same table LoadValues reads by, so an
// integer field added there is both stored and loaded. Integers go into the column value, the two
// owner texts into the column text.
int32_t InsertDefinition(PgSession& session, const std::string& schema, const FileDefinition& d) {
  std::string sql = "INSERT INTO " + schema + ".dovek_definition (name, value, text) VALUES ";
  for (const DefinitionValueField& field : kDefinitionValueFields) {
    // Each row ends with a comma because the owner rows always follow.
    sql += std::string("('") + field.name + "', " + Number(d.*field.member) + ", NULL), ";
  }
  sql += "('owner_salt', NULL, $1), ('owner_hash', NULL, $2)";
  PgResult result;
  // The owner texts travel as zero-terminated parameters, so they need no quoting but must hold no
  // zero byte.
  return session.Query(sql.c_str(), {d.owner_salt.c_str(), d.owner_hash.c_str()}, &result);
}

// The caller's transaction keeps the two halves together: index rows without the column and its
// indexes, or the reverse, would not match what LoadIndexes reads.
int32_t InsertIndex(PgSession& session, const std::string& schema, const IndexDefinition& index,
                    bool unique) {
  int32_t status = CreateIndexStructure(session, schema, index, unique);
  if (status == 0) status = StoreIndexRows(session, schema, index);
  return status;
}

// Finds file `name` in the catalog and locks its row for the transaction; 0 in *id when the
// catalog has no such file.
int32_t LockCatalogRow(PgSession& session, const std::string& name, int32_t* id) {
  PgResult result;
  // FOR UPDATE makes another delete, rename or overwrite of this file wait until this transaction
  // ends. Names are unique in the catalog, so one row is the most there can be.
  const int32_t status = session.Query("SELECT id FROM dovek.files WHERE name = $1 FOR UPDATE",
                                       {name.c_str()}, &result, LockTarget::kFile);
  if (status != 0) return status;
  *id = PQntuples(result.get()) == 1 ? std::atoi(PQgetvalue(result.get(), 0, 0)) : 0;
  return 0;
}

// Takes the file's open lock for the transaction: FILE_IN_USE while a session has it open.
int32_t HoldUnused(PgSession& session, int32_t id) {
  PgResult result;
  const std::string tag = Number(kFileOpenLockTag);
  const std::string file = Number(id);
  // The try form answers at once instead of waiting. An exclusive request fails against the shared
  // lock of another session that has the file open, but not against locks of this same session, so
  // a caller must rule those out beforehand. The lock ends with the transaction.
  const int32_t status = session.Query("SELECT pg_try_advisory_xact_lock($1::integer, $2::integer)",
                                       {tag.c_str(), file.c_str()}, &result);
  if (status != 0) return status;
  return PQgetvalue(result.get(), 0, 0)[0] == 't' ? 0 : DOVEK_STATUS_CODE_FILE_IN_USE;
}

// Begins `transaction` holding file `name` for a change: its catalog row locked, its open lock
// taken. FILE_NOT_FOUND, FILE_IN_USE.
int32_t BeginOnUnusedFile(PgSession& session, PgTransaction& transaction, const std::string& name,
                          int32_t* id) {
  // The transaction belongs to the caller, so both locks outlast this call. The row comes first
  // because the open lock's key is the id found there.
  int32_t status = transaction.Begin();
  if (status == 0) status = LockCatalogRow(session, name, id);
  if (status == 0 && *id == 0) status = DOVEK_STATUS_CODE_FILE_NOT_FOUND;
  if (status == 0) status = HoldUnused(session, *id);
  return status;
}

// CASCADE takes the tables, functions and sequences along with the schema. IF EXISTS lets the
// catalog row go even when the schema is already gone. Both statements count only once the caller
// commits.
int32_t DropFile(PgSession& session, int32_t id) {
  const std::string sql = "DROP SCHEMA IF EXISTS " + RemoteFileSchema(id) +
                          " CASCADE; DELETE FROM dovek.files WHERE id = " + Number(id);
  return session.Execute(sql.c_str());
}

// The catalog's names are UNIQUE, so a duplicate key from an insert or update there is read as a
// name already taken.
int32_t StatusOfNameConflict(int32_t status) {
  return status == DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE ? DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS
                                                         : status;
}

// Rows are matched by name, not by order. A name that is not known here is passed over, and a
// field without a row keeps the value *d came with.
int32_t LoadValues(PgSession& session, const std::string& schema, FileDefinition* d) {
  PgResult result;
  int32_t status = session.Query(
      ("SELECT name, value, text FROM " + schema + ".dovek_definition").c_str(), {}, &result);
  if (status != 0) return status;
  std::map<std::string, int32_t*> integers;
  for (const DefinitionValueField& field : kDefinitionValueFields) {
    integers[field.name] = &(d->*field.member);
  }
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    const std::string key = PQgetvalue(result.get(), row, 0);
    auto integer = integers.find(key);
    if (integer != integers.end()) {
      *integer->second = std::atoi(PQgetvalue(result.get(), row, 1));
    } else if (key == "owner_salt" || key == "owner_hash") {
      (key == "owner_salt" ? d->owner_salt : d->owner_hash) = PQgetvalue(result.get(), row, 2);
    }
  }
  // A caller that gets 0 can rely on a length from 1 to DOVEK_MAXIMUM_RECORD_LENGTH.
  if (d->fixed_record_length <= 0 || d->fixed_record_length > DOVEK_MAXIMUM_RECORD_LENGTH) {
    return DOVEK_STATUS_CODE_FILE_DAMAGED;
  }
  return 0;
}

// Runs its three queries first and then joins the results by index number. The index rows must be
// handled first, since the unique indexes and the segments attach to entries already in
// d->indexes. Segments are appended, so *d has to arrive without any.
int32_t LoadIndexes(PgSession& session, const std::string& schema, FileDefinition* d) {
  PgResult indexes;
  int32_t status =
      session.Query(("SELECT number, duplicates, modifiable, acs_mode, acs_name, acs_number,"
                     " encode(acs_table, 'hex'), column_name FROM " +
                     schema + ".dovek_indexes ORDER BY number")
                        .c_str(),
                    {}, &indexes);
  // The unique indexes the server holds: a file made before every index without duplicates had
  // one still relies on the engine's own look for a duplicate.
  PgResult unique;
  if (status == 0) {
    // "dovek_unique_" is 13 characters long, so the number starts at character 14: dovek_unique_3
    // gives 3. The backslashes make LIKE take the underscores literally instead of as wildcards.
    status = session.Query(
        "SELECT substr(indexname, 14)::integer FROM pg_indexes WHERE schemaname = $1"
        " AND indexname LIKE 'dovek\\_unique\\_%'",
        {schema.c_str()}, &unique);
  }
  PgResult segments;
  if (status == 0) {
    status = session.Query(("SELECT index_number, field_offset, field_length, data_type,"
                            " descending, null_key_mode, null_value FROM " +
                            schema + ".dovek_segments ORDER BY index_number, position")
                               .c_str(),
                           {}, &segments);
  }
  if (status != 0) return status;
  // The text belongs to the result and is valid only while that lives; what is kept longer is
  // converted or copied below.
  auto text = [](const PgResult& result, int row, int column) {
    return PQgetvalue(result.get(), row, column);
  };
  for (int row = 0; row < PQntuples(indexes.get()); ++row) {
    IndexDefinition index;
    index.number = std::atoi(text(indexes, row, 0));
    index.spec.duplicates_allowed = text(indexes, row, 1)[0] == 't';
    index.spec.modifiable = text(indexes, row, 2)[0] == 't';
    index.spec.acs_mode = std::atoi(text(indexes, row, 3));
    index.acs_name = text(indexes, row, 4);
    index.acs_number = std::atoi(text(indexes, row, 5));
    std::string acs;
    // The decoded length must equal the table's size exactly, so that the memcpy below fills the
    // whole table and writes nothing beyond it.
    if (!FromHex(text(indexes, row, 6), &acs) || acs.size() != index.spec.acs_table.size()) {
      return DOVEK_STATUS_CODE_FILE_DAMAGED;
    }
    std::memcpy(index.spec.acs_table.data(), acs.data(), acs.size());
    index.column = text(indexes, row, 7);
    d->indexes[index.number] = index;
  }
  for (int row = 0; row < PQntuples(unique.get()); ++row) {
    auto index = d->indexes.find(std::atoi(text(unique, row, 0)));
    // The server's unique index counts only where the definition forbids duplicates too. One whose
    // number has no index row is passed over, whereas a segment without its index is damage.
    if (index != d->indexes.end() && !index->second.spec.duplicates_allowed) {
      index->second.unique_in_store = true;
    }
  }
  for (int row = 0; row < PQntuples(segments.get()); ++row) {
    auto index = d->indexes.find(std::atoi(text(segments, row, 0)));
    if (index == d->indexes.end()) return DOVEK_STATUS_CODE_FILE_DAMAGED;
    KeySegmentSpec segment;
    segment.offset = std::atoi(text(segments, row, 1));
    segment.length = std::atoi(text(segments, row, 2));
    segment.data_type = std::atoi(text(segments, row, 3));
    segment.descending = text(segments, row, 4)[0] == 't';
    segment.null_key_mode = std::atoi(text(segments, row, 5));
    segment.null_value = static_cast<uint8_t>(std::atoi(text(segments, row, 6)));
    // The query sorts by position, so appending restores the order of the segments in the key.
    index->second.spec.segments.push_back(segment);
  }
  // An index row whose segments are missing shows up only here. The column name is checked as well
  // because it is put into SQL text unquoted.
  for (const auto& entry : d->indexes) {
    if (entry.second.spec.segments.empty() || !IsKeyColumnName(entry.second.column)) {
      return DOVEK_STATUS_CODE_FILE_DAMAGED;
    }
  }
  return 0;
}

}  // namespace

// Segment 0 of index 2 in dovek_f7 gives dovek_f7.dovek_autoincrement_2_0. Sequences are created
// under this name, so another pattern would no longer find those of existing files.
std::string AutoincrementSequence(const std::string& schema, int32_t index, size_t segment) {
  return schema + ".dovek_autoincrement_" + Number(index) + "_" +
         Number(static_cast<int64_t>(segment));
}

// IF NOT EXISTS lets the call be repeated for an index that is partly there, but a column, index
// or sequence already present under the name is kept as it is, whatever its shape. Records already
// in the table get NULL in a new column and stay out of its indexes until a key is written.
int32_t CreateIndexStructure(PgSession& session, const std::string& schema,
                             const IndexDefinition& index, bool unique) {
  if (!IsKeyColumnName(index.column)) return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  const std::string n = Number(index.number);
  const std::string& column = index.column;
  const std::string table = schema + ".dovek_records";
  // For key_0 the index covers (key_0, cursor_position), which gives records with equal keys a
  // fixed order. Records whose key is NULL take no place in it.
  std::string sql = "ALTER TABLE " + table + " ADD COLUMN IF NOT EXISTS " + column + " bytea;" +
                    "CREATE INDEX IF NOT EXISTS dovek_index_" + n + " ON " + table + " (" + column +
                    ", cursor_position) WHERE " + column + " IS NOT NULL;";
  // The number in the sequence's name is the segment's place in the whole key, counted from 0: an
  // autoincrement segment after one of another type gets 1.
  for (size_t segment = 0; segment < index.spec.segments.size(); ++segment) {
    if (index.spec.segments[segment].data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
    sql += "CREATE SEQUENCE IF NOT EXISTS " + AutoincrementSequence(schema, index.number, segment) +
           ";";
  }
  if (unique) {
    // cursor_position is left out here, since with it no two entries could ever be equal. Any
    // number of records may have a NULL key.
    sql += "CREATE UNIQUE INDEX IF NOT EXISTS dovek_unique_" + n + " ON " + table + " (" + column +
           ") WHERE " + column + " IS NOT NULL;";
  }
  return session.Execute(sql.c_str());
}

// Deletes the index's rows before inserting them, so the same call adds an index or replaces its
// description. It begins no transaction: the caller's must cover the gap between the deletes and
// the last insert.
int32_t StoreIndexRows(PgSession& session, const std::string& schema,
                       const IndexDefinition& index) {
  // Without a segment the INSERT below would end after VALUES, which is a syntax error.
  if (!IsKeyColumnName(index.column) || index.spec.segments.empty()) {
    return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;
  }
  const std::string n = Number(index.number);
  std::string sql = "DELETE FROM " + schema + ".dovek_segments WHERE index_number = " + n +
                    "; DELETE FROM " + schema + ".dovek_indexes WHERE number = " + n +
                    "; INSERT INTO " + schema + ".dovek_segments VALUES ";
  for (size_t i = 0; i < index.spec.segments.size(); ++i) {
    const KeySegmentSpec& s = index.spec.segments[i];
    // The values stand in the order of the table's columns. For index 2, a first segment at offset
    // 4 with length 10 begins "(2, 0, 4, 10, ".
    sql += (i == 0 ? "(" : ", (") + n + ", " + Number(i) + ", " + Number(s.offset) + ", " +
           Number(s.length) + ", " + Number(s.data_type) + ", " +
           (s.descending ? "true" : "false") + ", " + Number(s.null_key_mode) + ", " +
           Number(s.null_value) + ")";
  }
  int32_t status = session.Execute(sql.c_str());
  if (status != 0) return status;
  // Sent as hex and turned back by decode on the server, because a zero-terminated text parameter
  // cannot carry zero bytes.
  const std::string acs = Hex(index.spec.acs_table.data(), index.spec.acs_table.size());
  const std::string values[] = {n,
                                index.spec.duplicates_allowed ? "true" : "false",
                                index.spec.modifiable ? "true" : "false",
                                Number(index.spec.acs_mode),
                                index.acs_name,
                                Number(index.acs_number),
                                acs,
                                index.column};
  // Holds pointers into the strings of values, which must therefore live until Query returns.
  std::vector<const char*> parameters;
  for (const std::string& value : values) parameters.push_back(value.c_str());
  PgResult result;
  return session.Query(("INSERT INTO " + schema +
                        ".dovek_indexes VALUES ($1, $2, $3, $4, $5, $6, decode($7, 'hex'), $8)")
                           .c_str(),
                       parameters, &result);
}

bool UniqueOnServer(const IndexSpec& index) { return !index.duplicates_allowed; }

// The prefix is 4 characters, so a size below 5 means that no digit follows: "key_" and "key_1a"
// fail, "key_0" and "key_12" pass. Other functions put the name into SQL unquoted on the strength
// of this check.
bool IsKeyColumnName(const std::string& column) {
  if (column.size() < 5 || column.compare(0, 4, "key_") != 0) return false;
  for (size_t i = 4; i < column.size(); ++i) {
    if (column[i] < '0' || column[i] > '9') return false;
  }
  return true;
}

// Id 12 gives dovek_f12, which needs no quotes in SQL. The file's name has no part in it, so a
// rename leaves the schema alone.
std::string RemoteFileSchema(int32_t id) { return "dovek_f" + Number(id); }

namespace {

// Once the catalog's numbers have all been given, a new file takes the smallest number that no
// file holds any more (one deleted), under the catalog's lock so that two creators never pick
// the same. DISK_FULL when every number is in use. Inside the create's transaction, after its
// failed insert (rolled back to the savepoint before it).
int32_t TakeFreedFileNumber(PgSession& session, const std::string& name, const std::string& version,
                            PgResult* inserted) {
  // After an error PostgreSQL refuses every further statement of the transaction until it is
  // rolled back. Going back only to the savepoint keeps what came before it, such as an
  // overwrite's drop of the old file.
  int32_t status = session.Execute("ROLLBACK TO SAVEPOINT dovek_file_number");
  if (status == 0) {
    const std::string lock =
        "SELECT pg_advisory_xact_lock(" + std::to_string(kCatalogLockTag) + ", 0)";
    status = session.Execute(lock.c_str());
  }
  PgResult found;
  if (status == 0) {
    // The smallest free number is either 1 or one more than a number in use. With ids 1, 2 and 4
    // the candidates are 1, 2, 3 and 5, and 3 is the first without a file. The bound on id keeps
    // 32768 from becoming a candidate.
    status = session.Query(
        "SELECT min(number) FROM (SELECT 1 AS number UNION ALL SELECT id + 1 FROM dovek.files"
        " WHERE id < 32767) candidates"
        " WHERE NOT EXISTS (SELECT 1 FROM dovek.files WHERE id = candidates.number)",
        {}, &found);
  }
  if (status != 0) return status;
  // min over no candidates still gives one row, holding NULL.
  if (PQgetisnull(found.get(), 0, 0)) return DOVEK_STATUS_CODE_DISK_FULL;
  const std::string number = PQgetvalue(found.get(), 0, 0);
  // A schema the catalog no longer names is never looked at (catalog.h), so one left by a file
  // deleted before files were dropped whole goes first.
  const std::string drop =
      "DROP SCHEMA IF EXISTS " + RemoteFileSchema(std::atoi(number.c_str())) + " CASCADE";
  status = session.Execute(drop.c_str());
  if (status != 0) return status;
  // The id column is GENERATED ALWAYS and takes an explicit value only with OVERRIDING SYSTEM
  // VALUE. The identity's sequence stays exhausted, so later creates come through here as well.
  return StatusOfNameConflict(
      session.Query("INSERT INTO dovek.files (id, name, storage_version) OVERRIDING SYSTEM VALUE"
                    " VALUES ($1, $2, $3) RETURNING id",
                    {number.c_str(), name.c_str(), version.c_str()}, inserted, LockTarget::kFile));
}

}  // namespace

int32_t CreateRemoteFile(PgSession& session, const std::string& name,
                         const FileDefinition& definition, const IndexDefinition* index,
                         bool unique, int32_t create_mode, int32_t* id) {
  if (create_mode != DOVEK_CREATE_MODE_OVERWRITE && create_mode != DOVEK_CREATE_MODE_NO_OVERWRITE) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  PgTransaction transaction(session);
  int32_t status = transaction.Begin();
  int32_t existing = 0;
  // The old file is dropped in the transaction that makes the new one, so a failure further down
  // leaves the old one in place. Without overwrite nothing is looked up beforehand: the unique
  // name refuses the insert.
  if (status == 0 && create_mode == DOVEK_CREATE_MODE_OVERWRITE) {
    status = LockCatalogRow(session, name, &existing);
    if (status == 0 && existing != 0) status = HoldUnused(session, existing);
    if (status == 0 && existing != 0) status = DropFile(session, existing);
  }
  PgResult inserted;
  const std::string version = Number(kRemoteStorageVersion);
  // Has to stand before the insert, since TakeFreedFileNumber returns to it.
  if (status == 0) status = session.Execute("SAVEPOINT dovek_file_number");
  if (status == 0) {
    status = StatusOfNameConflict(session.Query(
        "INSERT INTO dovek.files (name, storage_version) VALUES ($1, $2) RETURNING id",
        {name.c_str(), version.c_str()}, &inserted, LockTarget::kFile));
  }
  // DISK_FULL from the insert is taken to mean that the identity has given its last number, so a
  // freed one is tried before giving up.
  if (status == DOVEK_STATUS_CODE_DISK_FULL) {
    status = TakeFreedFileNumber(session, name, version, &inserted);
  }
  if (status != 0) return status;
  // Both inserts return the id, so the schema's name follows from the row whichever of them made
  // it.
  const int32_t made = std::atoi(PQgetvalue(inserted.get(), 0, 0));
  const std::string schema = RemoteFileSchema(made);
  status = CreateTables(session, schema, made);
  if (status == 0) status = InsertDefinition(session, schema, definition);
  if (status == 0 && index != nullptr) status = InsertIndex(session, schema, *index, unique);
  if (status == 0) status = transaction.Commit();
  // Set only after the commit, so a caller never gets the id of a file that was rolled back.
  if (status == 0 && id != nullptr) *id = made;
  return status;
}

// Takes no lock, so the file may be renamed or deleted right after the answer. A change must look
// it up again under the row's lock, as BeginOnUnusedFile does.
int32_t FindRemoteFile(PgSession& session, const std::string& name, int32_t* id) {
  PgResult result;
  const int32_t status = session.Query(
      "SELECT id, storage_version FROM dovek.files WHERE name = $1", {name.c_str()}, &result);
  if (status != 0) return status;
  if (PQntuples(result.get()) != 1) return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
  const int32_t version = std::atoi(PQgetvalue(result.get(), 0, 1));
  // An older storage version is refused just like a newer one, and *id stays as it was.
  if (version != kRemoteStorageVersion) return DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE;
  *id = std::atoi(PQgetvalue(result.get(), 0, 0));
  return 0;
}

// Collects into a local copy and hands it over after the commit, so *definition is unchanged on
// failure.
int32_t LoadRemoteDefinition(PgSession& session, int32_t id, FileDefinition* definition) {
  const std::string schema = RemoteFileSchema(id);
  FileDefinition loaded;
  // Both reads see one state of the file.
  PgTransaction transaction(session);
  // REPEATABLE READ gives all the queries one snapshot. Under READ COMMITTED each would take its
  // own, and segments could come from a later state than their indexes.
  int32_t status = transaction.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ");
  if (status == 0) status = LoadValues(session, schema, &loaded);
  if (status == 0) status = LoadIndexes(session, schema, &loaded);
  if (status == 0) status = transaction.Commit();
  if (status == 0) *definition = loaded;
  return status;
}

int32_t DeleteRemoteFile(PgSession& session, const std::string& name) {
  PgTransaction transaction(session);
  int32_t id = 0;
  // The locks last until the commit, so no other session can open or rename the file between the
  // check and the drop.
  int32_t status = BeginOnUnusedFile(session, transaction, name, &id);
  if (status == 0) status = DropFile(session, id);
  return status == 0 ? transaction.Commit() : status;
}

// Only the catalog row changes; the data stays where it is, since the schema is named by the id.
int32_t RenameRemoteFile(PgSession& session, const std::string& from, const std::string& to) {
  PgTransaction transaction(session);
  int32_t id = 0;
  int32_t status = BeginOnUnusedFile(session, transaction, from, &id);
  // Nothing is ever replaced, as on disk: not even a file by itself.
  if (status == 0 && from == to) status = DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS;
  if (status == 0) {
    PgResult result;
    const std::string file = Number(id);
    // The unique name decides whether the target is free, in the same step that takes it; a
    // separate look beforehand could be overtaken by another session.
    status =
        StatusOfNameConflict(session.Query("UPDATE dovek.files SET name = $1 WHERE id = $2",
                                           {to.c_str(), file.c_str()}, &result, LockTarget::kFile));
  }
  return status == 0 ? transaction.Commit() : status;
}

// Appends to *names without clearing it. For path "a/b" the file "a/b/c" gives "c", while
// "a/b/c/d" is left out because a slash remains after the prefix. A directory without files gives
// 0 and adds nothing.
int32_t ListRemoteFiles(PgSession& session, const std::string& path,
                        std::vector<std::string>* names) {
  // The prefix is matched as text, not as a pattern (a directory's name may hold LIKE's
  // wildcards), and counted in characters as substr counts them.
  const std::string prefix = path + "/";
  PgResult result;
  // Sorting by the UTF-8 bytes gives the same order on every server, whatever the database's
  // encoding.
  const int32_t status = session.Query(
      "SELECT substr(name, length($1) + 1) FROM dovek.files WHERE starts_with(name, $1)"
      " AND strpos(substr(name, length($1) + 1), '/') = 0 ORDER BY convert_to(name, 'UTF8')",
      {prefix.c_str()}, &result);
  if (status != 0) return status;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    names->push_back(PQgetvalue(result.get(), row, 0));
  }
  return 0;
}

}  // namespace dovek::engine
