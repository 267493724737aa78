// filter_match.cpp: evaluating bulk retrieval filters on a record.
//
// A field is compared by the same order as an index of its data type would keep it
// (CompareFieldValues), so a filter and a key lookup agree on what "greater" means.
#include "filter_match.h"

#include "dovekC.h"

namespace dovek::engine {
namespace {

// A range test, which relies on the comparison codes lying together between EQUAL and
// LESS_OR_EQUAL.
bool ComparisonKnown(int32_t comparison) {
  return comparison >= DOVEK_COMPARISON_EQUAL && comparison <= DOVEK_COMPARISON_LESS_OR_EQUAL;
}

// Turns the sign of a three-way comparison into the filter's answer: a field of 3 against 5 gives
// a negative order, so LESS, LESS_OR_EQUAL and NOT_EQUAL hold.
bool Holds(int32_t comparison, int order) {
  switch (comparison) {
    case DOVEK_COMPARISON_EQUAL:
      return order == 0;
    case DOVEK_COMPARISON_NOT_EQUAL:
      return order != 0;
    case DOVEK_COMPARISON_GREATER:
      return order > 0;
    case DOVEK_COMPARISON_GREATER_OR_EQUAL:
      return order >= 0;
    case DOVEK_COMPARISON_LESS:
      return order < 0;
    case DOVEK_COMPARISON_LESS_OR_EQUAL:
      return order <= 0;
    default:
      return false;
  }
}

// Borrows the check made on key segments, so a filter can name only a field that could also be a
// segment of an index on this file.
bool FieldInside(int32_t offset, int32_t length, int32_t data_type, int32_t fixed_record_length) {
  KeySegmentSpec field;
  field.offset = offset;
  field.length = length;
  field.data_type = data_type;
  return ValidateSegment(field, fixed_record_length) == DOVEK_STATUS_CODE_SUCCESS;
}

// Does the checks that need no record once, before matching starts. Whatever the cause, a bad
// filter is reported as INVALID_FILTER, even when AcsTableFor returned another status.
int32_t CompileOne(const FilterDefinition& filter, bool last, int32_t fixed_record_length,
                   CompiledFilter* compiled) {
  if (!ComparisonKnown(filter.comparison)) return DOVEK_STATUS_CODE_INVALID_FILTER;
  if (!FieldInside(filter.offset, filter.length, filter.data_type, fixed_record_length)) {
    return DOVEK_STATUS_CODE_INVALID_FILTER;
  }
  // Both sides share one length and data type. A constant must therefore have exactly the field's
  // length, 4 bytes for a 4-byte field, because MatchOne reads that many without checking again.
  if (filter.compare_with_field) {
    if (!FieldInside(filter.field_offset, filter.length, filter.data_type, fixed_record_length)) {
      return DOVEK_STATUS_CODE_INVALID_FILTER;
    }
  } else if (filter.constant.size() != static_cast<size_t>(filter.length)) {
    return DOVEK_STATUS_CODE_INVALID_FILTER;
  }
  const bool joined =
      filter.connector == DOVEK_CONNECTOR_AND || filter.connector == DOVEK_CONNECTOR_OR;
  // A connector joins a filter to the one after it, so the last must have NONE and the others AND
  // or OR.
  if (last ? filter.connector != DOVEK_CONNECTOR_NONE : !joined) {
    return DOVEK_STATUS_CODE_INVALID_FILTER;
  }
  compiled->definition = filter;
  compiled->use_acs = filter.acs_mode != DOVEK_ACS_MODE_NONE;
  if (compiled->use_acs) {
    if (filter.acs_mode == DOVEK_ACS_MODE_USER_DEFINED && filter.acs_user_table.size() != 256) {
      return DOVEK_STATUS_CODE_INVALID_FILTER;
    }
    const int32_t status =
        AcsTableFor(filter.acs_mode, filter.acs_name.c_str(), 0,
                    reinterpret_cast<const uint8_t*>(filter.acs_user_table.data()), &compiled->acs);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return DOVEK_STATUS_CODE_INVALID_FILTER;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

bool MatchOne(const CompiledFilter& filter, const uint8_t* record, size_t length) {
  const FilterDefinition& f = filter.definition;
  const size_t field_length = static_cast<size_t>(f.length);
  // Records may be shorter than the field needs: offset 8 and length 4 need 12 bytes, so a 10-byte
  // record does not match, even for NOT_EQUAL.
  if (static_cast<size_t>(f.offset) + field_length > length) return false;
  const uint8_t* other = nullptr;
  if (f.compare_with_field) {
    if (static_cast<size_t>(f.field_offset) + field_length > length) return false;
    other = record + f.field_offset;
  } else {
    other = reinterpret_cast<const uint8_t*>(f.constant.data());
  }
  // The record's field is the left operand, so a positive order means it is greater than the
  // constant or other field.
  const int order =
      CompareFieldValues(f.data_type, f.length, filter.use_acs ? filter.acs.data() : nullptr,
                         record + f.offset, other);
  return Holds(f.comparison, order);
}

}  // namespace

int32_t CompileFilters(const std::vector<FilterDefinition>& filters, int32_t fixed_record_length,
                       std::vector<CompiledFilter>* compiled) {
  // Built apart from the output, so a bad filter leaves the caller's list unchanged.
  std::vector<CompiledFilter> result(filters.size());
  for (size_t i = 0; i < filters.size(); ++i) {
    const int32_t status =
        CompileOne(filters[i], i + 1 == filters.size(), fixed_record_length, &result[i]);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  }
  *compiled = std::move(result);
  return DOVEK_STATUS_CODE_SUCCESS;
}

bool MatchFilters(const std::vector<CompiledFilter>& filters, const uint8_t* record,
                  size_t length) {
  if (filters.empty()) return true;
  bool result = MatchOne(filters[0], record, length);
  for (size_t i = 1; i < filters.size(); ++i) {
    // The connector sits on the previous filter. For A OR B AND C with A true and C false, B is
    // skipped, then C is evaluated and the result is false, as in (A OR B) AND C.
    const bool conjunction = filters[i - 1].definition.connector == DOVEK_CONNECTOR_AND;
    // Equal precedence, left to right: the value so far decides whether this filter matters.
    if (conjunction ? !result : result) continue;
    // Plain assignment is enough: true AND x and false OR x both equal x.
    result = MatchOne(filters[i], record, length);
  }
  return result;
}

}  // namespace dovek::engine
