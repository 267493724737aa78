// autoincrement.cpp: AUTOINCREMENT values and their high-water marks (see autoincrement.h).
#include "autoincrement.h"

#include "record_store.h"
#include "storage.h"

namespace dovek::engine {
namespace {

bool AllZero(const uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

int64_t LoadSigned(const uint8_t* bytes, int32_t length) {
  uint64_t value = 0;
  for (int32_t i = length - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  if (length < 8 && (value >> (8 * length - 1)) != 0) value |= ~uint64_t{0} << (8 * length);
  return static_cast<int64_t>(value);
}

void StoreSigned(int64_t value, int32_t length, uint8_t* bytes) {
  auto bits = static_cast<uint64_t>(value);
  for (int32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int64_t LargestOfWidth(int32_t length) {
  return length >= 8 ? INT64_MAX : (int64_t{1} << (8 * length - 1)) - 1;
}

// The value of `segment` in the record's bytes, or false when the record is too short for it.
bool FieldValue(const KeySegmentSpec& segment, const uint8_t* bytes, size_t length,
                int64_t* value) {
  if (bytes == nullptr ||
      static_cast<size_t>(segment.offset) + static_cast<size_t>(segment.length) > length) {
    return false;
  }
  *value = LoadSigned(bytes + segment.offset, segment.length);
  return true;
}

// Whether the end of the index gives the greatest value of the segment among the records: the
// segment leads the index and the index holds every record.
bool IndexAnswers(const IndexSpec& spec, size_t segment) {
  if (segment != 0) return false;
  for (const KeySegmentSpec& s : spec.segments) {
    if (s.null_key_mode != DOVEK_NULL_KEY_MODE_NONE) return false;
  }
  return true;
}

// The greatest value of a leading segment among the records, from the end of its index: decoded
// from the key column where the encoding allows (the index answers alone), else from the record.
int32_t LargestInIndex(FileConnection& connection, const IndexDefinition& index, int64_t* largest) {
  const KeySegmentSpec& spec = index.spec.segments[0];
  const bool decodable = KeyDecodable(index.spec);
  *largest = 0;
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(
      "SELECT " + (decodable ? index.column : std::string("data")) + " FROM dovek_records WHERE " +
          index.column + " IS NOT NULL ORDER BY " + index.column +
          (spec.descending ? " ASC" : " DESC") + " LIMIT 1",
      &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return DOVEK_STATUS_CODE_SUCCESS;
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
  const auto length = static_cast<size_t>(sqlite3_column_bytes(statement, 0));
  int64_t value = 0;
  bool found = false;
  if (decodable) {
    // The raw key starts with the leading segment's bytes.
    std::string raw;
    const int32_t status = DecodeKey(index.spec, bytes, length, &raw);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    found = true;
    value = LoadSigned(reinterpret_cast<const uint8_t*>(raw.data()), spec.length);
  } else {
    found = FieldValue(spec, bytes, length, &value);
  }
  if (found && value > 0) *largest = value;
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t ReadHighWater(FileConnection& connection, int32_t index, size_t segment, int64_t* value) {
  *value = 0;
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(
      "SELECT high_water FROM dovek_autoincrement WHERE index_number = ?1 AND segment = ?2", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  // A failed bind would read as "never assigned" and restart the numbering: check it.
  rc = sqlite3_bind_int(statement, 1, index);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, static_cast<int64_t>(segment));
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) *value = sqlite3_column_int64(statement, 0);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

int32_t WriteHighWater(FileConnection& connection, int32_t index, size_t segment, int64_t value) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(
      "INSERT OR REPLACE INTO dovek_autoincrement(index_number, segment, high_water)"
      " VALUES (?1, ?2, ?3)",
      &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, index);
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, static_cast<int64_t>(segment));
  if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, value);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

// Raises the row of the segment to `value` when it lies above it.
int32_t RaiseHighWater(FileConnection& connection, int32_t index, size_t segment, int64_t value) {
  int64_t kept = 0;
  int32_t status = ReadHighWater(connection, index, segment, &kept);
  if (status == DOVEK_STATUS_CODE_SUCCESS && value > kept) {
    status = WriteHighWater(connection, index, segment, value);
  }
  return status;
}

// One AUTOINCREMENT field of the records and the greatest value it holds.
struct FieldMaximum {
  int32_t index = 0;
  size_t segment = 0;
  KeySegmentSpec spec;
  int64_t greatest = 0;
};

// One pass over every record for the greatest value of each field.
int32_t ScanGreatest(sqlite3* db, std::vector<FieldMaximum>* fields) {
  if (fields->empty()) return DOVEK_STATUS_CODE_SUCCESS;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT data FROM dovek_records", -1, &statement, nullptr);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(statement)) != SQLITE_ROW) break;
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    const auto length = static_cast<size_t>(sqlite3_column_bytes(statement, 0));
    for (FieldMaximum& field : *fields) {
      int64_t value = 0;
      if (FieldValue(field.spec, bytes, length, &value) && value > field.greatest) {
        field.greatest = value;
      }
    }
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

}  // namespace

namespace {

// The greatest value a segment has held: its row, and the end of its index where that answers.
int32_t GreatestSoFar(FileConnection& connection, const IndexDefinition& index, size_t segment,
                      int64_t high_water, int64_t* greatest) {
  int64_t largest = 0;
  if (IndexAnswers(index.spec, segment)) {
    const int32_t status = LargestInIndex(connection, index, &largest);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  *greatest = high_water > largest ? high_water : largest;
  return DOVEK_STATUS_CODE_SUCCESS;
}

// The run's entry of a segment, read from the file the first time the run meets it.
int32_t RunSegment(FileConnection& connection, const IndexDefinition& index, size_t segment,
                   AutoincrementRun& run, AutoincrementRun::Segment** entry) {
  for (AutoincrementRun::Segment& known : run.segments) {
    if (known.index == index.number && known.segment == segment) {
      *entry = &known;
      return DOVEK_STATUS_CODE_SUCCESS;
    }
  }
  AutoincrementRun::Segment made;
  made.index = index.number;
  made.segment = segment;
  int32_t status = ReadHighWater(connection, index.number, segment, &made.high_water);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = GreatestSoFar(connection, index, segment, made.high_water, &made.greatest);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  run.segments.push_back(made);
  *entry = &run.segments.back();
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

int32_t AssignAutoincrements(FileConnection& connection, std::string* record,
                             std::vector<bool>* assigned_first, AutoincrementRun* run) {
  auto* bytes = reinterpret_cast<uint8_t*>(&(*record)[0]);
  assigned_first->assign(connection.definition.indexes.size(), false);
  size_t position = 0;
  for (const auto& entry : connection.definition.indexes) {
    const size_t index_position = position++;
    const IndexDefinition& index = entry.second;
    for (size_t i = 0; i < index.spec.segments.size(); ++i) {
      const KeySegmentSpec& spec = index.spec.segments[i];
      if (spec.data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
      const bool answers = IndexAnswers(index.spec, i);
      AutoincrementRun::Segment* known = nullptr;
      int64_t high_water = 0;
      int32_t status = run != nullptr ? RunSegment(connection, index, i, *run, &known)
                                      : ReadHighWater(connection, index.number, i, &high_water);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
      if (known != nullptr) high_water = known->high_water;
      int64_t value = LoadSigned(bytes + spec.offset, spec.length);
      if (AllZero(bytes + spec.offset, spec.length)) {
        int64_t largest = 0;
        if (known != nullptr) {
          largest = known->greatest;
        } else {
          status = GreatestSoFar(connection, index, i, high_water, &largest);
          if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
        }
        // No value is left for this width: refusing is better than wrapping onto a used one.
        if (largest >= LargestOfWidth(spec.length)) return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
        value = largest + 1;
        StoreSigned(value, spec.length, bytes + spec.offset);
        if (i == 0 && !spec.descending) (*assigned_first)[index_position] = true;
      }
      if (!answers && value > high_water) {
        status = WriteHighWater(connection, index.number, i, value);
        if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
        if (known != nullptr) known->high_water = value;
      }
      if (known != nullptr && value > known->greatest) known->greatest = value;
    }
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t KeepAutoincrementHighWater(FileConnection& connection, const std::string& old_record,
                                   const std::string* new_record) {
  const auto* old_bytes = reinterpret_cast<const uint8_t*>(old_record.data());
  for (const auto& entry : connection.definition.indexes) {
    const IndexDefinition& index = entry.second;
    for (size_t i = 0; i < index.spec.segments.size(); ++i) {
      const KeySegmentSpec& spec = index.spec.segments[i];
      if (spec.data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
      int64_t old_value = 0;
      int64_t new_value = 0;
      const bool had = FieldValue(spec, old_bytes, old_record.size(), &old_value);
      const bool has = new_record != nullptr &&
                       FieldValue(spec, reinterpret_cast<const uint8_t*>(new_record->data()),
                                  new_record->size(), &new_value);
      if (had && has && old_value == new_value) continue;
      int32_t status = DOVEK_STATUS_CODE_SUCCESS;
      if (IndexAnswers(index.spec, i)) {
        // The value leaves the index's end: keep it, or a later create would give it again.
        if (had && old_value > 0) status = RaiseHighWater(connection, index.number, i, old_value);
      } else if (has) {
        status = RaiseHighWater(connection, index.number, i, new_value);
      }
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    }
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t StartAutoincrementHighWater(FileConnection& connection, const IndexDefinition& index) {
  std::vector<FieldMaximum> fields;
  for (size_t i = 0; i < index.spec.segments.size(); ++i) {
    if (index.spec.segments[i].data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
    fields.push_back({index.number, i, index.spec.segments[i], 0});
  }
  int32_t status = ScanGreatest(connection.db, &fields);
  for (const FieldMaximum& field : fields) {
    if (status != DOVEK_STATUS_CODE_SUCCESS) break;
    status = WriteHighWater(connection, field.index, field.segment, field.greatest);
  }
  return status;
}

int32_t StopAutoincrementHighWater(FileConnection& connection, int32_t number) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      connection.statements->Get("DELETE FROM dovek_autoincrement WHERE index_number = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_bind_int(statement, 1, number);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

namespace {

// Every AUTOINCREMENT field of the file's indexes, each with greatest 0.
int32_t ReadAutoincrementFields(sqlite3* db, std::vector<FieldMaximum>* fields) {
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
    field.segment = static_cast<size_t>(sqlite3_column_int(statement, 1));
    field.spec.offset = sqlite3_column_int(statement, 2);
    field.spec.length = sqlite3_column_int(statement, 3);
    fields->push_back(field);
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

}  // namespace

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
      if (FieldValue(field.spec, reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                     &value) &&
          value > field.greatest) {
        field.greatest = value;
      }
    }
    sqlite3_reset(statement);
    int rc = sqlite3_bind_int(statement, 1, field.index);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 2, static_cast<int64_t>(field.segment));
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement, 3, field.greatest);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) status = StatusFromSqlite(rc);
  }
  sqlite3_finalize(statement);
  return status;
}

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
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = ExecuteSql(db, "DELETE FROM dovek_definition WHERE name LIKE 'autoincrement.%'");
  }
  return status;
}

}  // namespace dovek::engine
