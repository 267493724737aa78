// Turns a closed engine file into what storage versions 100 and 101 wrote: every key column holds
// the encoded key followed by the raw key, the high-water marks of AUTOINCREMENT segments are
// values of dovek_definition, version 100 has no dovek_index_order, and the file says its
// version in user_version. The engine must open such files and upgrade them in place.
#ifndef DOVEK_TESTS_ENGINE_OLD_STORAGE_SUPPORT_H
#define DOVEK_TESTS_ENGINE_OLD_STORAGE_SUPPORT_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace dovek::test {

inline int StorageVersion(const std::string& path) {
  sqlite3* db = nullptr;
  int version = -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    version = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  return version;
}

inline void MakeOldStorage(const std::string& path, int version) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Each column with the raw key of its segments appended, taken from the record's bytes.
  std::vector<std::string> updates;
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT i.column_name, s.field_offset, s.field_length, i.number"
                               " FROM dovek_indexes i JOIN dovek_segments s"
                               " ON s.index_number = i.number ORDER BY i.number, s.position",
                               -1, &statement, nullptr),
            SQLITE_OK);
  std::string column;
  std::string number;
  std::string appended;
  auto flush = [&]() {
    if (column.empty()) return;
    updates.push_back("UPDATE dovek_records SET " + column + " = CAST(" + column + appended +
                      " AS BLOB) WHERE " + column + " IS NOT NULL;");
    // The promise as that layout kept it: a duplicate with smaller raw bytes created later
    // broke it.
    if (version != 100) {
      updates.push_back(
          "UPDATE dovek_index_order SET in_cursor_order = 0 WHERE index_number = " + number +
          " AND EXISTS (SELECT 1 FROM (SELECT " + column + " AS k, lag(" + column +
          ") OVER (ORDER BY cursor_position) AS p FROM dovek_records WHERE " + column +
          " IS NOT NULL) WHERE k < p);");
    }
  };
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    if (name != column) {
      flush();
      column = name;
      number = std::to_string(sqlite3_column_int(statement, 3));
      appended.clear();
    }
    appended += " || substr(data, " + std::to_string(sqlite3_column_int(statement, 1) + 1) + ", " +
                std::to_string(sqlite3_column_int(statement, 2)) + ")";
  }
  flush();
  sqlite3_finalize(statement);
  std::string sql = "BEGIN;";
  for (const std::string& update : updates) sql += update;
  if (version == 100) sql += "DROP TABLE dovek_index_order;";
  // High-water marks lived in dovek_definition.
  sql +=
      "INSERT OR REPLACE INTO dovek_definition(name, value) SELECT 'autoincrement.' ||"
      " index_number || '.' || segment, high_water FROM dovek_autoincrement;"
      " DROP TABLE dovek_autoincrement;";
  sql += "PRAGMA user_version = " + std::to_string(version) + "; COMMIT;";
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close_v2(db);
}

// Forgets the high-water marks an old file kept: the old layout kept one only once a record
// holding the greatest value had left.
inline void ForgetKeptValues(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DELETE FROM dovek_definition WHERE name LIKE 'autoincrement.%'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close_v2(db);
}

}  // namespace dovek::test

#endif  // DOVEK_TESTS_ENGINE_OLD_STORAGE_SUPPORT_H
