// storage_upgrade.cpp: upgrading files of storage versions 100 and 101 (see storage_upgrade.h).
#include "storage_upgrade.h"

#include <string>
#include <utility>
#include <vector>

#include "engine_core.h"
#include "sqlite_high_water.h"
#include "sqlite_status.h"
#include "storage.h"

namespace dovek::engine {
namespace {

// The key column of every index and the length of its raw key.
int32_t KeyColumns(sqlite3* db, std::vector<std::pair<std::string, int64_t>>* columns) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT i.column_name, sum(s.field_length) FROM dovek_indexes i"
                              " JOIN dovek_segments s ON s.index_number = i.number"
                              " GROUP BY i.number ORDER BY i.number",
                              -1, &statement, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(statement)) != SQLITE_ROW) break;
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    if (name == nullptr) {
      rc = SQLITE_CORRUPT;
      break;
    }
    columns->emplace_back(name, sqlite3_column_int64(statement, 1));
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
}

// Drops the raw key that versions 100 and 101 kept after the encoded key of every column.
int32_t StripRawKeys(sqlite3* db) {
  std::vector<std::pair<std::string, int64_t>> columns;
  int32_t status = KeyColumns(db, &columns);
  for (const auto& [column, raw_length] : columns) {
    if (status != 0) break;
    const std::string quoted = "\"" + column + "\"";
    const std::string sql = "UPDATE dovek_records SET " + quoted + " = substr(" + quoted +
                            ", 1, length(" + quoted + ") - " + std::to_string(raw_length) +
                            ") WHERE " + quoted + " IS NOT NULL";
    status = ExecuteSql(db, sql.c_str());
  }
  return status;
}

// Whether the file has the table `name`: dovek_autoincrement and dovek_changes are missing
// from files of versions 100 and 101, and from files of version 102 made before they came.
int32_t HasTable(sqlite3* db, const char* name, bool* has) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?",
                              -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  *has = rc == SQLITE_ROW;
  sqlite3_finalize(statement);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
}

// Reads the version and which of the later tables the file has.
int32_t ReadLayout(sqlite3* db, int32_t* version, bool* has_autoincrement, bool* has_changes) {
  int32_t status = 0;
  *version = StorageVersionOf(db, &status);
  if (status == 0) status = HasTable(db, "dovek_autoincrement", has_autoincrement);
  if (status == 0) status = HasTable(db, "dovek_changes", has_changes);
  return status;
}

bool NeedsUpgrade(sqlite3* db, int32_t* status) {
  int32_t version = 0;
  bool has_autoincrement = true;
  bool has_changes = true;
  *status = ReadLayout(db, &version, &has_autoincrement, &has_changes);
  return *status == 0 && (version < kStorageVersion || !has_autoincrement || !has_changes);
}

}  // namespace

int32_t StorageVersionOf(sqlite3* db, int32_t* status) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  int32_t version = 0;
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) version = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  *status = rc == SQLITE_ROW ? 0 : StatusFromSqlite(rc);
  return version;
}

int32_t UpgradeStorage(sqlite3* db) {
  int32_t status = 0;
  if (!NeedsUpgrade(db, &status)) return status;
  status = ExecuteSql(db, "BEGIN IMMEDIATE");
  if (status != 0) return status;
  // Another connection may have upgraded the file between the look and the lock.
  int32_t version = 0;
  bool has_autoincrement = true;
  bool has_changes = true;
  status = ReadLayout(db, &version, &has_autoincrement, &has_changes);
  if (status == 0 && version < kFirstVersionWithEncodedKeysAlone) status = StripRawKeys(db);
  if (status == 0 && !has_autoincrement) status = AddAutoincrementTable(db);
  // The counter starts at 0; field indexes made while the file had none recorded -1, so they
  // count as lagging and the next write through the collection builds them again.
  if (status == 0 && !has_changes) status = ExecuteSql(db, kChangeCounterSchema);
  if (status == 0 && version < kStorageVersion) {
    const std::string set_version = "PRAGMA user_version = " + std::to_string(kStorageVersion);
    status = ExecuteSql(db, set_version.c_str());
  }
  if (status == 0) status = ExecuteSql(db, "COMMIT");
  if (status != 0) ExecuteSql(db, "ROLLBACK");
  return status;
}

}  // namespace dovek::engine
