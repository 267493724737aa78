// key_retrieve.cpp: positioning by key without reading records.
//
// The key-only forms deliver the key of the record found, which they make current: the raw key
// the application's segments hold, or, along index -1, the cursor position as 8 little-endian
// bytes. The index column holds only the encoded key: where it decodes (KeyDecodable) the read
// stays in the index and never touches the record, so the keys of records on damaged pages can
// still be listed; otherwise the raw key is read from the record's bytes.
#include "record_store.h"

namespace {

using dovek::engine::FileObject;
using dovek::engine::Finish;
using dovek::engine::RecordRow;

// The key of `row` as the application sees it.
int32_t KeyOfRow(FileObject& file, const RecordRow& row, std::string* key) {
  if (file.cursor.index == DOVEK_INDEX_NONE) {
    key->clear();
    auto bits = static_cast<uint64_t>(row.cursor_position);
    for (int i = 0; i < 8; ++i) key->push_back(static_cast<char>(bits >> (8 * i)));
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  const dovek::engine::IndexDefinition* index =
      dovek::engine::FindIndex(*file.connection, file.cursor.index);
  if (index == nullptr) return DOVEK_STATUS_CODE_INVALID_INDEX;
  if (dovek::engine::KeyDecodable(index->spec)) {
    return dovek::engine::DecodeKey(index->spec,
                                    reinterpret_cast<const uint8_t*>(row.key_column.data()),
                                    row.key_column.size(), key);
  }
  return dovek::engine::RawKeyFromRecord(
      index->spec, reinterpret_cast<const uint8_t*>(row.data.data()), row.data.size(), key);
}

// Whether a key-only read along `index` must read the records for their raw keys.
bool NeedsRecords(FileObject& file, int32_t index) {
  const dovek::engine::IndexDefinition* definition =
      index == DOVEK_INDEX_NONE ? nullptr : dovek::engine::FindIndex(*file.connection, index);
  return definition != nullptr && !dovek::engine::KeyDecodable(definition->spec);
}

int32_t DeliverKey(FileObject* file, int32_t status, const RecordRow& row, void* buffer,
                   int32_t size) {
  std::string key;
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = KeyOfRow(*file, row, &key);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  int32_t delivered = 0;
  return Finish(file, dovek::engine::Deliver(key, buffer, size, &delivered));
}

int32_t KeyEnd(dovek_file handle, int32_t index, bool first, void* buffer, int32_t size) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  status = dovek::engine::CheckRead(*file, index, true, buffer, size, DOVEK_LOCK_MODE_NONE);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  std::vector<RecordRow> rows;
  bool reached_end = false;
  const bool with_data = NeedsRecords(*file, index);
  status = dovek::engine::FetchRows(*file->connection, index, first, true, 0, std::string(), 1,
                                    with_data, &rows, &reached_end);
  if (status == DOVEK_STATUS_CODE_SUCCESS && rows.empty()) status = DOVEK_STATUS_CODE_END_OF_FILE;
  RecordRow found;  // positioning takes the row's buffers
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    found = rows.front();
    status =
        dovek::engine::PositionOn(*file, index, &rows.front(), with_data, DOVEK_LOCK_MODE_NONE);
  }
  return DeliverKey(file, status, found, buffer, size);
}

int32_t KeyStep(dovek_file handle, bool forward, void* buffer, int32_t size) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  status = dovek::engine::CheckBuffer(buffer, size);
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = dovek::engine::JoinTransactionForRead(*file);
  RecordRow row;
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::StepCursor(*file, forward, NeedsRecords(*file, file->cursor.index),
                                       DOVEK_LOCK_MODE_NONE, &row);
  }
  return DeliverKey(file, status, row, buffer, size);
}

}  // namespace

extern "C" {

DOVEKC_API int32_t DovekFileKeyRetrieve(dovek_file handle, int32_t comparison, int32_t index,
                                        const void* key, int32_t key_length) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  status = dovek::engine::CheckRead(*file, index, true, nullptr, 0, DOVEK_LOCK_MODE_NONE);
  RecordRow row;
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::FindByKey(*file->connection, comparison, index, key, key_length, false,
                                      &row);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::PositionOn(*file, index, &row, false, DOVEK_LOCK_MODE_NONE);
  }
  return Finish(file, status);
}

DOVEKC_API int32_t DovekFileKeyRetrieveFirst(dovek_file handle, int32_t index, void* buffer,
                                             int32_t size) {
  return KeyEnd(handle, index, true, buffer, size);
}

DOVEKC_API int32_t DovekFileKeyRetrieveLast(dovek_file handle, int32_t index, void* buffer,
                                            int32_t size) {
  return KeyEnd(handle, index, false, buffer, size);
}

DOVEKC_API int32_t DovekFileKeyRetrieveNext(dovek_file handle, void* buffer, int32_t size) {
  return KeyStep(handle, true, buffer, size);
}

DOVEKC_API int32_t DovekFileKeyRetrievePrevious(dovek_file handle, void* buffer, int32_t size) {
  return KeyStep(handle, false, buffer, size);
}

}  // extern "C"
