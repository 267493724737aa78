// DovekBulkCreateResult: how many records the last bulk creation made, and where. Record
// numbers start at 0; a number outside the records made gives 0 and INVALID_ARGUMENT.
#include "dovekC.h"
#include "engine_objects.h"
#include "object_handles.h"

using Result = dovek::engine::BulkCreateResultObject;

extern "C" {

DOVEKC_API int32_t DovekBulkCreateResultAllocate(dovek_bulk_create_result* result) {
  return dovek::engine::AllocateObject<Result>(result);
}

DOVEKC_API int32_t DovekBulkCreateResultFree(dovek_bulk_create_result result) {
  return dovek::engine::FreeObject<Result>(result);
}

// The count is the number of stored cursor positions, so it is also the limit for the record
// numbers that DovekBulkCreateResultGetRecordCursorPosition accepts: a count of 3 allows 0 to 2.
DOVEKC_API int32_t DovekBulkCreateResultGetRecordCount(dovek_bulk_create_result result) {
  return dovek::engine::ReadObject<Result>(
      result, [](Result& r) { return static_cast<int32_t>(r.cursor_positions.size()); });
}

DOVEKC_API int64_t DovekBulkCreateResultGetRecordCursorPosition(dovek_bulk_create_result result,
                                                                int32_t record_number) {
  Result* object = dovek::engine::Lookup<Result>(result);
  // With no object behind the handle there is nowhere to record a status, so the caller sees only
  // the 0.
  if (object == nullptr) return 0;
  if (record_number < 0 || static_cast<size_t>(record_number) >= object->cursor_positions.size()) {
    // Recorded before the 0 is returned, because the status is what marks that 0 as a refusal.
    object->last_status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    return 0;
  }
  // Replaces the status of an earlier refused call; without this, a valid position would be read
  // next to an old INVALID_ARGUMENT.
  object->last_status = DOVEK_STATUS_CODE_SUCCESS;
  return object->cursor_positions[static_cast<size_t>(record_number)];
}

DOVEKC_API int32_t DovekBulkCreateResultGetLastStatusCode(dovek_bulk_create_result result) {
  return dovek::engine::LastStatusOf<Result>(result);
}

}  // extern "C"
