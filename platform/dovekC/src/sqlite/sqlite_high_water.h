// sqlite_high_water.h: the AUTOINCREMENT high-water marks of an SQLite engine file where no store
// is at hand: in a commit over several files and in the upgrade of an older file.
#ifndef DOVEK_SQLITE_HIGH_WATER_H
#define DOVEK_SQLITE_HIGH_WATER_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dovek::engine {

// Inside a write transaction, before `records` leave the file or change by other means than the
// record manager (an undo image taking back a part of a transaction over several files): raises
// every AUTOINCREMENT segment's row to the greatest value they hold, so none is given again.
int32_t KeepHighWaterOfLeavingRecords(sqlite3* db, const std::vector<std::string>& records);

// For files without dovek_autoincrement, inside the upgrade's transaction: makes the table and
// fills it from the values the file kept in dovek_definition and the records' greatest values.
int32_t AddAutoincrementTable(sqlite3* db);

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_HIGH_WATER_H
