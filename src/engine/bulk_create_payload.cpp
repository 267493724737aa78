// DovekBulkCreatePayload: the records of a bulk creation, copied by the engine as they are added.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;

DovekBulkCreatePayload::DovekBulkCreatePayload() { DovekBulkCreatePayloadAllocate(&payload_); }

DovekBulkCreatePayload::~DovekBulkCreatePayload() { DovekBulkCreatePayloadFree(payload_); }

DovekBulkCreatePayload& DovekBulkCreatePayload::operator=(const DovekBulkCreatePayload& other) {
  payload_ = other.payload_;
  return *this;
}

dovek_bulk_create_payload DovekBulkCreatePayload::GetDovekBulkCreatePayload() { return payload_; }

Dovek::StatusCode DovekBulkCreatePayload::AddRecord(const void* data, int32_t length) {
  return AsStatus(DovekBulkCreatePayloadAddRecord(payload_, data, length));
}
