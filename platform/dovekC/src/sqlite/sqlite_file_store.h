// sqlite_file_store.h: the store of one engine file kept as an SQLite database (the schema is
// described in engine_core.h).
//
// Statements come from the connection's statement cache and are reset as soon as a call is
// done with them (StatementReset), so no read transaction stays open behind the caller's back.
// The statements of hot calls are kept in slots of the cache (StatementCache::GetSlot), one per
// kind, index and shape, so such a call neither builds nor hashes its text; every change of the
// file's indexes goes with ForgetPrepared, which empties the slots.
//
// The store uses the connection's database and statement cache; it does not close them (the
// connection does, after the store is gone).
#ifndef DOVEK_SQLITE_FILE_STORE_H
#define DOVEK_SQLITE_FILE_STORE_H

#include <sqlite3.h>

#include <array>
#include <string>
#include <unordered_map>

#include "file_store.h"

namespace dovek::engine {

class StatementCache;

// The definition of the file open as `db` (values, indexes, order hints), for the code that opens
// a file before it has a store. FILE_DAMAGED when it cannot be read or makes no sense.
int32_t SqliteLoadDefinition(sqlite3* db, FileDefinition* definition);
// Writes the values of `definition` (not its indexes) into the new file open as `db`.
int32_t SqliteInsertDefinition(sqlite3* db, const FileDefinition& definition);
// Sets the order hint of every index of `definition` from the file.
int32_t SqliteLoadIndexOrder(sqlite3* db, FileDefinition* definition);
// Whether the file has dovek_index_order (files of storage version 100 do not).
bool SqliteTracksIndexOrder(sqlite3* db);
// SQLite's data version of the connection's main database (SQLITE_FCNTL_DATA_VERSION).
uint32_t DataVersion(sqlite3* db);

class SqliteFileStore final : public FileStore {
 public:
  SqliteFileStore(sqlite3* db, StatementCache* statements) : db_(db), statements_(statements) {}

  int32_t LoadDefinition(FileDefinition* definition) override;
  int32_t LoadIndexOrder(FileDefinition* definition) override;
  int32_t DefinitionVersion(int64_t* version) override;
  int32_t StoreDefinitionValue(const char* name, int64_t value) override;
  int32_t StoreDefinitionText(const char* name, const std::string& value) override;
  int32_t StoreIndexDefinition(const IndexDefinition& index) override;
  int32_t RemoveIndexDefinition(int32_t number) override;

  int32_t ReadRowAt(const IndexDefinition* index, int64_t position, RecordRow* row) override;
  int32_t InsertRow(const std::string& data, const std::vector<KeyColumnValue>& columns,
                    int64_t* position) override;
  int32_t InsertRows(const NewRow* rows, size_t count, std::vector<int64_t>* positions) override;
  int32_t UpdateRow(int64_t position, const std::string& data,
                    const std::vector<KeyColumnValue>& columns) override;
  int32_t DeleteRow(int64_t position) override;
  int32_t VisitRows(const IndexDefinition* index, bool forward, bool from_end,
                    int64_t place_position, const std::string& place_key, int64_t limit,
                    bool with_data, const RowVisitor& visit, bool* reached_end) override;
  int32_t VisitInCursorOrder(const IndexDefinition& index, bool from_end, int64_t place_position,
                             const std::string& place_key, int64_t limit, const RowVisitor& visit,
                             bool* reached_end, bool* walked, std::string* last_key) override;
  int32_t FindInRange(const IndexDefinition& index, const KeyRange& range, bool forward,
                      bool with_data, RecordRow* row) override;
  int32_t FindEqual(const IndexDefinition& index, const std::string& encoded, bool with_data,
                    RecordRow* row) override;
  int32_t FindByPosition(int32_t comparison, int64_t position, bool with_data,
                         RecordRow* row) override;
  int32_t FindDuplicate(const IndexDefinition& index, const std::string& lower,
                        const std::string* upper, int64_t except, int64_t* found) override;
  int32_t ReadIndexEnd(const IndexDefinition& index, bool last, bool with_data,
                       RecordRow* row) override;
  int32_t CountRows(const IndexDefinition* index, bool everything, const std::string& before_key,
                    int64_t before_position, int64_t* count) override;
  int32_t RowOfRank(const IndexDefinition* index, int64_t rank, RecordRow* row) override;

  int32_t AddKeyColumn(const IndexDefinition& index) override;
  int32_t WriteKey(const IndexDefinition& index, int64_t position,
                   const std::string* value) override;
  int32_t CreateIndex(const IndexDefinition& index, bool unique) override;
  int32_t DropIndex(const IndexDefinition& index) override;

  bool TracksIndexOrder() override;
  int32_t StartIndexOrder(const IndexDefinition& index) override;
  int32_t StopIndexOrder(int32_t number) override;
  int32_t BreakIndexOrder(int32_t number) override;
  int32_t ReadIndexOrder(int32_t number, bool* in_order) override;

  int32_t ReadHighWater(int32_t number, size_t segment, int64_t* value) override;
  int32_t WriteHighWater(int32_t number, size_t segment, int64_t value) override;
  int32_t RemoveHighWater(int32_t number) override;

  int32_t ReadChangeCounter(int64_t* counter) override;

  int32_t BeginTransaction(bool for_write) override;
  int32_t CommitTransaction() override;
  int32_t RollbackTransaction() override;
  int32_t Savepoint() override;
  int32_t ReleaseSavepoint() override;
  int32_t RollbackToSavepoint() override;
  int32_t RaiseToWrite() override;
  bool InTransaction() override;
  bool InWriteTransaction() override;

  uint32_t SnapshotVersion() override;
  int32_t CommittedVersion(uint32_t* version) override;
  const volatile unsigned char* CommitMarker() override;

  void ForgetPrepared() override;

  sqlite3* db() const { return db_; }

 private:
  // The kinds of statements kept in slots.
  enum class Kind : uint32_t {
    kEqual,
    kRange,
    kReadRow,
    kInsert,
    kUpdate,
    kDelete,
    kDuplicate,
    kIndexEnd,
    kWalk,
    kCursorOrderWalk,
    kPosition,
    kCursorOrderPromise,
    kKeyAt,
  };
  // The slot of a statement of `kind` along `index` (null for none) and shape (below 64).
  static uint32_t Slot(Kind kind, const IndexDefinition* index, uint32_t shape) {
    const auto along = static_cast<uint32_t>(index == nullptr ? 0 : index->number + 1);
    return static_cast<uint32_t>(kind) << 20 | along << 6 | shape;
  }
  // The prepared statement of `sql` from the cache, reset; null with *rc set on failure.
  sqlite3_stmt* Prepare(const std::string& sql, int* rc);
  // Runs a statement without result rows from the cache (transaction control).
  int32_t RunControl(const char* sql);
  // After a write statement's first run, or a run SQLite had to prepare again: whether the
  // file's indexes are still those `columns` were computed for (INVALID_OPERATION when not).
  int32_t CheckIndexesUnchanged(sqlite3_stmt* written, bool first_run,
                                const std::vector<KeyColumnValue>& columns);
  int32_t StoreRow(int64_t position, const std::string& data,
                   const std::vector<KeyColumnValue>& columns, int64_t* inserted);

  sqlite3* db_;
  StatementCache* statements_;
  // The change counter last read in a read transaction and the data version it was read at.
  // SQLite's data version moves with every commit to the file, this connection's included, and
  // stays while a transaction is open, so inside a read transaction an unmoved version means
  // an unchanged file: a query that looks at the counter twice, or in the next transaction
  // when nothing was committed meanwhile, runs no statement for it.
  bool counter_cached_ = false;
  uint32_t counter_version_ = 0;
  int64_t cached_counter_ = 0;
};

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_FILE_STORE_H
