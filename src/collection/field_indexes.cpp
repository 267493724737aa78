// The field indexes of DovekCollection: create, drop, list, and keeping every index up to date
// with each document write (field_index_file.h tells the file, field_index_entries.h the keys).
//
// Invariants:
//  1. An index's entries are exactly the entries of the documents it has seen (TextEntries),
//     and its summary counts exactly those documents: each write takes away what the document
//     gave before and adds what it gives after, in the write's own transaction.
//  2. IndexCreate reads every record of the collection inside the transaction that writes the
//     new index, so the index starts from one committed state.
#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "document_record.h"
#include "dovek.h"
#include "field_index_file.h"

namespace {

using dovek::collection::DecodeDocumentHeader;
using dovek::collection::DocumentHeader;
using dovek::collection::EntryKey;
using dovek::collection::FieldIndexFile;
using dovek::collection::IndexCatalogEntry;
using dovek::collection::kDocumentHeaderLength;
using dovek::collection::kMaximumJsonLength;
using dovek::collection::SummaryBits;

constexpr Dovek::StatusCode kSuccess = Dovek::STATUS_CODE_SUCCESS;
constexpr size_t kMaximumFieldLength = 4000;
constexpr int kMaximumSlot = 255;

struct TreeDeleter {
  void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using Tree = std::unique_ptr<cJSON, TreeDeleter>;

// The entries and summary bits of one document for one index; a null tree is unreadable.
void EntriesOf(const cJSON* tree, const IndexCatalogEntry& index, int32_t identifier_field,
               std::vector<EntryKey>* entries, SummaryBits* bits) {
  if (tree == nullptr) {
    entries->clear();
    *bits = 1u << dovek::collection::kUnreadable;
    return;
  }
  dovek::collection::DocumentEntries(tree, index.field.c_str(), index.slot, identifier_field,
                                     entries, bits);
}

// Aborts the client's transaction unless `status` is success, and passes the status on.
Dovek::StatusCode EndOrAbort(DovekClient* client, Dovek::StatusCode status) {
  if (status == kSuccess) status = client->TransactionEnd();
  if (status != kSuccess) client->TransactionAbort();
  return status;
}

// Enters every record of the collection into the index and counts it in the summary (both
// start empty), reading each record as a query's scan does.
Dovek::StatusCode BuildIndex(DovekFile* file, FieldIndexFile* index_file,
                             IndexCatalogEntry* index) {
  Dovek::StatusCode status = kSuccess;
  index->summary = {};
  // Every record of the collection, read as a query reads it.
  std::vector<char> record(kDocumentHeaderLength + kMaximumJsonLength + 1);
  std::vector<EntryKey> entries;
  int32_t delivered =
      file->RecordRetrieveFirst(Dovek::INDEX_0, record.data(),
                                static_cast<int32_t>(record.size() - 1), Dovek::LOCK_MODE_NONE);
  while (status == kSuccess) {
    const Dovek::StatusCode read = file->GetLastStatusCode();
    if (read == Dovek::STATUS_CODE_END_OF_FILE) break;
    if (read != kSuccess && read != Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT) {
      status = read;
      break;
    }
    if (delivered < kDocumentHeaderLength) {
      status = Dovek::STATUS_CODE_FILE_DAMAGED;
      break;
    }
    const DocumentHeader header =
        DecodeDocumentHeader(reinterpret_cast<const unsigned char*>(record.data()));
    const char* text = dovek::collection::RecordJsonText(file, header, record.data(), delivered,
                                                         record.size() - 1);
    SummaryBits bits = 0;
    dovek::collection::TextEntries(text, index->field.c_str(), index->slot, header.identifier,
                                   &entries, &bits);
    dovek::collection::CountSummary(bits, 1, &index->summary);
    for (const EntryKey& key : entries) {
      if (status == kSuccess) status = index_file->AddEntry(key);
    }
    // The chunk read of a damaged record moved no position: the walk goes on from the record.
    delivered = file->RecordRetrieveNext(record.data(), static_cast<int32_t>(record.size() - 1),
                                         Dovek::LOCK_MODE_NONE);
  }
  return status;
}

// The collection file's change counter; -1 for a file that keeps none (its indexes are kept,
// but never count as current).
Dovek::StatusCode ReadCounter(DovekFile* file, int64_t* counter) {
  const Dovek::StatusCode status = file->GetChangeCounter(counter);
  if (status == Dovek::STATUS_CODE_NOT_SUPPORTED) {
    *counter = -1;
    return kSuccess;
  }
  return status;
}

}  // namespace

bool DovekCollection::OpenIndexFile() {
  if (index_file_ != nullptr && index_file_->IsOpen()) return true;
  if (client_ == nullptr || name_.empty()) return false;
  const std::string path = FieldIndexFile::PathFor(name_);
  if (!FieldIndexFile::Exists(path)) return false;
  if (index_file_ == nullptr) index_file_ = std::make_shared<FieldIndexFile>();
  return index_file_->Open(client_, path) == kSuccess;
}

bool DovekCollection::StartIndexedWrite(int64_t* counter_before) {
  if (!OpenIndexFile()) return false;
  // A counter that cannot be read makes every index rebuild: it lags as far as is known.
  if (ReadCounter(file_.get(), counter_before) != kSuccess) *counter_before = -2;
  return true;
}

Dovek::StatusCode DovekCollection::KeepIndexes(int64_t counter_before, int32_t identifier_field,
                                               bool had_before, const char* before, bool has_after,
                                               const char* after) {
  if (!OpenIndexFile()) return kSuccess;
  std::vector<IndexCatalogEntry> catalog;
  Dovek::StatusCode status = index_file_->ReadCatalog(&catalog);
  if (status != kSuccess || catalog.empty()) return status;
  int64_t counter_after = 0;
  status = ReadCounter(file_.get(), &counter_after);
  if (status != kSuccess) return status;
  const Tree old_tree(had_before && before != nullptr ? cJSON_Parse(before) : nullptr);
  const Tree new_tree(has_after && after != nullptr ? cJSON_Parse(after) : nullptr);
  std::vector<EntryKey> old_entries;
  std::vector<EntryKey> new_entries;
  for (IndexCatalogEntry& index : catalog) {
    // An index that missed a write made beside the collection is built again, from the
    // records as they stand, this write's included.
    if (counter_before != -1 && index.change_counter != counter_before) {
      status = index_file_->RemoveSlot(index.slot, /*keep_catalog=*/true);
      if (status == kSuccess) status = BuildIndex(file_.get(), index_file_.get(), &index);
      index.change_counter = counter_after;
      if (status == kSuccess) status = index_file_->WriteCatalog(index, false);
      if (status != kSuccess) return status;
      continue;
    }
    SummaryBits old_bits = 0;
    SummaryBits new_bits = 0;
    if (had_before)
      EntriesOf(old_tree.get(), index, identifier_field, &old_entries, &old_bits);
    else
      old_entries.clear();
    if (has_after)
      EntriesOf(new_tree.get(), index, identifier_field, &new_entries, &new_bits);
    else
      new_entries.clear();
    // Both lists are sorted: what only the old one holds goes, what only the new one holds
    // comes.
    size_t i = 0;
    size_t j = 0;
    while (status == kSuccess && (i < old_entries.size() || j < new_entries.size())) {
      if (j == new_entries.size() || (i < old_entries.size() && old_entries[i] < new_entries[j])) {
        status = index_file_->RemoveEntry(old_entries[i++]);
      } else if (i == old_entries.size() || new_entries[j] < old_entries[i]) {
        status = index_file_->AddEntry(new_entries[j++]);
      } else {
        ++i;
        ++j;
      }
    }
    if (status != kSuccess) return status;
    dovek::collection::CountSummary(old_bits, -1, &index.summary);
    dovek::collection::CountSummary(new_bits, 1, &index.summary);
    index.change_counter = counter_after;
    status = index_file_->WriteCatalog(index, false);
    if (status != kSuccess) return status;
  }
  return kSuccess;
}

Dovek::StatusCode DovekCollection::IndexCreate(const char* field) {
  if (field == nullptr || client_ == nullptr || file_ == nullptr || name_.empty() ||
      strnlen(field, kMaximumFieldLength + 1) > kMaximumFieldLength) {
    return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  }
  const std::string path = FieldIndexFile::PathFor(name_);
  if (!FieldIndexFile::Exists(path)) {
    const Dovek::StatusCode created = FieldIndexFile::Create(client_, path);
    if (created != kSuccess && created != Dovek::STATUS_CODE_FILE_ALREADY_EXISTS) return created;
  }
  if (!OpenIndexFile()) return Dovek::STATUS_CODE_FILE_NOT_FOUND;
  Dovek::StatusCode status =
      client_->TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
  if (status != kSuccess) return status;
  std::vector<IndexCatalogEntry> catalog;
  status = index_file_->ReadCatalog(&catalog);
  if (status != kSuccess) return EndOrAbort(client_, status);
  IndexCatalogEntry index;
  index.field = field;
  index.slot = 1;
  for (const IndexCatalogEntry& existing : catalog) {
    if (existing.field == index.field) {
      return EndOrAbort(client_, Dovek::STATUS_CODE_INDEX_ALREADY_EXISTS);
    }
    if (existing.slot == index.slot) ++index.slot;  // the catalog runs by slot
  }
  if (index.slot > kMaximumSlot) return EndOrAbort(client_, Dovek::STATUS_CODE_INVALID_INDEX);

  status = BuildIndex(file_.get(), index_file_.get(), &index);
  if (status == kSuccess) status = ReadCounter(file_.get(), &index.change_counter);
  if (status == kSuccess) status = index_file_->WriteCatalog(index, true);
  return EndOrAbort(client_, status);
}

Dovek::StatusCode DovekCollection::IndexDrop(const char* field) {
  if (field == nullptr || client_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  if (!OpenIndexFile()) return Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND;
  Dovek::StatusCode status =
      client_->TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
  if (status != kSuccess) return status;
  std::vector<IndexCatalogEntry> catalog;
  status = index_file_->ReadCatalog(&catalog);
  if (status != kSuccess) return EndOrAbort(client_, status);
  for (const IndexCatalogEntry& index : catalog) {
    if (index.field == field) {
      return EndOrAbort(client_, index_file_->RemoveSlot(index.slot, /*keep_catalog=*/false));
    }
  }
  return EndOrAbort(client_, Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
}

Dovek::StatusCode DovekCollection::IndexList(std::vector<DovekFieldIndex>* indexes) {
  if (indexes == nullptr || client_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  indexes->clear();
  if (!OpenIndexFile()) return kSuccess;
  std::vector<IndexCatalogEntry> catalog;
  Dovek::StatusCode status = index_file_->ReadCatalog(&catalog);
  int64_t counter = -1;
  if (status == kSuccess) status = ReadCounter(file_.get(), &counter);
  if (status != kSuccess) return status;
  for (const IndexCatalogEntry& index : catalog) {
    DovekFieldIndex listed;
    listed.field = index.field;
    listed.current = counter >= 0 && index.change_counter == counter;
    listed.numbers = index.summary[dovek::collection::kHoldsNumber];
    listed.strings = index.summary[dovek::collection::kHoldsString];
    listed.booleans = index.summary[dovek::collection::kHoldsBoolean];
    listed.nulls = index.summary[dovek::collection::kHoldsNull];
    listed.objects = index.summary[dovek::collection::kHoldsObject];
    listed.arrays = index.summary[dovek::collection::kHoldsArray];
    listed.mixed_arrays = index.summary[dovek::collection::kHoldsMixedArray];
    listed.missing = index.summary[dovek::collection::kMissing];
    listed.unreadable = index.summary[dovek::collection::kUnreadable];
    indexes->push_back(std::move(listed));
  }
  return kSuccess;
}
