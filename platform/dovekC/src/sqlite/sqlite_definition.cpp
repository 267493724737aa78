// sqlite_definition.cpp: the definition an engine file keeps in its SQLite database:
// dovek_definition(name, value), dovek_indexes, dovek_segments, and the order hints of
// dovek_index_order (engine_core.h describes the tables).
#include <cstring>

#include "sqlite_binding.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"
#include "statement_cache.h"

namespace dovek::engine {
namespace {

// Statements here bind their texts and blobs with SQLITE_STATIC: the bytes outlive the step, and
// a bind that copies could fail for want of memory and leave NULL in place of the value.

int32_t LoadDefinitionValues(sqlite3* db, FileDefinition* d) {
  sqlite3_stmt* statement = nullptr;
  int rc =
      sqlite3_prepare_v2(db, "SELECT name, value FROM dovek_definition", -1, &statement, nullptr);
  // Any failure to prepare, a missing dovek_definition table included, counts as a damaged file,
  // whatever code SQLite gave. SQLite leaves the statement null then, so there is nothing to
  // finalize.
  if (rc != SQLITE_OK) return DOVEK_STATUS_CODE_FILE_DAMAGED;
  // Each known name leads to the address of its int32_t member in *d, reached through the member
  // pointer in kDefinitionValueFields. A field added to that list is therefore loaded here and
  // written by SqliteInsertDefinition with no further code.
  std::map<std::string, int32_t*> integers;
  for (const DefinitionValueField& field : kDefinitionValueFields) {
    integers[field.name] = &(d->*field.member);
  }
  // Rows whose name matches nothing are passed over, for instance a value such as
  // "autoincrement.2.0", which AddAutoincrementTable moves out of this table. A known name without
  // a row leaves its member as it was on entry.
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    if (name == nullptr) continue;
    const std::string key(name);
    auto integer = integers.find(key);
    if (integer != integers.end()) {
      *integer->second = sqlite3_column_int(statement, 1);
    } else if (key == "owner_salt" || key == "owner_hash") {
      // SQLite's text pointer lasts only until the next step, so the bytes are copied into the
      // member. A NULL value becomes an empty string.
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      (key == "owner_salt" ? d->owner_salt : d->owner_hash) = text == nullptr ? "" : text;
    }
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  // DOVEK_MAXIMUM_RECORD_LENGTH itself is accepted; zero and negative lengths are not.
  if (d->fixed_record_length <= 0 || d->fixed_record_length > DOVEK_MAXIMUM_RECORD_LENGTH) {
    return DOVEK_STATUS_CODE_FILE_DAMAGED;
  }
  return 0;
}

// Walks dovek_indexes in number order and, for each index, runs the second statement again to
// collect its segments in position order. An index enters d->indexes only once its segment list is
// complete. Errors inside the loop break instead of returning, so that both statements reach the
// finalize calls at the end.
int32_t LoadIndexes(sqlite3* db, FileDefinition* d) {
  sqlite3_stmt* indexes = nullptr;
  sqlite3_stmt* segments = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT number, duplicates, modifiable, acs_mode, acs_name,"
                              " acs_number, acs_table, column_name FROM dovek_indexes"
                              " ORDER BY number",
                              -1, &indexes, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db,
                            "SELECT field_offset, field_length, data_type, descending,"
                            " null_key_mode, null_value FROM dovek_segments"
                            " WHERE index_number = ? ORDER BY position",
                            -1, &segments, nullptr);
  }
  int32_t status = rc == SQLITE_OK ? 0 : DOVEK_STATUS_CODE_FILE_DAMAGED;
  while (status == 0 && (rc = sqlite3_step(indexes)) == SQLITE_ROW) {
    IndexDefinition index;
    index.number = sqlite3_column_int(indexes, 0);
    index.spec.duplicates_allowed = sqlite3_column_int(indexes, 1) != 0;
    index.spec.modifiable = sqlite3_column_int(indexes, 2) != 0;
    index.spec.acs_mode = sqlite3_column_int(indexes, 3);
    const char* acs_name = reinterpret_cast<const char*>(sqlite3_column_text(indexes, 4));
    index.acs_name = acs_name == nullptr ? "" : acs_name;
    index.acs_number = sqlite3_column_int(indexes, 5);
    // The exact size is checked before the copy because memcpy takes 256 bytes without looking: a
    // NULL column counts 0 bytes and is refused here.
    if (sqlite3_column_bytes(indexes, 6) != 256) {
      status = DOVEK_STATUS_CODE_FILE_DAMAGED;
      break;
    }
    std::memcpy(index.spec.acs_table.data(), sqlite3_column_blob(indexes, 6), 256);
    const char* column = reinterpret_cast<const char*>(sqlite3_column_text(indexes, 7));
    index.column = column == nullptr ? "" : column;
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset must
    // come before the bind for each index after the first.
    sqlite3_reset(segments);
    rc = sqlite3_bind_int(segments, 1, index.number);
    if (rc != SQLITE_OK) {
      status = StatusFromSqlite(rc);
      break;
    }
    while ((rc = sqlite3_step(segments)) == SQLITE_ROW) {
      KeySegmentSpec segment;
      segment.offset = sqlite3_column_int(segments, 0);
      segment.length = sqlite3_column_int(segments, 1);
      segment.data_type = sqlite3_column_int(segments, 2);
      segment.descending = sqlite3_column_int(segments, 3) != 0;
      segment.null_key_mode = sqlite3_column_int(segments, 4);
      segment.null_value = static_cast<uint8_t>(sqlite3_column_int(segments, 5));
      index.spec.segments.push_back(segment);
    }
    // A segment read that fails is reported as damage too, not translated. An index needs at least
    // one segment and a column name to be usable.
    if (rc != SQLITE_DONE || index.spec.segments.empty() || index.column.empty()) {
      status = DOVEK_STATUS_CODE_FILE_DAMAGED;
      break;
    }
    d->indexes[index.number] = index;
  }
  // Status is still 0 only when the outer step ended the loop, so rc is that step's result here
  // and not one left by the segment loop: SQLITE_DONE after the last index, otherwise an error.
  if (status == 0 && rc != SQLITE_DONE) status = StatusFromSqlite(rc);
  sqlite3_finalize(indexes);
  sqlite3_finalize(segments);
  return status;
}

}  // namespace

// Reuses one prepared insert for the integer fields and then for the two owner texts, and returns
// the first failure. It opens no transaction: rows inserted before a failure stay unless the
// caller rolls them back.
int32_t SqliteInsertDefinition(sqlite3* db, const FileDefinition& d) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "INSERT INTO dovek_definition(name, value) VALUES (?, ?)", -1,
                              &statement, nullptr);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  int32_t status = 0;
  for (const DefinitionValueField& field : kDefinitionValueFields) {
    sqlite3_reset(statement);
    int bound = sqlite3_bind_text(statement, 1, field.name, -1, SQLITE_STATIC);
    KeepFirstError(&bound, sqlite3_bind_int64(statement, 2, d.*field.member));
    if ((status = StepOnceBound(statement, bound)) != 0) break;
  }
  // The pairs carry pointers to the strings of `d`, not copies, so the bound bytes live as long as
  // the definition does. The loop tests status first because a failure among the integer fields
  // must not be overwritten by a later success.
  for (const auto& text :
       {std::make_pair("owner_salt", &d.owner_salt), std::make_pair("owner_hash", &d.owner_hash)}) {
    if (status != 0) break;
    sqlite3_reset(statement);
    int bound = sqlite3_bind_text(statement, 1, text.first, -1, SQLITE_STATIC);
    KeepFirstError(&bound,
                   sqlite3_bind_text(statement, 2, text.second->c_str(), -1, SQLITE_STATIC));
    status = StepOnceBound(statement, bound);
  }
  sqlite3_finalize(statement);
  return status;
}

// A failed prepare or step also answers false, so SqliteLoadIndexOrder then treats the file as one
// without hints. When the prepare fails the step is skipped, and finalizing a null statement does
// nothing.
bool SqliteTracksIndexOrder(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  const bool found = sqlite3_prepare_v2(db,
                                        "SELECT 1 FROM sqlite_schema WHERE type = 'table'"
                                        " AND name = 'dovek_index_order'",
                                        -1, &statement, nullptr) == SQLITE_OK &&
                     sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  return found;
}

// Clears the hints first, so false is what remains for a file without the table and for an index
// without a row. Only a row with a nonzero in_cursor_order sets a hint to true. The indexes must
// already be in `definition`, since rows for unknown numbers are skipped.
int32_t SqliteLoadIndexOrder(sqlite3* db, FileDefinition* definition) {
  for (auto& entry : definition->indexes) entry.second.may_follow_cursor_order = false;
  if (!SqliteTracksIndexOrder(db)) return DOVEK_STATUS_CODE_SUCCESS;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT index_number, in_cursor_order FROM dovek_index_order", -1,
                              &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return StatusFromSqlite(rc);
  }
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto found = definition->indexes.find(sqlite3_column_int(statement, 0));
    // A row for an index whose spec IndexOrderTracked rejects is ignored, whatever it says, and
    // the hint stays false.
    if (found != definition->indexes.end() && IndexOrderTracked(found->second.spec)) {
      found->second.may_follow_cursor_order = sqlite3_column_int(statement, 1) != 0;
    }
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

// Builds the definition in a local object and moves it out only when all three steps succeed, so a
// failure leaves *definition untouched. The order matters: the hints can only be set on indexes
// that LoadIndexes has already added.
int32_t SqliteLoadDefinition(sqlite3* db, FileDefinition* definition) {
  FileDefinition loaded;
  int32_t status = LoadDefinitionValues(db, &loaded);
  if (status == 0) status = LoadIndexes(db, &loaded);
  if (status == 0) status = SqliteLoadIndexOrder(db, &loaded);
  if (status == 0) *definition = std::move(loaded);
  return status;
}

int32_t SqliteFileStore::LoadDefinition(FileDefinition* definition) {
  return SqliteLoadDefinition(db_, definition);
}

int32_t SqliteFileStore::LoadIndexOrder(FileDefinition* definition) {
  return SqliteLoadIndexOrder(db_, definition);
}

bool SqliteFileStore::TracksIndexOrder() { return SqliteTracksIndexOrder(db_); }

// SQLite moves this number when the schema changes, as when a table or column is added, and not
// when rows of dovek_definition or dovek_indexes are merely rewritten. *version is written only on
// success.
int32_t SqliteFileStore::DefinitionVersion(int64_t* version) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare("PRAGMA schema_version", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  *version = sqlite3_column_int64(statement, 0);
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t SqliteFileStore::StoreDefinitionValue(const char* name, int64_t value) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      Prepare("INSERT OR REPLACE INTO dovek_definition(name, value) VALUES (?, ?)", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  // SQLITE_STATIC makes SQLite keep the caller's pointer, so `name` must stay alive until the step
  // is over. Resetting does not clear bindings, which is why both parameters are bound anew on
  // each call.
  int bound = sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
  KeepFirstError(&bound, sqlite3_bind_int64(statement, 2, value));
  return StepOnceBound(statement, bound);
}

// Uses the same SQL text as StoreDefinitionValue, with a text in place of the integer as second
// parameter. The length of -1 makes SQLite take the value up to its first zero byte.
int32_t SqliteFileStore::StoreDefinitionText(const char* name, const std::string& value) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      Prepare("INSERT OR REPLACE INTO dovek_definition(name, value) VALUES (?, ?)", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  int bound = sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
  KeepFirstError(&bound, sqlite3_bind_text(statement, 2, value.c_str(), -1, SQLITE_STATIC));
  return StepOnceBound(statement, bound);
}

// Deletes the old rows first, so the same call adds an index or replaces one. Without that,
// replacing three segments with two would leave the old row at position 2 behind. The deletes and
// inserts form one unit only inside a transaction of the caller.
int32_t SqliteFileStore::StoreIndexDefinition(const IndexDefinition& index) {
  int32_t status = RemoveIndexDefinition(index.number);
  if (status != 0) return status;
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare(
      "INSERT INTO dovek_indexes(number, duplicates, modifiable, acs_mode, acs_name, acs_number,"
      " acs_table, column_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  int bound = sqlite3_bind_int(statement, 1, index.number);
  KeepFirstError(&bound, sqlite3_bind_int(statement, 2, index.spec.duplicates_allowed ? 1 : 0));
  KeepFirstError(&bound, sqlite3_bind_int(statement, 3, index.spec.modifiable ? 1 : 0));
  KeepFirstError(&bound, sqlite3_bind_int(statement, 4, index.spec.acs_mode));
  KeepFirstError(&bound,
                 sqlite3_bind_text(statement, 5, index.acs_name.c_str(), -1, SQLITE_STATIC));
  KeepFirstError(&bound, sqlite3_bind_int(statement, 6, index.acs_number));
  // LoadIndexes refuses any other size than these 256 bytes, so the two places must change
  // together.
  KeepFirstError(&bound,
                 sqlite3_bind_blob(statement, 7, index.spec.acs_table.data(), 256, SQLITE_STATIC));
  KeepFirstError(&bound, sqlite3_bind_text(statement, 8, index.column.c_str(), -1, SQLITE_STATIC));
  status = StepOnceBound(statement, bound);
  // Reset by hand because the variable is reused for the segments and because the cache is cleared
  // at the end, before a reset at scope exit would run.
  sqlite3_reset(statement);
  // Positions count from 0 in the order of the vector, and LoadIndexes sorts by them to restore
  // that order. A failed index insert skips the loop.
  for (size_t position = 0; status == 0 && position < index.spec.segments.size(); ++position) {
    const KeySegmentSpec& segment = index.spec.segments[position];
    statement = Prepare(
        "INSERT INTO dovek_segments(index_number, position, field_offset, field_length,"
        " data_type, descending, null_key_mode, null_value) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        &rc);
    if (statement == nullptr) return StatusFromSqlite(rc);
    // The values stand in the order of the column list above. SQLite numbers parameters from 1, so
    // values[1], the position, goes to parameter 2. A new column needs a new entry here, another
    // question mark and a higher loop bound.
    const int values[] = {
        index.number,      static_cast<int>(position), segment.offset,        segment.length,
        segment.data_type, segment.descending ? 1 : 0, segment.null_key_mode, segment.null_value};
    int bound = SQLITE_OK;
    for (int i = 0; i < 8; ++i) {
      KeepFirstError(&bound, sqlite3_bind_int(statement, i + 1, values[i]));
    }
    status = StepOnceBound(statement, bound);
    sqlite3_reset(statement);
  }
  ForgetPrepared();  // statements prepared against the old schema go
  return status;
}

// Deleting no row is no error in SQLite, which lets StoreIndexDefinition call this for an index
// that is new. If the first delete fails, the segments are left alone.
int32_t SqliteFileStore::RemoveIndexDefinition(int32_t number) {
  for (const char* sql : {"DELETE FROM dovek_indexes WHERE number = ?",
                          "DELETE FROM dovek_segments WHERE index_number = ?"}) {
    int rc = SQLITE_OK;
    sqlite3_stmt* statement = Prepare(sql, &rc);
    if (statement == nullptr) return StatusFromSqlite(rc);
    const int32_t status = StepOnceBound(statement, sqlite3_bind_int(statement, 1, number));
    // The reset comes before the status check, so the statement does not stay active in the cache
    // after a failure either.
    sqlite3_reset(statement);
    if (status != 0) return status;
  }
  ForgetPrepared();
  return 0;
}

}  // namespace dovek::engine
