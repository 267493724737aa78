// DovekBulkRetrieveResult: the records the last bulk retrieval delivered. Record numbers start
// at 0; a number outside them gives 0 and INVALID_ARGUMENT.
#include <algorithm>
#include <cstring>

#include "dovekC.h"
#include "engine_objects.h"
#include "object_handles.h"

namespace dovek::engine {
namespace {

using Result = BulkRetrieveResultObject;

// The delivered record `number`, or null with INVALID_ARGUMENT recorded (or a dead handle).
const Result::Record* FindRecord(dovek_bulk_retrieve_result handle, int32_t number,
                                 const Result** owner = nullptr) {
  Result* object = Lookup<Result>(handle);
  // Set before the null test, so the caller's pointer is defined on every path, null for a dead
  // handle.
  if (owner != nullptr) *owner = object;
  if (object == nullptr) return nullptr;
  if (number < 0 || static_cast<size_t>(number) >= object->records.size()) {
    object->last_status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    return nullptr;
  }
  // Success is recorded as soon as the record is found. A caller that finds a later problem must
  // therefore call SetStatus after FindRecord, not before it, or its status would be overwritten.
  object->last_status = DOVEK_STATUS_CODE_SUCCESS;
  // This points into the `records` vector, so it must not be kept across a new retrieval into the
  // same object or across its release.
  return &object->records[static_cast<size_t>(number)];
}

// Looks the object up again, because FindRecord hands it out as const. A dead handle is ignored,
// since there is no object to carry the status.
void SetStatus(dovek_bulk_retrieve_result handle, int32_t status) {
  Result* object = Lookup<Result>(handle);
  if (object != nullptr) object->last_status = status;
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::FindRecord;
using dovek::engine::Result;

extern "C" {

DOVEKC_API int32_t DovekBulkRetrieveResultAllocate(dovek_bulk_retrieve_result* result) {
  return dovek::engine::AllocateObject<Result>(result);
}

DOVEKC_API int32_t DovekBulkRetrieveResultFree(dovek_bulk_retrieve_result result) {
  return dovek::engine::FreeObject<Result>(result);
}

DOVEKC_API int32_t DovekBulkRetrieveResultGetRecordCount(dovek_bulk_retrieve_result result) {
  return dovek::engine::ReadObject<Result>(
      result, [](Result& r) { return static_cast<int32_t>(r.records.size()); });
}

// A 0 is returned for a refused number as well, so the last status is needed to tell that from a
// stored length of 0.
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecordLength(dovek_bulk_retrieve_result result,
                                                          int32_t record_number) {
  const Result::Record* record = FindRecord(result, record_number);
  return record == nullptr ? 0 : static_cast<int32_t>(record->length);
}

// Delivers the first `size` bytes when the buffer is too short (status 22), as every retrieval
// of the engine does.
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecord(dovek_bulk_retrieve_result result,
                                                    int32_t record_number, void* buffer,
                                                    int32_t size) {
  const Result* object = nullptr;
  const Result::Record* record = FindRecord(result, record_number, &object);
  if (record == nullptr) return 0;
  // This test must come before the cast below: a size of -1 would become a huge size_t and the
  // whole record would be copied. A null buffer is accepted with size 0, which delivers nothing.
  if (size < 0 || (buffer == nullptr && size > 0)) {
    dovek::engine::SetStatus(result, DOVEK_STATUS_CODE_INVALID_ARGUMENT);
    return 0;
  }
  // For a record of 120 bytes, a size of 50 delivers 50 and a size of 200 delivers 120.
  const size_t delivered = std::min(record->length, static_cast<size_t>(size));
  // The records share one byte string, so the copy starts at this record's own offset. Skipping an
  // empty copy keeps a null buffer away from memcpy, which requires valid pointers even for a
  // length of 0.
  if (delivered > 0) std::memcpy(buffer, object->bytes.data() + record->offset, delivered);
  if (delivered < record->length) {
    // Replaces the success recorded by FindRecord, while the return value still gives the bytes
    // copied. With size 0 and a record that has bytes, the result is 0 with this status.
    dovek::engine::SetStatus(result, DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  }
  return static_cast<int32_t>(delivered);
}

DOVEKC_API int64_t DovekBulkRetrieveResultGetRecordCursorPosition(dovek_bulk_retrieve_result result,
                                                                  int32_t record_number) {
  // FindRecord does the range test and records the status, so a refused number gives 0 here with
  // INVALID_ARGUMENT on the object.
  const Result::Record* record = FindRecord(result, record_number);
  return record == nullptr ? 0 : record->cursor_position;
}

// The record getters overwrite this status at each call on a live handle, so it has to be read
// directly after the call it is meant to explain.
DOVEKC_API int32_t DovekBulkRetrieveResultGetLastStatusCode(dovek_bulk_retrieve_result result) {
  return dovek::engine::LastStatusOf<Result>(result);
}

}  // extern "C"
