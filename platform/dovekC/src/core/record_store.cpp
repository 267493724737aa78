// record_store.cpp: rows, key columns and the handle's current record (see record_store.h for
// the cursor's invariants).
#include "record_store.h"

#include <cstring>

#include "autoincrement.h"
#include "index_order.h"

namespace dovek::engine {
FileObject::ReadAhead& ReadAheadOf(FileObject& file) {
  if (file.read_ahead == nullptr) file.read_ahead = std::make_shared<FileObject::ReadAhead>();
  return *file.read_ahead;
}

int32_t Finish(FileObject* file, int32_t status) {
  if (file != nullptr) file->last_status = status;
  return status;
}

bool LockModeValid(int32_t lock_mode) {
  return lock_mode >= DOVEK_LOCK_MODE_NONE && lock_mode <= DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT;
}

const IndexDefinition* FindIndex(const FileConnection& connection, int32_t index) {
  const auto found = connection.definition.indexes.find(index);
  return found == connection.definition.indexes.end() ? nullptr : &found->second;
}

int32_t CheckRecordLength(const FileDefinition& definition, const void* record, int64_t length,
                          bool whole_record_limit) {
  if (length < 0 || (record == nullptr && length > 0)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  if (length < definition.fixed_record_length) return DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
  if (whole_record_limit && length > DOVEK_MAXIMUM_RECORD_LENGTH) {
    return DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
  }
  if (length > definition.fixed_record_length &&
      definition.variable_length_records_mode == DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO) {
    return DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t ComputeKeyColumns(const FileDefinition& definition, const std::string& record,
                          std::vector<KeyColumnValue>* columns) {
  columns->clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
  std::string raw;
  for (const auto& entry : definition.indexes) {
    KeyColumnValue column;
    column.index = &entry.second;
    int32_t status = RawKeyFromRecord(entry.second.spec, bytes, record.size(), &raw);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    column.null = IsNullKey(entry.second.spec, reinterpret_cast<const uint8_t*>(raw.data()));
    if (!column.null) {
      status = IndexColumnValue(entry.second.spec, reinterpret_cast<const uint8_t*>(raw.data()),
                                raw.size(), &column.value);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    }
    columns->push_back(std::move(column));
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

bool EnforcedByStore(const IndexSpec& index) {
  if (index.duplicates_allowed || index.acs_mode != DOVEK_ACS_MODE_NONE) return false;
  for (const KeySegmentSpec& segment : index.segments) {
    switch (segment.data_type) {
      case DOVEK_DATA_TYPE_FLOAT:    // -0.0 and 0.0, and every NaN, are one key
      case DOVEK_DATA_TYPE_ZSTRING:  // bytes after the terminator do not count
      case DOVEK_DATA_TYPE_LSTRING:  // bytes after the length do not count
      case DOVEK_DATA_TYPE_BOOLEAN:  // every nonzero byte is true
        return false;
      default:
        break;
    }
  }
  return true;
}

int32_t CheckDuplicates(FileObject& file, const std::vector<KeyColumnValue>& columns,
                        int64_t own_cursor_position, const std::vector<bool>* changed,
                        bool include_enforced) {
  FileConnection& connection = *file.connection;
  for (size_t i = 0; i < columns.size(); ++i) {
    const KeyColumnValue& column = columns[i];
    if (column.null || column.index->spec.duplicates_allowed) continue;
    if (!include_enforced &&
        (column.index->unique_in_store || EnforcedByStore(column.index->spec))) {
      continue;
    }
    if (changed != nullptr && !(*changed)[i]) continue;
    // The duplicates of a key are the column values in [encoded, successor) (key_encoding.h).
    std::string successor;
    const bool bounded = KeySuccessor(column.value, &successor);
    int64_t found = 0;
    const int32_t status = connection.store->FindDuplicate(
        *column.index, column.value, bounded ? &successor : nullptr, own_cursor_position, &found);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    if (found != 0) {
      file.duplicate_conflict_index = column.index->number;
      file.duplicate_conflict_cursor_position = found;
      return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
    }
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t ReadRowAt(FileConnection& connection, int32_t index, int64_t cursor_position,
                  RecordRow* row) {
  const IndexDefinition* definition = index >= 0 ? FindIndex(connection, index) : nullptr;
  return connection.store->ReadRowAt(definition, cursor_position, row);
}

int32_t StoreRow(FileConnection& connection, int64_t cursor_position, const std::string& data,
                 const std::vector<KeyColumnValue>& columns, int64_t* cursor_position_out) {
  if (cursor_position == 0) return connection.store->InsertRow(data, columns, cursor_position_out);
  const int32_t status = connection.store->UpdateRow(cursor_position, data, columns);
  return status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND ? DOVEK_STATUS_CODE_NO_CURRENT_RECORD
                                                         : status;
}

int32_t InsertRows(FileConnection& connection, const NewRow* rows, size_t count,
                   std::vector<int64_t>* positions) {
  return connection.store->InsertRows(rows, count, positions);
}

int32_t CheckBuffer(const void* buffer, int32_t size) {
  if (size < 0 || (buffer == nullptr && size > 0)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t Deliver(const std::string& data, void* buffer, int32_t size, int32_t* delivered) {
  const size_t room = static_cast<size_t>(size);
  const size_t count = data.size() < room ? data.size() : room;
  if (count > 0) std::memcpy(buffer, data.data(), count);
  *delivered = static_cast<int32_t>(count);
  return count < data.size() ? DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT : DOVEK_STATUS_CODE_SUCCESS;
}

void SetCurrentRecord(FileObject& file, int32_t index, const RecordRow& row, bool with_data) {
  CursorState& cursor = file.cursor;
  cursor.index = index;
  cursor.positioned = true;
  cursor.has_current_record = true;
  cursor.cursor_position = row.cursor_position;
  cursor.key_column = row.key_column;
  cursor.chunk_offset = 0;
  file.current_record_valid = with_data;
  if (with_data) {
    file.current_record = row.data;
  } else {
    file.current_record.clear();
  }
}

void TakeCurrentRecord(FileObject& file, int32_t index, RecordRow* row, bool with_data) {
  CursorState& cursor = file.cursor;
  cursor.index = index;
  cursor.positioned = true;
  cursor.has_current_record = true;
  cursor.cursor_position = row->cursor_position;
  cursor.key_column.swap(row->key_column);
  cursor.chunk_offset = 0;
  file.current_record_valid = with_data;
  if (with_data) {
    file.current_record.swap(row->data);
  } else {
    file.current_record.clear();
  }
}

int32_t CurrentRecordBytes(FileObject& file, const std::string** data) {
  if (!file.cursor.has_current_record) return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  // The bytes the handle last read or wrote are served as they are, whatever has been committed
  // since: a chunk read then always belongs to the version of the record that the positioning
  // read delivered (its header, say), never to a later one.
  if (!file.current_record_valid) {
    RecordRow row;
    const int32_t status =
        ReadRowAt(*file.connection, DOVEK_INDEX_NONE, file.cursor.cursor_position, &row);
    if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
      file.cursor.has_current_record = false;
      return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
    }
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    file.current_record = std::move(row.data);
    file.current_record_valid = true;
  }
  *data = &file.current_record;
  return DOVEK_STATUS_CODE_SUCCESS;
}

void NoteWrite(FileObject& file) {
  ++file.connection->write_generation;
  CommitSequence(file).fetch_add(1);
}

namespace {

// The largest copy an update sends along as its condition: a larger one costs more to send
// than the round trip it saves.
constexpr size_t kLargestConditionBytes = 8192;

// Replaces the current record by change(old bytes), the old bytes read from the store, or with
// `from_copy` taken from the handle's copy of the record and written only on the condition that
// the store still holds them.
int32_t ReplaceOnce(FileObject& file, const RecordChange& change, bool from_copy) {
  FileConnection& connection = *file.connection;
  const FileDefinition& definition = connection.definition;
  CursorState& cursor = file.cursor;
  if (!cursor.has_current_record) return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  int32_t status = CheckRecordWritable(file, cursor.cursor_position);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  WriteScope scope(file);
  status = scope.Begin();
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  RecordRow old_row;
  if (from_copy) {
    old_row.cursor_position = cursor.cursor_position;
    old_row.data = file.current_record;
  } else {
    status = ReadRowAt(connection, DOVEK_INDEX_NONE, cursor.cursor_position, &old_row);
    if (status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
      cursor.has_current_record = false;
      return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
    }
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  std::string data;
  status = change(old_row.data, &data);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = KeepAutoincrementHighWater(connection, old_row.data, &data);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  std::vector<KeyColumnValue> old_columns;
  std::vector<KeyColumnValue> new_columns;
  status = ComputeKeyColumns(definition, old_row.data, &old_columns);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = ComputeKeyColumns(definition, data, &new_columns);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  std::vector<bool> changed(new_columns.size(), false);
  for (size_t i = 0; i < new_columns.size(); ++i) {
    new_columns[i].unchanged =
        new_columns[i].null == old_columns[i].null && new_columns[i].value == old_columns[i].value;
  }
  const auto* old_bytes = reinterpret_cast<const uint8_t*>(old_row.data.data());
  const auto* new_bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t i = 0; i < new_columns.size(); ++i) {
    const IndexSpec& spec = new_columns[i].index->spec;
    std::string old_raw;
    std::string new_raw;
    RawKeyFromRecord(spec, old_bytes, old_row.data.size(), &old_raw);
    RawKeyFromRecord(spec, new_bytes, data.size(), &new_raw);
    if (old_raw == new_raw) continue;
    if (!spec.modifiable) return DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE;
    changed[i] = !new_columns[i].unchanged;
  }
  status = CheckDuplicates(file, new_columns, cursor.cursor_position, &changed);
  if (status == DOVEK_STATUS_CODE_SUCCESS)
    status = NoteChangedKeys(connection, new_columns, changed);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  int64_t unused = 0;
  scope.LastRowWriteNext();
  if (from_copy) {
    status = connection.store->UpdateRowIfUnchanged(cursor.cursor_position, old_row.data, data,
                                                    new_columns);
  } else {
    status = StoreRow(connection, cursor.cursor_position, data, new_columns, &unused);
  }
  if (status == DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE) {
    CheckDuplicates(file, new_columns, cursor.cursor_position, &changed, true);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = scope.Commit();
  NoteWrite(file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  for (const KeyColumnValue& column : new_columns) {
    if (column.index->number == cursor.index && !column.null) cursor.key_column = column.value;
  }
  file.current_record = data;
  file.current_record_valid = true;
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

int32_t ReplaceCurrentRecord(FileObject& file, const RecordChange& change) {
  // An update outside a client transaction on a store whose every statement is a round trip (a
  // server's) starts from the handle's copy of the record, which the store checks as it writes:
  // one round trip, where reading the record first made two. Should the stored bytes differ
  // (another client wrote the record since this handle read it), nothing was written and the
  // update starts again from the stored record, as it would have from the start. So does every
  // other refusal that the record's bytes may decide: it is then decided on the stored record, in
  // the order of checks that a read first gives (a record lock before what the change refuses).
  const bool from_copy = file.current_record_valid && file.connection != nullptr &&
                         file.connection->store->UpdatesIfUnchanged() &&
                         !(file.client != nullptr && file.client->transaction_active) &&
                         file.current_record.size() <= kLargestConditionBytes;
  if (from_copy) {
    const int32_t status = ReplaceOnce(file, change, true);
    // A lock, and a lost session, refuse the write whatever the record holds.
    if (status == DOVEK_STATUS_CODE_SUCCESS || status == DOVEK_STATUS_CODE_RECORD_LOCKED ||
        status == DOVEK_STATUS_CODE_FILE_LOCKED || status == DOVEK_STATUS_CODE_IO_ERROR) {
      return status;
    }
  }
  return ReplaceOnce(file, change, false);
}

}  // namespace dovek::engine
