// sqlite_rows.cpp: reading, writing and removing rows of dovek_records, and the look for a
// duplicate key (sqlite_file_store.h).
#include <algorithm>

#include "sqlite_binding.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"
#include "statement_cache.h"

namespace dovek::engine {

int32_t SqliteFileStore::ReadRowAt(const IndexDefinition* index, int64_t position, RecordRow* row) {
  const auto make_sql = [&] {
    std::string sql = "SELECT data";
    if (index != nullptr) sql += ", " + index->column;
    return sql + " FROM dovek_records WHERE cursor_position = ?1";
  };
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = statements_->GetSlot(Slot(Kind::kReadRow, index, 0), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int64(statement, 1, position);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  row->cursor_position = position;
  AssignColumnBytes(statement, 0, &row->data);
  if (index != nullptr) {
    AssignColumnBytes(statement, 1, &row->key_column);
  } else {
    row->key_column.clear();
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// After a write statement ran for the first time, or after SQLite had to prepare it again
// because the schema changed: if another process changed the file's indexes since this
// connection loaded them, its definition is out of date and the write would leave the new index
// without the record's key, so it must not land. Other schema changes are let through. `columns`
// name every index of the loaded definition, in order.
int32_t SqliteFileStore::CheckIndexesUnchanged(sqlite3_stmt* written, bool first_run,
                                               const std::vector<KeyColumnValue>& columns) {
  if (!first_run && sqlite3_stmt_status(written, SQLITE_STMTSTATUS_REPREPARE, 0) == 0) {
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      Prepare("SELECT number, column_name FROM dovek_indexes ORDER BY number", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  auto known = columns.begin();
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    if (known == columns.end() || known->index->number != sqlite3_column_int(statement, 0) ||
        column == nullptr || known->index->column != column) {
      return DOVEK_STATUS_CODE_INVALID_OPERATION;
    }
    ++known;
  }
  if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  if (known != columns.end()) return DOVEK_STATUS_CODE_INVALID_OPERATION;
  sqlite3_stmt_status(written, SQLITE_STMTSTATUS_REPREPARE, 1);
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Inserts a row when `position` is 0 (`*inserted` receives its position), else replaces the row
// at `position`.
int32_t SqliteFileStore::StoreRow(int64_t position, const std::string& data,
                                  const std::vector<KeyColumnValue>& columns, int64_t* inserted) {
  // The columns are every index of the loaded definition, whose every change forgets the slots.
  const auto make_sql = [&] {
    std::string sql;
    if (position == 0) {
      sql = "INSERT INTO dovek_records(data";
      for (const KeyColumnValue& column : columns) sql += ", " + column.index->column;
      sql += ") VALUES(?1";
      for (size_t i = 0; i < columns.size(); ++i) sql += ", ?" + std::to_string(i + 2);
      return sql + ")";
    }
    // An update sets only the key columns whose value changes: SQLite rewrites an index's
    // entry for every column that is set, even to the value it holds, which costs a page of
    // the log per index and update.
    sql = "UPDATE dovek_records SET data = ?1";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].unchanged) continue;
      sql += ", " + columns[i].index->column + " = ?" + std::to_string(i + 2);
    }
    return sql + " WHERE cursor_position = ?" + std::to_string(columns.size() + 2);
  };
  size_t unchanged = 0;
  if (position != 0) {
    for (const KeyColumnValue& column : columns) unchanged += column.unchanged ? 1 : 0;
  }
  int rc = SQLITE_OK;
  // An insert, an update of every key and one of none each have a slot; an update of some keys
  // is found by its text.
  sqlite3_stmt* statement = nullptr;
  if (position == 0 || unchanged == 0 || unchanged == columns.size()) {
    const uint32_t shape = position != 0 && unchanged > 0 ? 1 : 0;
    statement = statements_->GetSlot(
        Slot(position == 0 ? Kind::kInsert : Kind::kUpdate, nullptr, shape), make_sql, &rc);
  } else {
    statement = Prepare(make_sql(), &rc);
  }
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = BindBlobCopy(statement, 1, data);
  for (size_t i = 0; rc == SQLITE_OK && i < columns.size(); ++i) {
    if (position != 0 && columns[i].unchanged) continue;
    const int parameter = static_cast<int>(i + 2);
    rc = columns[i].null ? sqlite3_bind_null(statement, parameter)
                         : BindBlobCopy(statement, parameter, columns[i].value);
  }
  if (rc == SQLITE_OK && position != 0) {
    rc = sqlite3_bind_int64(statement, static_cast<int>(columns.size() + 2), position);
  }
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  const bool first_run = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0) == 0;
  rc = sqlite3_step(statement);
  if ((rc & 0xFF) == SQLITE_CONSTRAINT &&
      sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE) {
    return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
  }
  if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  const int32_t status = CheckIndexesUnchanged(statement, first_run, columns);
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    // Forget every prepared statement, so that the next write is a first run and checks again.
    reset.ResetNow();
    ForgetPrepared();
    return status;
  }
  if (position == 0) {
    *inserted = sqlite3_last_insert_rowid(db_);
  } else if (sqlite3_changes(db_) == 0) {
    return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t SqliteFileStore::InsertRow(const std::string& data,
                                   const std::vector<KeyColumnValue>& columns, int64_t* position) {
  return StoreRow(0, data, columns, position);
}

int32_t SqliteFileStore::InsertRows(const NewRow* rows, size_t count,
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
  sqlite3_stmt* statement = Prepare(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  for (size_t row = 0; rc == SQLITE_OK && row < count; ++row) {
    const int base = static_cast<int>(row * per_row + 1);
    rc = BindBlobCopy(statement, base, rows[row].data);
    const std::vector<KeyColumnValue>& columns = rows[row].columns;
    for (size_t i = 0; rc == SQLITE_OK && i < columns.size(); ++i) {
      const int position = base + static_cast<int>(i + 1);
      rc = columns[i].null ? sqlite3_bind_null(statement, position)
                           : BindBlobCopy(statement, position, columns[i].value);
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
      sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_UNIQUE) {
    positions->clear();
    return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
  }
  if (rc != SQLITE_DONE || positions->size() != count) {
    positions->clear();
    return rc != SQLITE_DONE ? StatusFromSqlite(rc) : DOVEK_STATUS_CODE_IO_ERROR;
  }
  const int32_t status = CheckIndexesUnchanged(statement, first_run, first);
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    reset.ResetNow();
    ForgetPrepared();
    return status;
  }
  std::sort(positions->begin(), positions->end());
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t SqliteFileStore::UpdateRow(int64_t position, const std::string& data,
                                   const std::vector<KeyColumnValue>& columns) {
  int64_t unused = 0;
  return StoreRow(position, data, columns, &unused);
}

int32_t SqliteFileStore::DeleteRow(int64_t position) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = statements_->GetSlot(
      Slot(Kind::kDelete, nullptr, 0),
      [] { return std::string("DELETE FROM dovek_records WHERE cursor_position = ?1"); }, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int64(statement, 1, position);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  return sqlite3_changes(db_) == 0 ? DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND
                                   : DOVEK_STATUS_CODE_SUCCESS;
}

int32_t SqliteFileStore::FindDuplicate(const IndexDefinition& index, const std::string& lower,
                                       const std::string* upper, int64_t except, int64_t* found) {
  *found = 0;
  const auto make_sql = [&] {
    const std::string& name = index.column;
    std::string sql = "SELECT cursor_position FROM dovek_records WHERE " + name + " >= ?1 AND ";
    if (upper != nullptr) sql += name + " < ?2 AND ";
    return sql + "cursor_position <> ?3 LIMIT 1";
  };
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      statements_->GetSlot(Slot(Kind::kDuplicate, &index, upper != nullptr ? 1 : 0), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = BindBlobCopy(statement, 1, lower);
  if (rc == SQLITE_OK && upper != nullptr) rc = BindBlobCopy(statement, 2, *upper);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, except);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    *found = sqlite3_column_int64(statement, 0);
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

}  // namespace dovek::engine
