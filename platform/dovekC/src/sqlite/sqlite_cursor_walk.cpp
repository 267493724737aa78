// sqlite_cursor_walk.cpp: walks and lookups along an index of dovek_records (or along cursor
// positions), counts and ranks (sqlite_file_store.h).
//
// Along index N the order is (key_N, cursor_position): SQLite's index on key_N orders equal keys
// by rowid. A step is a range query strictly after (or before) the place, so a record deleted or
// added meanwhile never makes a walk skip or repeat one.
#include "sqlite_binding.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"
#include "statement_cache.h"

namespace dovek::engine {
namespace {

// Columns: cursor_position, then data when asked for, then the key column when there is one.
std::string SelectList(const IndexDefinition* index, bool with_data) {
  std::string list = "SELECT cursor_position";
  if (with_data) list += ", data";
  if (index != nullptr) list += ", " + index->column;
  return list + " FROM dovek_records";
}

// Fills `*row` from the statement's row in place (one-row lookups), so that a row kept from
// lookup to lookup allocates nothing once its buffers are large enough.
int32_t StepOne(sqlite3_stmt* statement, bool with_data, bool with_key, RecordRow* row) {
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  row->cursor_position = sqlite3_column_int64(statement, 0);
  int column = 1;
  if (with_data) AssignColumnBytes(statement, column++, &row->data);
  if (with_key) {
    AssignColumnBytes(statement, column, &row->key_column);
  } else {
    row->key_column.clear();
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Steps `statement` (columns: cursor position, then data when `with_data`, then the key when
// `with_key`) and hands each row to `visit` until it declines or the rows run out.
// `*last`, when asked for, tells the last row handed over.
struct LastVisited {
  bool any = false;
  int64_t cursor_position = 0;
};
int32_t VisitStatementRows(sqlite3_stmt* statement, bool with_data, bool with_key,
                           const RowVisitor& visit, bool* reached_end,
                           LastVisited* last = nullptr) {
  const int key_column = with_data ? 2 : 1;
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) {
      *reached_end = true;
      return DOVEK_STATUS_CODE_SUCCESS;
    }
    if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
    // Each column is taken as its value once, and its bytes and length read from that: each
    // sqlite3_column_ call checks the statement's error state on its way out, which cost as
    // much as SQLite's step of a small row when made twice per column. The connection has no
    // mutex (storage.cpp opens it so), so its column values may be read directly.
    VisitedRow row;
    row.cursor_position = sqlite3_column_int64(statement, 0);
    if (with_data) {
      sqlite3_value* data = sqlite3_column_value(statement, 1);
      row.data = static_cast<const uint8_t*>(sqlite3_value_blob(data));
      row.data_length = static_cast<size_t>(sqlite3_value_bytes(data));
    }
    if (with_key) {
      sqlite3_value* key = sqlite3_column_value(statement, key_column);
      row.key = static_cast<const uint8_t*>(sqlite3_value_blob(key));
      row.key_length = static_cast<size_t>(sqlite3_value_bytes(key));
    }
    if (last != nullptr) *last = {true, row.cursor_position};
    if (!visit(row)) return DOVEK_STATUS_CODE_SUCCESS;
  }
}

}  // namespace

int32_t SqliteFileStore::VisitRows(const IndexDefinition* index, bool forward, bool from_end,
                                   int64_t place_position, const std::string& place_key,
                                   int64_t limit, bool with_data, const RowVisitor& visit,
                                   bool* reached_end) {
  *reached_end = false;
  const auto make_sql = [&] {
    const char* direction = forward ? "" : " DESC";
    std::string sql = SelectList(index, with_data);
    if (index != nullptr) {
      const std::string& column = index->column;
      sql += " WHERE " + column + " IS NOT NULL";
      if (!from_end) {
        sql += std::string(" AND (") + column + ", cursor_position) " + (forward ? ">" : "<") +
               " (?1, ?2)";
      }
      sql += " ORDER BY " + column + direction + ", cursor_position" + direction;
    } else {
      if (!from_end) sql += std::string(" WHERE cursor_position ") + (forward ? ">" : "<") + " ?2";
      sql += std::string(" ORDER BY cursor_position") + direction;
    }
    // A walk without a limit (bulk retrieval) leaves LIMIT out: SQLite then counts nothing per
    // row.
    if (limit >= 0) sql += " LIMIT ?3";
    return sql;
  };
  const uint32_t shape =
      (forward ? 8 : 0) + (from_end ? 4 : 0) + (limit >= 0 ? 2 : 0) + (with_data ? 1 : 0);
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = statements_->GetSlot(Slot(Kind::kWalk, index, shape), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  if (!from_end) {
    if (index != nullptr) rc = BindBlobInPlace(statement, 1, place_key);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, place_position);
  }
  if (rc == SQLITE_OK && limit >= 0) rc = sqlite3_bind_int64(statement, 3, limit);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return VisitStatementRows(statement, with_data, index != nullptr, visit, reached_end);
}

// The walk reads, in one snapshot: the promise, then the place's row, then the rows after it,
// then the key of the last row visited. The promise's statement stays on its row until the end,
// which keeps the read transaction open though the walk's own statement runs out of rows before
// the last key is read.
//
// After the place (k, c), "(key, cursor_position) > (k, c)" comes down to "cursor_position > c
// AND key >= k": a record before c with a greater key cannot exist while the promise holds, and a
// record after c with a smaller key was made after the place's record was deleted, so it lies
// before the place. While the place's record is still there with a key of at least k, every
// record after it has such a key too (the promise, and a tracked index holds a key for every
// record), so the rows are read without a test of their keys: the test and the key column cost
// about a third of SQLite's step of a small row.
int32_t SqliteFileStore::VisitInCursorOrder(const IndexDefinition& index, bool from_end,
                                            int64_t place_position, const std::string& place_key,
                                            int64_t limit, const RowVisitor& visit,
                                            bool* reached_end, bool* walked,
                                            std::string* last_key) {
  *reached_end = false;
  *walked = false;
  const std::string& column = index.column;
  int rc = SQLITE_OK;
  sqlite3_stmt* promise = statements_->GetSlot(
      Slot(Kind::kCursorOrderPromise, &index, 0),
      [&] {
        return "SELECT in_cursor_order FROM dovek_index_order WHERE index_number = " +
               std::to_string(index.number);
      },
      &rc);
  if (promise == nullptr) return StatusFromSqlite(rc);
  StatementReset hold(promise);
  rc = sqlite3_step(promise);
  if (rc == SQLITE_DONE) return DOVEK_STATUS_CODE_SUCCESS;  // not tracked: along the index
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  if (sqlite3_column_int(promise, 0) == 0) return DOVEK_STATUS_CODE_SUCCESS;  // broken
  *walked = true;

  sqlite3_stmt* key_at = statements_->GetSlot(
      Slot(Kind::kKeyAt, &index, 0),
      [&] { return "SELECT " + column + " FROM dovek_records WHERE cursor_position = ?1"; }, &rc);
  if (key_at == nullptr) return StatusFromSqlite(rc);
  // The key of the row at `position` into `*key`; KEY_VALUE_NOT_FOUND when no row is there.
  const auto read_key = [key_at](int64_t position, std::string* key) -> int32_t {
    StatementReset reset(key_at);
    const int bound = sqlite3_bind_int64(key_at, 1, position);
    if (bound != SQLITE_OK) return StatusFromSqlite(bound);
    const int step = sqlite3_step(key_at);
    if (step == SQLITE_DONE) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
    if (step != SQLITE_ROW) return StatusFromSqlite(step);
    AssignColumnBytes(key_at, 0, key);
    return DOVEK_STATUS_CODE_SUCCESS;
  };
  bool keys_tested = !from_end;
  if (!from_end) {
    std::string found;
    const int32_t status = read_key(place_position, &found);
    if (status == DOVEK_STATUS_CODE_SUCCESS) {
      keys_tested = found.compare(place_key) < 0;
    } else if (status != DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
      return status;
    }
  }

  const bool with_key = last_key == nullptr;
  const auto make_sql = [&] {
    std::string sql = "SELECT cursor_position, data";
    if (with_key) sql += ", " + column;
    sql += " FROM dovek_records NOT INDEXED WHERE ";
    if (from_end) {
      sql += column + " IS NOT NULL";
    } else {
      sql += "cursor_position > ?2";
      if (keys_tested) sql += " AND " + column + " >= ?1";
    }
    sql += " ORDER BY cursor_position";
    if (limit >= 0) sql += " LIMIT ?3";
    return sql;
  };
  const uint32_t shape =
      (from_end ? 8 : 0) + (keys_tested ? 4 : 0) + (with_key ? 2 : 0) + (limit >= 0 ? 1 : 0);
  sqlite3_stmt* statement =
      statements_->GetSlot(Slot(Kind::kCursorOrderWalk, &index, shape), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  if (keys_tested) rc = BindBlobInPlace(statement, 1, place_key);
  if (rc == SQLITE_OK && !from_end) rc = sqlite3_bind_int64(statement, 2, place_position);
  if (rc == SQLITE_OK && limit >= 0) rc = sqlite3_bind_int64(statement, 3, limit);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  LastVisited last;
  const int32_t status =
      VisitStatementRows(statement, true, with_key, visit, reached_end, with_key ? nullptr : &last);
  if (with_key || !last.any) return status;
  const int32_t read = read_key(last.cursor_position, last_key);
  if (read != DOVEK_STATUS_CODE_SUCCESS) last_key->clear();
  return status != DOVEK_STATUS_CODE_SUCCESS ? status : read;
}

int32_t SqliteFileStore::FindInRange(const IndexDefinition& index, const KeyRange& range,
                                     bool forward, bool with_data, RecordRow* row) {
  const auto make_sql = [&] {
    const std::string& column = index.column;
    const char* direction = forward ? "" : " DESC";
    // A lower bound leaves out the null keys by itself (NULL >= x is not true).
    std::string sql = SelectList(&index, with_data) + " WHERE ";
    sql += range.has_lower ? column + " >= ?1" : column + " IS NOT NULL";
    if (range.has_upper) sql += " AND " + column + " < ?2";
    return sql + " ORDER BY " + column + direction + ", cursor_position" + direction + " LIMIT 1";
  };
  const uint32_t shape = (with_data ? 8 : 0) + (forward ? 4 : 0) + (range.has_lower ? 2 : 0) +
                         (range.has_upper ? 1 : 0);
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = statements_->GetSlot(Slot(Kind::kRange, &index, shape), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  if (range.has_lower) rc = BindBlobInPlace(statement, 1, range.lower);
  if (rc == SQLITE_OK && range.has_upper) rc = BindBlobInPlace(statement, 2, range.upper);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepOne(statement, with_data, true, row);
}

// The column holds the encoded key alone, so an EQUAL lookup is one equality: SQLite seeks the
// index once and takes its first entry, which is the first duplicate created (index entries of
// one key are in rowid order). The key column is not selected: the caller holds the key.
int32_t SqliteFileStore::FindEqual(const IndexDefinition& index, const std::string& encoded,
                                   bool with_data, RecordRow* row) {
  const auto make_sql = [&] {
    return SelectList(nullptr, with_data) + " WHERE " + index.column +
           " = ?1 ORDER BY cursor_position LIMIT 1";
  };
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      statements_->GetSlot(Slot(Kind::kEqual, &index, with_data ? 1 : 0), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = BindBlobInPlace(statement, 1, encoded);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepOne(statement, with_data, false, row);
}

int32_t SqliteFileStore::FindByPosition(int32_t comparison, int64_t position, bool with_data,
                                        RecordRow* row) {
  const char* condition = nullptr;
  const char* order = " ORDER BY cursor_position LIMIT 1";
  switch (comparison) {
    case DOVEK_COMPARISON_EQUAL:
      condition = " WHERE cursor_position = ?1";
      break;
    case DOVEK_COMPARISON_GREATER:
      condition = " WHERE cursor_position > ?1";
      break;
    case DOVEK_COMPARISON_GREATER_OR_EQUAL:
      condition = " WHERE cursor_position >= ?1";
      break;
    case DOVEK_COMPARISON_LESS:
      condition = " WHERE cursor_position < ?1";
      break;
    case DOVEK_COMPARISON_LESS_OR_EQUAL:
      condition = " WHERE cursor_position <= ?1";
      break;
    default:
      return DOVEK_STATUS_CODE_INVALID_COMPARISON;
  }
  if (comparison == DOVEK_COMPARISON_LESS || comparison == DOVEK_COMPARISON_LESS_OR_EQUAL) {
    order = " ORDER BY cursor_position DESC LIMIT 1";
  }
  const auto make_sql = [&] { return SelectList(nullptr, with_data) + condition + order; };
  const auto shape = static_cast<uint32_t>(comparison) * 2 + (with_data ? 1 : 0);
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      statements_->GetSlot(Slot(Kind::kPosition, nullptr, shape), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int64(statement, 1, position);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepOne(statement, with_data, false, row);
}

int32_t SqliteFileStore::ReadIndexEnd(const IndexDefinition& index, bool last, bool with_data,
                                      RecordRow* row) {
  // The condition lets SQLite answer from the end of the partial index in one step.
  const auto make_sql = [&] {
    return SelectList(&index, with_data) + " WHERE " + index.column + " IS NOT NULL ORDER BY " +
           index.column + (last ? " DESC" : " ASC") + " LIMIT 1";
  };
  const uint32_t shape = (last ? 2 : 0) + (with_data ? 1 : 0);
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      statements_->GetSlot(Slot(Kind::kIndexEnd, &index, shape), make_sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  return StepOne(statement, with_data, true, row);
}

int32_t SqliteFileStore::CountRows(const IndexDefinition* index, bool everything,
                                   const std::string& before_key, int64_t before_position,
                                   int64_t* count) {
  std::string sql = "SELECT count(*) FROM dovek_records";
  if (index != nullptr) {
    sql += " WHERE " + index->column + " IS NOT NULL";
    if (!everything) sql += " AND " + index->column + " < ?1";
  } else if (!everything) {
    sql += " WHERE cursor_position < ?2";
  }
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  if (!everything && index != nullptr) {
    rc = sqlite3_bind_blob(statement, 1, before_key.data(), static_cast<int>(before_key.size()),
                           SQLITE_STATIC);
  } else if (!everything) {
    rc = sqlite3_bind_int64(statement, 2, before_position);
  }
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  *count = sqlite3_column_int64(statement, 0);
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t SqliteFileStore::RowOfRank(const IndexDefinition* index, int64_t rank, RecordRow* row) {
  std::string sql = "SELECT cursor_position, data";
  if (index != nullptr) {
    sql += ", " + index->column + " FROM dovek_records WHERE " + index->column +
           " IS NOT NULL ORDER BY " + index->column + ", cursor_position";
  } else {
    sql += " FROM dovek_records ORDER BY cursor_position";
  }
  sql += " LIMIT 1 OFFSET ?1";
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int64(statement, 1, rank);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  const int32_t status = StepOne(statement, true, index != nullptr, row);
  return status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND ? DOVEK_STATUS_CODE_END_OF_FILE : status;
}

}  // namespace dovek::engine
