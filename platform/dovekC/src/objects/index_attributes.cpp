// DovekIndexAttributes: one index. Key segments are copied in when added, in the order of the
// calls, so the key segment object may be changed or freed afterwards. The collating sequence is
// checked when it is set (a name or number the engine does not know is refused at once), and
// each of SetACSName, SetACSNumber and SetACSUserDefined also sets the mode it belongs to.
#include <cstring>

#include "dovekC.h"
#include "engine_objects.h"
#include "key_encoding.h"
#include "object_handles.h"

namespace dovek::engine {
namespace {

using Attributes = IndexAttributesObject;

constexpr int32_t kAcsTableLength = 256;

int32_t CheckAttribute(bool valid) {
  return valid ? DOVEK_STATUS_CODE_SUCCESS : DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
}

// Whether the built-in sequence (by name or number) exists: the table is made and dropped.
int32_t CheckBuiltInAcs(int32_t acs_mode, const char* name, int32_t number) {
  AcsTable table;
  return AcsTableFor(acs_mode, name, number, nullptr, &table);
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::Attributes;
using dovek::engine::CheckAttribute;
using dovek::engine::InRange;
using dovek::engine::IsFlag;
using dovek::engine::UpdateObject;

extern "C" {

DOVEKC_API int32_t DovekIndexAttributesAllocate(dovek_index_attributes* attributes) {
  return dovek::engine::AllocateObject<Attributes>(attributes);
}

DOVEKC_API int32_t DovekIndexAttributesFree(dovek_index_attributes attributes) {
  return dovek::engine::FreeObject<Attributes>(attributes);
}

DOVEKC_API int32_t DovekIndexAttributesAddKeySegment(dovek_index_attributes attributes,
                                                     dovek_key_segment key_segment) {
  const auto* segment = dovek::engine::Lookup<dovek::engine::KeySegmentObject>(key_segment);
  const int32_t check =
      segment == nullptr ? DOVEK_STATUS_CODE_INVALID_HANDLE : DOVEK_STATUS_CODE_SUCCESS;
  return UpdateObject<Attributes>(
      attributes, check, [&](Attributes& a) { a.segments.push_back(segment->definition); });
}

DOVEKC_API int32_t DovekIndexAttributesSetACSMode(dovek_index_attributes attributes,
                                                  int32_t acs_mode) {
  return UpdateObject<Attributes>(
      attributes,
      CheckAttribute(InRange(acs_mode, DOVEK_ACS_MODE_NONE, DOVEK_ACS_MODE_USER_DEFINED)),
      [&](Attributes& a) { a.acs_mode = acs_mode; });
}

DOVEKC_API int32_t DovekIndexAttributesSetACSName(dovek_index_attributes attributes,
                                                  const char* name) {
  const int32_t check = dovek::engine::CheckBuiltInAcs(DOVEK_ACS_MODE_NAMED, name, 0);
  return UpdateObject<Attributes>(attributes, check, [&](Attributes& a) {
    a.acs_name = name;
    a.acs_mode = DOVEK_ACS_MODE_NAMED;
  });
}

DOVEKC_API int32_t DovekIndexAttributesSetACSNumber(dovek_index_attributes attributes,
                                                    int32_t number) {
  const int32_t check = dovek::engine::CheckBuiltInAcs(DOVEK_ACS_MODE_NUMBERED, nullptr, number);
  return UpdateObject<Attributes>(attributes, check, [&](Attributes& a) {
    a.acs_number = number;
    a.acs_mode = DOVEK_ACS_MODE_NUMBERED;
  });
}

// The name only labels the table; a null name is taken as an empty one.
DOVEKC_API int32_t DovekIndexAttributesSetACSUserDefined(dovek_index_attributes attributes,
                                                         const char* name, const char* table,
                                                         int32_t length) {
  int32_t check = CheckAttribute(length == dovek::engine::kAcsTableLength);
  if (table == nullptr) check = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  return UpdateObject<Attributes>(attributes, check, [&](Attributes& a) {
    std::string new_name = name == nullptr ? std::string() : std::string(name);
    std::string new_table(table, dovek::engine::kAcsTableLength);
    a.acs_name.swap(new_name);
    a.acs_user_table.swap(new_table);
    a.acs_mode = DOVEK_ACS_MODE_USER_DEFINED;
  });
}

DOVEKC_API int32_t DovekIndexAttributesSetDuplicateMode(dovek_index_attributes attributes,
                                                        int32_t duplicate_mode) {
  return UpdateObject<Attributes>(
      attributes,
      CheckAttribute(
          InRange(duplicate_mode, DOVEK_DUPLICATE_MODE_NOT_ALLOWED, DOVEK_DUPLICATE_MODE_ALLOWED)),
      [&](Attributes& a) { a.duplicate_mode = duplicate_mode; });
}

// DOVEK_INDEX_NONE gives back the default: the lowest number free in the file.
DOVEKC_API int32_t DovekIndexAttributesSetIndex(dovek_index_attributes attributes, int32_t index) {
  return UpdateObject<Attributes>(
      attributes, CheckAttribute(InRange(index, DOVEK_INDEX_NONE, DOVEK_INDEX_MAXIMUM)),
      [&](Attributes& a) { a.index = index; });
}

DOVEKC_API int32_t DovekIndexAttributesSetModifiable(dovek_index_attributes attributes,
                                                     int32_t modifiable) {
  return UpdateObject<Attributes>(attributes, CheckAttribute(IsFlag(modifiable)),
                                  [&](Attributes& a) { a.modifiable = modifiable; });
}

}  // extern "C"
