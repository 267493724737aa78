// records.cpp: creating, updating and deleting records.
//
// A create fills every AUTOINCREMENT segment that holds 0 with one more than the greatest value
// that segment has in the file or was ever assigned to it (1 in a new file), checks the
// duplicate rules and inserts the record in one WriteScope; only when all of it has landed is
// the assigned value written back into the caller's buffer, so a failed create changes neither
// the file nor the buffer.
//
// So that the value of a deleted record is never given to a new one, the greatest value a
// segment has held is kept in dovek_definition; but it is written only when a record holding a
// value above the kept one leaves the file or gets another value (KeepAutoincrementHighWater),
// never at a create: a create takes one more than the greater of the file's largest value and the
// kept one, which is the same number, and saves a page write per record.
#include <cstring>

#include "index_order.h"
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

// The greatest value of an AUTOINCREMENT segment in the file (0 when no record has one above 0).
// When the segment leads its index, the index gives it in one step; otherwise every record is
// looked at.
int32_t LargestValue(FileConnection& connection, const IndexDefinition& index, size_t segment,
                     int64_t* largest) {
  const KeySegmentSpec& spec = index.spec.segments[segment];
  *largest = 0;
  std::string sql = "SELECT data FROM dovek_records";
  if (segment == 0) {
    sql += " WHERE " + index.column + " IS NOT NULL ORDER BY " + index.column +
           (spec.descending ? " ASC" : " DESC") + " LIMIT 1";
  }
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
    const size_t length = static_cast<size_t>(sqlite3_column_bytes(statement, 0));
    const uint8_t* field = nullptr;
    if (bytes != nullptr &&
        static_cast<size_t>(spec.offset) + static_cast<size_t>(spec.length) <= length) {
      field = bytes + spec.offset;
    }
    if (field == nullptr) continue;
    const int64_t value = LoadSigned(field, spec.length);
    if (value > *largest) *largest = value;
  }
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

std::string HighWaterName(const IndexDefinition& index, size_t segment) {
  return "autoincrement." + std::to_string(index.number) + "." + std::to_string(segment);
}

// The greatest value ever assigned to the segment (0 when none was).
int32_t HighWater(FileConnection& connection, const std::string& name, int64_t* value) {
  *value = 0;
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      connection.statements->Get("SELECT value FROM dovek_definition WHERE name = ?1", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  // A failed bind would read as "never assigned" and restart the numbering: check it.
  rc = sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_STATIC);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) *value = sqlite3_column_int64(statement, 0);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

// Fills the AUTOINCREMENT fields of `record` that hold 0. `assigned_first` gets, per index in
// definition order, whether its first segment is an ascending AUTOINCREMENT given a value here:
// a key above every key of the index.
int32_t AssignAutoincrements(FileConnection& connection, std::string* record,
                             std::vector<bool>* assigned_first) {
  auto* bytes = reinterpret_cast<uint8_t*>(&(*record)[0]);
  assigned_first->assign(connection.definition.indexes.size(), false);
  size_t position = 0;
  for (const auto& entry : connection.definition.indexes) {
    const size_t index_position = position++;
    const IndexDefinition& index = entry.second;
    for (size_t i = 0; i < index.spec.segments.size(); ++i) {
      const KeySegmentSpec& spec = index.spec.segments[i];
      if (spec.data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
      if (!AllZero(bytes + spec.offset, spec.length)) continue;
      int64_t largest = 0;
      int64_t assigned = 0;
      const std::string name = HighWaterName(index, i);
      int32_t status = LargestValue(connection, index, i, &largest);
      if (status == DOVEK_STATUS_CODE_SUCCESS) status = HighWater(connection, name, &assigned);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
      if (assigned > largest) largest = assigned;
      // No value is left for this width: refusing is better than wrapping onto a used one.
      if (largest >= LargestOfWidth(spec.length)) return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
      StoreSigned(largest + 1, spec.length, bytes + spec.offset);
      if (i == 0 && !spec.descending) (*assigned_first)[index_position] = true;
    }
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

int32_t KeepAutoincrementHighWater(FileConnection& connection, const std::string& old_record,
                                   const std::string* new_record) {
  const auto* old_bytes = reinterpret_cast<const uint8_t*>(old_record.data());
  for (const auto& entry : connection.definition.indexes) {
    const IndexDefinition& index = entry.second;
    for (size_t i = 0; i < index.spec.segments.size(); ++i) {
      const KeySegmentSpec& spec = index.spec.segments[i];
      if (spec.data_type != DOVEK_DATA_TYPE_AUTOINCREMENT) continue;
      const size_t end = static_cast<size_t>(spec.offset) + static_cast<size_t>(spec.length);
      if (old_record.size() < end) continue;
      const int64_t value = LoadSigned(old_bytes + spec.offset, spec.length);
      if (value <= 0) continue;
      if (new_record != nullptr && new_record->size() >= end &&
          LoadSigned(reinterpret_cast<const uint8_t*>(new_record->data()) + spec.offset,
                     spec.length) == value) {
        continue;
      }
      const std::string name = HighWaterName(index, i);
      int64_t kept = 0;
      int32_t status = HighWater(connection, name, &kept);
      if (status == DOVEK_STATUS_CODE_SUCCESS && value > kept) {
        status = StoreDefinitionValue(connection, name.c_str(), value);
      }
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    }
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Creates one record inside the caller's WriteScope; `record` receives the assigned values.
int32_t CreateRecordInScope(FileObject& file, std::string* record, int64_t* cursor_position) {
  FileConnection& connection = *file.connection;
  int32_t status = CheckRecordLength(connection.definition, record->data(),
                                     static_cast<int64_t>(record->size()), true);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  std::vector<bool> assigned_first;
  status = AssignAutoincrements(connection, record, &assigned_first);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  std::vector<KeyColumnValue> columns;
  status = ComputeKeyColumns(connection.definition, *record, &columns);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = CheckDuplicates(file, columns, 0, nullptr);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = NoteCreatedKeys(connection, columns, assigned_first);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = StoreRow(connection, 0, *record, columns, cursor_position);
  // SQLite refused a duplicate of an index it enforces: find the record that holds the key.
  if (status == DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE) {
    CheckDuplicates(file, columns, 0, nullptr, true);
  }
  return status;
}

// Makes a record just created the handle's current record, along the handle's index.
void MakeCreatedRecordCurrent(FileObject& file, const std::string& record,
                              int64_t cursor_position) {
  RecordRow row;
  row.cursor_position = cursor_position;
  row.data = record;
  int32_t index = file.cursor.index;
  const IndexDefinition* definition = FindIndex(*file.connection, index);
  if (definition == nullptr) index = DOVEK_INDEX_NONE;
  bool in_index = true;
  if (definition != nullptr) {
    std::string raw;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    in_index = RawKeyFromRecord(definition->spec, bytes, record.size(), &raw) == 0 &&
               !IsNullKey(definition->spec, reinterpret_cast<const uint8_t*>(raw.data())) &&
               IndexColumnValue(definition->spec, reinterpret_cast<const uint8_t*>(raw.data()),
                                raw.size(), &row.key_column) == 0;
  }
  SetCurrentRecord(file, index, row, true);
  // A record outside the current index (a null key) has no place along it.
  file.cursor.positioned = in_index;
}

}  // namespace dovek::engine

using dovek::engine::FileObject;
using dovek::engine::Finish;

extern "C" {

DOVEKC_API int32_t DovekFileRecordCreate(dovek_file handle, void* record, int32_t length) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  file->duplicate_conflict_index = DOVEK_INDEX_NONE;
  file->duplicate_conflict_cursor_position = 0;
  status = dovek::engine::CheckRecordLength(file->connection->definition, record, length, true);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  std::string bytes(static_cast<const char*>(record), static_cast<size_t>(length));
  dovek::engine::WriteScope scope(*file);
  status = scope.Begin();
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  int64_t cursor_position = 0;
  status = dovek::engine::CreateRecordInScope(*file, &bytes, &cursor_position);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  status = scope.Commit();
  dovek::engine::NoteWrite(*file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  if (length > 0) std::memcpy(record, bytes.data(), bytes.size());
  dovek::engine::MakeCreatedRecordCurrent(*file, bytes, cursor_position);
  return Finish(file, DOVEK_STATUS_CODE_SUCCESS);
}

DOVEKC_API int32_t DovekFileRecordUpdate(dovek_file handle, const void* data, int32_t length) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  file->duplicate_conflict_index = DOVEK_INDEX_NONE;
  file->duplicate_conflict_cursor_position = 0;
  status = dovek::engine::CheckRecordLength(file->connection->definition, data, length, true);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  const std::string bytes(static_cast<const char*>(data), static_cast<size_t>(length));
  return Finish(file, dovek::engine::ReplaceCurrentRecord(
                          *file, [&bytes](const std::string&, std::string* updated) {
                            *updated = bytes;
                            return DOVEK_STATUS_CODE_SUCCESS;
                          }));
}

DOVEKC_API int32_t DovekFileRecordDelete(dovek_file handle) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  dovek::engine::CursorState& cursor = file->cursor;
  if (!cursor.has_current_record) return Finish(file, DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  status = dovek::engine::CheckRecordWritable(*file, cursor.cursor_position);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  dovek::engine::WriteScope scope(*file);
  status = scope.Begin();
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  dovek::engine::RecordRow leaving;
  status = dovek::engine::ReadRowAt(*file->connection, DOVEK_INDEX_NONE, cursor.cursor_position,
                                    &leaving);
  if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
    cursor.has_current_record = false;
    return Finish(file, DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::KeepAutoincrementHighWater(*file->connection, leaving.data, nullptr);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = file->connection->statements->Get(
      "DELETE FROM dovek_records WHERE cursor_position = ?1", &rc);
  if (statement == nullptr) return Finish(file, dovek::engine::StatusFromSqlite(rc));
  {
    dovek::engine::StatementReset reset(statement);
    rc = sqlite3_bind_int64(statement, 1, cursor.cursor_position);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  }
  if (rc != SQLITE_DONE) return Finish(file, dovek::engine::StatusFromSqlite(rc));
  if (sqlite3_changes(file->connection->db) == 0) {
    cursor.has_current_record = false;
    return Finish(file, DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  }
  status = scope.Commit();
  dovek::engine::NoteWrite(*file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  cursor.has_current_record = false;
  file->current_record_valid = false;
  file->current_record.clear();
  return Finish(file, DOVEK_STATUS_CODE_SUCCESS);
}

}  // extern "C"
