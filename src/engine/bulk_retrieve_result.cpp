// DovekBulkRetrieveResult: the records the engine delivered into the handle by the last bulk
// retrieval. 64-bit cursor positions come back whole.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;

DovekBulkRetrieveResult::DovekBulkRetrieveResult() { DovekBulkRetrieveResultAllocate(&result_); }

DovekBulkRetrieveResult::~DovekBulkRetrieveResult() { DovekBulkRetrieveResultFree(result_); }

DovekBulkRetrieveResult& DovekBulkRetrieveResult::operator=(const DovekBulkRetrieveResult& other) {
  result_ = other.result_;
  return *this;
}

dovek_bulk_retrieve_result DovekBulkRetrieveResult::GetDovekBulkRetrieveResult() { return result_; }

int32_t DovekBulkRetrieveResult::GetRecordCount() {
  return DovekBulkRetrieveResultGetRecordCount(result_);
}

// Asking for the length first lets a caller size the buffer it then passes to GetRecord under the
// same record number.
int32_t DovekBulkRetrieveResult::GetRecordLength(int32_t record_number) {
  return DovekBulkRetrieveResultGetRecordLength(result_, record_number);
}

// The caller provides the buffer, and size must not exceed the bytes it really has, since both go
// to the engine unchanged. The engine's integer is returned as it is, without the conversion to
// Dovek::StatusCode that GetLastStatusCode makes.
int32_t DovekBulkRetrieveResult::GetRecord(int32_t record_number, void* buffer, int32_t size) {
  return DovekBulkRetrieveResultGetRecord(result_, record_number, buffer, size);
}

int64_t DovekBulkRetrieveResult::GetRecordCursorPosition(int32_t record_number) {
  return DovekBulkRetrieveResultGetRecordCursorPosition(result_, record_number);
}

Dovek::StatusCode DovekBulkRetrieveResult::GetLastStatusCode() {
  return AsStatus(DovekBulkRetrieveResultGetLastStatusCode(result_));
}
