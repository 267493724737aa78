// records.cpp: creating, updating and deleting records.
//
// A create fills every AUTOINCREMENT segment that holds 0 (autoincrement.h), checks the
// duplicate rules and inserts the record in one WriteScope; only when all of it has landed is
// the assigned value written back into the caller's buffer, so a failed create changes neither
// the file nor the buffer.
#include <cstring>

#include "autoincrement.h"
#include "index_order.h"
#include "record_store.h"

namespace dovek::engine {

int32_t PrepareCreatedRecord(FileObject& file, std::string* record, AutoincrementRun* run,
                             std::vector<KeyColumnValue>* columns,
                             std::vector<bool>* assigned_first) {
  FileConnection& connection = *file.connection;
  int32_t status = CheckRecordLength(connection.definition, record->data(),
                                     static_cast<int64_t>(record->size()), true);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = AssignAutoincrements(connection, record, assigned_first, run);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  return ComputeKeyColumns(connection.definition, *record, columns);
}

int32_t StorePreparedRecord(FileObject& file, const std::string& record,
                            const std::vector<KeyColumnValue>& columns,
                            const std::vector<bool>& assigned_first, int64_t* cursor_position) {
  FileConnection& connection = *file.connection;
  int32_t status = CheckDuplicates(file, columns, 0, nullptr);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = NoteCreatedKeys(connection, columns, assigned_first);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = StoreRow(connection, 0, record, columns, cursor_position);
  // The store refused a duplicate of an index it enforces: find the record that holds the key.
  if (status == DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE) {
    CheckDuplicates(file, columns, 0, nullptr, true);
  }
  return status;
}

// Creates one record inside the caller's WriteScope; `record` receives the assigned values.
int32_t CreateRecordInScope(FileObject& file, std::string* record, int64_t* cursor_position) {
  std::vector<KeyColumnValue> columns;
  std::vector<bool> assigned_first;
  const int32_t status = PrepareCreatedRecord(file, record, nullptr, &columns, &assigned_first);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  return StorePreparedRecord(file, *record, columns, assigned_first, cursor_position);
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
  // The create's row is its last write: nothing follows it but the commit.
  scope.LastRowWriteNext();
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
  // The leaving values of AUTOINCREMENT fields are kept, so the record is read first; a file
  // without such fields needs no read (DeleteRow tells a record that is gone).
  if (dovek::engine::HasAutoincrement(file->connection->definition)) {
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
  }
  scope.LastRowWriteNext();
  status = file->connection->store->DeleteRow(cursor.cursor_position);
  if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
    cursor.has_current_record = false;
    return Finish(file, DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  status = scope.Commit();
  dovek::engine::NoteWrite(*file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  cursor.has_current_record = false;
  file->current_record_valid = false;
  file->current_record.clear();
  return Finish(file, DOVEK_STATUS_CODE_SUCCESS);
}

}  // extern "C"
