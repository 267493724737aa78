// indexes.cpp: building an index over the records of a file, and dropping one.
//
// An index is a key column of the store's rows holding IndexColumnValue() of each record's key
// (none for a null key) and the store's index on it. Building fills the column for every
// record, refusing a duplicate the index forbids, and only then creates the store's index; all of
// it runs in the caller's WriteScope, so a refused build leaves the file as it was.
//
// Index changes are refused inside a client transaction (an abort could not take back the
// definition other code has already seen) and while another client has the file open (its
// connection would go on writing records without the new key).
#include <unordered_map>

#include "autoincrement.h"
#include "index_order.h"
#include "record_store.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

constexpr int64_t kBuildBatch = 1024;

// Reads the next batch of (cursor position, record) after `after`.
int32_t ReadBatch(FileConnection& connection, int64_t after,
                  std::vector<std::pair<int64_t, std::string>>* batch) {
  batch->clear();
  bool reached_end = false;
  return connection.store->VisitRows(
      nullptr, true, false, after, std::string(), kBuildBatch, true,
      [batch](const VisitedRow& row) {
        batch->emplace_back(
            row.cursor_position,
            row.data == nullptr
                ? std::string()
                : std::string(reinterpret_cast<const char*>(row.data), row.data_length));
        return true;
      },
      &reached_end);
}

// Fills the key column of every record; refuses the first duplicate the index forbids.
int32_t FillKeys(FileObject& file, const IndexDefinition& index) {
  FileConnection& connection = *file.connection;
  std::unordered_map<std::string, int64_t> seen;  // encoded key -> its first record
  std::vector<std::pair<int64_t, std::string>> batch;
  int64_t after = 0;
  std::string raw;
  std::string value;
  for (;;) {
    int32_t status = ReadBatch(connection, after, &batch);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    if (batch.empty()) return DOVEK_STATUS_CODE_SUCCESS;
    for (const auto& [position, record] : batch) {
      after = position;
      status = RawKeyFromRecord(index.spec, reinterpret_cast<const uint8_t*>(record.data()),
                                record.size(), &raw);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
      const auto* raw_bytes = reinterpret_cast<const uint8_t*>(raw.data());
      if (IsNullKey(index.spec, raw_bytes)) continue;  // the column stays NULL
      status = IndexColumnValue(index.spec, raw_bytes, raw.size(), &value);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
      if (!index.spec.duplicates_allowed) {
        const auto inserted = seen.emplace(value, position);
        if (!inserted.second) {
          file.duplicate_conflict_index = index.number;
          file.duplicate_conflict_cursor_position = inserted.first->second;
          return DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE;
        }
      }
      status = connection.store->WriteKey(index, position, &value);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    }
  }
}

// The checks of IndexCreate and IndexDrop before anything is written.
int32_t CheckIndexChange(FileObject& file) {
  if (file.client != nullptr && file.client->transaction_active) {
    return DOVEK_STATUS_CODE_TRANSACTION_ACTIVE;
  }
  const FileConnection& connection = *file.connection;
  const FileUseReport use = connection.backend->ReadFileUse(connection);
  if (use.usage_count > connection.handle_count || use.client_transactions > 0) {
    return DOVEK_STATUS_CODE_FILE_IN_USE;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Runs an index change in one WriteScope; the loaded definition is put back when it fails.
template <class Change>
int32_t ChangeIndexes(FileObject& file, Change change) {
  FileConnection& connection = *file.connection;
  // No other connection, of this process or another, may have the file open meanwhile: its
  // writes would go on without the new key.
  StorageBackend& backend = *connection.backend;
  int32_t status = backend.HoldFileAlone(connection);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  const std::map<int32_t, IndexDefinition> before = connection.definition.indexes;
  {
    WriteScope scope(file);
    status = scope.Begin();
    if (status == DOVEK_STATUS_CODE_SUCCESS) {
      connection.store->ForgetPrepared();  // nothing prepared may hold the rows while they change
      status = change();
    }
    if (status == DOVEK_STATUS_CODE_SUCCESS) status = scope.Commit();
  }
  connection.store->ForgetPrepared();
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = connection.store->LoadIndexOrder(&connection.definition);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = connection.store->DefinitionVersion(&connection.schema_version);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) connection.definition.indexes = before;
  backend.ReleaseFileAlone(connection);
  NoteWrite(file);
  InvalidateCursorCache(file);
  return status;
}

}  // namespace

int32_t BuildIndex(FileObject& file, const IndexDefinition& index) {
  FileConnection& connection = *file.connection;
  int32_t status = connection.store->AddKeyColumn(index);
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = FillKeys(file, index);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = connection.store->CreateIndex(index, EnforcedByStore(index.spec));
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = StartIndexOrder(connection, index);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  return StartAutoincrementHighWater(connection, index);
}

int32_t StoreIndexDefinition(FileConnection& connection, const IndexDefinition& index) {
  const int32_t status = connection.store->StoreIndexDefinition(index);
  if (status == DOVEK_STATUS_CODE_SUCCESS) connection.definition.indexes[index.number] = index;
  return status;
}

int32_t RemoveIndexDefinition(FileConnection& connection, int32_t index_number) {
  const int32_t status = connection.store->RemoveIndexDefinition(index_number);
  if (status == DOVEK_STATUS_CODE_SUCCESS) connection.definition.indexes.erase(index_number);
  return status;
}

}  // namespace dovek::engine

using dovek::engine::FileObject;
using dovek::engine::Finish;
using dovek::engine::IndexDefinition;

extern "C" {

DOVEKC_API int32_t DovekFileIndexCreate(dovek_file handle, dovek_index_attributes attributes) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  file->duplicate_conflict_index = DOVEK_INDEX_NONE;
  file->duplicate_conflict_cursor_position = 0;
  const auto* description = dovek::engine::Lookup<dovek::engine::IndexAttributesObject>(attributes);
  if (description == nullptr) return Finish(file, DOVEK_STATUS_CODE_INVALID_HANDLE);
  dovek::engine::FileConnection& connection = *file->connection;
  // A key-only file's records are the keys of its one index: a second index has nothing to hold.
  if (connection.definition.key_only != 0) {
    return Finish(file, DOVEK_STATUS_CODE_INVALID_OPERATION);
  }
  const int32_t number = description->index == DOVEK_INDEX_NONE
                             ? dovek::engine::LowestFreeIndexNumber(connection.definition)
                             : description->index;
  if (number < 0 || number > DOVEK_INDEX_MAXIMUM) {
    return Finish(file, DOVEK_STATUS_CODE_INVALID_INDEX);
  }
  if (connection.definition.indexes.count(number) != 0) {
    return Finish(file, DOVEK_STATUS_CODE_INDEX_ALREADY_EXISTS);
  }
  IndexDefinition index;
  status = dovek::engine::IndexDefinitionFromAttributes(
      *description, number, connection.definition.fixed_record_length, &index);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  if (index.column.empty()) index.column = "key_" + std::to_string(number);
  status = dovek::engine::CheckIndexChange(*file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  status = dovek::engine::ChangeIndexes(*file, [&]() {
    int32_t change = dovek::engine::StoreIndexDefinition(connection, index);
    if (change == DOVEK_STATUS_CODE_SUCCESS) change = dovek::engine::BuildIndex(*file, index);
    return change;
  });
  return Finish(file, status);
}

DOVEKC_API int32_t DovekFileIndexDrop(dovek_file handle, int32_t index) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  dovek::engine::FileConnection& connection = *file->connection;
  const IndexDefinition* found = dovek::engine::FindIndex(connection, index);
  if (found == nullptr) return Finish(file, DOVEK_STATUS_CODE_INVALID_INDEX);
  status = dovek::engine::CheckIndexChange(*file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  const IndexDefinition dropped = *found;
  status = dovek::engine::ChangeIndexes(*file, [&]() {
    int32_t stopped = dovek::engine::StopIndexOrder(connection, dropped.number);
    if (stopped == DOVEK_STATUS_CODE_SUCCESS) {
      stopped = dovek::engine::StopAutoincrementHighWater(connection, dropped.number);
    }
    if (stopped != DOVEK_STATUS_CODE_SUCCESS) return stopped;
    int32_t change = connection.store->DropIndex(dropped);
    if (change == DOVEK_STATUS_CODE_SUCCESS) {
      change = dovek::engine::RemoveIndexDefinition(connection, dropped.number);
    }
    return change;
  });
  if (status == DOVEK_STATUS_CODE_SUCCESS && file->cursor.index == index) {
    file->cursor.index = DOVEK_INDEX_NONE;  // the place stays a cursor position
    file->cursor.key_column.clear();
  }
  return Finish(file, status);
}

}  // extern "C"
