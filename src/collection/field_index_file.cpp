#include "field_index_file.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace dovek::collection {
namespace {

constexpr Dovek::StatusCode kSuccess = Dovek::STATUS_CODE_SUCCESS;
constexpr int kCatalogCountsLength = 8 * (kSummaryItems + 1);
// Field names are bounded so that a catalog record always fits one read.
constexpr int kCatalogRoom = kEntryKeyLength + kCatalogCountsLength + 4096;

void PutInt64(int64_t value, unsigned char* out) {
  const auto bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int64_t GetInt64(const unsigned char* in) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | in[i];
  return static_cast<int64_t>(bits);
}

EntryKey CatalogKey(int slot) {
  EntryKey key{};
  key[1] = static_cast<unsigned char>(slot);
  return key;
}

// A name of a file on a server, which the file system does not know.
bool IsServerName(const std::string& name) { return strncasecmp(name.c_str(), "dovek://", 8) == 0; }

}  // namespace

bool FieldIndexFile::IsOnServer(const std::string& path) { return IsServerName(path); }

std::string FieldIndexFile::PathFor(const std::string& collection_name) {
  return collection_name + ".index";
}

std::string FieldIndexFile::Absolute(DovekClient* client, const std::string& path) {
  if (path.empty() || path[0] == '/' || IsServerName(path)) return path;
  char directory[4096];
  if (client->GetCurrentDirectory(Dovek::DISK_DRIVE_DEFAULT, directory, sizeof directory) !=
      Dovek::STATUS_CODE_SUCCESS) {
    return path;
  }
  return std::string(directory) + "/" + path;
}

bool FieldIndexFile::Exists(DovekClient* client, const std::string& path) {
  return ExistsAt(client, Absolute(client, path));
}

bool FieldIndexFile::ExistsAt(DovekClient* client, const std::string& absolute) {
  if (!IsServerName(absolute)) {
    return access(absolute.c_str(), F_OK) == 0;
  }
  DovekFile probe;
  const Dovek::StatusCode status = client->FileOpen(
      &probe, absolute.c_str(), nullptr, Dovek::OPEN_MODE_READ_ONLY, Dovek::LOCATION_MODE_DEFAULT);
  if (status == kSuccess) client->FileClose(&probe);
  return status != Dovek::STATUS_CODE_FILE_NOT_FOUND;
}

Dovek::StatusCode FieldIndexFile::Create(DovekClient* client, const std::string& path) {
  DovekFileAttributes file_attributes;
  DovekKeySegment key_segment;
  DovekIndexAttributes index_attributes;
  Dovek::StatusCode status = file_attributes.SetFixedRecordLength(kEntryKeyLength);
  if (status == kSuccess) {
    status = file_attributes.SetVariableLengthRecordsMode(Dovek::VARIABLE_LENGTH_RECORDS_MODE_YES);
  }
  // Pages of 2 KB: every document write rewrites the same few pages of this file (its last
  // entry leaf, a leaf of each index it touches, the catalog, the change counter and the
  // sequence), and its log holds each of them once per write until a checkpoint syncs it all.
  // Half the page is half those bytes to put on disk; smaller pages cost more in splits and
  // depth than they save.
  if (status == kSuccess) status = file_attributes.SetPageSize(Dovek::PAGE_SIZE_2048, false);
  if (status == kSuccess)
    status = key_segment.SetField(0, kEntryKeyLength, Dovek::DATA_TYPE_BINARY);
  if (status == kSuccess) status = index_attributes.AddKeySegment(&key_segment);
  if (status != kSuccess) return status;
  return client->FileCreate(&file_attributes, &index_attributes, path.c_str(),
                            Dovek::CREATE_MODE_NO_OVERWRITE, Dovek::LOCATION_MODE_DEFAULT);
}

Dovek::StatusCode FieldIndexFile::Open(DovekClient* client, const std::string& path) {
  if (open_) return kSuccess;
  // In the accelerated mode: a commit does not wait for the disk. The entries only ever serve
  // while their catalog's change counter is the collection's, so a system crash that takes the
  // last commits of this file leaves an index lagging (built again by the next write), never
  // one that answers wrongly; the document's own commit still syncs.
  Dovek::StatusCode status = client->FileOpen(
      &file_, path.c_str(), nullptr, Dovek::OPEN_MODE_ACCELERATED, Dovek::LOCATION_MODE_DEFAULT);
  if (status == Dovek::STATUS_CODE_ACCESS_DENIED) {
    status = client->FileOpen(&file_, path.c_str(), nullptr, Dovek::OPEN_MODE_READ_ONLY,
                              Dovek::LOCATION_MODE_DEFAULT);
  }
  // Rebuildable for the same reason: its part of a document write commits after the
  // document's, so the write waits for the disk once; a crash between the two leaves the index
  // one write behind, and lagging.
  if (status == kSuccess) {
    status = file_.SetRebuildable(true);
    if (status != kSuccess) client->FileClose(&file_);
  }
  open_ = status == kSuccess;
  return status;
}

Dovek::StatusCode FieldIndexFile::Close(DovekClient* client) {
  if (!open_) return kSuccess;
  open_ = false;
  cached_ = false;
  return client->FileClose(&file_);
}

Dovek::StatusCode FieldIndexFile::ReadCatalog(std::vector<IndexCatalogEntry>* catalog) {
  constexpr size_t kCatalogStepsByLookup = 8;
  catalog->clear();
  std::vector<unsigned char> record(kCatalogRoom);
  int32_t delivered = LookUpCatalog(CatalogKey(0), Dovek::COMPARISON_GREATER_OR_EQUAL, &record);
  for (;;) {
    IndexCatalogEntry entry;
    bool found = false;
    const Dovek::StatusCode status = DecodeCatalog(record, delivered, &entry, &found);
    if (status != kSuccess || !found) return status;
    catalog->push_back(std::move(entry));
    // A collection has a few indexes: each next one is looked up by its key, as VisitEntries
    // takes its first steps, since a step of a walk reads ahead a batch of entry records that
    // the catalog's last step would pay for in full, at every document write.
    if (catalog->size() < kCatalogStepsByLookup) {
      delivered =
          LookUpCatalog(CatalogKey(catalog->back().slot), Dovek::COMPARISON_GREATER, &record);
    } else {
      delivered = file_.RecordRetrieveNext(record.data(), kCatalogRoom, Dovek::LOCK_MODE_NONE);
    }
  }
}

Dovek::StatusCode FieldIndexFile::UpdateCatalog(
    const std::function<Dovek::StatusCode(IndexCatalogEntry*, bool*)>& visit) {
  cached_ = false;
  std::vector<unsigned char> record(kCatalogRoom);
  int32_t delivered = LookUpCatalog(CatalogKey(0), Dovek::COMPARISON_GREATER_OR_EQUAL, &record);
  for (;;) {
    IndexCatalogEntry entry;
    bool found = false;
    Dovek::StatusCode status = DecodeCatalog(record, delivered, &entry, &found);
    if (status != kSuccess || !found) return status;
    bool rewrite = false;
    status = visit(&entry, &rewrite);
    // The lookup left the file on this record: it is rewritten where it stands.
    if (status == kSuccess && rewrite) status = UpdateCurrentCatalog(entry);
    if (status != kSuccess) return status;
    delivered = LookUpCatalog(CatalogKey(entry.slot), Dovek::COMPARISON_GREATER, &record);
  }
}

int32_t FieldIndexFile::LookUpCatalog(const EntryKey& key, Dovek::Comparison comparison,
                                      std::vector<unsigned char>* record) {
  return file_.RecordRetrieve(comparison, Dovek::INDEX_0, key.data(), kEntryKeyLength,
                              record->data(), kCatalogRoom, Dovek::LOCK_MODE_NONE);
}

Dovek::StatusCode FieldIndexFile::DecodeCatalog(const std::vector<unsigned char>& record,
                                                int32_t delivered, IndexCatalogEntry* entry,
                                                bool* found) {
  *found = false;
  const Dovek::StatusCode status = file_.GetLastStatusCode();
  if (status == Dovek::STATUS_CODE_END_OF_FILE ||
      status == Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND) {
    return kSuccess;
  }
  if (status != kSuccess) return status;
  if (delivered < kEntryKeyLength || record[0] != 0) return kSuccess;
  if (delivered < kEntryKeyLength + kCatalogCountsLength) return Dovek::STATUS_CODE_FILE_DAMAGED;
  entry->slot = record[1];
  const unsigned char* counts = record.data() + kEntryKeyLength;
  for (int item = 0; item < kSummaryItems; ++item)
    entry->summary[item] = GetInt64(counts + 8 * item);
  entry->change_counter = GetInt64(counts + 8 * kSummaryItems);
  const unsigned char* name = counts + kCatalogCountsLength;
  entry->field.assign(reinterpret_cast<const char*>(name),
                      static_cast<size_t>(delivered - kEntryKeyLength - kCatalogCountsLength));
  *found = true;
  return kSuccess;
}

Dovek::StatusCode FieldIndexFile::ReadCatalogForQuery(
    const std::vector<IndexCatalogEntry>** catalog, int64_t* counter) {
  *counter = -1;
  const Dovek::StatusCode counted = file_.GetChangeCounter(counter);
  if (counted == kSuccess && cached_ && *counter == cached_counter_) {
    *catalog = &cached_catalog_;
    return kSuccess;
  }
  cached_ = false;
  const Dovek::StatusCode status = ReadCatalog(&cached_catalog_);
  if (status != kSuccess) return status;
  // Outside a transaction a write may have come between the counter and the catalog: the copy
  // is kept only when the counter still stands (it never comes back to an earlier value).
  int64_t after = -1;
  cached_ = counted == kSuccess && file_.GetChangeCounter(&after) == kSuccess && after == *counter;
  if (!cached_) *counter = -1;
  cached_counter_ = *counter;
  *catalog = &cached_catalog_;
  return kSuccess;
}

Dovek::StatusCode FieldIndexFile::WriteCatalog(const IndexCatalogEntry& entry, bool create) {
  cached_ = false;
  if (create) {
    std::vector<unsigned char> record;
    const Dovek::StatusCode status = EncodeCatalog(entry, &record);
    if (status != kSuccess) return status;
    return file_.RecordCreate(record.data(), static_cast<int32_t>(record.size()));
  }
  const EntryKey key = CatalogKey(entry.slot);
  EntryKey found{};
  file_.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key.data(), kEntryKeyLength,
                       found.data(), kEntryKeyLength, Dovek::LOCK_MODE_NONE);
  const Dovek::StatusCode status = file_.GetLastStatusCode();
  if (status != kSuccess && status != Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT) return status;
  return UpdateCurrentCatalog(entry);
}

Dovek::StatusCode FieldIndexFile::UpdateCurrentCatalog(const IndexCatalogEntry& entry) {
  std::vector<unsigned char> record;
  const Dovek::StatusCode status = EncodeCatalog(entry, &record);
  if (status != kSuccess) return status;
  return file_.RecordUpdate(record.data(), static_cast<int32_t>(record.size()));
}

Dovek::StatusCode FieldIndexFile::EncodeCatalog(const IndexCatalogEntry& entry,
                                                std::vector<unsigned char>* record) {
  if (entry.field.size() > kCatalogRoom - kEntryKeyLength - kCatalogCountsLength) {
    return Dovek::STATUS_CODE_INVALID_ARGUMENT;
  }
  record->assign(kEntryKeyLength + kCatalogCountsLength + entry.field.size(), 0);
  const EntryKey key = CatalogKey(entry.slot);
  std::memcpy(record->data(), key.data(), kEntryKeyLength);
  unsigned char* counts = record->data() + kEntryKeyLength;
  for (int item = 0; item < kSummaryItems; ++item) PutInt64(entry.summary[item], counts + 8 * item);
  PutInt64(entry.change_counter, counts + 8 * kSummaryItems);
  std::memcpy(counts + kCatalogCountsLength, entry.field.data(), entry.field.size());
  return kSuccess;
}

Dovek::StatusCode FieldIndexFile::AddEntry(const EntryKey& key) {
  cached_ = false;
  EntryKey record = key;
  return file_.RecordCreate(record.data(), kEntryKeyLength);
}

Dovek::StatusCode FieldIndexFile::AddEntries(const std::vector<EntryKey>& keys) {
  cached_ = false;
  constexpr size_t kPerCall = 500;
  for (size_t first = 0; first < keys.size(); first += kPerCall) {
    DovekBulkCreatePayload payload;
    const size_t end = std::min(keys.size(), first + kPerCall);
    for (size_t i = first; i < end; ++i) {
      const Dovek::StatusCode added = payload.AddRecord(keys[i].data(), kEntryKeyLength);
      if (added != kSuccess) return added;
    }
    DovekBulkCreateResult result;
    const Dovek::StatusCode status = file_.BulkCreate(&payload, &result);
    if (status != kSuccess) return status;
  }
  return kSuccess;
}

Dovek::StatusCode FieldIndexFile::RemoveEntry(const EntryKey& key) {
  cached_ = false;
  EntryKey found{};
  file_.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, key.data(), kEntryKeyLength,
                       found.data(), kEntryKeyLength, Dovek::LOCK_MODE_NONE);
  const Dovek::StatusCode status = file_.GetLastStatusCode();
  // A catalog record is longer than its key; finding it is enough.
  if (status != kSuccess && status != Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT) return status;
  return file_.RecordDelete();
}

Dovek::StatusCode FieldIndexFile::RemoveSlot(int slot, bool keep_catalog) {
  cached_ = false;
  EntryKey low{};
  low[0] = static_cast<unsigned char>(slot);
  EntryKey high;
  high.fill(0xFF);
  high[0] = static_cast<unsigned char>(slot);
  // Each entry is found from the start of the slot again, so nothing is held in memory.
  for (;;) {
    EntryKey key{};
    const int32_t delivered =
        file_.RecordRetrieve(Dovek::COMPARISON_GREATER_OR_EQUAL, Dovek::INDEX_0, low.data(),
                             kEntryKeyLength, key.data(), kEntryKeyLength, Dovek::LOCK_MODE_NONE);
    const Dovek::StatusCode status = file_.GetLastStatusCode();
    if (status == Dovek::STATUS_CODE_END_OF_FILE ||
        status == Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND) {
      break;
    }
    if (status != kSuccess) return status;
    if (delivered != kEntryKeyLength || key > high) break;
    const Dovek::StatusCode deleted = file_.RecordDelete();
    if (deleted != kSuccess) return deleted;
  }
  return keep_catalog ? kSuccess : RemoveEntry(CatalogKey(slot));
}

}  // namespace dovek::collection
