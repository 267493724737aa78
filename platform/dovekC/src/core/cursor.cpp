// cursor.cpp: positioning along an index (or along cursor positions, index -1) and reading the
// record found.
//
// Along an index the order is (key column, cursor position): duplicates come in the order they
// were created, and a step is a walk strictly after (or before) the handle's place, so a record
// deleted or added meanwhile never makes a scan skip or repeat a record.
//
// Next and Previous read ahead: the first step of a scan fetches a few rows, later refills twice
// as many (up to kLargestBatch, or about kBatchBytes of data), and each call is served from
// memory while nothing has changed the file since the fetch (record_store.h, invariant 3).
// Writes of this connection bump its write generation; what other writers do is told by the
// freshness rules of scan_freshness.cpp.
#include <cstring>

#include "index_order.h"
#include "record_store.h"

namespace dovek::engine {
namespace {

constexpr size_t kFirstBatch = 16;
constexpr size_t kLargestBatch = 512;
constexpr size_t kBatchBytes = size_t{1} << 20;

int64_t LoadCursorPosition(const void* key) {
  uint64_t value = 0;
  const auto* bytes = static_cast<const uint8_t*>(key);
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<int64_t>(value);
}

int32_t FindByCursorPosition(FileConnection& connection, int32_t comparison, const void* key,
                             int32_t key_length, bool with_data, RecordRow* row) {
  if (key == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  if (key_length != 8) return DOVEK_STATUS_CODE_INVALID_KEY_LENGTH;
  return connection.store->FindByPosition(comparison, LoadCursorPosition(key), with_data, row);
}

}  // namespace

int32_t CheckRead(FileObject& file, int32_t index, bool allow_none, const void* buffer,
                  int32_t size, int32_t lock_mode) {
  if (!LockModeValid(lock_mode)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  int32_t status = CheckBuffer(buffer, size);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  if (!(allow_none && index == DOVEK_INDEX_NONE) && FindIndex(*file.connection, index) == nullptr) {
    return DOVEK_STATUS_CODE_INVALID_INDEX;
  }
  return JoinTransactionForRead(file);
}

int32_t VisitRows(FileConnection& connection, int32_t index, bool forward, bool from_end,
                  int64_t place_cursor_position, const std::string& place_key, int64_t limit,
                  bool with_data, const RowVisitor& visit, bool* reached_end,
                  std::string* last_key) {
  *reached_end = false;
  const IndexDefinition* definition = index >= 0 ? FindIndex(connection, index) : nullptr;
  if (index >= 0 && definition == nullptr) return DOVEK_STATUS_CODE_INVALID_INDEX;
  // A forward walk with data along an index that may keep cursor-position order (index_order.h)
  // reads the rows in cursor-position order instead of stepping the index and looking every
  // record up.
  if (forward && with_data && definition != nullptr && definition->may_follow_cursor_order) {
    bool walked = false;
    int32_t status = connection.store->VisitInCursorOrder(*definition, from_end,
                                                          place_cursor_position, place_key, limit,
                                                          visit, reached_end, &walked, last_key);
    if (status != DOVEK_STATUS_CODE_SUCCESS || walked) return status;
    // The promise is broken (a store may also decline without saying so).
    status = RefreshIndexOrderHint(connection, connection.definition.indexes.at(index));
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  return connection.store->VisitRows(definition, forward, from_end, place_cursor_position,
                                     place_key, limit, with_data, visit, reached_end);
}

int32_t FetchRows(FileConnection& connection, int32_t index, bool forward, bool from_end,
                  int64_t place_cursor_position, const std::string& place_key, size_t limit,
                  bool with_data, std::vector<RecordRow>* rows, bool* reached_end) {
  // The rows already in `rows` are filled again in place: their buffers are reused, so a scan
  // allocates nothing per record once its batches have reached their size.
  size_t used = 0;
  size_t bytes = 0;
  const auto keep = [&](const VisitedRow& visited) {
    if (used == rows->size()) rows->emplace_back();
    RecordRow& row = (*rows)[used++];
    row.cursor_position = visited.cursor_position;
    row.data.assign(reinterpret_cast<const char*>(visited.data),
                    visited.data != nullptr ? visited.data_length : 0);
    row.key_column.assign(reinterpret_cast<const char*>(visited.key),
                          visited.key != nullptr ? visited.key_length : 0);
    bytes += visited.data_length + visited.key_length;
    return used < limit && bytes < kBatchBytes;
  };
  const int32_t status =
      VisitRows(connection, index, forward, from_end, place_cursor_position, place_key,
                static_cast<int64_t>(limit), with_data, keep, reached_end);
  rows->resize(used);
  // A batch cut short by its size in bytes may have rows after it.
  if (status == DOVEK_STATUS_CODE_SUCCESS && used == limit) *reached_end = false;
  return status;
}

int32_t FindByKey(FileConnection& connection, int32_t comparison, int32_t index, const void* key,
                  int32_t key_length, bool with_data, RecordRow* row) {
  if (key_length < 0 || (key == nullptr && key_length > 0)) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  if (index == DOVEK_INDEX_NONE) {
    return FindByCursorPosition(connection, comparison, key, key_length, with_data, row);
  }
  const IndexDefinition* definition = FindIndex(connection, index);
  if (definition == nullptr) return DOVEK_STATUS_CODE_INVALID_INDEX;
  std::string encoded;
  int32_t status = EncodeKey(definition->spec, static_cast<const uint8_t*>(key),
                             static_cast<size_t>(key_length), &encoded);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  if (comparison == DOVEK_COMPARISON_EQUAL) {
    // The row found holds the key it was looked up by.
    status = connection.store->FindEqual(*definition, encoded, with_data, row);
    if (status == DOVEK_STATUS_CODE_SUCCESS) row->key_column.swap(encoded);
    return status;
  }
  KeyRange range;
  status = KeyRangeFor(comparison, encoded, &range);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  if (range.empty) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  const bool forward =
      comparison == DOVEK_COMPARISON_GREATER || comparison == DOVEK_COMPARISON_GREATER_OR_EQUAL;
  return connection.store->FindInRange(*definition, range, forward, with_data, row);
}

int32_t TakeReadLock(FileObject& file, int64_t cursor_position, int32_t lock_mode, int32_t index) {
  // A read without a lock only ends the handle's single lock, and only when it moves to another
  // record: reading the locked record again (to update it, say) keeps it locked.
  if (lock_mode == DOVEK_LOCK_MODE_NONE &&
      (file.single_lock == 0 || file.single_lock == cursor_position)) {
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  return LockRecord(file, cursor_position, lock_mode, index);
}

int32_t PositionOn(FileObject& file, int32_t index, RecordRow* row, bool with_data,
                   int32_t lock_mode) {
  const int32_t status = TakeReadLock(file, row->cursor_position, lock_mode, index);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  TakeCurrentRecord(file, index, row, with_data);
  // A record with a null key in `index` is current but has no place along that index.
  if (index >= 0 && file.cursor.key_column.empty()) file.cursor.positioned = false;
  return DOVEK_STATUS_CODE_SUCCESS;
}

int32_t StepCursor(FileObject& file, bool forward, bool with_data, int32_t lock_mode,
                   RecordRow* row) {
  CursorState& cursor = file.cursor;
  if (!cursor.positioned) return DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  FileConnection& connection = *file.connection;
  FileObject::ReadAhead& ahead = ReadAheadOf(file);
  bool usable =
      ahead.index == cursor.index && ahead.forward == forward && (ahead.with_data || !with_data) &&
      ahead.generation == connection.write_generation &&
      ahead.place_cursor_position == cursor.cursor_position && ahead.place_key == cursor.key_column;
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  if (usable) {
    status = StillFresh(file, ahead.freshness, &usable);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  if (!usable || (ahead.next >= ahead.rows.size() && !ahead.reached_end)) {
    size_t batch = usable ? ahead.batch_size * 2 : kFirstBatch;
    if (batch > kLargestBatch) batch = kLargestBatch;
    Freshness freshness;
    status = TakeFreshness(file, &freshness);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    status = FetchRows(connection, cursor.index, forward, false, cursor.cursor_position,
                       cursor.key_column, batch, with_data, &ahead.rows, &ahead.reached_end);
    ahead.next = 0;
    if (status != DOVEK_STATUS_CODE_SUCCESS) {
      ahead.rows.clear();
      ahead.generation = ~uint64_t{0};
      return status;
    }
    ahead.index = cursor.index;
    ahead.forward = forward;
    ahead.with_data = with_data;
    ahead.batch_size = batch;
    ahead.generation = connection.write_generation;
    // Taken before the rows were read: a commit in between only costs an extra read later.
    ahead.freshness = freshness;
    ahead.place_cursor_position = cursor.cursor_position;
    ahead.place_key = cursor.key_column;
  }
  if (ahead.next >= ahead.rows.size()) return DOVEK_STATUS_CODE_END_OF_FILE;
  RecordRow& next = ahead.rows[ahead.next];
  status = TakeReadLock(file, next.cursor_position, lock_mode, cursor.index);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  ++ahead.next;
  ahead.place_cursor_position = next.cursor_position;
  ahead.place_key = next.key_column;
  if (row != nullptr) *row = next;
  // A row is served once: its bytes move to the handle's current record without a copy.
  TakeCurrentRecord(file, cursor.index, &next, with_data);
  return DOVEK_STATUS_CODE_SUCCESS;
}

void InvalidateCursorCache(FileObject& file) {
  if (file.read_ahead != nullptr) {
    file.read_ahead->rows.clear();
    file.read_ahead->next = 0;
    file.read_ahead->generation = ~uint64_t{0};
  }
  file.current_record_valid = false;
  file.current_record.clear();
}

}  // namespace dovek::engine

namespace {

using dovek::engine::FileObject;
using dovek::engine::Finish;
using dovek::engine::RecordRow;

// Delivers the current record after a positioning that succeeded; the length delivered is the
// result, the status goes onto the handle.
int32_t DeliverCurrent(FileObject* file, int32_t status, void* buffer, int32_t size) {
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    Finish(file, status);
    return 0;
  }
  int32_t delivered = 0;
  Finish(file, dovek::engine::Deliver(file->current_record, buffer, size, &delivered));
  return delivered;
}

// A forward range lookup (GREATER, GREATER_OR_EQUAL) along an index into a small buffer, so of
// small records where one more costs little, reads the record after the one found in the same
// statement and keeps it as the read-ahead of a Next that follows (invariant 3 of
// record_store.h): a range of one or two records, walked by a lookup and a Next, costs one read.
constexpr int32_t kLookAheadBufferBytes = 4096;
constexpr size_t kLookAheadRows = 2;

bool LooksAhead(FileObject& file, int32_t comparison, int32_t index, int32_t size,
                int32_t lock_mode) {
  return (comparison == DOVEK_COMPARISON_GREATER ||
          comparison == DOVEK_COMPARISON_GREATER_OR_EQUAL) &&
         index >= 0 && size <= kLookAheadBufferBytes && lock_mode == DOVEK_LOCK_MODE_NONE &&
         !file.connection->store->ServesReadAheadWholeBatches();
}

// FindByKey for a lookup that LooksAhead: the rows after the place (lower bound, before every
// cursor position) are the rows of the range in its order.
int32_t FindLookingAhead(FileObject& file, int32_t comparison, int32_t index, const void* key,
                         int32_t key_length, RecordRow* row) {
  dovek::engine::FileConnection& connection = *file.connection;
  if (key_length < 0 || (key == nullptr && key_length > 0)) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  const dovek::engine::IndexDefinition* definition = dovek::engine::FindIndex(connection, index);
  if (definition == nullptr) return DOVEK_STATUS_CODE_INVALID_INDEX;
  std::string encoded;
  int32_t status = dovek::engine::EncodeKey(definition->spec, static_cast<const uint8_t*>(key),
                                            static_cast<size_t>(key_length), &encoded);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  dovek::engine::KeyRange range;
  status = dovek::engine::KeyRangeFor(comparison, encoded, &range);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  if (range.empty || !range.has_lower) return DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  FileObject::ReadAhead& ahead = dovek::engine::ReadAheadOf(file);
  dovek::engine::Freshness freshness;
  status = dovek::engine::TakeFreshness(file, &freshness);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::FetchRows(connection, index, /*forward=*/true, /*from_end=*/false,
                                      INT64_MIN, range.lower, kLookAheadRows, /*with_data=*/true,
                                      &ahead.rows, &ahead.reached_end);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS && ahead.rows.empty()) {
    status = DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND;
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    ahead.rows.clear();
    ahead.generation = ~uint64_t{0};
    return status;
  }
  std::swap(*row, ahead.rows.front());
  ahead.next = 1;
  ahead.index = index;
  ahead.forward = true;
  ahead.with_data = true;
  ahead.batch_size = kLookAheadRows;
  ahead.generation = connection.write_generation;
  ahead.freshness = freshness;
  // The place the found row gives the handle once it is positioned there.
  ahead.place_cursor_position = row->cursor_position;
  ahead.place_key = row->key_column;
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Looks the handle up and runs the common checks; null when they failed (status recorded).
FileObject* BeginRead(dovek_file handle, int32_t index, bool allow_none, const void* buffer,
                      int32_t size, int32_t lock_mode) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return nullptr;
  status = dovek::engine::CheckRead(*file, index, allow_none, buffer, size, lock_mode);
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    Finish(file, status);
    return nullptr;
  }
  return file;
}

int32_t RetrieveEnd(dovek_file handle, int32_t index, bool first, void* buffer, int32_t size,
                    int32_t lock_mode) {
  FileObject* file = BeginRead(handle, index, true, buffer, size, lock_mode);
  if (file == nullptr) return 0;
  std::vector<RecordRow> rows;
  bool reached_end = false;
  int32_t status = dovek::engine::FetchRows(*file->connection, index, first, true, 0, std::string(),
                                            1, true, &rows, &reached_end);
  if (status == DOVEK_STATUS_CODE_SUCCESS && rows.empty()) status = DOVEK_STATUS_CODE_END_OF_FILE;
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::PositionOn(*file, index, &rows.front(), true, lock_mode);
  }
  return DeliverCurrent(file, status, buffer, size);
}

int32_t RetrieveStep(dovek_file handle, bool forward, void* buffer, int32_t size,
                     int32_t lock_mode) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return 0;
  if (!dovek::engine::LockModeValid(lock_mode)) {
    status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  } else {
    status = dovek::engine::CheckBuffer(buffer, size);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = dovek::engine::JoinTransactionForRead(*file);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::StepCursor(*file, forward, true, lock_mode, nullptr);
  }
  return DeliverCurrent(file, status, buffer, size);
}

}  // namespace

extern "C" {

DOVEKC_API int32_t DovekFileRecordRetrieve(dovek_file handle, int32_t comparison, int32_t index,
                                           const void* key, int32_t key_length, void* buffer,
                                           int32_t size, int32_t lock_mode) {
  FileObject* file = BeginRead(handle, index, true, buffer, size, lock_mode);
  if (file == nullptr) return 0;
  // Read into the handle's lookup row; positioning swaps its buffers with the current record's,
  // so a series of lookups allocates nothing.
  RecordRow& row = dovek::engine::ReadAheadOf(*file).lookup_row;
  int32_t status = LooksAhead(*file, comparison, index, size, lock_mode)
                       ? FindLookingAhead(*file, comparison, index, key, key_length, &row)
                       : dovek::engine::FindByKey(*file->connection, comparison, index, key,
                                                  key_length, true, &row);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::PositionOn(*file, index, &row, true, lock_mode);
  }
  return DeliverCurrent(file, status, buffer, size);
}

DOVEKC_API int32_t DovekFileRecordRetrieveFirst(dovek_file handle, int32_t index, void* buffer,
                                                int32_t size, int32_t lock_mode) {
  return RetrieveEnd(handle, index, true, buffer, size, lock_mode);
}

DOVEKC_API int32_t DovekFileRecordRetrieveLast(dovek_file handle, int32_t index, void* buffer,
                                               int32_t size, int32_t lock_mode) {
  return RetrieveEnd(handle, index, false, buffer, size, lock_mode);
}

DOVEKC_API int32_t DovekFileRecordRetrieveNext(dovek_file handle, void* buffer, int32_t size,
                                               int32_t lock_mode) {
  return RetrieveStep(handle, true, buffer, size, lock_mode);
}

DOVEKC_API int32_t DovekFileRecordRetrievePrevious(dovek_file handle, void* buffer, int32_t size,
                                                   int32_t lock_mode) {
  return RetrieveStep(handle, false, buffer, size, lock_mode);
}

DOVEKC_API int32_t DovekFileRecordRetrieveByCursorPosition(dovek_file handle, int32_t index,
                                                           int64_t cursor_position, void* buffer,
                                                           int32_t size, int32_t lock_mode) {
  FileObject* file = BeginRead(handle, index, true, buffer, size, lock_mode);
  if (file == nullptr) return 0;
  RecordRow row;
  int32_t status = dovek::engine::ReadRowAt(*file->connection, index, cursor_position, &row);
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = dovek::engine::PositionOn(*file, index, &row, true, lock_mode);
  }
  return DeliverCurrent(file, status, buffer, size);
}

DOVEKC_API int64_t DovekFileGetCursorPosition(dovek_file handle) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return 0;
  if (!file->cursor.has_current_record) {
    Finish(file, DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
    return 0;
  }
  Finish(file, DOVEK_STATUS_CODE_SUCCESS);
  return file->cursor.cursor_position;
}

}  // extern "C"
