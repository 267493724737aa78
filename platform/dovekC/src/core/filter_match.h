// filter_match.h: the filters of a bulk retrieval, checked once and then tested on each record.
#ifndef DOVEK_ENGINE_FILTER_MATCH_H
#define DOVEK_ENGINE_FILTER_MATCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine_objects.h"
#include "key_encoding.h"

namespace dovek::engine {

struct CompiledFilter {
  FilterDefinition definition;
  bool use_acs = false;
  AcsTable acs = IdentityAcsTable();
};

// Checks the filters against a file whose records have `fixed_record_length` bytes of fixed
// part: every field and compared field inside it, a length its data type allows, a comparison
// set, a constant as long as the field, AND or OR between filters and NONE after the last, a
// usable ACS. INVALID_FILTER (37) for the first that is not; `*compiled` is filled on success.
int32_t CompileFilters(const std::vector<FilterDefinition>& filters, int32_t fixed_record_length,
                       std::vector<CompiledFilter>* compiled);

// Whether the record passes the filters, read left to right with AND and OR of equal
// precedence. No filters: every record passes. A record too short for a field does not pass.
bool MatchFilters(const std::vector<CompiledFilter>& filters, const uint8_t* record, size_t length);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_FILTER_MATCH_H
