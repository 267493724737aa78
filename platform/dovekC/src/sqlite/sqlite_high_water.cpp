// sqlite_high_water.cpp: the AUTOINCREMENT high-water marks of the SQLite store, one row per
// segment in dovek_autoincrement(index_number, segment, high_water) (autoincrement.h).
#include "engine_core.h"  // StatementCache
#include "sqlite_binding.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"

namespace dovek::engine {

int32_t SqliteFileStore::ReadHighWater(int32_t number, size_t segment, int64_t* value) {
  *value = 0;
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare(
      "SELECT high_water FROM dovek_autoincrement WHERE index_number = ?1 AND segment = ?2", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  // A failed bind would read as "never assigned" and restart the numbering: check it.
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, static_cast<int64_t>(segment));
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) *value = sqlite3_column_int64(statement, 0);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

int32_t SqliteFileStore::WriteHighWater(int32_t number, size_t segment, int64_t value) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare(
      "INSERT OR REPLACE INTO dovek_autoincrement(index_number, segment, high_water)"
      " VALUES (?1, ?2, ?3)",
      &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, static_cast<int64_t>(segment));
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, value);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

int32_t SqliteFileStore::RemoveHighWater(int32_t number) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare("DELETE FROM dovek_autoincrement WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

}  // namespace dovek::engine
