// sqlite_indexes.cpp: the key column key_N of dovek_records and the SQLite index
// dovek_index_N on it (WHERE key_N IS NOT NULL), made and dropped for an engine index.
#include "sqlite_binding.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"
#include "statement_cache.h"

namespace dovek::engine {
namespace {

std::string SqliteIndexName(const IndexDefinition& index) {
  return "dovek_index_" + std::to_string(index.number);
}

bool ColumnExists(sqlite3* db, const std::string& column) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('dovek_records') WHERE name = ?1", -1,
                         &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return false;
  }
  // The name outlives the statement, so SQLite need not copy it (and cannot fail to).
  const bool exists =
      sqlite3_bind_text(statement, 1, column.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  return exists;
}

int32_t Execute(sqlite3* db, const std::string& sql) {
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

}  // namespace

int32_t SqliteFileStore::AddKeyColumn(const IndexDefinition& index) {
  // A column of that name already there is used as it is.
  if (ColumnExists(db_, index.column)) return DOVEK_STATUS_CODE_SUCCESS;
  return Execute(db_, "ALTER TABLE dovek_records ADD COLUMN " + index.column + " BLOB");
}

int32_t SqliteFileStore::WriteKey(const IndexDefinition& index, int64_t position,
                                  const std::string* value) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      Prepare("UPDATE dovek_records SET " + index.column + " = ?1 WHERE cursor_position = ?2", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = value == nullptr ? sqlite3_bind_null(statement, 1) : BindBlobInPlace(statement, 1, *value);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, position);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

int32_t SqliteFileStore::CreateIndex(const IndexDefinition& index, bool unique) {
  return Execute(db_, std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
                          SqliteIndexName(index) + " ON dovek_records(" + index.column +
                          ") WHERE " + index.column + " IS NOT NULL");
}

int32_t SqliteFileStore::DropIndex(const IndexDefinition& index) {
  return Execute(db_, "DROP INDEX IF EXISTS " + SqliteIndexName(index) +
                          "; ALTER TABLE dovek_records DROP COLUMN " + index.column);
}

}  // namespace dovek::engine
