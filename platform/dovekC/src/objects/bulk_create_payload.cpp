// DovekBulkCreatePayload: the records of a bulk creation, copied in when added. Whether each
// record fits the file's definition is checked by BulkCreate, record by record.
#include "dovekC.h"
#include "engine_objects.h"
#include "object_handles.h"

using Payload = dovek::engine::BulkCreatePayloadObject;

extern "C" {

DOVEKC_API int32_t DovekBulkCreatePayloadAllocate(dovek_bulk_create_payload* payload) {
  return dovek::engine::AllocateObject<Payload>(payload);
}

DOVEKC_API int32_t DovekBulkCreatePayloadFree(dovek_bulk_create_payload payload) {
  return dovek::engine::FreeObject<Payload>(payload);
}

// Every record has a fixed part of at least one byte, so an empty record can never be made.
DOVEKC_API int32_t DovekBulkCreatePayloadAddRecord(dovek_bulk_create_payload payload,
                                                   const void* data, int32_t length) {
  int32_t check = length >= 1 ? DOVEK_STATUS_CODE_SUCCESS : DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
  if (data == nullptr) check = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  return dovek::engine::UpdateObject<Payload>(payload, check, [&](Payload& p) {
    p.records.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
  });
}

}  // extern "C"
