// sqlite_high_water.cpp: the AUTOINCREMENT high-water marks of the SQLite store, one row per
// segment in dovek_autoincrement(index_number, segment, high_water) (autoincrement.h).
#include "sqlite_binding.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"
#include "statement_cache.h"
#include "storage.h"  // ExecuteSql

namespace dovek::engine {

// Gives 0 with success when the segment has no row, which callers read as no value assigned yet.
// The output is zeroed before anything can fail, so it is also 0 after an error and the status
// must be looked at.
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

// Stores the value as given, even when it is below the present mark; the rule that a mark only
// rises is kept in the SQL of KeepHighWaterOfLeavingRecords, not here. The table's primary key
// (index_number, segment) makes the insert replace the old row.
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

// Drops the marks of all segments of the index at once. An index without marks is a success, since
// the delete still ends with SQLITE_DONE.
int32_t SqliteFileStore::RemoveHighWater(int32_t number) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare("DELETE FROM dovek_autoincrement WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  return StepToDone(statement);
}

namespace {

// One AUTOINCREMENT field of the records and the greatest value it holds.
struct FieldMaximum {
  int32_t index = 0;
  size_t segment = 0;
  // ReadAutoincrementFields fills only the offset and length; the other members keep their
  // defaults.
  KeySegmentSpec spec;
  // Starting from 0 means that negative values never count and that a file without records yields
  // 0.
  int64_t greatest = 0;
};

// One pass over every record for the greatest value of each field.
int32_t ScanGreatest(sqlite3* db, std::vector<FieldMaximum>* fields) {
  // Without such a field, reading every record would be wasted work.
  if (fields->empty()) return DOVEK_STATUS_CODE_SUCCESS;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT data FROM dovek_records", -1, &statement, nullptr);
  // A failed prepare skips the loop, and its code reaches the return below. Otherwise the loop
  // ends at the break, with SQLITE_DONE after the last record or with the error of the step.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(statement)) != SQLITE_ROW) break;
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    const auto length = static_cast<size_t>(sqlite3_column_bytes(statement, 0));
    for (FieldMaximum& field : *fields) {
      int64_t value = 0;
      // A field that gives no integer value is skipped. Values 5, 3 and 9 in turn leave 9.
      if (IntegerFieldValue(field.spec, bytes, length, &value) && value > field.greatest) {
        field.greatest = value;
      }
    }
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

}  // namespace

namespace {

// Every AUTOINCREMENT field of the file's indexes, each with greatest 0.
int32_t ReadAutoincrementFields(sqlite3* db, std::vector<FieldMaximum>* fields) {
  // Yields one entry per segment row, so a record field that is a segment of two indexes appears
  // twice, and each entry has its own mark.
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT index_number, position, field_offset, field_length"
                              " FROM dovek_segments WHERE data_type = ?1",
                              -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int(statement, 1, DOVEK_DATA_TYPE_AUTOINCREMENT);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(statement)) != SQLITE_ROW) break;
    FieldMaximum field;
    field.index = sqlite3_column_int(statement, 0);
    // The mark's segment number is the position StoreIndexDefinition wrote, counted from 0 within
    // the index.
    field.segment = static_cast<size_t>(sqlite3_column_int(statement, 1));
    field.spec.offset = sqlite3_column_int(statement, 2);
    field.spec.length = sqlite3_column_int(statement, 3);
    fields->push_back(field);
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

}  // namespace

// Raises each mark to the greatest value found in the given records, so that numbers they used are
// not handed out again once they are gone. The two-argument max keeps a mark from falling: with a
// mark of 10, records holding 7 and 12 raise it to 12, while a record holding 7 alone leaves 10.
// Being an UPDATE, it adds no row for a segment that has no mark.
int32_t KeepHighWaterOfLeavingRecords(sqlite3* db, const std::vector<std::string>& records) {
  if (records.empty()) return DOVEK_STATUS_CODE_SUCCESS;
  std::vector<FieldMaximum> fields;
  int32_t status = ReadAutoincrementFields(db, &fields);
  sqlite3_stmt* statement = nullptr;
  if (status == DOVEK_STATUS_CODE_SUCCESS && !fields.empty()) {
    const int rc =
        sqlite3_prepare_v2(db,
                           "UPDATE dovek_autoincrement SET high_water ="
                           " max(high_water, ?3) WHERE index_number = ?1 AND segment = ?2",
                           -1, &statement, nullptr);
    if (rc != SQLITE_OK) status = StatusFromSqlite(rc);
  }
  for (FieldMaximum& field : fields) {
    if (status != DOVEK_STATUS_CODE_SUCCESS) break;
    for (const std::string& record : records) {
      int64_t value = 0;
      if (IntegerFieldValue(field.spec, reinterpret_cast<const uint8_t*>(record.data()),
                            record.size(), &value) &&
          value > field.greatest) {
        field.greatest = value;
      }
    }
    // The statement is still at the end of the previous field's run, and SQLite takes new bindings
    // only after a reset.
    sqlite3_reset(statement);
    int rc = sqlite3_bind_int(statement, 1, field.index);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, static_cast<int64_t>(field.segment));
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, field.greatest);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    // A failed bind ends here as well: it skips the step, and its code is not SQLITE_DONE.
    if (rc != SQLITE_DONE) status = StatusFromSqlite(rc);
  }
  sqlite3_finalize(statement);
  return status;
}

// Works in a fixed order: collect the fields, scan the records, create the table, fill it, and
// only then delete the old values it was filled from. It opens no transaction, so the steps
// succeed or fail as one only inside the caller's.
int32_t AddAutoincrementTable(sqlite3* db) {
  std::vector<FieldMaximum> fields;
  sqlite3_stmt* statement = nullptr;
  int32_t status = ReadAutoincrementFields(db, &fields);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  int rc = SQLITE_OK;
  // Every field's greatest value counts, also for segments whose index gives it: one scan here
  // costs less than telling them apart, and a mark at the greatest value changes nothing.
  status = ScanGreatest(db, &fields);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = ExecuteSql(db,
                        "CREATE TABLE dovek_autoincrement(index_number INTEGER NOT NULL,"
                        " segment INTEGER NOT NULL, high_water INTEGER NOT NULL,"
                        " PRIMARY KEY(index_number, segment))");
  }
  // The values kept before the table, under "autoincrement.<index>.<segment>".
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    // SQLite resolves table names while preparing, so this must follow the CREATE TABLE. For index
    // 2, segment 0, with 40 as the greatest value in the records and 57 stored under
    // 'autoincrement.2.0', the mark becomes 57. With no stored value, coalesce supplies 0 and the
    // mark is 40; without it max would give NULL, which the column refuses.
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO dovek_autoincrement(index_number, segment, high_water)"
                            " VALUES (?1, ?2, max(?3, coalesce((SELECT value FROM"
                            " dovek_definition WHERE name = 'autoincrement.' || ?1 || '.' ||"
                            " ?2), 0)))",
                            -1, &statement, nullptr);
    if (rc != SQLITE_OK) status = StatusFromSqlite(rc);
  }
  for (const FieldMaximum& field : fields) {
    if (status != DOVEK_STATUS_CODE_SUCCESS) break;
    sqlite3_reset(statement);
    rc = sqlite3_bind_int(statement, 1, field.index);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, static_cast<int64_t>(field.segment));
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, field.greatest);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) status = StatusFromSqlite(rc);
  }
  sqlite3_finalize(statement);
  // The old values go only after each field has its row, since a failed insert must not lose them.
  // The pattern also removes values whose segment no longer exists.
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = ExecuteSql(db, "DELETE FROM dovek_definition WHERE name LIKE 'autoincrement.%'");
  }
  return status;
}

}  // namespace dovek::engine
