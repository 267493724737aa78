// bulk.cpp: creating many records in one call, and retrieving many with filters.
//
// BulkCreate makes the payload's records in order in one WriteScope (one savepoint inside a
// client transaction) and stops at the first that fails: the records made before it are kept,
// and the result lists them, so the caller knows exactly what landed. Records whose keys are
// all null or lead with an AUTOINCREMENT value given here (the identifiers of a collection's
// documents) need no duplicate or order checks and go into the table in groups, one statement
// each; the AUTOINCREMENT values are read from the file once per call (autoincrement.h). A store
// that refuses duplicates itself and stops at the first refused row (a server's) takes every
// record whose indexes need no other check, a thousand to a statement.
//
// BulkRetrieveNext and BulkRetrievePrevious walk along the handle's current index from its
// place in one walk of the store, test each record's bytes in place and copy only what they
// deliver. A walk ends when the result is full (status 0), when the reject limit is met
// (REJECT_LIMIT_REACHED), at the end of the file (END_OF_FILE) or at a record another client
// has locked (RECORD_LOCKED); what was found stays in the result in every case, and the last
// record examined becomes the handle's current record. BulkVisitNext is the same walk with a
// visitor in place of the result: each record it delivers is handed over where the store holds
// it, nothing copied, and the visitor may stop the walk at any record, which is then the last
// one examined.
#include <cstring>

#include "autoincrement.h"
#include "filter_match.h"
#include "record_store.h"

namespace dovek::engine {
namespace {

using Attributes = BulkRetrieveAttributesObject;

int32_t CheckFields(const Attributes& attributes) {
  for (const Attributes::Field& field : attributes.fields) {
    if (field.offset < 0 || field.length <= 0) return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// What a matching record delivers: its fields joined (each cut at the record's end), or all;
// appended to `*out`.
void Deliver(const Attributes& attributes, const uint8_t* data, size_t length, std::string* out) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (attributes.fields.empty()) {
    out->append(bytes, length);
    return;
  }
  for (const Attributes::Field& field : attributes.fields) {
    const auto offset = static_cast<size_t>(field.offset);
    if (offset >= length) continue;
    const size_t room = length - offset;
    const auto wanted = static_cast<size_t>(field.length);
    out->append(bytes + offset, wanted < room ? wanted : room);
  }
}

// Where a walk's matching records go: into a result, or to a visitor where they lie.
struct Delivery {
  BulkRetrieveResultObject* result = nullptr;
  dovek_record_visitor visitor = nullptr;
  void* context = nullptr;
};

// One walk: the state the visitor keeps while the store hands it rows.
struct Walk {
  Walk(FileObject& file_in, const Attributes& attributes_in,
       const std::vector<CompiledFilter>& filters_in, const Delivery& delivery_in,
       int32_t lock_mode_in)
      : file(file_in),
        attributes(attributes_in),
        filters(filters_in),
        delivery(delivery_in),
        lock_mode(lock_mode_in) {}
  FileObject& file;
  const Attributes& attributes;
  const std::vector<CompiledFilter>& filters;
  const Delivery& delivery;
  int32_t lock_mode;
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  int32_t rejects = 0;
  int32_t delivered = 0;
  bool examined = false;
  RecordRow last;  // place of the last record examined (its bytes are not kept)
  // The store handed the last record examined over without its key, which comes after the walk:
  // along an index every record delivered has one (the walk leaves null keys out), so a record
  // without one had it kept back (VisitRows' last_key).
  bool key_follows = false;

  // Examines one record; false ends the walk with `status` set.
  bool Examine(int64_t cursor_position, const uint8_t* data, size_t length, const uint8_t* key,
               size_t key_length) {
    if (filters.empty() || MatchFilters(filters, data, length)) {
      if (lock_mode != DOVEK_LOCK_MODE_NONE) {
        status = LockRecord(file, cursor_position, lock_mode, file.cursor.index);
        if (status != DOVEK_STATUS_CODE_SUCCESS) return false;
      }
      Note(cursor_position, key, key_length);
      ++delivered;
      if (delivery.visitor != nullptr) {
        if (delivery.visitor(delivery.context, data, static_cast<int32_t>(length),
                             cursor_position) == 0) {
          return false;
        }
      } else {
        BulkRetrieveResultObject& result = *delivery.result;
        const size_t offset = result.bytes.size();
        Deliver(attributes, data, length, &result.bytes);
        result.records.push_back({offset, result.bytes.size() - offset, cursor_position});
      }
      return delivered < attributes.maximum_record_count;
    }
    Note(cursor_position, key, key_length);
    ++rejects;
    if (attributes.maximum_reject_count > 0 && rejects >= attributes.maximum_reject_count) {
      status = DOVEK_STATUS_CODE_REJECT_LIMIT_REACHED;
      return false;
    }
    return true;
  }

  void Note(int64_t cursor_position, const uint8_t* key, size_t key_length) {
    examined = true;
    last.cursor_position = cursor_position;
    key_follows = key == nullptr && file.cursor.index != DOVEK_INDEX_NONE;
    if (key_follows) return;
    const size_t length = key != nullptr ? key_length : 0;
    // The keys of one walk mostly have one length: then the bytes are copied over in place.
    if (length > 0 && last.key_column.size() == length) {
      std::memcpy(&last.key_column[0], key, length);
    } else {
      last.key_column.assign(reinterpret_cast<const char*>(key), length);
    }
  }
};

// Examines the current record itself when the attributes make it the first candidate.
bool ExamineCurrent(Walk& walk) {
  CursorState& cursor = walk.file.cursor;
  if (walk.attributes.skip_current_record != 0 || !cursor.has_current_record) return true;
  RecordRow row;
  walk.status = ReadRowAt(*walk.file.connection, cursor.index, cursor.cursor_position, &row);
  if (walk.status == DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND) {
    walk.status = DOVEK_STATUS_CODE_SUCCESS;  // deleted meanwhile: the walk starts after it
    return true;
  }
  if (walk.status != DOVEK_STATUS_CODE_SUCCESS) return false;
  return walk.Examine(row.cursor_position, reinterpret_cast<const uint8_t*>(row.data.data()),
                      row.data.size(), reinterpret_cast<const uint8_t*>(row.key_column.data()),
                      row.key_column.size());
}

// Records that may go into the file together, a few at a time (FileStore::InsertRows): each
// insert of its own costs the store a statement journal, which costs about as much as the insert
// itself. A store that checks the keys itself (InsertRowsChecksKeys, a server: each statement is
// a round trip) takes many more, and any number of them.
constexpr size_t kRowsPerStatement = 50;
constexpr size_t kRowsPerCheckedStatement = 1000;

// Whether a prepared record can be inserted with others without the checks of a single create:
// each of its keys is null or starts with an AUTOINCREMENT value given above every key of its
// index, so it duplicates no key and keeps every index in creation order; or its index keeps no
// cursor-order promise and either allows duplicates or is one whose duplicates the store refuses.
bool NeedsNoChecks(const FileConnection& connection, const std::vector<KeyColumnValue>& columns,
                   const std::vector<bool>& assigned_first) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].null || assigned_first[i]) continue;
    const IndexDefinition* index = FindIndex(connection, columns[i].index->number);
    // A record the store may refuse goes with others only where no AUTOINCREMENT value is given
    // to the records after it: a refusal would leave those values spent (a gap on a server).
    // A store that does not name the refused row fails the whole statement instead, and the
    // group goes again one record at a time (StorePending).
    const bool store_alone = index != nullptr && !index->may_follow_cursor_order &&
                             (index->spec.duplicates_allowed ||
                              ((index->unique_in_store || EnforcedByStore(index->spec)) &&
                               !HasAutoincrement(connection.definition)));
    if (!store_alone) return false;
  }
  return true;
}

// The records of `rows` waiting for their insert, taken from `records` from `first` on.
struct Pending {
  explicit Pending(bool store_checks_in)
      : store_checks(store_checks_in),
        rows(store_checks ? kRowsPerCheckedStatement : kRowsPerStatement) {}
  const bool store_checks;  // FileStore::InsertRowsChecksKeys
  std::vector<NewRow> rows;
  size_t count = 0;
  size_t first = 0;
  AutoincrementRun run_before;  // what the run knew before the first of them got its values
};

// Inserts the pending records, all in one statement when there are enough of them (any number,
// for a store that checks keys itself), else (or when that statement fails and the transaction
// is still open) one by one from their given bytes, so that a failure stops at exactly the record
// that failed. A store that checks keys keeps the records before the one it refused, which then
// goes alone, as a single create, for its status and the record it met.
int32_t StorePending(FileObject& file, const std::vector<std::string>& records, Pending& pending,
                     AutoincrementRun& run, std::vector<int64_t>* positions, std::string* last) {
  const size_t count = pending.count;
  pending.count = 0;
  if (count == 0) return DOVEK_STATUS_CODE_SUCCESS;
  size_t alone_from = 0;
  bool prepare_again = false;
  if (count == pending.rows.size() || pending.store_checks) {
    std::vector<int64_t> made;
    // A savepoint of its own: a statement can fail after its rows were written (the check of
    // the definition that follows a first run), and then they must go before the records are
    // stored one by one.
    WriteScope group(file);
    int32_t status = group.Begin();
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    status = InsertRows(*file.connection, pending.rows.data(), count, &made);
    if (status == DOVEK_STATUS_CODE_SUCCESS || (pending.store_checks && !made.empty())) {
      const int32_t kept = group.Commit();
      if (kept == DOVEK_STATUS_CODE_SUCCESS) {
        positions->insert(positions->end(), made.begin(), made.end());
        *last = pending.rows[made.size() - 1].data;
        if (status == DOVEK_STATUS_CODE_SUCCESS) return status;
        alone_from = made.size();  // the refused record, with its values, and those after it
      } else {
        status = kept;
      }
    }
    if (alone_from == 0) {
      if (status == DOVEK_STATUS_CODE_INVALID_OPERATION ||
          !file.connection->store->InTransaction()) {
        return status;
      }
      // Nothing of the group is left in the file: give the records their values again.
      run = pending.run_before;
      prepare_again = true;
    }
  }
  std::vector<bool> assigned_first;
  for (size_t n = alone_from; n < count; ++n) {
    NewRow& row = pending.rows[n];
    if (prepare_again) {
      row.data = records[pending.first + n];
      const int32_t status =
          PrepareCreatedRecord(file, &row.data, &run, &row.columns, &assigned_first);
      if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    } else {
      assigned_first.assign(row.columns.size(), true);
    }
    int64_t position = 0;
    const int32_t status =
        StorePreparedRecord(file, row.data, row.columns, assigned_first, &position);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    positions->push_back(position);
    *last = row.data;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

int32_t CreateRecords(FileObject& file, const std::vector<std::string>& records,
                      std::vector<int64_t>* positions, std::string* last) {
  AutoincrementRun run;
  Pending pending(file.connection->store->InsertRowsChecksKeys());
  std::vector<bool> assigned_first;
  for (size_t n = 0; n < records.size(); ++n) {
    if (pending.count == 0) {
      pending.first = n;
      pending.run_before = run;
    }
    NewRow& row = pending.rows[pending.count];
    row.data = records[n];
    int32_t status = PrepareCreatedRecord(file, &row.data, &run, &row.columns, &assigned_first);
    if (status != DOVEK_STATUS_CODE_SUCCESS) {
      // The records before it are stored first: a failed create changed nothing itself.
      const int32_t stored = StorePending(file, records, pending, run, positions, last);
      return stored != DOVEK_STATUS_CODE_SUCCESS ? stored : status;
    }
    if (NeedsNoChecks(*file.connection, row.columns, assigned_first)) {
      ++pending.count;
      if (pending.count == pending.rows.size()) {
        status = StorePending(file, records, pending, run, positions, last);
        if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
      }
      continue;
    }
    // A record with checks to make goes alone, after those before it.
    NewRow alone = std::move(row);
    status = StorePending(file, records, pending, run, positions, last);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    int64_t position = 0;
    status = StorePreparedRecord(file, alone.data, alone.columns, assigned_first, &position);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
    positions->push_back(position);
    *last = std::move(alone.data);
  }
  return StorePending(file, records, pending, run, positions, last);
}

namespace {

// The walk of BulkRetrieveNext and BulkRetrievePrevious (`delivery.result`) and of
// BulkVisitNext (`delivery.visitor`, forward only).
int32_t BulkWalk(FileObject* file, const Attributes* attributes, const Delivery& delivery,
                 int32_t lock_mode, bool forward) {
  int32_t status =
      LockModeValid(lock_mode) ? CheckFields(*attributes) : DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  // A visitor takes each record where it lies, so no fields can be joined for it.
  if (status == DOVEK_STATUS_CODE_SUCCESS && delivery.visitor != nullptr &&
      !attributes->fields.empty()) {
    status = DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS && attributes->maximum_record_count < 1) {
    status = DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  std::vector<CompiledFilter> filters;
  if (status == DOVEK_STATUS_CODE_SUCCESS) {
    status = CompileFilters(attributes->filters, file->connection->definition.fixed_record_length,
                            &filters);
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS && !file->cursor.positioned) {
    status = DOVEK_STATUS_CODE_NO_CURRENT_RECORD;
  }
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = JoinTransactionForRead(*file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);

  // A walk moves on from the current record: it ends the handle's single lock as a read does.
  if (lock_mode == DOVEK_LOCK_MODE_NONE && file->single_lock != 0) {
    status =
        LockRecord(*file, file->cursor.cursor_position, DOVEK_LOCK_MODE_NONE, file->cursor.index);
    if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  }
  Walk walk(*file, *attributes, filters, delivery, lock_mode);
  bool reached_end = false;
  // Only the last record's key places the handle, so the store may keep the others' to itself.
  // Not when records are locked: one that cannot be locked ends the walk unexamined, and the
  // key wanted is then that of the record before it.
  std::string last_key;
  std::string* const wanted_key = lock_mode == DOVEK_LOCK_MODE_NONE ? &last_key : nullptr;
  if (ExamineCurrent(walk)) {
    const CursorState& cursor = file->cursor;
    // Without filters every record examined is delivered: the store is asked for no more rows
    // than the result takes (a server would otherwise read and send a whole batch of its own).
    const int64_t wanted =
        filters.empty() ? int64_t{attributes->maximum_record_count} - walk.delivered : -1;
    status = VisitRows(
        *file->connection, cursor.index, forward, false, cursor.cursor_position, cursor.key_column,
        wanted, true,
        [&walk](const VisitedRow& row) {
          return walk.Examine(row.cursor_position, row.data, row.data_length, row.key,
                              row.key_length);
        },
        &reached_end, wanted_key);
    if (walk.status == DOVEK_STATUS_CODE_SUCCESS) walk.status = status;
    if (walk.key_follows) walk.last.key_column.swap(last_key);
  }
  if (walk.status == DOVEK_STATUS_CODE_SUCCESS && reached_end) {
    walk.status = DOVEK_STATUS_CODE_END_OF_FILE;
  }
  // A key that could not be read leaves the handle where it was (the walk failed then).
  if (walk.examined && !(walk.key_follows && walk.last.key_column.empty())) {
    SetCurrentRecord(*file, file->cursor.index, walk.last, false);
  }
  return Finish(file, walk.status);
}

int32_t BulkRetrieve(dovek_file handle, dovek_bulk_retrieve_attributes attributes_handle,
                     dovek_bulk_retrieve_result result_handle, int32_t lock_mode, bool forward) {
  // The result is emptied before anything is checked: after any failure it holds no records of
  // an earlier call, which a caller could take for this one's.
  auto* result = Lookup<BulkRetrieveResultObject>(result_handle);
  if (result != nullptr) {
    result->records.clear();
    result->bytes.clear();
    result->last_status = DOVEK_STATUS_CODE_SUCCESS;
  }
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = LookupFile(handle, &status);
  if (file == nullptr) return status;
  const auto* attributes = Lookup<Attributes>(attributes_handle);
  if (attributes == nullptr || result == nullptr) {
    return Finish(file, DOVEK_STATUS_CODE_INVALID_HANDLE);
  }
  Delivery delivery;
  delivery.result = result;
  return BulkWalk(file, attributes, delivery, lock_mode, forward);
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::FileObject;
using dovek::engine::Finish;

extern "C" {

DOVEKC_API int32_t DovekFileBulkCreate(dovek_file handle, dovek_bulk_create_payload payload,
                                       dovek_bulk_create_result result) {
  // As in BulkRetrieve, the result is emptied before anything is checked.
  auto* made = dovek::engine::Lookup<dovek::engine::BulkCreateResultObject>(result);
  if (made != nullptr) {
    made->cursor_positions.clear();
    made->last_status = DOVEK_STATUS_CODE_SUCCESS;
  }
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  const auto* records = dovek::engine::Lookup<dovek::engine::BulkCreatePayloadObject>(payload);
  if (records == nullptr || made == nullptr) return Finish(file, DOVEK_STATUS_CODE_INVALID_HANDLE);
  file->duplicate_conflict_index = DOVEK_INDEX_NONE;
  file->duplicate_conflict_cursor_position = 0;
  if (records->records.empty()) return Finish(file, DOVEK_STATUS_CODE_SUCCESS);
  dovek::engine::WriteScope scope(*file);
  status = scope.Begin();
  if (status != DOVEK_STATUS_CODE_SUCCESS) return Finish(file, status);
  std::string last;
  status = dovek::engine::CreateRecords(*file, records->records, &made->cursor_positions, &last);
  // The records made before a failure are kept: a failed create changed nothing itself. The one
  // exception is a definition changed by another process, noticed by the first create after
  // its row was written: then nothing of the call may land.
  if (status == DOVEK_STATUS_CODE_INVALID_OPERATION) {
    made->cursor_positions.clear();
    return Finish(file, status);
  }
  const int32_t commit = scope.Commit();
  dovek::engine::NoteWrite(*file);
  if (commit != DOVEK_STATUS_CODE_SUCCESS) {
    made->cursor_positions.clear();
    return Finish(file, commit);
  }
  if (!made->cursor_positions.empty()) {
    dovek::engine::MakeCreatedRecordCurrent(*file, last, made->cursor_positions.back());
  }
  return Finish(file, status);
}

DOVEKC_API int32_t DovekFileBulkRetrieveNext(dovek_file file,
                                             dovek_bulk_retrieve_attributes attributes,
                                             dovek_bulk_retrieve_result result, int32_t lock_mode) {
  return dovek::engine::BulkRetrieve(file, attributes, result, lock_mode, true);
}

DOVEKC_API int32_t DovekFileBulkVisitNext(dovek_file handle,
                                          dovek_bulk_retrieve_attributes attributes_handle,
                                          dovek_record_visitor visitor, void* context,
                                          int32_t lock_mode) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  const auto* attributes =
      dovek::engine::Lookup<dovek::engine::BulkRetrieveAttributesObject>(attributes_handle);
  if (attributes == nullptr) return Finish(file, DOVEK_STATUS_CODE_INVALID_HANDLE);
  if (visitor == nullptr) return Finish(file, DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  dovek::engine::Delivery delivery;
  delivery.visitor = visitor;
  delivery.context = context;
  return dovek::engine::BulkWalk(file, attributes, delivery, lock_mode, true);
}

DOVEKC_API int32_t DovekFileBulkRetrievePrevious(dovek_file file,
                                                 dovek_bulk_retrieve_attributes attributes,
                                                 dovek_bulk_retrieve_result result,
                                                 int32_t lock_mode) {
  return dovek::engine::BulkRetrieve(file, attributes, result, lock_mode, false);
}

}  // extern "C"
