// Texts of the enumeration values of dovekC.h (every enumeration that has a ...ToString, except
// the status codes, which live in status_text.cpp). An unknown value gets a text that names it
// as unknown, with its number; never a null pointer.
#include <array>
#include <string>

#include "dovekC.h"
#include "value_text.h"

namespace dovek::engine {
namespace {

// Each row pairs a constant of dovekC.h with its text, and the table is passed to TextOf by the
// matching ...ToString function. A constant added to the header needs a row here as well, or its
// text will be the one for an unknown value.
const ValueText kAcsModes[] = {
    {DOVEK_ACS_MODE_NONE, "none (byte order)"},
    {DOVEK_ACS_MODE_CASE_INSENSITIVE, "case-insensitive"},
    {DOVEK_ACS_MODE_NAMED, "named collating sequence"},
    {DOVEK_ACS_MODE_NUMBERED, "numbered collating sequence"},
    {DOVEK_ACS_MODE_USER_DEFINED, "user-defined collating sequence"},
};

const ValueText kDataTypes[] = {
    {DOVEK_DATA_TYPE_STRING, "string"},
    {DOVEK_DATA_TYPE_INTEGER, "integer"},
    {DOVEK_DATA_TYPE_FLOAT, "float"},
    {DOVEK_DATA_TYPE_DATE, "date"},
    {DOVEK_DATA_TYPE_TIME, "time"},
    {DOVEK_DATA_TYPE_AUTOINCREMENT, "autoincrement"},
    {DOVEK_DATA_TYPE_UNSIGNED_BINARY, "unsigned binary"},
    {DOVEK_DATA_TYPE_ZSTRING, "zero-terminated string"},
    {DOVEK_DATA_TYPE_LSTRING, "length-prefixed string"},
    {DOVEK_DATA_TYPE_TIMESTAMP, "timestamp"},
    {DOVEK_DATA_TYPE_BOOLEAN, "boolean"},
    {DOVEK_DATA_TYPE_BINARY, "binary"},
};

const ValueText kDuplicateModes[] = {
    {DOVEK_DUPLICATE_MODE_NOT_ALLOWED, "duplicates not allowed"},
    {DOVEK_DUPLICATE_MODE_ALLOWED, "duplicates allowed"},
};

// The default row spells out the version it stands for. That text is a literal, so it must be
// edited by hand if the default ever becomes another version.
const ValueText kFileVersions[] = {
    {DOVEK_FILE_VERSION_DEFAULT, "default (1.0)"},
    {DOVEK_FILE_VERSION_1_0, "1.0"},
};

// The default row names no percentage, so a caller cannot learn from the text which threshold
// applies.
const ValueText kFreeSpaceThresholds[] = {
    {DOVEK_FREE_SPACE_THRESHOLD_DEFAULT, "default"},
    {DOVEK_FREE_SPACE_THRESHOLD_10_PERCENT, "10 percent"},
    {DOVEK_FREE_SPACE_THRESHOLD_20_PERCENT, "20 percent"},
    {DOVEK_FREE_SPACE_THRESHOLD_30_PERCENT, "30 percent"},
};

// The four lock texts combine two choices, single or multiple records and wait or no wait; keep
// both parts in each text, so that no two modes read alike.
const ValueText kLockModes[] = {
    {DOVEK_LOCK_MODE_NONE, "no lock"},
    {DOVEK_LOCK_MODE_SINGLE_WAIT, "single-record lock, wait"},
    {DOVEK_LOCK_MODE_SINGLE_NO_WAIT, "single-record lock, no wait"},
    {DOVEK_LOCK_MODE_MULTIPLE_WAIT, "multiple-record lock, wait"},
    {DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT, "multiple-record lock, no wait"},
};

const ValueText kNullKeyModes[] = {
    {DOVEK_NULL_KEY_MODE_NONE, "no null keys"},
    {DOVEK_NULL_KEY_MODE_ALL_SEGMENTS, "null when all segments are null"},
    {DOVEK_NULL_KEY_MODE_ANY_SEGMENT, "null when any segment is null"},
};

const ValueText kOwnerModes[] = {
    {DOVEK_OWNER_MODE_NONE, "no owner"},
    {DOVEK_OWNER_MODE_REQUIRED, "owner name required"},
    {DOVEK_OWNER_MODE_READ_ONLY_WITHOUT, "read-only without the owner name"},
};

const ValueText kPageLockTypes[] = {
    {DOVEK_PAGE_LOCK_TYPE_NONE, "no page lock"},
    {DOVEK_PAGE_LOCK_TYPE_DATA, "data page"},
    {DOVEK_PAGE_LOCK_TYPE_INDEX, "index page"},
    {DOVEK_PAGE_LOCK_TYPE_VARIABLE, "variable page"},
};

// The default and the explicit 4096 setting have separate rows, so the text shows whether the size
// was chosen or left at its default: "default (4096 bytes)" against "4096 bytes". As with the file
// version, the size in the default text is a literal to keep in step.
const ValueText kPageSizes[] = {
    {DOVEK_PAGE_SIZE_DEFAULT, "default (4096 bytes)"},
    {DOVEK_PAGE_SIZE_512, "512 bytes"},
    {DOVEK_PAGE_SIZE_1024, "1024 bytes"},
    {DOVEK_PAGE_SIZE_2048, "2048 bytes"},
    {DOVEK_PAGE_SIZE_4096, "4096 bytes"},
    {DOVEK_PAGE_SIZE_8192, "8192 bytes"},
    {DOVEK_PAGE_SIZE_16384, "16384 bytes"},
    {DOVEK_PAGE_SIZE_32768, "32768 bytes"},
    {DOVEK_PAGE_SIZE_65536, "65536 bytes"},
};

// These rows are for record compression only; page compression is a separate attribute with no
// table here.
const ValueText kRecordCompressionModes[] = {
    {DOVEK_RECORD_COMPRESSION_MODE_NONE, "no compression"},
    {DOVEK_RECORD_COMPRESSION_MODE_BLANK_TRUNCATION, "blank truncation"},
    {DOVEK_RECORD_COMPRESSION_MODE_RUN_LENGTH, "run-length compression"},
};

// The default has its own row and does not say whether system data results; the text repeats the
// setting, not its effect.
const ValueText kSystemDataModes[] = {
    {DOVEK_SYSTEM_DATA_MODE_DEFAULT, "default"},
    {DOVEK_SYSTEM_DATA_MODE_YES, "system data"},
    {DOVEK_SYSTEM_DATA_MODE_NO, "no system data"},
};

const ValueText kVariableLengthRecordsModes[] = {
    {DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, "fixed-length records"},
    {DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, "variable-length records"},
    {DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION,
     "variable-length records with truncation"},
};

const ValueText kVersionTypes[] = {
    {DOVEK_VERSION_TYPE_NONE, "none"},
    {DOVEK_VERSION_TYPE_CLIENT_LIBRARY, "client library"},
    {DOVEK_VERSION_TYPE_EMBEDDED_ENGINE, "embedded engine"},
    {DOVEK_VERSION_TYPE_SERVER_ENGINE, "server engine"},
};

// "index 0" to "index 118", made once; the strings are never destroyed.
const char* NumberedIndexText(int32_t index) {
  // A local static is initialized once even when several threads make the first call together, so
  // no lock is needed. Keeping only a pointer means that no destructor runs at exit, and texts
  // handed out earlier remain valid during shutdown.
  static const auto* texts = [] {
    // One more element than the maximum, because both ends count: indexes 0 to 118 need 119
    // strings.
    auto* made = new std::array<std::string, DOVEK_INDEX_MAXIMUM + 1>;
    // The strings are complete before the pointer is published and are not changed afterwards,
    // which keeps the c_str() pointers given to callers valid.
    for (int32_t i = 0; i <= DOVEK_INDEX_MAXIMUM; ++i) (*made)[i] = "index " + std::to_string(i);
    return made;
  }();
  // The subscript is not checked here; the caller must have made sure that the index lies between
  // 0 and DOVEK_INDEX_MAXIMUM.
  return (*texts)[index].c_str();
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::TextOf;

extern "C" {

// The second argument is the noun for the unknown-value text, so a number outside the table is
// reported as an ACS mode and not as a bare number. The other table-based functions below follow
// the same pattern, and each noun has to match its table.
DOVEKC_API const char* DovekACSModeToString(int32_t acs_mode) {
  return TextOf(dovek::engine::kAcsModes, "ACS mode", acs_mode);
}

DOVEKC_API const char* DovekDataTypeToString(int32_t data_type) {
  return TextOf(dovek::engine::kDataTypes, "data type", data_type);
}

DOVEKC_API const char* DovekDuplicateModeToString(int32_t duplicate_mode) {
  return TextOf(dovek::engine::kDuplicateModes, "duplicate mode", duplicate_mode);
}

DOVEKC_API const char* DovekFileVersionToString(int32_t file_version) {
  return TextOf(dovek::engine::kFileVersions, "file version", file_version);
}

DOVEKC_API const char* DovekFreeSpaceThresholdToString(int32_t free_space_threshold) {
  return TextOf(dovek::engine::kFreeSpaceThresholds, "free space threshold", free_space_threshold);
}

// Indexes have no ValueText table, because their texts are generated. For example, 5 gives "index
// 5", while 119 is past the maximum and gets the unknown-value text.
DOVEKC_API const char* DovekIndexToString(int32_t index) {
  // Tested before the range, so the value for physical order gets its own text and is not reported
  // as an unknown index.
  if (index == DOVEK_INDEX_NONE) return "no index (physical order)";
  // This range test is what protects the unchecked subscript in NumberedIndexText; both limits are
  // inclusive, to match the array made there.
  if (index >= 0 && index <= DOVEK_INDEX_MAXIMUM) return dovek::engine::NumberedIndexText(index);
  // Called directly, since there is no table for TextOf to search; negative numbers other than
  // DOVEK_INDEX_NONE also end here.
  return dovek::engine::UnknownValueText("index", index);
}

DOVEKC_API const char* DovekLockModeToString(int32_t lock_mode) {
  return TextOf(dovek::engine::kLockModes, "lock mode", lock_mode);
}

DOVEKC_API const char* DovekNullKeyModeToString(int32_t null_key_mode) {
  return TextOf(dovek::engine::kNullKeyModes, "null key mode", null_key_mode);
}

DOVEKC_API const char* DovekOwnerModeToString(int32_t owner_mode) {
  return TextOf(dovek::engine::kOwnerModes, "owner mode", owner_mode);
}

DOVEKC_API const char* DovekPageLockTypeToString(int32_t page_lock_type) {
  return TextOf(dovek::engine::kPageLockTypes, "page lock type", page_lock_type);
}

DOVEKC_API const char* DovekPageSizeToString(int32_t page_size) {
  return TextOf(dovek::engine::kPageSizes, "page size", page_size);
}

DOVEKC_API const char* DovekRecordCompressionModeToString(int32_t record_compression_mode) {
  return TextOf(dovek::engine::kRecordCompressionModes, "record compression mode",
                record_compression_mode);
}

DOVEKC_API const char* DovekSystemDataModeToString(int32_t system_data_mode) {
  return TextOf(dovek::engine::kSystemDataModes, "system data mode", system_data_mode);
}

DOVEKC_API const char* DovekVariableLengthRecordsModeToString(
    int32_t variable_length_records_mode) {
  return TextOf(dovek::engine::kVariableLengthRecordsModes, "variable-length records mode",
                variable_length_records_mode);
}

// Meant for the type numbers of a version object, where client, local and remote each have their
// own; "none" is a known value with a row, not an unknown one.
DOVEKC_API const char* DovekVersionTypeToString(int32_t version_type) {
  return TextOf(dovek::engine::kVersionTypes, "version type", version_type);
}

}  // extern "C"
