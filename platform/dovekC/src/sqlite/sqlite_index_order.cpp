// sqlite_index_order.cpp: the cursor-order promises of the SQLite store, one row per tracked
// index in dovek_index_order(index_number, in_cursor_order) (index_order.h).
#include "sqlite_binding.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"
#include "statement_cache.h"

namespace dovek::engine {

// The window query sets each non-null key against the non-null key before it by cursor position
// and stores 1 when none is smaller. Keys A, C, B at positions 1, 2, 3 give B < C, so 0 is stored.
// Equal keys pass, and so does the first key, whose predecessor is null. With no keys the result
// is 1.
int32_t SqliteFileStore::StartIndexOrder(const IndexDefinition& index) {
  if (!IndexOrderTracked(index.spec) || !TracksIndexOrder()) return DOVEK_STATUS_CODE_SUCCESS;
  // One pass over the keys in cursor-position order, looking for a key below the one before it.
  const std::string& column = index.column;
  // The column name is spliced in because SQL takes no parameter for an identifier; REPLACE lets a
  // repeated run overwrite the index's earlier row.
  const std::string sql =
      "INSERT OR REPLACE INTO dovek_index_order(index_number, in_cursor_order)"
      " SELECT ?1, NOT EXISTS (SELECT 1 FROM (SELECT " +
      column + " AS key, lag(" + column +
      ") OVER (ORDER BY cursor_position) AS previous FROM dovek_records WHERE " + column +
      " IS NOT NULL) WHERE key < previous)";
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, index.number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

// Deleting a row that is not there also succeeds, so an untracked index needs no check.
int32_t SqliteFileStore::StopIndexOrder(int32_t number) {
  if (!TracksIndexOrder()) return DOVEK_STATUS_CODE_SUCCESS;
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare("DELETE FROM dovek_index_order WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

// A plain UPDATE adds no row for an untracked index, and a promise set to 0 stays so until
// StartIndexOrder scans the keys again.
int32_t SqliteFileStore::BreakIndexOrder(int32_t number) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      Prepare("UPDATE dovek_index_order SET in_cursor_order = 0 WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

int32_t SqliteFileStore::ReadIndexOrder(int32_t number, bool* in_order) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      Prepare("SELECT in_cursor_order FROM dovek_index_order WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  // A missing row ends in SQLITE_DONE and reads as false, no promise; on failure *in_order is left
  // untouched.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusFromSqlite(rc);
  *in_order = rc == SQLITE_ROW && sqlite3_column_int(statement, 0) != 0;
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace dovek::engine
