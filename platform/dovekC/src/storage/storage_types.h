// storage_types.h: what the engine's core and its storage backends tell each other about one
// engine file: its definition (record layout, indexes and their key segments), its rows, the
// key column values of a row and ranges of them.
//
// Invariants:
//   1. A row's cursor position is the backend's: positive, stable for the row's life, never
//      given again, and greater than every position given before it in the file.
//   2. A key column value is the index's encoded key (key_encoding.h): the backend orders the
//      values of one index by unsigned byte comparison (shorter prefix first) and, among equal
//      values, by cursor position. A null key has no value: the row is not along that index.
//   3. Nothing here knows a backend; nothing here depends on the core.
#ifndef DOVEK_STORAGE_TYPES_H
#define DOVEK_STORAGE_TYPES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dovekC.h"

namespace dovek::engine {

// Maps each byte of a string segment before it is encoded (the index's collating sequence).
using AcsTable = std::array<uint8_t, 256>;

inline AcsTable IdentityAcsTable() {
  AcsTable table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
  return table;
}

// One key segment as the application defined it: a field of the record's fixed part.
struct KeySegmentSpec {
  int32_t offset = 0;
  int32_t length = 0;
  int32_t data_type = DOVEK_DATA_TYPE_STRING;
  bool descending = false;
  int32_t null_key_mode = DOVEK_NULL_KEY_MODE_NONE;
  uint8_t null_value = 0;
};

// A little-endian signed integer of `length` bytes (1 to 8), as integer fields are stored.
inline int64_t LoadSignedInteger(const uint8_t* bytes, int32_t length) {
  uint64_t value = 0;
  for (int32_t i = length - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  if (length < 8 && (value >> (8 * length - 1)) != 0) value |= ~uint64_t{0} << (8 * length);
  return static_cast<int64_t>(value);
}

// The integer value of `segment` in a record's bytes, or false when the record is too short for it.
inline bool IntegerFieldValue(const KeySegmentSpec& segment, const uint8_t* bytes, size_t length,
                              int64_t* value) {
  if (bytes == nullptr ||
      static_cast<size_t>(segment.offset) + static_cast<size_t>(segment.length) > length) {
    return false;
  }
  *value = LoadSignedInteger(bytes + segment.offset, segment.length);
  return true;
}

// One index: its segments in key order and its collating sequence. `acs_table` is used only when
// `acs_mode` is not DOVEK_ACS_MODE_NONE; build it with AcsTableFor (key_encoding.h).
struct IndexSpec {
  std::vector<KeySegmentSpec> segments;
  int32_t acs_mode = DOVEK_ACS_MODE_NONE;
  AcsTable acs_table = IdentityAcsTable();
  bool duplicates_allowed = false;
  bool modifiable = true;
};

// The key column values whose key satisfies a comparison: lower bound inclusive, upper bound
// exclusive; a missing bound is open. `empty` means no key can satisfy it.
struct KeyRange {
  bool empty = false;
  bool has_lower = false;
  std::string lower;
  bool has_upper = false;
  std::string upper;
};

// One index of a file as the file stores it.
struct IndexDefinition {
  int32_t number = 0;
  IndexSpec spec;  // segments, ACS, duplicates, modifiable
  std::string acs_name;
  int32_t acs_number = 0;
  std::string column;  // the name of its key column in the file ("key_N")
  // The connection's hint that the index may still list its records in cursor-position order
  // (index_order.h); false only when that is known not to hold.
  bool may_follow_cursor_order = false;
  // The store refuses a duplicate key of this index itself, whatever its key types (a server's
  // unique index on the encoded key): the engine need not look for one before a write.
  bool unique_in_store = false;
};

// Whether the file keeps the cursor-order promise of an index (index_order.h): only for indexes
// that hold every record, since a walk in cursor-position order would step over the records an
// index with a null-key mode leaves out.
inline bool IndexOrderTracked(const IndexSpec& spec) {
  for (const KeySegmentSpec& segment : spec.segments) {
    if (segment.null_key_mode != DOVEK_NULL_KEY_MODE_NONE) return false;
  }
  return true;
}

// The definition a file carries inside itself.
struct FileDefinition {
  int32_t fixed_record_length = 0;
  int32_t variable_length_records_mode = DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO;
  int32_t page_size = 4096;
  int32_t page_compression = 0;
  int32_t file_version = DOVEK_FILE_VERSION_1_0;
  int32_t record_compression_mode = 0;
  int32_t free_space_threshold = 0;
  int32_t preallocated_page_count = 0;
  int32_t reserved_duplicate_pointer_count = 0;
  int32_t system_data_mode = 0;
  int32_t key_only = 0;
  int32_t balanced_indexes = 0;
  int32_t owner_mode = DOVEK_OWNER_MODE_NONE;
  std::string owner_salt;                      // hex; empty when the file has no owner
  std::string owner_hash;                      // hex of the salted hash of the owner name
  std::map<int32_t, IndexDefinition> indexes;  // by index number
};

// The integer values of a definition, by the names a file keeps them under (beside them the
// texts owner_salt and owner_hash).
struct DefinitionValueField {
  const char* name;
  int32_t FileDefinition::*member;
};
inline constexpr DefinitionValueField kDefinitionValueFields[] = {
    {"fixed_record_length", &FileDefinition::fixed_record_length},
    {"variable_length_records_mode", &FileDefinition::variable_length_records_mode},
    {"page_size", &FileDefinition::page_size},
    {"page_compression", &FileDefinition::page_compression},
    {"file_version", &FileDefinition::file_version},
    {"record_compression_mode", &FileDefinition::record_compression_mode},
    {"free_space_threshold", &FileDefinition::free_space_threshold},
    {"preallocated_page_count", &FileDefinition::preallocated_page_count},
    {"reserved_duplicate_pointer_count", &FileDefinition::reserved_duplicate_pointer_count},
    {"system_data_mode", &FileDefinition::system_data_mode},
    {"key_only", &FileDefinition::key_only},
    {"balanced_indexes", &FileDefinition::balanced_indexes},
    {"owner_mode", &FileDefinition::owner_mode},
};

// One row as a lookup returns it. `key_column` is the value of the index the lookup went along
// (empty along none); `data` stays empty for key-only reads.
struct RecordRow {
  int64_t cursor_position = 0;
  std::string data;
  std::string key_column;
};

// The key column value of a record for one index; `null` is a null key (no value stored).
struct KeyColumnValue {
  const IndexDefinition* index = nullptr;
  bool null = false;
  std::string value;
  // In an update: the row holds this value already, so the store may leave the column (and its
  // index) as it is.
  bool unchanged = false;
};

// A record ready to be inserted: its bytes and key columns.
struct NewRow {
  std::string data;
  std::vector<KeyColumnValue> columns;
};

// A row as the backend holds it during a walk; the pointers are valid only inside the visitor.
struct VisitedRow {
  int64_t cursor_position = 0;
  const uint8_t* data = nullptr;
  size_t data_length = 0;
  const uint8_t* key = nullptr;
  size_t key_length = 0;
};
// Takes one row of a walk; false ends the walk.
using RowVisitor = std::function<bool(const VisitedRow&)>;

}  // namespace dovek::engine

#endif  // DOVEK_STORAGE_TYPES_H
