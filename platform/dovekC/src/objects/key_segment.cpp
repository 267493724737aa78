// DovekKeySegment: a segment definition that AddKeySegment copies into an index, and the
// description of an existing segment after DovekFileInformationGetKeySegment.
//
// Invariant: description.field always equals definition. The setters write both, GetKeySegment
// writes both, and every getter reads the description, so a fresh segment describes its own
// definition (index DOVEK_INDEX_NONE, not yet part of a file).
#include "dovekC.h"
#include "engine_objects.h"
#include "key_encoding.h"
#include "object_handles.h"

namespace dovek::engine {
namespace {

using Segment = KeySegmentObject;

int32_t CheckAttribute(bool valid) {
  return valid ? DOVEK_STATUS_CODE_SUCCESS : DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
}

// Changes the definition and keeps the description in step.
template <class Change>
int32_t UpdateDefinition(dovek_key_segment handle, int32_t check, Change change) {
  return UpdateObject<Segment>(handle, check, [&](Segment& segment) {
    change(segment.definition);
    // The whole definition is copied, whichever member changed. The rest of the description
    // (index, duplicate mode, counts) is left alone, so a segment described from a file still
    // reports that file's index after a setter.
    segment.description.field = segment.definition;
  });
}

// Common path of the plain getters: a dead handle yields a zero value, a live one yields the
// member and records success. A 0 can therefore be a real value or a dead handle;
// GetLastStatusCode tells which.
template <class Read>
auto ReadDescription(dovek_key_segment handle, Read read) {
  return ReadObject<Segment>(handle, [&](Segment& segment) { return read(segment.description); });
}

}  // namespace

// A field of the record's fixed part: a known data type with a length it can have, inside the
// longest record. Whether it lies inside a given file's records is checked when it is used.
int32_t CheckFieldDefinition(int32_t offset, int32_t length, int32_t data_type) {
  KeySegmentSpec field;
  field.offset = offset;
  field.length = length;
  field.data_type = data_type;
  return ValidateSegment(field, DOVEK_MAXIMUM_RECORD_LENGTH);
}

}  // namespace dovek::engine

using dovek::engine::CheckAttribute;
using dovek::engine::KeySegmentDefinition;
using dovek::engine::KeySegmentDescription;
using dovek::engine::ReadDescription;
using dovek::engine::Segment;
using dovek::engine::UpdateDefinition;

extern "C" {

// The caller owns the handle until DovekKeySegmentFree. *key_segment is set to null before
// anything can fail, so after an out-of-memory answer it holds no stale handle.
DOVEKC_API int32_t DovekKeySegmentAllocate(dovek_key_segment* key_segment) {
  return dovek::engine::AllocateObject<Segment>(key_segment);
}

DOVEKC_API int32_t DovekKeySegmentFree(dovek_key_segment key_segment) {
  return dovek::engine::FreeObject<Segment>(key_segment);
}

// The three values are checked and stored together, since whether a length is valid depends on the
// data type. The check is computed before the handle is looked up, yet a dead handle wins:
// UpdateObject answers INVALID_HANDLE whatever the check says.
DOVEKC_API int32_t DovekKeySegmentSetField(dovek_key_segment key_segment, int32_t offset,
                                           int32_t length, int32_t data_type) {
  return UpdateDefinition(key_segment,
                          dovek::engine::CheckFieldDefinition(offset, length, data_type),
                          [&](KeySegmentDefinition& d) {
                            d.offset = offset;
                            d.length = length;
                            d.data_type = data_type;
                          });
}

DOVEKC_API int32_t DovekKeySegmentSetDescendingSortOrder(dovek_key_segment key_segment,
                                                         int32_t descending) {
  return UpdateDefinition(key_segment, CheckAttribute(dovek::engine::IsFlag(descending)),
                          [&](KeySegmentDefinition& d) { d.descending = descending; });
}

// The test is a plain range from NONE to ANY_SEGMENT, so it relies on the modes being numbered
// between those two; a mode added outside them would be refused until the bounds change.
DOVEKC_API int32_t DovekKeySegmentSetNullKeyMode(dovek_key_segment key_segment,
                                                 int32_t null_key_mode) {
  return UpdateDefinition(
      key_segment,
      CheckAttribute(dovek::engine::InRange(null_key_mode, DOVEK_NULL_KEY_MODE_NONE,
                                            DOVEK_NULL_KEY_MODE_ANY_SEGMENT)),
      [&](KeySegmentDefinition& d) { d.null_key_mode = null_key_mode; });
}

// The value must fit one unsigned byte: 0 and 255 are accepted, while -1 and 256 are refused with
// INVALID_ATTRIBUTE and the former null value stays.
DOVEKC_API int32_t DovekKeySegmentSetNullValue(dovek_key_segment key_segment, int32_t null_value) {
  return UpdateDefinition(key_segment, CheckAttribute(dovek::engine::InRange(null_value, 0, 255)),
                          [&](KeySegmentDefinition& d) { d.null_value = null_value; });
}

DOVEKC_API int32_t DovekKeySegmentGetOffset(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.field.offset; });
}

DOVEKC_API int32_t DovekKeySegmentGetLength(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.field.length; });
}

DOVEKC_API int32_t DovekKeySegmentGetDataType(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.field.data_type; });
}

DOVEKC_API int32_t DovekKeySegmentGetDescendingSortOrder(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.field.descending; });
}

DOVEKC_API int32_t DovekKeySegmentGetNullKeyMode(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.field.null_key_mode; });
}

DOVEKC_API int32_t DovekKeySegmentGetNullValue(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.field.null_value; });
}

DOVEKC_API int32_t DovekKeySegmentGetIndex(dovek_key_segment key_segment) {
  // A dead handle belongs to no index either.
  if (dovek::engine::Lookup<Segment>(key_segment) == nullptr) return DOVEK_INDEX_NONE;
  // A live segment not yet described from a file gives DOVEK_INDEX_NONE too, so only
  // GetLastStatusCode separates it from a dead handle.
  return ReadDescription(key_segment, [](const KeySegmentDescription& d) { return d.index; });
}

// The setters above do not write this member, nor those read by the getters below; until
// DovekFileInformationGetKeySegment fills them they hold a fresh object's values.
DOVEKC_API int32_t DovekKeySegmentGetDuplicateMode(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.duplicate_mode; });
}

DOVEKC_API int32_t DovekKeySegmentGetModifiable(dovek_key_segment key_segment) {
  return ReadDescription(key_segment, [](const KeySegmentDescription& d) { return d.modifiable; });
}

DOVEKC_API int32_t DovekKeySegmentGetACSMode(dovek_key_segment key_segment) {
  return ReadDescription(key_segment, [](const KeySegmentDescription& d) { return d.acs_mode; });
}

DOVEKC_API int32_t DovekKeySegmentGetACSNumber(dovek_key_segment key_segment) {
  return ReadDescription(key_segment, [](const KeySegmentDescription& d) { return d.acs_number; });
}

DOVEKC_API int32_t DovekKeySegmentGetKeyContinues(dovek_key_segment key_segment) {
  return ReadDescription(key_segment,
                         [](const KeySegmentDescription& d) { return d.key_continues; });
}

// Unlike the other value getters this one can fail on a live handle, so it looks the segment up
// itself and records the counting status instead of a fixed success.
DOVEKC_API int64_t DovekKeySegmentGetUniqueValueCount(dovek_key_segment key_segment) {
  Segment* segment = dovek::engine::Lookup<Segment>(key_segment);
  if (segment == nullptr) return 0;
  const KeySegmentDescription& d = segment->description;
  int64_t count = d.unique_value_count;
  // Without a file behind unique_values the stored count is the answer and the status is 0. With
  // one, CountNow works on the local count and its status decides: a stored 12 is returned as 12
  // when there is no file, but as 0 when CountNow fails.
  segment->last_status =
      d.unique_values.file == nullptr ? 0 : dovek::engine::CountNow(d.unique_values, &count);
  return segment->last_status == DOVEK_STATUS_CODE_SUCCESS ? count : 0;
}

// Reading the status leaves it unchanged, so it can be asked repeatedly; the next setter or value
// getter on the handle overwrites it.
DOVEKC_API int32_t DovekKeySegmentGetLastStatusCode(dovek_key_segment key_segment) {
  return dovek::engine::LastStatusOf<Segment>(key_segment);
}

}  // extern "C"
