// DovekBulkCreateResult: what the engine reports about the last bulk creation into the handle.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;

DovekBulkCreateResult::DovekBulkCreateResult() { DovekBulkCreateResultAllocate(&result_); }

DovekBulkCreateResult::~DovekBulkCreateResult() { DovekBulkCreateResultFree(result_); }

DovekBulkCreateResult& DovekBulkCreateResult::operator=(const DovekBulkCreateResult& other) {
  result_ = other.result_;
  return *this;
}

// The object keeps ownership: its destructor frees this handle, so the returned value must not be
// used once the object is gone.
dovek_bulk_create_result DovekBulkCreateResult::GetDovekBulkCreateResult() { return result_; }

int32_t DovekBulkCreateResult::GetRecordCount() {
  return DovekBulkCreateResultGetRecordCount(result_);
}

// The record number reaches the engine as given, with no range check here, and the 64-bit position
// is returned without narrowing.
int64_t DovekBulkCreateResult::GetRecordCursorPosition(int32_t record_number) {
  return DovekBulkCreateResultGetRecordCursorPosition(result_, record_number);
}

Dovek::StatusCode DovekBulkCreateResult::GetLastStatusCode() {
  return AsStatus(DovekBulkCreateResultGetLastStatusCode(result_));
}
