// DovekFileGetInformation: one picture of an open file handle, taken whole, except its counts:
// those walk the whole file, so they are read when their getter asks (CountNow), from the file
// as this handle's client sees it then (its own uncommitted writes included); the number of
// unique values of a key segment counts distinct keys of the index cut after that segment, as
// the index compares them (a case-insensitive index counts "a" and "A" once).
#include <cstdio>

#include "clients.h"
#include "file_store.h"
#include "owner.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

// Distinct keys of `index` over its first `segments` segments, by a walk in key order.
int32_t CountUniqueValues(FileConnection& connection, const IndexDefinition& index, size_t segments,
                          int64_t* count) {
  // This copy of the spec is cut to its leading segments, so EncodeKey below builds the shorter
  // key. Asking resize for more segments than the index has would add blank ones; CountNow refuses
  // such a request before it calls.
  IndexSpec prefix = index.spec;
  prefix.segments.resize(segments);
  const size_t prefix_length = KeyLength(prefix);
  int64_t counted = 0;
  std::string previous;
  std::string raw;
  std::string encoded;
  int32_t status = 0;
  bool reached_end = false;
  // Rows come in index order, so those with equal leading segments are neighbours and one
  // remembered key is enough. For the two-segment keys (1,a), (1,b), (2,a), a prefix of one
  // segment counts 2 and a prefix of two counts 3.
  const int32_t walked = connection.store->VisitRows(
      &index, /*forward=*/true, /*from_end=*/true, 0, std::string(), -1, /*with_data=*/true,
      [&](const VisitedRow& row) {
        // The raw key is built for the whole index, but only its first prefix_length bytes, those
        // of the kept segments, are encoded.
        status = RawKeyFromRecord(index.spec, row.data, row.data_length, &raw);
        if (status == 0) {
          status = EncodeKey(prefix, reinterpret_cast<const uint8_t*>(raw.data()), prefix_length,
                             &encoded);
        }
        // Testing counted == 0 lets the first row count whatever its encoding is, since previous
        // holds no key yet.
        if (status == 0 && (counted == 0 || encoded != previous)) {
          ++counted;
          previous = encoded;
        }
        return status == 0;
      },
      &reached_end);
  // An error met while building a key takes precedence over the walk's own status, and count is
  // written only if neither failed.
  if (status == 0) status = walked;
  if (status == 0) *count = counted;
  return status;
}

// Flattens the indexes into one list with an entry per segment: an index of two segments and
// another of one give three entries, while index_count is 2. Settings of the whole index, such as
// its duplicate mode, are repeated on each of its segments.
void DescribeSegments(FileConnection& connection, void* file, FileInformation* info) {
  for (const auto& entry : connection.definition.indexes) {
    const IndexDefinition& index = entry.second;
    const size_t count = index.spec.segments.size();
    for (size_t position = 0; position < count; ++position) {
      const KeySegmentSpec& segment = index.spec.segments[position];
      KeySegmentDescription description;
      description.field.offset = segment.offset;
      description.field.length = segment.length;
      description.field.data_type = segment.data_type;
      description.field.descending = segment.descending ? 1 : 0;
      description.field.null_key_mode = segment.null_key_mode;
      description.field.null_value = segment.null_value;
      description.index = index.number;
      description.duplicate_mode = index.spec.duplicates_allowed ? DOVEK_DUPLICATE_MODE_ALLOWED
                                                                 : DOVEK_DUPLICATE_MODE_NOT_ALLOWED;
      description.modifiable = index.spec.modifiable ? 1 : 0;
      description.acs_mode = index.spec.acs_mode;
      description.acs_number = index.acs_number;
      // Marks where one key ends in the flat list: an index of three segments gives 1, 1, 0.
      description.key_continues = position + 1 < count ? 1 : 0;
      // Nothing is counted here; this stores what CountNow needs later. Position 0 asks for the
      // distinct values of the first segment alone, position 1 for those of the first two segments
      // together.
      description.unique_values.index = index.number;
      description.unique_values.segments = static_cast<int32_t>(position + 1);
      info->segments.push_back(description);
    }
  }
  for (KeySegmentDescription& description : info->segments) description.unique_values.file = file;
  info->index_count = static_cast<int32_t>(connection.definition.indexes.size());
}

void DescribeDefinition(const FileDefinition& d, FileInformation* info) {
  info->file_version = d.file_version;
  info->fixed_record_length = d.fixed_record_length;
  info->variable_length_records_mode = d.variable_length_records_mode;
  info->page_size = d.page_size;
  info->page_compression = d.page_compression;
  info->page_preallocation = d.preallocated_page_count;
  info->record_compression_mode = d.record_compression_mode;
  info->free_space_threshold = d.free_space_threshold;
  info->system_data_mode = d.system_data_mode;
  info->key_only = d.key_only;
  info->balanced_indexes = d.balanced_indexes;
  // Every index made so far used one of the reserved pointers, up to the number reserved.
  const int32_t used = static_cast<int32_t>(d.indexes.size());
  // With 5 reserved and 3 indexes this gives 2; with 3 reserved and 5 indexes it gives 0, not -2.
  info->unused_duplicate_pointer_count =
      d.reserved_duplicate_pointer_count > used ? d.reserved_duplicate_pointer_count - used : 0;
  info->owner_mode = d.owner_mode;
}

// Without a recorded conflict the lock owner fields keep the values info was constructed with.
void DescribeLockOwner(const LockConflict& owner, FileInformation* info) {
  if (!owner.happened) return;
  info->lock_owner_client_identifier = owner.client_identifier;
  info->lock_owner_service_agent_identifier = owner.service_agent_identifier;
  // A zero client identifier leaves the name unset, though the other fields below are still
  // filled.
  if (owner.client_identifier != 0) {
    info->lock_owner_name = "client " + std::to_string(owner.client_identifier) + " of process " +
                            std::to_string(owner.service_agent_identifier);
    if (!owner.host.empty()) info->lock_owner_name += " on " + owner.host;
  }
  info->lock_owner_same_process = owner.same_process ? 1 : 0;
  info->lock_owner_explicit_lock_mode = owner.explicit_lock_mode;
  info->lock_owner_file_lock = owner.file_lock ? 1 : 0;
  info->lock_owner_record_lock = owner.record_lock ? 1 : 0;
  // A file lock counts as implicit when its owner was inside a transaction; a record lock alone
  // gives 0.
  info->lock_owner_implicit_lock = owner.file_lock && owner.transaction_level != 0 ? 1 : 0;
  info->lock_owner_page_lock_type = DOVEK_PAGE_LOCK_TYPE_NONE;
  info->lock_owner_index = owner.index;
  info->lock_owner_transaction_level = owner.transaction_level;
  // Integer division drops the remainder, so 2999 becomes 2.
  info->lock_owner_time_in_transaction = owner.time_in_transaction / 1000;
  info->lock_owner_write_hold = owner.file_lock ? 1 : 0;
  const int32_t mode = owner.explicit_lock_mode;
  const bool no_wait =
      mode == DOVEK_LOCK_MODE_SINGLE_NO_WAIT || mode == DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT;
  info->lock_owner_write_no_wait = no_wait ? 1 : 0;
}

// The steps that can fail come first, and info is filled only after they have all succeeded.
// Joining the transaction precedes the reads, so that they see the file as this client does.
int32_t TakePicture(FileObject& file, void* handle, FileInformation* info) {
  FileConnection& connection = *file.connection;
  int32_t status = JoinTransactionForRead(file);
  // Must precede DescribeDefinition, which copies owner_mode from this connection's definition.
  if (status == 0) status = ReloadOwner(connection);
  int64_t free_pages = 0;
  if (status == 0) status = connection.backend->UnusedPageCount(connection, &free_pages);
  if (status != 0) return status;
  DescribeSegments(connection, handle, info);
  DescribeDefinition(connection.definition, info);
  info->records.file = handle;
  info->unused_page_count = static_cast<int32_t>(free_pages);
  const FileUseReport use = connection.backend->ReadFileUse(connection);
  info->identifier = use.identifier;
  info->open_timestamp = file.open_timestamp;
  info->usage_count = use.usage_count;
  // The count belongs to the connection, so it covers each handle that shares it, not just this
  // one.
  info->handle_count = connection.handle_count;
  // FileOpen also makes a handle read-only when the owner check marks it as wrong owner, so such a
  // handle reports 1 both here and in wrong_owner.
  info->read_only = file.read_only || connection.read_only ? 1 : 0;
  info->wrong_owner = file.wrong_owner ? 1 : 0;
  info->loggable = 1;
  info->log_index = DOVEK_INDEX_NONE;
  info->duplicate_record_conflict_index = file.duplicate_conflict_index;
  info->duplicate_record_conflict_cursor_position = file.duplicate_conflict_cursor_position;
  info->client_transactions = use.client_transactions;
  info->continuous_operation = use.continuous_operation ? 1 : 0;
  info->explicit_locks = use.explicit_locks;
  DescribeLockOwner(file.last_lock_conflict, info);
  return 0;
}

}  // namespace

// The source holds a handle rather than a pointer to the file, so it is looked up again on each
// call; a picture can outlive the file handle it was taken from.
int32_t CountNow(const CountWhenAsked& source, int64_t* count) {
  FileObject* file = Lookup<FileObject>(source.file);
  if (file == nullptr || file->connection == nullptr) return DOVEK_STATUS_CODE_FILE_NOT_OPEN;
  FileConnection& connection = *file->connection;
  int32_t status = JoinTransactionForRead(*file);
  if (status != 0) return status;
  // A negative index stands for the number of rows in the file rather than for a key's distinct
  // values.
  if (source.index < 0) {
    return connection.store->CountRows(nullptr, /*everything=*/true, std::string(), 0, count);
  }
  // Looks in the definition as it is now, not as it was pictured: a request for 3 segments of an
  // index that now has 2 ends in INVALID_INDEX.
  const auto index = connection.definition.indexes.find(source.index);
  // The index was dropped, or rebuilt with fewer segments, since the picture.
  if (index == connection.definition.indexes.end() ||
      static_cast<size_t>(source.segments) > index->second.spec.segments.size()) {
    return DOVEK_STATUS_CODE_INVALID_INDEX;
  }
  return CountUniqueValues(connection, index->second, static_cast<size_t>(source.segments), count);
}

}  // namespace dovek::engine

extern "C" {

DOVEKC_API int32_t DovekFileGetInformation(dovek_file file, dovek_file_information information) {
  namespace engine = dovek::engine;
  int32_t status = 0;
  // Without a file object there is nowhere to keep a last status, so this error is only returned.
  // Later outcomes, success included, are also stored for DovekFileGetLastStatusCode.
  engine::FileObject* object = engine::LookupFile(file, &status);
  if (object == nullptr) return status;
  auto* target = engine::Lookup<engine::FileInformationObject>(information);
  if (target == nullptr) return object->last_status = DOVEK_STATUS_CODE_INVALID_HANDLE;
  engine::FileInformation picture;
  status = engine::TakePicture(*object, file, &picture);
  if (status == 0) {
    // Written whole, so a failed fill leaves the previous picture as it was.
    target->info = std::move(picture);
    // Set only on success and not cleared on failure, so an object filled earlier stays filled
    // with its older picture.
    target->filled = true;
  }
  return object->last_status = status;
}

}  // extern "C"
