// DovekFileAttributes: the definition of a new file. Each setter refuses a value outside the
// range dovekC.h documents and keeps the value it accepts as given (DEFAULT stays DEFAULT);
// FileCreate checks the definition as a whole.
#include "dovekC.h"
#include "engine_objects.h"
#include "object_handles.h"

namespace dovek::engine {
namespace {

using Attributes = FileAttributesObject;

// Validates the settings of a file definition one at a time and stores those that pass in the
// object behind a handle. A setter turns its check into a status code, then hands UpdateObject
// that code and a lambda that writes the field. The checks look at the arguments alone, not at
// fields set earlier, so the setters may be called in any order. Page sizes are matched against a
// fixed list, because a value between two listed sizes is not valid.
bool IsPageSize(int32_t page_size) {
  switch (page_size) {
    case DOVEK_PAGE_SIZE_DEFAULT:
    case DOVEK_PAGE_SIZE_512:
    case DOVEK_PAGE_SIZE_1024:
    case DOVEK_PAGE_SIZE_2048:
    case DOVEK_PAGE_SIZE_4096:
    case DOVEK_PAGE_SIZE_8192:
    case DOVEK_PAGE_SIZE_16384:
    case DOVEK_PAGE_SIZE_32768:
    case DOVEK_PAGE_SIZE_65536:
      return true;
    default:
      return false;
  }
}

// Accepts the four listed settings and nothing between them, so a threshold of 15 percent, for
// example, has no accepted form.
bool IsFreeSpaceThreshold(int32_t threshold) {
  return threshold == DOVEK_FREE_SPACE_THRESHOLD_DEFAULT ||
         threshold == DOVEK_FREE_SPACE_THRESHOLD_10_PERCENT ||
         threshold == DOVEK_FREE_SPACE_THRESHOLD_20_PERCENT ||
         threshold == DOVEK_FREE_SPACE_THRESHOLD_30_PERCENT;
}

// Maps a failed test to the general INVALID_ATTRIBUTE code. Record length and page size have codes
// of their own, so their setters choose the status themselves.
int32_t CheckAttribute(bool valid) {
  return valid ? DOVEK_STATUS_CODE_SUCCESS : DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
}

// Largest count accepted, not the first one refused: 65535 passes the range test and 65536 does
// not.
constexpr int32_t kMaximumPreallocatedPages = 65535;
constexpr int32_t kMaximumReservedDuplicatePointers = 119;

}  // namespace
}  // namespace dovek::engine

using dovek::engine::Attributes;
using dovek::engine::CheckAttribute;
using dovek::engine::InRange;
using dovek::engine::IsFlag;
using dovek::engine::UpdateObject;

extern "C" {

DOVEKC_API int32_t DovekFileAttributesAllocate(dovek_file_attributes* attributes) {
  return dovek::engine::AllocateObject<Attributes>(attributes);
}

// Once freed, the handle value no longer matches its slot's generation, so a setter called with it
// finds no object, even if the slot has been reused.
DOVEKC_API int32_t DovekFileAttributesFree(dovek_file_attributes attributes) {
  return dovek::engine::FreeObject<Attributes>(attributes);
}

DOVEKC_API int32_t DovekFileAttributesSetBalancedIndexes(dovek_file_attributes attributes,
                                                         int32_t balanced) {
  // The lambda captures the parameter by reference, so it has to run before this call returns and
  // must not be kept for later. The same holds for the other setters.
  return UpdateObject<Attributes>(attributes, CheckAttribute(IsFlag(balanced)),
                                  [&](Attributes& a) { a.balanced_indexes = balanced; });
}

DOVEKC_API int32_t DovekFileAttributesSetFileVersion(dovek_file_attributes attributes,
                                                     int32_t file_version) {
  const bool known =
      file_version == DOVEK_FILE_VERSION_DEFAULT || file_version == DOVEK_FILE_VERSION_1_0;
  return UpdateObject<Attributes>(attributes, CheckAttribute(known),
                                  [&](Attributes& a) { a.file_version = file_version; });
}

DOVEKC_API int32_t DovekFileAttributesSetFixedRecordLength(dovek_file_attributes attributes,
                                                           int32_t record_length) {
  // The range starts at 1, so a length of 0 is refused and this setter cannot clear a length set
  // earlier.
  const int32_t check = InRange(record_length, 1, DOVEK_MAXIMUM_RECORD_LENGTH)
                            ? DOVEK_STATUS_CODE_SUCCESS
                            : DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
  return UpdateObject<Attributes>(attributes, check,
                                  [&](Attributes& a) { a.fixed_record_length = record_length; });
}

DOVEKC_API int32_t DovekFileAttributesSetFreeSpaceThreshold(dovek_file_attributes attributes,
                                                            int32_t threshold) {
  return UpdateObject<Attributes>(attributes,
                                  CheckAttribute(dovek::engine::IsFreeSpaceThreshold(threshold)),
                                  [&](Attributes& a) { a.free_space_threshold = threshold; });
}

DOVEKC_API int32_t DovekFileAttributesSetKeyOnly(dovek_file_attributes attributes,
                                                 int32_t key_only) {
  return UpdateObject<Attributes>(attributes, CheckAttribute(IsFlag(key_only)),
                                  [&](Attributes& a) { a.key_only = key_only; });
}

DOVEKC_API int32_t DovekFileAttributesSetPageSize(dovek_file_attributes attributes,
                                                  int32_t page_size, int32_t page_compression) {
  int32_t check = CheckAttribute(IsFlag(page_compression));
  // The page size test comes second so that its code wins: if both arguments are bad, the caller
  // sees INVALID_PAGE_SIZE, not INVALID_ATTRIBUTE.
  if (!dovek::engine::IsPageSize(page_size)) check = DOVEK_STATUS_CODE_INVALID_PAGE_SIZE;
  // Both fields share one status and one write, so a valid page size is not stored when
  // page_compression is refused, and the pair is not left half updated.
  return UpdateObject<Attributes>(attributes, check, [&](Attributes& a) {
    a.page_size = page_size;
    a.page_compression = page_compression;
  });
}

DOVEKC_API int32_t DovekFileAttributesSetPreallocatedPageCount(dovek_file_attributes attributes,
                                                               int32_t page_count) {
  return UpdateObject<Attributes>(
      attributes, CheckAttribute(InRange(page_count, 0, dovek::engine::kMaximumPreallocatedPages)),
      [&](Attributes& a) { a.preallocated_page_count = page_count; });
}

DOVEKC_API int32_t DovekFileAttributesSetRecordCompressionMode(dovek_file_attributes attributes,
                                                               int32_t mode) {
  // A range test takes every integer between its bounds, so it matches the set of modes only while
  // they are numbered without gaps from NONE to RUN_LENGTH.
  return UpdateObject<Attributes>(attributes,
                                  CheckAttribute(InRange(mode, DOVEK_RECORD_COMPRESSION_MODE_NONE,
                                                         DOVEK_RECORD_COMPRESSION_MODE_RUN_LENGTH)),
                                  [&](Attributes& a) { a.record_compression_mode = mode; });
}

DOVEKC_API int32_t DovekFileAttributesSetReservedDuplicatePointerCount(
    dovek_file_attributes attributes, int32_t pointer_count) {
  return UpdateObject<Attributes>(
      attributes,
      CheckAttribute(InRange(pointer_count, 0, dovek::engine::kMaximumReservedDuplicatePointers)),
      [&](Attributes& a) { a.reserved_duplicate_pointer_count = pointer_count; });
}

DOVEKC_API int32_t DovekFileAttributesSetSystemDataMode(dovek_file_attributes attributes,
                                                        int32_t mode) {
  return UpdateObject<Attributes>(
      attributes,
      CheckAttribute(InRange(mode, DOVEK_SYSTEM_DATA_MODE_DEFAULT, DOVEK_SYSTEM_DATA_MODE_NO)),
      [&](Attributes& a) { a.system_data_mode = mode; });
}

DOVEKC_API int32_t DovekFileAttributesSetVariableLengthRecordsMode(dovek_file_attributes attributes,
                                                                   int32_t mode) {
  // The bounds rely on numeric order: a mode numbered below NO or above YES_WITH_TRUNCATION would
  // be refused until they are changed.
  return UpdateObject<Attributes>(
      attributes,
      CheckAttribute(InRange(mode, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                             DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION)),
      [&](Attributes& a) { a.variable_length_records_mode = mode; });
}

}  // extern "C"
