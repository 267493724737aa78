// The engine file that holds the field indexes of one collection: NAME's indexes live in
// "NAME.index" beside it (people.dvk -> people.dvk.index), made with the first index and
// deleted and renamed with the collection.
//
// It is an ordinary engine file of 64-byte keys (field_index_entries.h) under one index of
// distinct keys, written only through DovekFile, so it works wherever the collection does:
//  - a catalog record per index: key [0, slot, 0...], then in the variable part the summary
//    (kSummaryItems signed 64-bit little-endian counts), the collection's change counter the
//    index was last brought up to date with (64 bits), and the field name's bytes;
//  - one record per entry: key [slot, kind, value, flag, identifier], no variable part.
//
// Invariant: inside each transaction of the collection's client that writes a document, the
// entries and summary of every index change with the document, and the catalog records the
// collection's change counter after the write. The file is rebuildable (DovekFileSetRebuildable)
// and opened in the accelerated mode: its part commits after the collection's, without waiting
// for the disk, and only when the collection's committed. So an index never runs ahead of the
// collection; a crash between the two commits, or a system crash that takes the file's last
// commits (never a part of one), leaves its catalog with an older change counter than the
// collection's, and the index lags: it is not used until it is built again.
#ifndef DOVEK_SRC_COLLECTION_FIELD_INDEX_FILE_H_
#define DOVEK_SRC_COLLECTION_FIELD_INDEX_FILE_H_

#include <functional>
#include <string>
#include <vector>

#include "dovek.h"
#include "field_index_entries.h"

namespace dovek::collection {

struct IndexCatalogEntry {
  int slot = 0;
  std::string field;
  Summary summary{};
  int64_t change_counter = 0;
};

class FieldIndexFile {
 public:
  // The companion file's name for a collection's name.
  static std::string PathFor(const std::string& collection_name);
  // True when a file of that name exists (the only test made before opening it); a relative
  // name is taken against the client's current directory, as the engine takes it. A file on
  // this machine is looked for in the file system; one on a server (a "dovek://" name) is
  // asked of the engine, by an open for reading.
  static bool Exists(DovekClient* client, const std::string& path);
  // The same for a name that Absolute gave already (asks the engine nothing for a local file).
  static bool ExistsAt(DovekClient* client, const std::string& absolute_path);
  // Whether the name is of a file on a server (a "dovek://" name).
  static bool IsOnServer(const std::string& path);
  // The name with the client's current directory before it when it is relative.
  static std::string Absolute(DovekClient* client, const std::string& path);
  static Dovek::StatusCode Create(DovekClient* client, const std::string& path);

  Dovek::StatusCode Open(DovekClient* client, const std::string& path);
  Dovek::StatusCode Close(DovekClient* client);
  bool IsOpen() const { return open_; }

  // Every index of the file, by slot.
  Dovek::StatusCode ReadCatalog(std::vector<IndexCatalogEntry>* catalog);
  // The same for a query: served from the catalog last read here while the index file's own
  // change counter (which every write of it advances) is what it was then. Every write made
  // through this object drops the copy, so it never holds a state of its own transaction
  // that may still be taken back; document writes never run inside another transaction.
  // `counter` receives the index file's change counter read before the catalog: outside a
  // transaction the catalog is the one of that counter only when a later read of the counter
  // still gives it (IndexFileCounter).
  Dovek::StatusCode ReadCatalogForQuery(const std::vector<IndexCatalogEntry>** catalog,
                                        int64_t* counter);
  // The index file's change counter now.
  Dovek::StatusCode IndexFileCounter(int64_t* counter) { return file_.GetChangeCounter(counter); }
  // Calls visit(entry, &rewrite) for every index of the file, by slot, and writes back the
  // catalog record of each one that visit sets `rewrite` for (entry as visit left it); the
  // first failure of visit ends the walk with its status. Each record is written where the
  // read found it, so a write that keeps every index looks up each catalog record once.
  Dovek::StatusCode UpdateCatalog(
      const std::function<Dovek::StatusCode(IndexCatalogEntry*, bool*)>& visit);
  // Writes the catalog record of entry.slot, creating it when `create`.
  Dovek::StatusCode WriteCatalog(const IndexCatalogEntry& entry, bool create);
  Dovek::StatusCode AddEntry(const EntryKey& key);
  // Adds many entries (none present yet), a few hundred to each engine call; sorted entries
  // go in fastest.
  Dovek::StatusCode AddEntries(const std::vector<EntryKey>& keys);
  Dovek::StatusCode RemoveEntry(const EntryKey& key);
  // Removes every entry of the slot, and its catalog record unless `keep_catalog`.
  Dovek::StatusCode RemoveSlot(int slot, bool keep_catalog);
  // Calls visit(key) for each entry key in [low, high] (both full keys) in key order; visit
  // returns false to stop.
  template <typename Visit>
  Dovek::StatusCode VisitEntries(const EntryKey& low, const EntryKey& high, Visit&& visit);

 private:
  // A catalog record (with its key part) by `comparison` with `key`; answers what was delivered.
  int32_t LookUpCatalog(const EntryKey& key, Dovek::Comparison comparison,
                        std::vector<unsigned char>* record);
  // The catalog record a lookup delivered; `found` is false at the end of the catalog.
  Dovek::StatusCode DecodeCatalog(const std::vector<unsigned char>& record, int32_t delivered,
                                  IndexCatalogEntry* entry, bool* found);
  static Dovek::StatusCode EncodeCatalog(const IndexCatalogEntry& entry,
                                         std::vector<unsigned char>* record);
  // Rewrites the current record, a catalog record, with `entry`.
  Dovek::StatusCode UpdateCurrentCatalog(const IndexCatalogEntry& entry);

  DovekFile file_;
  bool open_ = false;
  // The catalog a query read last, and the index file's change counter it was read at.
  bool cached_ = false;
  int64_t cached_counter_ = 0;
  std::vector<IndexCatalogEntry> cached_catalog_;
};

template <typename Visit>
Dovek::StatusCode FieldIndexFile::VisitEntries(const EntryKey& low, const EntryKey& high,
                                               Visit&& visit) {
  // The lookup reads the entry after the one it finds as well (the engine does so for a lookup
  // into a small buffer), so a range of one or two entries costs one read; the steps after it
  // read ahead in batches that grow from there.
  EntryKey key{};
  int32_t delivered =
      file_.RecordRetrieve(Dovek::COMPARISON_GREATER_OR_EQUAL, Dovek::INDEX_0, low.data(),
                           kEntryKeyLength, key.data(), kEntryKeyLength, Dovek::LOCK_MODE_NONE);
  for (;;) {
    const Dovek::StatusCode status = file_.GetLastStatusCode();
    if (status == Dovek::STATUS_CODE_END_OF_FILE ||
        status == Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND) {
      return Dovek::STATUS_CODE_SUCCESS;
    }
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
    if (delivered != kEntryKeyLength || key > high) return Dovek::STATUS_CODE_SUCCESS;
    if (!visit(key)) return Dovek::STATUS_CODE_SUCCESS;
    delivered = file_.RecordRetrieveNext(key.data(), kEntryKeyLength, Dovek::LOCK_MODE_NONE);
  }
}

}  // namespace dovek::collection

#endif  // DOVEK_SRC_COLLECTION_FIELD_INDEX_FILE_H_
