// DovekBulkRetrieveAttributes: what a bulk retrieval delivers. Filters are copied in when added,
// in the order of the calls; the retrieval checks fields and filters against the file's records.
#include "dovekC.h"
#include "engine_objects.h"
#include "object_handles.h"

namespace dovek::engine {
namespace {

using Attributes = BulkRetrieveAttributesObject;

// Turns the result of a range test into the status that UpdateObject takes as its check. It
// touches no object itself.
int32_t CheckAttribute(bool valid) {
  return valid ? DOVEK_STATUS_CODE_SUCCESS : DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
}

// A field to deliver: at least one byte, inside the longest record.
bool IsDeliveredField(int32_t offset, int32_t length) {
  // The sum is formed in 64 bits, because offset 2147483647 with length 1 would overflow an
  // int32_t; widened, it is 2147483648 and can be compared with the limit. A field that ends
  // exactly at the maximum record length is accepted.
  return offset >= 0 && length >= 1 &&
         int64_t{offset} + length <= int64_t{DOVEK_MAXIMUM_RECORD_LENGTH};
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::Attributes;
using dovek::engine::CheckAttribute;
using dovek::engine::UpdateObject;

extern "C" {

DOVEKC_API int32_t DovekBulkRetrieveAttributesAllocate(dovek_bulk_retrieve_attributes* attributes) {
  return dovek::engine::AllocateObject<Attributes>(attributes);
}

DOVEKC_API int32_t DovekBulkRetrieveAttributesFree(dovek_bulk_retrieve_attributes attributes) {
  return dovek::engine::FreeObject<Attributes>(attributes);
}

// Fields are kept in the order of the calls and are not compared with one another, so the same
// offset and length added twice are stored twice. The first field added also changes what is
// delivered, since an empty list means whole records.
DOVEKC_API int32_t DovekBulkRetrieveAttributesAddField(dovek_bulk_retrieve_attributes attributes,
                                                       int32_t offset, int32_t length) {
  return UpdateObject<Attributes>(attributes,
                                  CheckAttribute(dovek::engine::IsDeliveredField(offset, length)),
                                  [&](Attributes& a) {
                                    a.fields.push_back({offset, length});
                                  });
}

DOVEKC_API int32_t DovekBulkRetrieveAttributesAddFilter(dovek_bulk_retrieve_attributes attributes,
                                                        dovek_filter filter) {
  // The filter is looked up first, so that a dead filter handle becomes a check of INVALID_HANDLE
  // before the attributes are changed.
  const auto* added = dovek::engine::Lookup<dovek::engine::FilterObject>(filter);
  const int32_t check =
      added == nullptr ? DOVEK_STATUS_CODE_INVALID_HANDLE : DOVEK_STATUS_CODE_SUCCESS;
  // The lambda dereferences `added`, so it depends on UpdateObject not running it when the check
  // is an error. Only the filter's handle is tested here: a filter whose comparison is still 0 is
  // added and refused later by the retrieval.
  return UpdateObject<Attributes>(attributes, check,
                                  [&](Attributes& a) { a.filters.push_back(added->definition); });
}

DOVEKC_API int32_t DovekBulkRetrieveAttributesSetMaximumRecordCount(
    dovek_bulk_retrieve_attributes attributes, int32_t count) {
  // A count of 0 is refused, as there is no value for "no limit" here; without a successful call
  // the limit stays at 100.
  return UpdateObject<Attributes>(attributes, CheckAttribute(count >= 1),
                                  [&](Attributes& a) { a.maximum_record_count = count; });
}

DOVEKC_API int32_t DovekBulkRetrieveAttributesSetMaximumRejectCount(
    dovek_bulk_retrieve_attributes attributes, int32_t count) {
  // Unlike the record count, 0 is accepted because it means no limit; -1 is refused.
  return UpdateObject<Attributes>(attributes, CheckAttribute(count >= 0),
                                  [&](Attributes& a) { a.maximum_reject_count = count; });
}

DOVEKC_API int32_t DovekBulkRetrieveAttributesSetSkipCurrentRecord(
    dovek_bulk_retrieve_attributes attributes, int32_t skip) {
  // The default is 1, so a retrieval skips the current record unless the application turns that
  // off here.
  return UpdateObject<Attributes>(attributes, CheckAttribute(dovek::engine::IsFlag(skip)),
                                  [&](Attributes& a) { a.skip_current_record = skip; });
}

}  // extern "C"
