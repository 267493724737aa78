// file_store.h: one client's connection to one engine file, as a storage backend provides it.
//
// The record manager (core/) keeps every rule of the engine: which keys a record has, which
// duplicates are refused, which AUTOINCREMENT value comes next, when read-ahead is stale. The
// store keeps the rows and answers questions about them in the file's own terms: rows by cursor
// position, key column values along an index, counts, the small tables of the definition, of
// AUTOINCREMENT high-water marks and of index order, and the file's transactions.
//
// Invariants (beside those of storage_types.h):
//   1. Every call sees the rows as this connection sees them: its own uncommitted writes, and
//      one snapshot for as long as a transaction of the connection is open.
//   2. A call that fails changes nothing that a later call of the connection can see, except
//      what the enclosing transaction or savepoint takes back when the caller rolls it back.
//   3. Writes happen only inside a transaction the caller opened with BeginTransaction.
//   4. Every status is an engine status (dovekC.h); KEY_VALUE_NOT_FOUND means "no such row",
//      whatever the backend's own words for it.
//   5. Hot calls (ReadRowAt, FindEqual, FindInRange, InsertRow, UpdateRow, DeleteRow, VisitRows)
//      are one call into the backend, which builds no statement text for them once it has made
//      it; a row read into a RecordRow reuses that row's buffers.
// A store is used by one thread at a time, as its client is.
#ifndef DOVEK_STORAGE_FILE_STORE_H
#define DOVEK_STORAGE_FILE_STORE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage_types.h"

namespace dovek::engine {

class FileStore {
 public:
  virtual ~FileStore() = default;

  // ---- Definition ------------------------------------------------------------------------

  // Loads the file's definition: its values, its indexes with their segments, and each index's
  // order hint (true where the file keeps the index's cursor-order promise). FILE_DAMAGED when
  // it cannot be read or makes no sense.
  virtual int32_t LoadDefinition(FileDefinition* definition) = 0;
  // Sets the order hint of every index of `definition` from the file.
  virtual int32_t LoadIndexOrder(FileDefinition* definition) = 0;
  // A number that changes whenever any connection makes or drops an index of the file.
  virtual int32_t DefinitionVersion(int64_t* version) = 0;
  // Writes one value of the definition (inside a transaction).
  virtual int32_t StoreDefinitionValue(const char* name, int64_t value) = 0;
  virtual int32_t StoreDefinitionText(const char* name, const std::string& value) = 0;
  // Writes (replacing) or removes the stored definition of one index (inside a transaction).
  virtual int32_t StoreIndexDefinition(const IndexDefinition& index) = 0;
  virtual int32_t RemoveIndexDefinition(int32_t number) = 0;

  // ---- Rows ------------------------------------------------------------------------------
  // `index` is the index a read goes along, or null for none (cursor-position order); a row
  // read along an index carries its key column value in RecordRow::key_column.

  // The row at `position`. KEY_VALUE_NOT_FOUND when there is none.
  virtual int32_t ReadRowAt(const IndexDefinition* index, int64_t position, RecordRow* row) = 0;
  // Inserts a row: `columns` holds the key column value of every index of the file in
  // definition order (ComputeKeyColumns). DUPLICATE_KEY_VALUE when an index that the store
  // enforces (CreateIndex with `unique`) already holds a value, with nothing written.
  // INVALID_OPERATION when another connection changed the file's indexes since `columns` were
  // computed: the caller must roll back, and every later write is refused the same way until
  // the definition is loaded again.
  virtual int32_t InsertRow(const std::string& data, const std::vector<KeyColumnValue>& columns,
                            int64_t* position) = 0;
  // Inserts `count` rows (at least 1, all with the same indexes) at once, and gives their
  // positions in order in `*positions`. It stands for `count` InsertRow calls with their
  // statuses; a failure may come after the rows were written (the caller rolls back).
  virtual int32_t InsertRows(const NewRow* rows, size_t count, std::vector<int64_t>* positions) = 0;
  // Whether InsertRows also takes rows that an index the store enforces may refuse, any number
  // of them in one call: it then writes the rows before the first refused one, which stay, gives
  // their positions, and returns that row's DUPLICATE_KEY_VALUE; nothing of that row or the rows
  // after it is written. Otherwise the caller gives it only rows no index can refuse, and a
  // failure leaves *positions empty.
  virtual bool InsertRowsChecksKeys() { return false; }
  // Replaces the row at `position` as InsertRow writes one. KEY_VALUE_NOT_FOUND when no row is
  // there; the other statuses as InsertRow's.
  virtual int32_t UpdateRow(int64_t position, const std::string& data,
                            const std::vector<KeyColumnValue>& columns) = 0;
  // UpdateRow on the condition that the row holds `expected` (the caller's copy of it): KEY_VALUE
  // NOT_FOUND, with nothing written, when no row holding those bytes is there. Only a store whose
  // UpdatesIfUnchanged is true has it: one that would otherwise be asked for the row first, at
  // the cost of a round trip.
  virtual bool UpdatesIfUnchanged() { return false; }
  virtual int32_t UpdateRowIfUnchanged(int64_t /*position*/, const std::string& /*expected*/,
                                       const std::string& /*data*/,
                                       const std::vector<KeyColumnValue>& /*columns*/) {
    return DOVEK_STATUS_CODE_NOT_SUPPORTED;
  }
  // Removes the row at `position`. KEY_VALUE_NOT_FOUND when no row is there.
  virtual int32_t DeleteRow(int64_t position) = 0;

  // Visits up to `limit` rows (all when negative) along `index`, in (key column, position) order
  // forward or backward, strictly after (before) the place (place_key, place_position), or from
  // the first (last) row when `from_end`; along no index the place is the position alone. Stops
  // when `visit` returns false; `*reached_end` tells whether the rows ran out.
  virtual int32_t VisitRows(const IndexDefinition* index, bool forward, bool from_end,
                            int64_t place_position, const std::string& place_key, int64_t limit,
                            bool with_data, const RowVisitor& visit, bool* reached_end) = 0;
  // The same forward walk with data along `index`, read in cursor-position order while the file
  // keeps the index's cursor-order promise (index_order.h), which is read in the walk's own
  // snapshot. `*walked` is false, with nothing visited, when the walk must go along the index
  // instead (the promise is broken). With `last_key`, the rows come without their keys
  // (VisitedRow::key null) and `*last_key` receives the key of the last row visited, read in
  // the same snapshot; it is left empty when that read fails, whose status is then returned.
  virtual int32_t VisitInCursorOrder(const IndexDefinition& index, bool from_end,
                                     int64_t place_position, const std::string& place_key,
                                     int64_t limit, const RowVisitor& visit, bool* reached_end,
                                     bool* walked, std::string* last_key) = 0;
  // The first row (forward) or the last whose key column value lies in `range` (not empty).
  // KEY_VALUE_NOT_FOUND when none does.
  virtual int32_t FindInRange(const IndexDefinition& index, const KeyRange& range, bool forward,
                              bool with_data, RecordRow* row) = 0;
  // The first row in cursor-position order whose key column value is `encoded`; the row's
  // key_column is left empty (the caller holds the key). KEY_VALUE_NOT_FOUND when none is.
  virtual int32_t FindEqual(const IndexDefinition& index, const std::string& encoded,
                            bool with_data, RecordRow* row) = 0;
  // The row whose position satisfies "position OP `position`" (a Comparison other than
  // NOT_EQUAL): the nearest one. INVALID_COMPARISON for another comparison,
  // KEY_VALUE_NOT_FOUND when none does.
  virtual int32_t FindByPosition(int32_t comparison, int64_t position, bool with_data,
                                 RecordRow* row) = 0;
  // The position of a row other than `except` whose key column value lies in [lower, upper)
  // (the duplicates of one key; no upper bound when `upper` is null), or 0 when there is none.
  virtual int32_t FindDuplicate(const IndexDefinition& index, const std::string& lower,
                                const std::string* upper, int64_t except, int64_t* found) = 0;
  // The row at the low end (`last` false) or high end of `index`, with data when asked for.
  // KEY_VALUE_NOT_FOUND when the index holds no row.
  virtual int32_t ReadIndexEnd(const IndexDefinition& index, bool last, bool with_data,
                               RecordRow* row) = 0;
  // The number of rows along `index` (every row along none), or with `everything` false only
  // those before the place: key column values below `before_key` along an index, positions
  // below `before_position` along none.
  virtual int32_t CountRows(const IndexDefinition* index, bool everything,
                            const std::string& before_key, int64_t before_position,
                            int64_t* count) = 0;
  // The row of rank `rank` (0 for the first) along `index`. END_OF_FILE past the last.
  virtual int32_t RowOfRank(const IndexDefinition* index, int64_t rank, RecordRow* row) = 0;

  // ---- Indexes (inside a transaction, with no other connection on the file) --------------

  // Makes room for the key column of `index` in every row (NULL, a null key, until written).
  virtual int32_t AddKeyColumn(const IndexDefinition& index) = 0;
  // Writes the key column value of one row (null: a null key).
  virtual int32_t WriteKey(const IndexDefinition& index, int64_t position,
                           const std::string* value) = 0;
  // Makes the index over the key column once every row's value is written; with `unique` the
  // store refuses a duplicate value itself from then on (InsertRow's DUPLICATE_KEY_VALUE).
  virtual int32_t CreateIndex(const IndexDefinition& index, bool unique) = 0;
  // Removes the index and its key column.
  virtual int32_t DropIndex(const IndexDefinition& index) = 0;

  // ---- Cursor-order promises (index_order.h) ---------------------------------------------

  // Whether the file keeps promises at all (older files do not).
  virtual bool TracksIndexOrder() = 0;
  // Records whether the key column values of `index` already follow cursor-position order.
  virtual int32_t StartIndexOrder(const IndexDefinition& index) = 0;
  // Forgets the promise of index `number`.
  virtual int32_t StopIndexOrder(int32_t number) = 0;
  // Breaks the promise of index `number` (it is never made again while the index lives).
  virtual int32_t BreakIndexOrder(int32_t number) = 0;
  // Whether the promise of index `number` holds (false when the file keeps none for it).
  virtual int32_t ReadIndexOrder(int32_t number, bool* in_order) = 0;

  // ---- AUTOINCREMENT high-water marks (autoincrement.h) ----------------------------------

  // The mark of segment `segment` of index `number`; 0 when none was ever written.
  virtual int32_t ReadHighWater(int32_t number, size_t segment, int64_t* value) = 0;
  virtual int32_t WriteHighWater(int32_t number, size_t segment, int64_t value) = 0;
  // Forgets the marks of every segment of index `number`.
  virtual int32_t RemoveHighWater(int32_t number) = 0;
  // Whether the store hands out AUTOINCREMENT values itself (TakeAutoincrement), so that writers
  // that do not hold the file alone never get one value twice. Its marks then never go back:
  // WriteHighWater only raises one, and ReadHighWater gives the greatest value handed out or
  // written.
  virtual bool HandsOutAutoincrements() { return false; }
  // The next value of segment `segment` of index `number`: above every value the segment was
  // given or held in the file, never given again (inside a write transaction). NOT_SUPPORTED
  // where HandsOutAutoincrements is false.
  virtual int32_t TakeAutoincrement(int32_t /*number*/, size_t /*segment*/, int64_t* /*value*/) {
    return DOVEK_STATUS_CODE_NOT_SUPPORTED;
  }

  // ---- Change counter --------------------------------------------------------------------

  // The counter that every write of a row advances, in the write's own transaction.
  // NOT_SUPPORTED for a file made before it existed.
  virtual int32_t ReadChangeCounter(int64_t* counter) = 0;

  // ---- Transactions and savepoints of this connection ------------------------------------

  // BEGIN: `for_write` takes the file's write lock at once, waiting a bounded time for another
  // connection's (FILE_LOCKED past it); otherwise the first read takes a snapshot.
  virtual int32_t BeginTransaction(bool for_write) = 0;
  virtual int32_t CommitTransaction() = 0;
  virtual int32_t RollbackTransaction() = 0;
  // One nested level inside the open transaction, for one engine write.
  virtual int32_t Savepoint() = 0;
  virtual int32_t ReleaseSavepoint() = 0;
  virtual int32_t RollbackToSavepoint() = 0;
  // Takes the write lock for a transaction that has only read so far, waiting a bounded time
  // while its snapshot is still current. FILE_LOCKED when it cannot.
  virtual int32_t RaiseToWrite() = 0;
  // The next row write (InsertRow, UpdateRow, DeleteRow) of the open write transaction is its
  // last: the store may commit the transaction with it, in one exchange with its storage, and
  // then CommitTransaction only reports that commit. A store may ignore this.
  virtual void CommitWithNextRowWrite() {}
  // Whether a transaction of this connection is open, and whether it holds the write lock.
  virtual bool InTransaction() = 0;
  virtual bool InWriteTransaction() = 0;

  // ---- Freshness (scan_freshness.cpp) ----------------------------------------------------

  // Changes whenever what this connection sees changes: inside its transaction only by its
  // own writes, outside it by any connection's commit. Cheap: no I/O.
  virtual uint32_t SnapshotVersion() = 0;
  // Changes whenever another connection has committed to the file since the last call could
  // tell; may cost a read of the file.
  virtual int32_t CommittedVersion(uint32_t* version) = 0;
  // Shared memory that every commit to the file, by any connection of any process, rewrites
  // in its first kCommitMarkerBytes bytes (8-byte aligned); null when the store has none.
  static constexpr size_t kCommitMarkerBytes = 48;
  virtual const volatile unsigned char* CommitMarker() = 0;
  // Whether rows read ahead outside a transaction are served until the batch is used up while
  // no client of this process has committed to the file since (scan_freshness.cpp, rule 5):
  // true for a store that can tell another process's commit only by asking it, which costs as
  // much as reading the rows again (a server's round trip).
  virtual bool ServesReadAheadWholeBatches() { return false; }

  // ---- Prepared work ---------------------------------------------------------------------

  // Forgets whatever the store prepared against the file's layout (after an index change).
  virtual void ForgetPrepared() = 0;
};

}  // namespace dovek::engine

#endif  // DOVEK_STORAGE_FILE_STORE_H
