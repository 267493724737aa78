// DovekIndexAttributes: one index description in the engine. Key segments are linked by handle;
// ownership does not move, so each object releases only its own engine object.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;
using dovek::internal::EngineFlag;

// Builds up an index description one property at a time on an engine object that lives from
// constructor to destructor. Enumerations, numbers and texts go on as they are, a bool is first
// turned into 0 or 1, and a key segment goes in by its own handle. Each setter returns the
// engine's status, except that AddKeySegment can also answer by itself.
DovekIndexAttributes::DovekIndexAttributes() { DovekIndexAttributesAllocate(&attributes_); }

DovekIndexAttributes::~DovekIndexAttributes() { DovekIndexAttributesFree(attributes_); }

DovekIndexAttributes& DovekIndexAttributes::operator=(const DovekIndexAttributes& other) {
  attributes_ = other.attributes_;
  return *this;
}

dovek_index_attributes DovekIndexAttributes::GetDovekIndexAttributes() { return attributes_; }

Dovek::StatusCode DovekIndexAttributes::SetACSMode(Dovek::ACSMode acs_mode) {
  return AsStatus(DovekIndexAttributesSetACSMode(attributes_, acs_mode));
}

Dovek::StatusCode DovekIndexAttributes::SetACSName(const char* name) {
  return AsStatus(DovekIndexAttributesSetACSName(attributes_, name));
}

Dovek::StatusCode DovekIndexAttributes::SetACSNumber(int32_t number) {
  return AsStatus(DovekIndexAttributesSetACSNumber(attributes_, number));
}

Dovek::StatusCode DovekIndexAttributes::SetACSUserDefined(const char* name, const char* table,
                                                          int32_t length) {
  return AsStatus(DovekIndexAttributesSetACSUserDefined(attributes_, name, table, length));
}

Dovek::StatusCode DovekIndexAttributes::SetDuplicateMode(Dovek::DuplicateMode duplicate_mode) {
  return AsStatus(DovekIndexAttributesSetDuplicateMode(attributes_, duplicate_mode));
}

Dovek::StatusCode DovekIndexAttributes::SetIndex(Dovek::Index index) {
  return AsStatus(DovekIndexAttributesSetIndex(attributes_, index));
}

Dovek::StatusCode DovekIndexAttributes::SetModifiable(bool modifiable) {
  return AsStatus(DovekIndexAttributesSetModifiable(attributes_, EngineFlag(modifiable)));
}

Dovek::StatusCode DovekIndexAttributes::AddKeySegment(DovekKeySegment* key_segment) {
  // The next statement calls a member through this pointer to get the segment's handle, so null
  // has to be caught first. The engine is not called in that case and the description stays as it
  // was.
  if (key_segment == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(
      DovekIndexAttributesAddKeySegment(attributes_, key_segment->GetDovekKeySegment()));
}
