// DovekKeySegment: a key segment definition, or the description of an existing segment after
// DovekFileInformation::GetKeySegment. Getters hand on the engine's value unchanged.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;
using dovek::internal::EngineFlag;

// Serves in two directions over one engine object: setters fill in a definition that
// DovekIndexAttributes::AddKeySegment takes by handle, and getters read a segment back. Nothing is
// cached here, so each getter is a fresh engine call. Getters return bare values, which leaves
// GetLastStatusCode as the member to ask for a status.
DovekKeySegment::DovekKeySegment() { DovekKeySegmentAllocate(&key_segment_); }

DovekKeySegment::~DovekKeySegment() { DovekKeySegmentFree(key_segment_); }

DovekKeySegment& DovekKeySegment::operator=(const DovekKeySegment& other) {
  key_segment_ = other.key_segment_;
  return *this;
}

dovek_key_segment DovekKeySegment::GetDovekKeySegment() { return key_segment_; }

Dovek::StatusCode DovekKeySegment::SetField(int32_t offset, int32_t length,
                                            Dovek::DataType data_type) {
  return AsStatus(DovekKeySegmentSetField(key_segment_, offset, length, data_type));
}

Dovek::StatusCode DovekKeySegment::SetDescendingSortOrder(bool descending) {
  return AsStatus(DovekKeySegmentSetDescendingSortOrder(key_segment_, EngineFlag(descending)));
}

Dovek::StatusCode DovekKeySegment::SetNullKeyMode(Dovek::NullKeyMode null_key_mode) {
  return AsStatus(DovekKeySegmentSetNullKeyMode(key_segment_, null_key_mode));
}

Dovek::StatusCode DovekKeySegment::SetNullValue(int32_t null_value) {
  return AsStatus(DovekKeySegmentSetNullValue(key_segment_, null_value));
}

int32_t DovekKeySegment::GetOffset() { return DovekKeySegmentGetOffset(key_segment_); }

int32_t DovekKeySegment::GetLength() { return DovekKeySegmentGetLength(key_segment_); }

// The cast checks nothing: a number outside the enumeration reaches the caller as it is. The other
// enumeration getters work the same way.
Dovek::DataType DovekKeySegment::GetDataType() {
  return static_cast<Dovek::DataType>(DovekKeySegmentGetDataType(key_segment_));
}

// Returns the engine's integer, not a bool, although the setter takes one; a value other than 0 or
// 1 is therefore not folded into true.
int32_t DovekKeySegment::GetDescendingSortOrder() {
  return DovekKeySegmentGetDescendingSortOrder(key_segment_);
}

Dovek::NullKeyMode DovekKeySegment::GetNullKeyMode() {
  return static_cast<Dovek::NullKeyMode>(DovekKeySegmentGetNullKeyMode(key_segment_));
}

int32_t DovekKeySegment::GetNullValue() { return DovekKeySegmentGetNullValue(key_segment_); }

// This class has no setter for it: the index, like the duplicate mode, the modifiable flag and the
// ACS mode and number, is set on DovekIndexAttributes.
Dovek::Index DovekKeySegment::GetIndex() {
  return static_cast<Dovek::Index>(DovekKeySegmentGetIndex(key_segment_));
}

Dovek::DuplicateMode DovekKeySegment::GetDuplicateMode() {
  return static_cast<Dovek::DuplicateMode>(DovekKeySegmentGetDuplicateMode(key_segment_));
}

int32_t DovekKeySegment::GetModifiable() { return DovekKeySegmentGetModifiable(key_segment_); }

Dovek::ACSMode DovekKeySegment::GetACSMode() {
  return static_cast<Dovek::ACSMode>(DovekKeySegmentGetACSMode(key_segment_));
}

int32_t DovekKeySegment::GetACSNumber() { return DovekKeySegmentGetACSNumber(key_segment_); }

int32_t DovekKeySegment::GetKeyContinues() { return DovekKeySegmentGetKeyContinues(key_segment_); }

int64_t DovekKeySegment::GetUniqueValueCount() {
  return DovekKeySegmentGetUniqueValueCount(key_segment_);
}

Dovek::StatusCode DovekKeySegment::GetLastStatusCode() {
  return AsStatus(DovekKeySegmentGetLastStatusCode(key_segment_));
}
