// DovekBulkRetrieveAttributes: what a bulk retrieval delivers, described in the engine. Filters are
// linked by handle; ownership does not move.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;
using dovek::internal::EngineFlag;

DovekBulkRetrieveAttributes::DovekBulkRetrieveAttributes() {
  DovekBulkRetrieveAttributesAllocate(&attributes_);
}

DovekBulkRetrieveAttributes::~DovekBulkRetrieveAttributes() {
  DovekBulkRetrieveAttributesFree(attributes_);
}

DovekBulkRetrieveAttributes& DovekBulkRetrieveAttributes::operator=(
    const DovekBulkRetrieveAttributes& other) {
  attributes_ = other.attributes_;
  return *this;
}

dovek_bulk_retrieve_attributes DovekBulkRetrieveAttributes::GetDovekBulkRetrieveAttributes() {
  return attributes_;
}

// Offset and length are not checked here; the engine's answer to them comes back as the status, so
// callers need to look at it.
Dovek::StatusCode DovekBulkRetrieveAttributes::AddField(int32_t offset, int32_t length) {
  return AsStatus(DovekBulkRetrieveAttributesAddField(attributes_, offset, length));
}

Dovek::StatusCode DovekBulkRetrieveAttributes::SetMaximumRecordCount(int32_t count) {
  return AsStatus(DovekBulkRetrieveAttributesSetMaximumRecordCount(attributes_, count));
}

Dovek::StatusCode DovekBulkRetrieveAttributes::SetMaximumRejectCount(int32_t count) {
  return AsStatus(DovekBulkRetrieveAttributesSetMaximumRejectCount(attributes_, count));
}

// The engine's interface takes its own flag form rather than a C++ bool, hence the conversion by
// EngineFlag.
Dovek::StatusCode DovekBulkRetrieveAttributes::SetSkipCurrentRecord(bool skip) {
  return AsStatus(DovekBulkRetrieveAttributesSetSkipCurrentRecord(attributes_, EngineFlag(skip)));
}

// A null filter is answered here without an engine call, because the handle can only be read
// through a valid object. The attributes receive that handle and not the DovekFilter itself, so
// assigning another handle to the filter object later does not change what was passed.
Dovek::StatusCode DovekBulkRetrieveAttributes::AddFilter(DovekFilter* filter) {
  if (filter == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(DovekBulkRetrieveAttributesAddFilter(attributes_, filter->GetDovekFilter()));
}
