// DovekFilter: one condition of a bulk retrieval. The retrieval checks the filter against the
// file (the field inside the records, the constant as long as the field, a comparison set);
// the setters check each value on its own.
//
// A filter has no way to give a sequence number, so the numbered ACS mode is refused here: a
// filter that asked for it could never be evaluated.
#include <cstring>

#include "dovekC.h"
#include "engine_objects.h"
#include "key_encoding.h"
#include "object_handles.h"

namespace dovek::engine {
namespace {

using Filter = FilterObject;

// Builds up a single filter condition by checking each argument and writing the accepted ones into
// the FilterDefinition inside the filter object. The setters go through UpdateFilter, which
// carries the status of the check along with the change to make. Some of them also set a selector:
// the constant and field setters switch compare_with_field, and the ACS name and table setters
// switch acs_mode. For those the last successful call decides which stored value is in force.
constexpr int32_t kAcsTableLength = 256;

int32_t CheckAttribute(bool valid) {
  return valid ? DOVEK_STATUS_CODE_SUCCESS : DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
}

// Narrows the change to the definition, so a setter's lambda cannot reach the rest of the filter
// object.
template <class Change>
int32_t UpdateFilter(dovek_filter handle, int32_t check, Change change) {
  return UpdateObject<Filter>(handle, check, [&](Filter& filter) { change(filter.definition); });
}

bool IsComparison(int32_t comparison) {
  return InRange(comparison, DOVEK_COMPARISON_EQUAL, DOVEK_COMPARISON_LESS_OR_EQUAL);
}

// Lists the modes one by one instead of testing a range, so that the numbered mode stays excluded
// whatever its value.
bool IsFilterAcsMode(int32_t acs_mode) {
  return acs_mode == DOVEK_ACS_MODE_NONE || acs_mode == DOVEK_ACS_MODE_CASE_INSENSITIVE ||
         acs_mode == DOVEK_ACS_MODE_NAMED || acs_mode == DOVEK_ACS_MODE_USER_DEFINED;
}

// Accepts an empty name or "UTF-8" in any letter case; the name must not be null. Both strings
// have to end together: "utf-8" passes, "UTF-16" fails at '1' against '8', and "UTF-80" leaves the
// loop with '0' unread and fails the final test.
bool NameIsUtf8(const char* name) {
  if (name[0] == '\0') return true;
  const char* expected = "UTF-8";
  for (; *name != '\0' && *expected != '\0'; ++name, ++expected) {
    const char c = (*name >= 'a' && *name <= 'z') ? static_cast<char>(*name - 'a' + 'A') : *name;
    if (c != *expected) return false;
  }
  return *name == '\0' && *expected == '\0';
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::CheckAttribute;
using dovek::engine::Filter;
using dovek::engine::FilterDefinition;
using dovek::engine::UpdateFilter;

extern "C" {

DOVEKC_API int32_t DovekFilterAllocate(dovek_filter* filter) {
  return dovek::engine::AllocateObject<Filter>(filter);
}

DOVEKC_API int32_t DovekFilterFree(dovek_filter filter) {
  return dovek::engine::FreeObject<Filter>(filter);
}

DOVEKC_API int32_t DovekFilterSetField(dovek_filter filter, int32_t offset, int32_t length,
                                       int32_t data_type) {
  // Offset, length and type are checked as a group and replaced as a group, so a refused call
  // leaves the earlier field whole.
  return UpdateFilter(filter, dovek::engine::CheckFieldDefinition(offset, length, data_type),
                      [&](FilterDefinition& f) {
                        f.offset = offset;
                        f.length = length;
                        f.data_type = data_type;
                      });
}

DOVEKC_API int32_t DovekFilterSetComparison(dovek_filter filter, int32_t comparison) {
  const int32_t check = dovek::engine::IsComparison(comparison)
                            ? DOVEK_STATUS_CODE_SUCCESS
                            : DOVEK_STATUS_CODE_INVALID_COMPARISON;
  return UpdateFilter(filter, check, [&](FilterDefinition& f) { f.comparison = comparison; });
}

DOVEKC_API int32_t DovekFilterSetComparisonConstant(dovek_filter filter, const void* data,
                                                    int32_t length) {
  int32_t check = CheckAttribute(dovek::engine::InRange(length, 1, DOVEK_MAXIMUM_KEY_LENGTH));
  // Overrides the length result, so null data with a length of 0 reports INVALID_ARGUMENT, not
  // INVALID_ATTRIBUTE.
  if (data == nullptr) check = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  return UpdateFilter(filter, check, [&](FilterDefinition& f) {
    // Copies by explicit length, which keeps zero bytes inside the constant. The cast depends on
    // the range check above, since a negative length would become a huge size.
    f.constant.assign(static_cast<const char*>(data), static_cast<size_t>(length));
    f.compare_with_field = false;
  });
}

DOVEKC_API int32_t DovekFilterSetComparisonField(dovek_filter filter, int32_t offset) {
  // Offsets count from 0, so the highest one allowed is the last byte of a record of maximum
  // length.
  return UpdateFilter(
      filter, CheckAttribute(dovek::engine::InRange(offset, 0, DOVEK_MAXIMUM_RECORD_LENGTH - 1)),
      [&](FilterDefinition& f) {
        f.field_offset = offset;
        f.compare_with_field = true;
      });
}

DOVEKC_API int32_t DovekFilterSetConnector(dovek_filter filter, int32_t connector) {
  return UpdateFilter(
      filter,
      CheckAttribute(dovek::engine::InRange(connector, DOVEK_CONNECTOR_NONE, DOVEK_CONNECTOR_OR)),
      [&](FilterDefinition& f) { f.connector = connector; });
}

// Changes the mode alone. A name or table stored earlier stays in the definition, and choosing
// NAMED or USER_DEFINED here does not supply one.
DOVEKC_API int32_t DovekFilterSetACSMode(dovek_filter filter, int32_t acs_mode) {
  return UpdateFilter(filter, CheckAttribute(dovek::engine::IsFilterAcsMode(acs_mode)),
                      [&](FilterDefinition& f) { f.acs_mode = acs_mode; });
}

DOVEKC_API int32_t DovekFilterSetACSName(dovek_filter filter, const char* name) {
  dovek::engine::AcsTable table;
  // The table is built only to find out whether the name can be used; it is then dropped, and the
  // definition keeps just the name.
  const int32_t check = dovek::engine::AcsTableFor(DOVEK_ACS_MODE_NAMED, name, 0, nullptr, &table);
  return UpdateFilter(filter, check, [&](FilterDefinition& f) {
    f.acs_name = name;
    f.acs_mode = DOVEK_ACS_MODE_NAMED;
  });
}

// The table is read as exactly 256 bytes: byte value 0 usually maps to 0, so it cannot end at
// the first zero byte.
DOVEKC_API int32_t DovekFilterSetACSUserDefined(dovek_filter filter, const char* table) {
  // Only null can be detected here; the caller must provide 256 readable bytes.
  const int32_t check =
      table == nullptr ? DOVEK_STATUS_CODE_INVALID_ARGUMENT : DOVEK_STATUS_CODE_SUCCESS;
  return UpdateFilter(filter, check, [&](FilterDefinition& f) {
    f.acs_user_table.assign(table, dovek::engine::kAcsTableLength);
    f.acs_mode = DOVEK_ACS_MODE_USER_DEFINED;
  });
}

DOVEKC_API int32_t DovekFilterSetLikeCodePageName(dovek_filter filter, const char* code_page_name) {
  // Starting from a failure keeps a null pointer away from NameIsUtf8, which reads the first
  // character at once. A name that is merely unsupported reports INVALID_ATTRIBUTE instead.
  int32_t check = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  if (code_page_name != nullptr) check = CheckAttribute(dovek::engine::NameIsUtf8(code_page_name));
  return UpdateFilter(filter, check,
                      [&](FilterDefinition& f) { f.like_code_page_name = code_page_name; });
}

}  // extern "C"
