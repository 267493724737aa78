// record_store.cpp: rows of dovek_records, key columns and the handle's current record (see
// record_store.h for the cursor's invariants).
#include "record_store.h"

#include <algorithm>
#include <cstring>

#include "autoincrement.h"
#include "index_order.h"

namespace dovek::engine {
namespace {

// SQLite copies the bytes, and that copy can fail for want of memory: the caller must not step a
// statement whose bind failed, or the column would be written (or compared) as NULL.
int BindBlob(sqlite3_stmt* statement, int position, const std::string& bytes) {
  // A zero-length blob must still be a blob, not NULL: SQLite takes a non-null pointer for it.
  static const char kEmpty = 0;
  return sqlite3_bind_blob(statement, position, bytes.empty() ? &kEmpty : bytes.data(),
                           static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string ColumnBytes(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  const int length = sqlite3_column_bytes(statement, column);
  if (bytes == nullptr || length <= 0) return std::string();
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(length));
}

// After a write statement ran for the first time, or after SQLite had to prepare it again
// because the schema changed: if another process changed the file's indexes since this
// connection loaded them, its definition is out of date and the write would leave the new index
// without the record's key, so it must not land. Other schema changes are let through.
int32_t CheckIndexesUnchanged(FileConnection& connection, sqlite3_stmt* written, bool first_run) {
  if (!first_run && sqlite3_stmt_status(written, SQLITE_STMTSTATUS_REPREPARE, 0) == 0) {
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(
      "SELECT number, column_name FROM dovek_indexes ORDER BY number", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  auto known = connection.definition.indexes.begin();
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    if (known == connection.definition.indexes.end() ||
        known->first != sqlite3_column_int(statement, 0) || column == nullptr ||
        known->second.column != column) {
      return DOVEK_STATUS_CODE_INVALID_OPERATION;
    }
    ++known;
  }
  if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  if (known != connection.definition.indexes.end()) return DOVEK_STATUS_CODE_INVALID_OPERATION;
  sqlite3_stmt_status(written, SQLITE_STMTSTATUS_REPREPARE, 1);
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

FileObject::ReadAhead& ReadAheadOf(FileObject& file) {
  if (file.read_ahead == nullptr) file.read_ahead = std::make_shared<FileObject::ReadAhead>();
  return *file.read_ahead;
}

int32_t Finish(FileObject* file, int32_t status) {
  if (file != nullptr) file->last_status = status;
  return status;
}

bool LockModeValid(int32_t lock_mode) {
  return lock_mode >= DOVEK_LOCK_MODE_NONE && lock_mode <= DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT;
}

const IndexDefinition* FindIndex(const FileConnection& connection, int32_t index) {
  const auto found = connection.definition.indexes.find(index);
  return found == connection.definition.indexes.end() ? nullptr : &found->second;
}

uint32_t DataVersion(sqlite3* db) {
  unsigned int version = 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

int32_t CheckRecordLength(const FileDefinition& definition, const void* record, int64_t length,
                          bool whole_record_limit) {
  if (length < 0 || (record == nullptr && length > 0)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  if (length < definition.fixed_record_length) return DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
  if (whole_record_limit && length > DOVEK_MAXIMUM_RECORD_LENGTH) {
    return DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
  }
  if (length > definition.fixed_record_length &&
      definition.variable_length_records_mode == DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO) {
    return DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t ComputeKeyColumns(const FileDefinition& definition, const std::string& record,
                          std::vector<KeyColumnValue>* columns) {
  columns->clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
  std::string raw;
  for (const auto& entry : definition.indexes) {
    KeyColumnValue column;
    column.index = &entry.second;
    int32_t status = RawKeyFromRecord(entry.second.spec, bytes, record.size(), &raw);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    column.null = IsNullKey(entry.second.spec, reinterpret_cast<const uint8_t*>(raw.data()));
    if (!column.null) {
      status = IndexColumnValue(entry.second.spec, reinterpret_cast<const uint8_t*>(raw.data()),
                                raw.size(), &column.value);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    }
    columns->push_back(std::move(column));
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

bool EnforcedBySqlite(const IndexSpec& index) {
  if (index.duplicates_allowed || index.acs_mode != DOVEK_ACS_MODE_NONE) return false;
  for (const KeySegmentSpec& segment : index.segments) {
    switch (segment.data_type) {
      case DOVEK_DATA_TYPE_FLOAT:    // -0.0 and 0.0, and every NaN, are one key
      case DOVEK_DATA_TYPE_ZSTRING:  // bytes after the terminator do not count
      case DOVEK_DATA_TYPE_LSTRING:  // bytes after the length do not count
      case DOVEK_DATA_TYPE_BOOLEAN:  // every nonzero byte is true
        return false;
      default:
        break;
    }
  }
  return true;
}

int32_t CheckDuplicates(FileObject& file, const std::vector<KeyColumnValue>& columns,
                        int64_t own_cursor_position, const std::vector<bool>* changed,
                        bool include_enforced) {
  FileConnection& connection = *file.connection;
  for (size_t i = 0; i < columns.size(); ++i) {
    const KeyColumnValue& column = columns[i];
    if (column.null || column.index->spec.duplicates_allowed) continue;
    if (!include_enforced && EnforcedBySqlite(column.index->spec)) continue;
    if (changed != nullptr && !(*changed)[i]) continue;
    const std::string& encoded = column.value;
    std::string successor;
    const bool bounded = KeySuccessor(encoded, &successor);
    const std::string& name = column.index->column;
    std::string sql = "SELECT cursor_position FROM dovek_records WHERE " + name + " >= ?1 AND ";
    if (bounded) sql += name + " < ?2 AND ";
    sql += "cursor_position <> ?3 LIMIT 1";
    int rc = SQLITE_OK;
    sqlite3_stmt* statement = connection.statements->Get(sql, &rc);
    if (statement == nullptr) return StatusFromSqlite(rc);
    StatementReset reset(statement);
    rc = BindBlob(statement, 1, encoded);
    if (rc == SQLITE_OK && bounded) rc = BindBlob(statement, 2, successor);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, own_cursor_position);
    if (rc != SQLITE_OK) return StatusFromSqlite(rc);
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      file.duplicate_conflict_index = column.index->number;
      file.duplicate_conflict_cursor_position = sqlite3_column_int64(statement, 0);
      return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
    }
    if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t ReadRowAt(FileConnection& connection, int32_t index, int64_t cursor_position,
                  RecordRow* row) {
  const IndexDefinition* definition = index >= 0 ? FindIndex(connection, index) : nullptr;
  std::string sql = "SELECT data";
  if (definition != nullptr) sql += ", " + definition->column;
  sql += " FROM dovek_records WHERE cursor_position = ?1";
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int64(statement, 1, cursor_position);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  row->cursor_position = cursor_position;
  row->data = ColumnBytes(statement, 0);
  row->key_column = definition != nullptr ? ColumnBytes(statement, 1) : std::string();
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t StoreRow(FileConnection& connection, int64_t cursor_position, const std::string& data,
                 const std::vector<KeyColumnValue>& columns, int64_t* cursor_position_out) {
  std::string sql;
  if (cursor_position == 0) {
    sql = "INSERT INTO dovek_records(data";
    for (const KeyColumnValue& column : columns) sql += ", " + column.index->column;
    sql += ") VALUES(?1";
    for (size_t i = 0; i < columns.size(); ++i) sql += ", ?" + std::to_string(i + 2);
    sql += ")";
  } else {
    sql = "UPDATE dovek_records SET data = ?1";
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += ", " + columns[i].index->column + " = ?" + std::to_string(i + 2);
    }
    sql += " WHERE cursor_position = ?" + std::to_string(columns.size() + 2);
  }
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = BindBlob(statement, 1, data);
  for (size_t i = 0; rc == SQLITE_OK && i < columns.size(); ++i) {
    const int position = static_cast<int>(i + 2);
    rc = columns[i].null ? sqlite3_bind_null(statement, position)
                         : BindBlob(statement, position, columns[i].value);
  }
  if (rc == SQLITE_OK && cursor_position != 0) {
    rc = sqlite3_bind_int64(statement, static_cast<int>(columns.size() + 2), cursor_position);
  }
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  const bool first_run = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0) == 0;
  rc = sqlite3_step(statement);
  if ((rc & 0xFF) == SQLITE_CONSTRAINT &&
      sqlite3_extended_errcode(connection.db) == SQLITE_CONSTRAINT_UNIQUE) {
    return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
  }
  if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  const int32_t status = CheckIndexesUnchanged(connection, statement, first_run);
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    // Forget every prepared statement, so that the next write is a first run and checks again.
    reset.ResetNow();
    connection.statements->Clear();
    return status;
  }
  if (cursor_position == 0) {
    *cursor_position_out = sqlite3_last_insert_rowid(connection.db);
  } else if (sqlite3_changes(connection.db) == 0) {
    return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t InsertRows(FileConnection& connection, const NewRow* rows, size_t count,
                   std::vector<int64_t>* positions) {
  positions->clear();
  const std::vector<KeyColumnValue>& first = rows[0].columns;
  const size_t per_row = first.size() + 1;
  std::string sql = "INSERT INTO dovek_records(data";
  for (const KeyColumnValue& column : first) sql += ", " + column.index->column;
  sql += ") VALUES";
  for (size_t row = 0; row < count; ++row) {
    sql += row == 0 ? "(" : ", (";
    for (size_t i = 0; i < per_row; ++i) {
      sql += (i == 0 ? "?" : ", ?") + std::to_string(row * per_row + i + 1);
    }
    sql += ")";
  }
  sql += " RETURNING cursor_position";
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  for (size_t row = 0; rc == SQLITE_OK && row < count; ++row) {
    const int base = static_cast<int>(row * per_row + 1);
    rc = BindBlob(statement, base, rows[row].data);
    const std::vector<KeyColumnValue>& columns = rows[row].columns;
    for (size_t i = 0; rc == SQLITE_OK && i < columns.size(); ++i) {
      const int position = base + static_cast<int>(i + 1);
      rc = columns[i].null ? sqlite3_bind_null(statement, position)
                           : BindBlob(statement, position, columns[i].value);
    }
  }
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  const bool first_run = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0) == 0;
  // SQLite writes every row at the first step and then hands out the positions. Each position
  // lies above every one the table has held (AUTOINCREMENT), so their ascending order is the
  // order of the rows.
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    positions->push_back(sqlite3_column_int64(statement, 0));
  }
  if ((rc & 0xFF) == SQLITE_CONSTRAINT &&
      sqlite3_extended_errcode(connection.db) == SQLITE_CONSTRAINT_UNIQUE) {
    positions->clear();
    return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
  }
  if (rc != SQLITE_DONE || positions->size() != count) {
    positions->clear();
    return rc != SQLITE_DONE ? StatusFromSqlite(rc) : DOVEK_STATUS_CODE_IO_ERROR;
  }
  const int32_t status = CheckIndexesUnchanged(connection, statement, first_run);
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    reset.ResetNow();
    connection.statements->Clear();
    return status;
  }
  std::sort(positions->begin(), positions->end());
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t CheckBuffer(const void* buffer, int32_t size) {
  if (size < 0 || (buffer == nullptr && size > 0)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t Deliver(const std::string& data, void* buffer, int32_t size, int32_t* delivered) {
  const size_t room = static_cast<size_t>(size);
  const size_t count = data.size() < room ? data.size() : room;
  if (count > 0) std::memcpy(buffer, data.data(), count);
  *delivered = static_cast<int32_t>(count);
  return count < data.size() ? DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT : DOVEK_STATUS_CODE_SUCCESS;
}

void SetCurrentRecord(FileObject& file, int32_t index, const RecordRow& row, bool with_data) {
  CursorState& cursor = file.cursor;
  cursor.index = index;
  cursor.positioned = true;
  cursor.has_current_record = true;
  cursor.cursor_position = row.cursor_position;
  cursor.key_column = row.key_column;
  cursor.chunk_offset = 0;
  file.current_record_valid = with_data;
  if (with_data) {
    file.current_record = row.data;
  } else {
    file.current_record.clear();
  }
}

void TakeCurrentRecord(FileObject& file, int32_t index, RecordRow* row, bool with_data) {
  CursorState& cursor = file.cursor;
  cursor.index = index;
  cursor.positioned = true;
  cursor.has_current_record = true;
  cursor.cursor_position = row->cursor_position;
  cursor.key_column.swap(row->key_column);
  cursor.chunk_offset = 0;
  file.current_record_valid = with_data;
  if (with_data) {
    file.current_record.swap(row->data);
  } else {
    file.current_record.clear();
  }
}

int32_t CurrentRecordBytes(FileObject& file, const std::string** data) {
  if (!file.cursor.has_current_record) return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  // The bytes the handle last read or wrote are served as they are, whatever has been committed
  // since: a chunk read then always belongs to the version of the record that the positioning
  // read delivered (its header, say), never to a later one.
  if (!file.current_record_valid) {
    RecordRow row;
    const int32_t status =
        ReadRowAt(*file.connection, DOVEK_INDEX_NONE, file.cursor.cursor_position, &row);
    if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
      file.cursor.has_current_record = false;
      return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
    }
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    file.current_record = std::move(row.data);
    file.current_record_valid = true;
  }
  *data = &file.current_record;
  return DOVEK_STATUS_CODE_SUCCESS;
}

void NoteWrite(FileObject& file) {
  ++file.connection->write_generation;
  CommitSequence(file).fetch_add(1);
}

int32_t ReplaceCurrentRecord(FileObject& file, const RecordChange& change) {
  FileConnection& connection = *file.connection;
  const FileDefinition& definition = connection.definition;
  CursorState& cursor = file.cursor;
  if (!cursor.has_current_record) return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  int32_t status = CheckRecordWritable(file, cursor.cursor_position);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  WriteScope scope(file);
  status = scope.Begin();
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  RecordRow old_row;
  status = ReadRowAt(connection, DOVEK_INDEX_NONE, cursor.cursor_position, &old_row);
  if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
    cursor.has_current_record = false;
    return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  std::string data;
  status = change(old_row.data, &data);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = KeepAutoincrementHighWater(connection, old_row.data, &data);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  std::vector<KeyColumnValue> old_columns;
  std::vector<KeyColumnValue> new_columns;
  status = ComputeKeyColumns(definition, old_row.data, &old_columns);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = ComputeKeyColumns(definition, data, &new_columns);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  std::vector<bool> changed(new_columns.size(), false);
  const auto* old_bytes = reinterpret_cast<const uint8_t*>(old_row.data.data());
  const auto* new_bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t i = 0; i < new_columns.size(); ++i) {
    const IndexSpec& spec = new_columns[i].index->spec;
    std::string old_raw;
    std::string new_raw;
    RawKeyFromRecord(spec, old_bytes, old_row.data.size(), &old_raw);
    RawKeyFromRecord(spec, new_bytes, data.size(), &new_raw);
    if (old_raw == new_raw) continue;
    if (!spec.modifiable) return DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE;
    changed[i] =
        new_columns[i].null != old_columns[i].null || new_columns[i].value != old_columns[i].value;
  }
  status = CheckDuplicates(file, new_columns, cursor.cursor_position, &changed);
  if (status == DOVEK_STATUS_CODE_SUCCESS)
    status = NoteChangedKeys(connection, new_columns, changed);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  int64_t unused = 0;
  status = StoreRow(connection, cursor.cursor_position, data, new_columns, &unused);
  if (status == DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE) {
    CheckDuplicates(file, new_columns, cursor.cursor_position, &changed, true);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = scope.Commit();
  NoteWrite(file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  for (const KeyColumnValue& column : new_columns) {
    if (column.index->number == cursor.index && !column.null) cursor.key_column = column.value;
  }
  file.current_record = data;
  file.current_record_valid = true;
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace dovek::engine
