// The objects behind the builder, information and result handles.
//
// Builders hold a description that the application fills through setters; the consuming
// operation (FileCreate, IndexCreate, the bulk operations) copies what it needs, so a builder
// may be changed, reused or freed afterwards. Key segments and filters are copied into the
// index or retrieval description when they are added, never referred to.
//
// Result objects (information, version, bulk results) hold a picture that the filling
// operation writes whole; their getters read it.
#ifndef DOVEK_ENGINE_OBJECTS_H
#define DOVEK_ENGINE_OBJECTS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "handle_table.h"

namespace dovek::engine {

// One key segment as defined by the application.
struct KeySegmentDefinition {
  int32_t offset = 0;
  int32_t length = 0;
  int32_t data_type = 0;  // DOVEK_DATA_TYPE_STRING
  int32_t descending = 0;
  int32_t null_key_mode = 0;  // DOVEK_NULL_KEY_MODE_NONE
  int32_t null_value = 0;
};

// A count that its getter reads when asked, not when GetInformation takes the picture: a count
// walks the whole file, and most callers of GetInformation want the definition only. It counts
// through the file handle the picture was taken of, as that handle's client sees the file then.
struct CountWhenAsked {
  void* file = nullptr;  // null: the stored value stands
  int32_t index = -1;    // for distinct keys: the index, cut after its first `segments` segments
  int32_t segments = 0;
};

// The count now (file_information_fill.cpp): records when `source.index` is -1, else distinct
// keys. FILE_NOT_OPEN when the handle has been closed since; a status of the read otherwise.
int32_t CountNow(const CountWhenAsked& source, int64_t* count);

// One key segment of an existing file, as GetKeySegment describes it.
struct KeySegmentDescription {
  KeySegmentDefinition field;
  int32_t index = -1;
  int32_t duplicate_mode = 0;
  int32_t modifiable = 1;
  int32_t acs_mode = 0;
  int32_t acs_number = 0;
  int32_t key_continues = 0;
  int64_t unique_value_count = 0;  // when `unique_values` names no file
  CountWhenAsked unique_values;
};

struct FileAttributesObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kFileAttributes;
  FileAttributesObject() : HandleObject(kKind) {}
  int32_t fixed_record_length = 0;  // 0: not set, refused by FileCreate
  int32_t variable_length_records_mode = 0;
  int32_t page_size = 0;  // DOVEK_PAGE_SIZE_DEFAULT
  int32_t page_compression = 0;
  int32_t file_version = 0;
  int32_t record_compression_mode = 0;
  int32_t free_space_threshold = 0;
  int32_t preallocated_page_count = 0;
  int32_t reserved_duplicate_pointer_count = 0;
  int32_t system_data_mode = 0;
  int32_t key_only = 0;
  int32_t balanced_indexes = 0;
};

struct IndexAttributesObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kIndexAttributes;
  IndexAttributesObject() : HandleObject(kKind) {}
  std::vector<KeySegmentDefinition> segments;
  int32_t index = -1;  // -1: the lowest number free in the file
  int32_t duplicate_mode = 0;
  int32_t modifiable = 1;
  int32_t acs_mode = 0;
  std::string acs_name;
  int32_t acs_number = 0;
  std::string acs_user_table;  // 256 bytes when acs_mode is USER_DEFINED
};

struct KeySegmentObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kKeySegment;
  KeySegmentObject() : HandleObject(kKind) {}
  // The definition side. Invariant: description.field == definition; the setters write both,
  // and GetKeySegment overwrites `description` and copies its field into `definition`.
  KeySegmentDefinition definition;
  KeySegmentDescription description;
};

struct FilterDefinition {
  int32_t offset = 0;
  int32_t length = 0;
  int32_t data_type = 0;
  int32_t comparison = 0;  // 0: not set, refused by the retrieval
  bool compare_with_field = false;
  std::string constant;
  int32_t field_offset = 0;
  int32_t connector = 0;  // DOVEK_CONNECTOR_NONE
  int32_t acs_mode = 0;
  std::string acs_name;
  std::string acs_user_table;
  std::string like_code_page_name;
};

struct FilterObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kFilter;
  FilterObject() : HandleObject(kKind) {}
  FilterDefinition definition;
};

struct BulkRetrieveAttributesObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kBulkRetrieveAttributes;
  BulkRetrieveAttributesObject() : HandleObject(kKind) {}
  struct Field {
    int32_t offset;
    int32_t length;
  };
  std::vector<Field> fields;  // empty: deliver whole records
  std::vector<FilterDefinition> filters;
  int32_t maximum_record_count = 100;
  int32_t maximum_reject_count = 0;  // 0: no limit
  int32_t skip_current_record = 1;
};

struct BulkCreatePayloadObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kBulkCreatePayload;
  BulkCreatePayloadObject() : HandleObject(kKind) {}
  std::vector<std::string> records;
};

struct BulkCreateResultObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kBulkCreateResult;
  BulkCreateResultObject() : HandleObject(kKind) {}
  std::vector<int64_t> cursor_positions;  // one per record made, in payload order
};

struct BulkRetrieveResultObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kBulkRetrieveResult;
  BulkRetrieveResultObject() : HandleObject(kKind) {}
  struct Record {
    size_t offset;  // of its first byte in `bytes`
    size_t length;
    int64_t cursor_position;
  };
  // The records the last retrieval delivered, their bytes one after another in `bytes`. Both
  // keep their room from one retrieval to the next, so that a walk after walk allocates nothing.
  std::vector<Record> records;
  std::string bytes;
};

struct VersionObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kVersion;
  VersionObject() : HandleObject(kKind) {}
  bool filled = false;
  int32_t client_version = 0, client_revision = 0, client_type = 0;
  int32_t local_version = 0, local_revision = 0, local_type = 0;
  int32_t remote_version = 0, remote_revision = 0, remote_type = 0;
};

// The picture that DovekFileGetInformation takes of one open file handle.
struct FileInformation {
  // Definition.
  int32_t file_version = 0;
  int32_t fixed_record_length = 0;
  int32_t variable_length_records_mode = 0;
  int32_t page_size = 0;
  int32_t page_compression = 0;
  int32_t page_preallocation = 0;
  int32_t record_compression_mode = 0;
  int32_t free_space_threshold = 0;
  int32_t system_data_mode = 0;
  int32_t key_only = 0;
  int32_t balanced_indexes = 0;
  int32_t unused_duplicate_pointer_count = 0;
  // State and use.
  int64_t record_count = 0;  // when `records` names no file
  CountWhenAsked records;
  int32_t unused_page_count = 0;
  int32_t identifier = 0;
  int32_t open_timestamp = 0;
  int32_t usage_count = 0;
  int32_t handle_count = 0;
  int32_t read_only = 0;
  int32_t owner_mode = 0;
  int32_t wrong_owner = 0;
  int32_t loggable = 1;
  int32_t log_index = -1;
  // Indexes and key segments (segments in index order, then segment order).
  int32_t index_count = 0;
  std::vector<KeySegmentDescription> segments;
  int32_t duplicate_record_conflict_index = -1;
  int64_t duplicate_record_conflict_cursor_position = 0;
  // Activity.
  int32_t client_transactions = 0;
  int32_t continuous_operation = 0;
  int32_t explicit_locks = 0;
  // Lock owner of the handle's last lock conflict (all 0 when there was none).
  int32_t lock_owner_client_identifier = 0;
  int32_t lock_owner_service_agent_identifier = 0;
  std::string lock_owner_name;
  int32_t lock_owner_same_process = 0;
  int32_t lock_owner_explicit_lock_mode = 0;
  int32_t lock_owner_file_lock = 0;
  int32_t lock_owner_record_lock = 0;
  int32_t lock_owner_implicit_lock = 0;
  int32_t lock_owner_page_lock_type = 0;
  int32_t lock_owner_index = -1;
  int32_t lock_owner_transaction_level = 0;
  int32_t lock_owner_time_in_transaction = 0;
  int32_t lock_owner_write_hold = 0;
  int32_t lock_owner_write_no_wait = 0;
};

struct FileInformationObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kFileInformation;
  FileInformationObject() : HandleObject(kKind) {}
  bool filled = false;
  FileInformation info;
};

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_OBJECTS_H
