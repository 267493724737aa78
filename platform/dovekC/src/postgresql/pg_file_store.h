// The per-file store (file_store.h) of an engine file on a PostgreSQL server: one client's
// session, the file's schema (pg_file_schema.h) and its rows (pg_rows.h).
//
// Invariants (beside those of file_store.h):
//   1. A write transaction holds a write lock of the file's change counter (pg_file_schema.h,
//      invariant 5) from its first statement: one slot for a write that begins a transaction,
//      so that writers of the file go on side by side and meet only on the rows they both
//      write; every slot for an EXCLUSIVE client transaction and for a write on a snapshot,
//      so that no other writer goes on beside those. Each wait is bounded by the session's
//      lock_timeout (FILE_LOCKED).
//   2. A transaction that begins with a write is READ COMMITTED outside a client's transaction
//      (one engine write: each statement sees every commit before it) and REPEATABLE READ
//      inside one (one snapshot from the write on; a write of a record another client changed
//      since gives FILE_LOCKED, 40001). A read transaction is REPEATABLE READ: one snapshot from
//      its first read on. Raising it to write takes every slot, which fails (FILE_LOCKED) when
//      another transaction committed a write since the snapshot, as a stale snapshot must.
//   3. No cursor-order promise is kept (positions are handed out in an order that is not always
//      the commits'): TracksIndexOrder is false, and a walk in cursor order never walks.
//   4. Nothing tells another machine's commit without a round trip: SnapshotVersion changes
//      with this store's own writes alone, and CommittedVersion reads the change counter, which
//      every commit of a write advances.
//   5. A write of its own transaction (BeginOneWrite, then CommitWithNextRowWrite before its last
//      row write) is one round trip when it needs no answer before its row write: BEGIN and the
//      write lock are deferred (pg_session.h), the COMMIT rides behind the row write, and a
//      failure anywhere stops the rest, so the write lands whole or not at all with the status
//      of the first statement that failed. Every deferred statement belongs to the transaction:
//      a rollback drops those not yet sent.
//   6. AUTOINCREMENT values come from the file's sequences (pg_file_schema.h, invariant 6):
//      unique and growing under concurrent creators, with a gap where a create was rolled back.
#ifndef DOVEK_POSTGRESQL_PG_FILE_STORE_H
#define DOVEK_POSTGRESQL_PG_FILE_STORE_H

#include <cstdint>
#include <string>

#include "file_store.h"
#include "pg_rows.h"
#include "pg_session.h"

namespace dovek::engine {

class PgFileStore : public FileStore {
 public:
  PgFileStore(PgSession& session, int32_t file_id);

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
  bool InsertRowsChecksKeys() override { return true; }
  int32_t UpdateRow(int64_t position, const std::string& data,
                    const std::vector<KeyColumnValue>& columns) override;
  bool UpdatesIfUnchanged() override { return true; }
  int32_t UpdateRowIfUnchanged(int64_t position, const std::string& expected,
                               const std::string& data,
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

  bool TracksIndexOrder() override { return false; }
  int32_t StartIndexOrder(const IndexDefinition&) override { return 0; }
  int32_t StopIndexOrder(int32_t) override { return 0; }
  int32_t BreakIndexOrder(int32_t) override { return 0; }
  int32_t ReadIndexOrder(int32_t number, bool* in_order) override;

  int32_t ReadHighWater(int32_t number, size_t segment, int64_t* value) override;
  int32_t WriteHighWater(int32_t number, size_t segment, int64_t value) override;
  int32_t RemoveHighWater(int32_t number) override;
  bool HandsOutAutoincrements() override { return true; }
  int32_t TakeAutoincrement(int32_t number, size_t segment, int64_t* value) override;

  int32_t ReadChangeCounter(int64_t* counter) override;

  // How the next BeginTransaction(true) locks and isolates its transaction (invariants 1, 2).
  enum class WriteMode { kAlone, kInTransaction, kWholeFile };
  void SetWriteMode(WriteMode mode) { write_mode_ = mode; }
  // The session's transaction ended, whichever file's store ended it: no snapshot is held.
  void TransactionEnded() { rows_.SetSnapshot(false); }
  int32_t BeginTransaction(bool for_write) override;
  int32_t CommitTransaction() override;
  int32_t RollbackTransaction() override;
  int32_t Savepoint() override;
  int32_t ReleaseSavepoint() override;
  int32_t RollbackToSavepoint() override;
  int32_t RaiseToWrite() override;
  bool InTransaction() override;
  bool InWriteTransaction() override { return InTransaction() && write_locked_; }

  uint32_t SnapshotVersion() override;
  int32_t CommittedVersion(uint32_t* version) override;
  const volatile unsigned char* CommitMarker() override { return nullptr; }
  // A commit of another session can be told only by a round trip (invariant 4).
  bool ServesReadAheadWholeBatches() override { return true; }

  void ForgetPrepared() override {}

  // Begins a write transaction of one engine write, sending nothing yet (invariant 5): a refusal
  // of the write lock is the answer of the write's first statement that needs one.
  void BeginOneWrite();
  void CommitWithNextRowWrite() override;
  // The status that refused the last write of its own (a lock it met, say), once: 0 when none.
  int32_t TakeRefusal();

 private:
  // Runs `sql` after putting the file's schema name in place of every "@".
  int32_t Run(const std::string& sql, LockTarget target = LockTarget::kRecord);
  int32_t RunWith(const std::string& sql, const std::vector<PgParameter>& parameters,
                  PgResult* result, LockTarget target = LockTarget::kRecord);
  // The COMMIT to send behind a row write, when the caller asked for it (and forgets the ask).
  const char* CommitToSend();
  // After a row write that carried `commit`: notes whether the transaction committed.
  int32_t EndRowWrite(const char* commit, int32_t status);
  int32_t BumpDefinitionVersion();

  PgSession& session_;
  int32_t file_id_;
  std::string schema_;
  PgRows rows_;
  WriteMode write_mode_ = WriteMode::kAlone;
  bool write_locked_ = false;
  bool commit_with_next_write_ = false;
  // A row write's COMMIT ended the transaction; CommitTransaction reports it.
  bool committed_ = false;
  bool one_write_ = false;  // the transaction is a write of its own (BeginOneWrite)
  int32_t refusal_ = 0;
  uint32_t own_writes_ = 0;  // writes through this store
};

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_FILE_STORE_H
