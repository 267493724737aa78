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

#include <algorithm>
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

// Entries waiting to go into the index file, sorted before they go: entries in key order are
// the cheapest to add, and a bounded batch keeps memory flat in the collection's size.
class PendingEntries {
 public:
  explicit PendingEntries(FieldIndexFile* index_file) : index_file_(index_file) {}
  Dovek::StatusCode Add(const std::vector<EntryKey>& entries) {
    pending_.insert(pending_.end(), entries.begin(), entries.end());
    return pending_.size() >= kBatch ? Flush() : kSuccess;
  }
  Dovek::StatusCode Flush() {
    std::sort(pending_.begin(), pending_.end());
    const Dovek::StatusCode status = index_file_->AddEntries(pending_);
    pending_.clear();
    return status;
  }

 private:
  static constexpr size_t kBatch = 1 << 16;  // 4 MB of keys
  FieldIndexFile* index_file_;
  std::vector<EntryKey> pending_;
};

// Calls visit(tree, identifier field) for every record of the collection (with `after`, every
// one whose identifier is greater), read as a query's scan reads it and parsed once (a null
// tree: the text cannot be read back or parsed); visit returns a status, and the first failure
// ends the walk.
template <typename Visit>
Dovek::StatusCode WalkDocuments(DovekFile* file, Visit&& visit, const int64_t* after = nullptr) {
  Dovek::StatusCode status = kSuccess;
  std::vector<char> record(kDocumentHeaderLength + kMaximumJsonLength + 1);
  const auto room = static_cast<int32_t>(record.size() - 1);
  int32_t delivered = 0;
  if (after == nullptr) {
    delivered =
        file->RecordRetrieveFirst(Dovek::INDEX_0, record.data(), room, Dovek::LOCK_MODE_NONE);
  } else {
    unsigned char key[dovek::collection::kIdentifierKeyLength];
    dovek::collection::EncodeIdentifierKey(*after, key);
    delivered = file->RecordRetrieve(Dovek::COMPARISON_GREATER, Dovek::INDEX_0, key,
                                     dovek::collection::kIdentifierKeyLength, record.data(), room,
                                     Dovek::LOCK_MODE_NONE);
  }
  while (status == kSuccess) {
    const Dovek::StatusCode read = file->GetLastStatusCode();
    if (read == Dovek::STATUS_CODE_END_OF_FILE ||
        (after != nullptr && read == Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND)) {
      break;
    }
    if (read != kSuccess && read != Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT) return read;
    if (delivered < kDocumentHeaderLength) return Dovek::STATUS_CODE_FILE_DAMAGED;
    const DocumentHeader header =
        DecodeDocumentHeader(reinterpret_cast<const unsigned char*>(record.data()));
    const char* text = dovek::collection::RecordJsonText(file, header, record.data(), delivered,
                                                         record.size() - 1);
    const Tree tree(text != nullptr ? cJSON_Parse(text) : nullptr);
    status = visit(tree.get(), header.identifier);
    // The chunk read of a damaged record moved no position: the walk goes on from the record.
    delivered = file->RecordRetrieveNext(record.data(), room, Dovek::LOCK_MODE_NONE);
  }
  return status;
}

// Enters every document of the collection (with `after`, every one whose identifier is
// greater, none of which the indexes hold yet) into each of `indexes` and counts it in their
// summaries (without `after`, entries and summaries start empty), in one walk for all of them.
Dovek::StatusCode BuildIndexes(DovekFile* file, FieldIndexFile* index_file,
                               const std::vector<IndexCatalogEntry*>& indexes,
                               const int64_t* after = nullptr) {
  if (after == nullptr) {
    for (IndexCatalogEntry* index : indexes) index->summary = {};
  }
  if (indexes.empty()) return kSuccess;
  std::vector<EntryKey> entries;
  PendingEntries pending(index_file);
  const Dovek::StatusCode status = WalkDocuments(
      file,
      [&](const cJSON* tree, int32_t identifier) {
        Dovek::StatusCode added = kSuccess;
        for (IndexCatalogEntry* index : indexes) {
          SummaryBits bits = 0;
          EntriesOf(tree, *index, identifier, &entries, &bits);
          dovek::collection::CountSummary(bits, 1, &index->summary);
          if (added == kSuccess) added = pending.Add(entries);
        }
        return added;
      },
      after);
  return status == kSuccess ? pending.Flush() : status;
}

// An order-free digest of a set of entries: two sets with the same digest hold the same
// entries but for a chance of about 2^-64.
struct EntryDigest {
  int64_t count = 0;
  uint64_t sum = 0;
  uint64_t mixed_sum = 0;

  void Add(const EntryKey& key) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a, then a finalizer for the second sum
    for (unsigned char byte : key) hash = (hash ^ byte) * 1099511628211ull;
    uint64_t mixed = hash + 0x9E3779B97F4A7C15ull;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    ++count;
    sum += hash;
    mixed_sum += mixed ^ (mixed >> 31);
  }
  bool operator==(const EntryDigest& other) const {
    return count == other.count && sum == other.sum && mixed_sum == other.mixed_sum;
  }
};

// Empties each of `indexes` and builds it again from the documents, current with `counter`.
Dovek::StatusCode RebuildIndexes(DovekFile* file, FieldIndexFile* index_file,
                                 const std::vector<IndexCatalogEntry*>& indexes, int64_t counter) {
  Dovek::StatusCode status = kSuccess;
  for (IndexCatalogEntry* index : indexes) {
    if (status == kSuccess) status = index_file->RemoveSlot(index->slot, /*keep_catalog=*/true);
  }
  if (status == kSuccess) status = BuildIndexes(file, index_file, indexes);
  for (IndexCatalogEntry* index : indexes) {
    index->change_counter = counter;
    if (status == kSuccess) status = index_file->WriteCatalog(*index, false);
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

// For a write that keeps the indexes, inside its transaction and after it wrote the records:
// the catalog (empty when there is no index), the collection's change counter now, and the
// indexes that missed a write made beside the collection before `counter_before`, built again
// here from the records as they stand, this write's included.
Dovek::StatusCode CatchUpLagging(DovekFile* file, FieldIndexFile* index_file,
                                 int64_t counter_before, std::vector<IndexCatalogEntry>* catalog,
                                 int64_t* counter_after, std::vector<IndexCatalogEntry*>* lagging) {
  lagging->clear();
  Dovek::StatusCode status = index_file->ReadCatalog(catalog);
  if (status != kSuccess || catalog->empty()) return status;
  status = ReadCounter(file, counter_after);
  if (status != kSuccess) return status;
  for (IndexCatalogEntry& index : *catalog) {
    if (counter_before != -1 && index.change_counter != counter_before) lagging->push_back(&index);
  }
  return RebuildIndexes(file, index_file, *lagging, *counter_after);
}

}  // namespace

bool DovekCollection::OpenIndexFile() {
  if (index_file_ != nullptr && index_file_->IsOpen()) return true;
  if (client_ == nullptr || name_.empty()) return false;
  const std::string path = FieldIndexFile::PathFor(name_);
  if (!FieldIndexFile::ExistsAt(client_, path)) return false;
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
                                               const char* after, const cJSON* after_tree) {
  if (!OpenIndexFile()) return kSuccess;
  bool counted = false;
  int64_t counter_after = 0;
  Tree old_tree;
  Tree new_tree;
  bool parsed = false;
  std::vector<IndexCatalogEntry> lagging;
  std::vector<EntryKey> old_entries;
  std::vector<EntryKey> new_entries;
  // What goes and what comes, of every index, is written after the catalog: the entries to add
  // go into the file together, one engine write for all.
  std::vector<EntryKey> removed;
  std::vector<EntryKey> added;
  // Each catalog record is brought up to date where the walk over the catalog finds it; an
  // index that missed a write made beside the collection is built again afterwards.
  Dovek::StatusCode status = index_file_->UpdateCatalog([&](IndexCatalogEntry* index,
                                                            bool* rewrite) {
    if (!counted) {
      const Dovek::StatusCode read = ReadCounter(file_.get(), &counter_after);
      if (read != kSuccess) return read;
      counted = true;
    }
    if (counter_before != -1 && index->change_counter != counter_before) {
      lagging.push_back(*index);
      return kSuccess;
    }
    if (!parsed) {
      if (had_before && before != nullptr) old_tree.reset(cJSON_Parse(before));
      if (has_after && after != nullptr && after_tree == nullptr) {
        new_tree.reset(cJSON_Parse(after));
        after_tree = new_tree.get();
      }
      parsed = true;
    }
    SummaryBits old_bits = 0;
    SummaryBits new_bits = 0;
    if (had_before)
      EntriesOf(old_tree.get(), *index, identifier_field, &old_entries, &old_bits);
    else
      old_entries.clear();
    if (has_after)
      EntriesOf(after != nullptr ? after_tree : nullptr, *index, identifier_field, &new_entries,
                &new_bits);
    else
      new_entries.clear();
    // Both lists are sorted: what only the old one holds goes, what only the new one holds
    // comes.
    size_t i = 0;
    size_t j = 0;
    while (i < old_entries.size() || j < new_entries.size()) {
      if (j == new_entries.size() || (i < old_entries.size() && old_entries[i] < new_entries[j])) {
        removed.push_back(old_entries[i++]);
      } else if (i == old_entries.size() || new_entries[j] < old_entries[i]) {
        added.push_back(new_entries[j++]);
      } else {
        ++i;
        ++j;
      }
    }
    // A document counts only where it is: a create takes nothing away, a delete adds
    // nothing.
    if (had_before) dovek::collection::CountSummary(old_bits, -1, &index->summary);
    if (has_after) dovek::collection::CountSummary(new_bits, 1, &index->summary);
    index->change_counter = counter_after;
    *rewrite = true;
    return kSuccess;
  });
  for (size_t n = 0; status == kSuccess && n < removed.size(); ++n) {
    status = index_file_->RemoveEntry(removed[n]);
  }
  if (status == kSuccess && !lagging.empty()) {
    std::vector<IndexCatalogEntry*> rebuilt;
    for (IndexCatalogEntry& index : lagging) rebuilt.push_back(&index);
    status = RebuildIndexes(file_.get(), index_file_.get(), rebuilt, counter_after);
  }
  if (status != kSuccess || added.empty()) return status;
  if (added.size() == 1) return index_file_->AddEntry(added.front());
  return index_file_->AddEntries(added);
}

Dovek::StatusCode DovekCollection::IndexCreate(const char* field) {
  if (field == nullptr || client_ == nullptr || file_ == nullptr || name_.empty() ||
      strnlen(field, kMaximumFieldLength + 1) > kMaximumFieldLength) {
    return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  }
  const std::string path = FieldIndexFile::PathFor(name_);
  if (!FieldIndexFile::ExistsAt(client_, path)) {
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

  status = BuildIndexes(file_.get(), index_file_.get(), {&index});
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

Dovek::StatusCode DovekCollection::IndexRefresh() {
  if (client_ == nullptr || file_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  if (!OpenIndexFile()) return kSuccess;
  Dovek::StatusCode status =
      client_->TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
  if (status != kSuccess) return status;
  std::vector<IndexCatalogEntry> catalog;
  int64_t counter = 0;
  status = index_file_->ReadCatalog(&catalog);
  if (status == kSuccess) status = ReadCounter(file_.get(), &counter);
  std::vector<IndexCatalogEntry*> lagging;
  for (IndexCatalogEntry& index : catalog) {
    if (counter < 0 || index.change_counter != counter) lagging.push_back(&index);
  }
  if (status == kSuccess && !lagging.empty()) {
    status = RebuildIndexes(file_.get(), index_file_.get(), lagging, counter);
  }
  return EndOrAbort(client_, status);
}

Dovek::StatusCode DovekCollection::IndexBatchStart(DovekIndexBatch* batch) {
  if (batch == nullptr || client_ == nullptr || file_ == nullptr) {
    return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  }
  *batch = DovekIndexBatch{};
  Dovek::StatusCode status = ReadCounter(file_.get(), &batch->change_counter);
  if (status != kSuccess) return status;
  unsigned char header[kDocumentHeaderLength];
  const int32_t delivered = file_->RecordRetrieveLast(Dovek::INDEX_0, header, kDocumentHeaderLength,
                                                      Dovek::LOCK_MODE_NONE);
  status = file_->GetLastStatusCode();
  if (status == Dovek::STATUS_CODE_END_OF_FILE) return kSuccess;  // no document yet
  if (status != kSuccess && status != Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT) return status;
  if (delivered < kDocumentHeaderLength) return Dovek::STATUS_CODE_FILE_DAMAGED;
  batch->last_identifier = dovek::collection::DecodeIdentifier(header);
  return kSuccess;
}

Dovek::StatusCode DovekCollection::IndexBatchEnd(const DovekIndexBatch& batch) {
  if (client_ == nullptr || file_ == nullptr) return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  // An index made meanwhile by another client counts too: it saw the collection as the batch
  // found it, so its counter is the batch's.
  if (!OpenIndexFile()) return kSuccess;
  std::vector<IndexCatalogEntry> catalog;
  int64_t counter_after = 0;
  std::vector<IndexCatalogEntry*> lagging;
  Dovek::StatusCode status = CatchUpLagging(file_.get(), index_file_.get(), batch.change_counter,
                                            &catalog, &counter_after, &lagging);
  if (status != kSuccess || catalog.empty()) return status;
  std::vector<IndexCatalogEntry*> current;
  for (IndexCatalogEntry& index : catalog) {
    if (std::find(lagging.begin(), lagging.end(), &index) == lagging.end()) {
      current.push_back(&index);
    }
  }
  status = BuildIndexes(file_.get(), index_file_.get(), current, &batch.last_identifier);
  for (IndexCatalogEntry* index : current) {
    index->change_counter = counter_after;
    if (status == kSuccess) status = index_file_->WriteCatalog(*index, false);
  }
  return status;
}

Dovek::StatusCode DovekCollection::IndexCheck(std::vector<std::string>* faults, bool repair) {
  if (faults == nullptr || client_ == nullptr || file_ == nullptr) {
    return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  }
  faults->clear();
  if (!OpenIndexFile()) return kSuccess;
  std::vector<IndexCatalogEntry> catalog;
  int64_t counter = 0;
  Dovek::StatusCode status = index_file_->ReadCatalog(&catalog);
  if (status == kSuccess) status = ReadCounter(file_.get(), &counter);
  if (status != kSuccess || catalog.empty()) return status;

  // What the documents give, for every index in one walk, against what each index holds.
  std::vector<dovek::collection::Summary> summaries(catalog.size());
  std::vector<EntryDigest> expected(catalog.size());
  std::vector<EntryKey> entries;
  status = WalkDocuments(file_.get(), [&](const cJSON* tree, int32_t identifier) {
    for (size_t i = 0; i < catalog.size(); ++i) {
      SummaryBits bits = 0;
      EntriesOf(tree, catalog[i], identifier, &entries, &bits);
      dovek::collection::CountSummary(bits, 1, &summaries[i]);
      for (const EntryKey& key : entries) expected[i].Add(key);
    }
    return kSuccess;
  });
  if (status != kSuccess) return status;
  std::vector<IndexCatalogEntry*> faulty;
  for (size_t i = 0; i < catalog.size(); ++i) {
    EntryKey low{};
    low[0] = static_cast<unsigned char>(catalog[i].slot);
    EntryKey high;
    high.fill(0xFF);
    high[0] = low[0];
    EntryDigest stored;
    const Dovek::StatusCode read = index_file_->VisitEntries(low, high, [&](const EntryKey& key) {
      stored.Add(key);
      return true;
    });
    std::string why;
    if (counter < 0 || catalog[i].change_counter != counter) {
      why += ", lagging (it missed writes made beside the collection)";
    }
    if (catalog[i].summary != summaries[i]) why += ", its summary differs from the documents";
    if (read != kSuccess) {
      why += ", its entries cannot be read (status " + std::to_string(read) + ")";
    } else if (!(stored == expected[i])) {
      why += ", its entries differ from the documents";
    }
    if (why.empty()) continue;
    faulty.push_back(&catalog[i]);
    faults->push_back(catalog[i].field + ": " + why.substr(2));
  }
  if (!repair || faulty.empty()) return kSuccess;
  status = client_->TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
  if (status != kSuccess) return status;
  status = ReadCounter(file_.get(), &counter);
  if (status == kSuccess) status = RebuildIndexes(file_.get(), index_file_.get(), faulty, counter);
  status = EndOrAbort(client_, status);
  if (status == kSuccess) {
    for (std::string& fault : *faults) fault += "; built again";
  }
  return status;
}
