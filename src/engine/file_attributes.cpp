// DovekFileAttributes: the definition of a new file, held by the engine behind the handle. Every
// setter goes straight to the engine, which checks the values; bools reach it as 0 or 1.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;
using dovek::internal::EngineFlag;

// Passes the address of the member, because the engine writes the new handle there; the setters
// then pass that handle by value.
DovekFileAttributes::DovekFileAttributes() { DovekFileAttributesAllocate(&attributes_); }

DovekFileAttributes::~DovekFileAttributes() { DovekFileAttributesFree(attributes_); }

DovekFileAttributes& DovekFileAttributes::operator=(const DovekFileAttributes& other) {
  attributes_ = other.attributes_;
  return *this;
}

// Lends the handle without giving it up: the destructor still frees it, so the caller must neither
// free it nor keep it beyond this object's life.
dovek_file_attributes DovekFileAttributes::GetDovekFileAttributes() { return attributes_; }

Dovek::StatusCode DovekFileAttributes::SetBalancedIndexes(bool balanced) {
  return AsStatus(DovekFileAttributesSetBalancedIndexes(attributes_, EngineFlag(balanced)));
}

// As in the other setters, the status is the only sign that a value was refused, so check it after
// each call and not just when the file is created.
Dovek::StatusCode DovekFileAttributes::SetFileVersion(Dovek::FileVersion file_version) {
  return AsStatus(DovekFileAttributesSetFileVersion(attributes_, file_version));
}

// The length is passed on without being compared with Dovek::MAXIMUM_RECORD_LENGTH, so a number
// that is too large is for the engine to answer.
Dovek::StatusCode DovekFileAttributes::SetFixedRecordLength(int32_t record_length) {
  return AsStatus(DovekFileAttributesSetFixedRecordLength(attributes_, record_length));
}

Dovek::StatusCode DovekFileAttributes::SetFreeSpaceThreshold(Dovek::FreeSpaceThreshold threshold) {
  return AsStatus(DovekFileAttributesSetFreeSpaceThreshold(attributes_, threshold));
}

Dovek::StatusCode DovekFileAttributes::SetKeyOnly(bool key_only) {
  return AsStatus(DovekFileAttributesSetKeyOnly(attributes_, EngineFlag(key_only)));
}

// Size and compression travel in one engine call, so changing one later means giving the other
// again.
Dovek::StatusCode DovekFileAttributes::SetPageSize(Dovek::PageSize page_size,
                                                   bool page_compression) {
  return AsStatus(
      DovekFileAttributesSetPageSize(attributes_, page_size, EngineFlag(page_compression)));
}

Dovek::StatusCode DovekFileAttributes::SetPreallocatedPageCount(int32_t page_count) {
  return AsStatus(DovekFileAttributesSetPreallocatedPageCount(attributes_, page_count));
}

Dovek::StatusCode DovekFileAttributes::SetRecordCompressionMode(Dovek::RecordCompressionMode mode) {
  return AsStatus(DovekFileAttributesSetRecordCompressionMode(attributes_, mode));
}

// A negative or oversized count is not caught or clipped here; it goes to the engine as given.
Dovek::StatusCode DovekFileAttributes::SetReservedDuplicatePointerCount(int32_t pointer_count) {
  return AsStatus(DovekFileAttributesSetReservedDuplicatePointerCount(attributes_, pointer_count));
}

Dovek::StatusCode DovekFileAttributes::SetSystemDataMode(Dovek::SystemDataMode mode) {
  return AsStatus(DovekFileAttributesSetSystemDataMode(attributes_, mode));
}

Dovek::StatusCode DovekFileAttributes::SetVariableLengthRecordsMode(
    Dovek::VariableLengthRecordsMode mode) {
  return AsStatus(DovekFileAttributesSetVariableLengthRecordsMode(attributes_, mode));
}
