// The rows of one engine file on a PostgreSQL server (pg_file_schema.h), read and written through
// one session, in the terms of the per-file store (file_store.h): rows by cursor position, key
// column values along an index, walks from a place, ranges and counts.
//
// Invariants:
//   1. Every statement names the file's schema and the engine's own key column names alone; the
//      caller's bytes (records, keys) go as binary parameters, never into a statement's text.
//   2. Along an index, rows follow (key column, cursor position), both bytewise (bytea) and
//      numerically, which is the btree dovek_index_N; a null key is no row of that index.
//   3. A call that fails inside a transaction leaves it for the caller to roll back; outside one
//      each call is its own statement, all or nothing. A write that a unique index refuses
//      (DUPLICATE_KEY_VALUE) changes nothing and leaves the transaction usable, as a failed
//      statement leaves a transaction on a local file: the caller may still look for the holder
//      of the key, and a bulk create keeps the records before it.
//   4. A walk reads at most `batch_rows` rows per statement, each batch from the place the last
//      one reached: inside a transaction they share its snapshot; outside one each batch sees
//      the commits before it (as a walk on a local file sees other processes' commits ahead of
//      its place).
//   5. Inside a snapshot (SetSnapshot: a REPEATABLE READ transaction), a full batch sends the
//      statement of the next one (a power of two at least twice its size and at least the rows
//      the walk still wants, up to `batch_rows` rows or about kAheadBytes) before its rows are
//      visited, so that the server reads ahead while the caller works, and the rows a walk has
//      not visited yet are kept: a walk that goes on from the last row it visited takes them,
//      then the batch sent ahead, whatever limit each call gives. Any other use of the session
//      (PgSession::uses) drops both first, so that a walk sees the session's own writes. The
//      snapshot makes them the rows the walk would have read itself.
#ifndef DOVEK_POSTGRESQL_PG_ROWS_H
#define DOVEK_POSTGRESQL_PG_ROWS_H

#include <cstdint>
#include <string>
#include <vector>

#include "pg_session.h"
#include "storage_types.h"

namespace dovek::engine {

class PgRows {
 public:
  static constexpr int64_t kDefaultBatchRows = 1000;
  PgRows(PgSession& session, int32_t file_id, int64_t batch_rows = kDefaultBatchRows);

  // file_store.h's calls of the same names, with their statuses: KEY_VALUE_NOT_FOUND for no such
  // row, DUPLICATE_KEY_VALUE when a unique index refuses a value, INVALID_KEY_DEFINITION for a
  // key column that is not the engine's. `then`, when given, is a statement sent in the same
  // round trip right after the write, run only when it succeeded (the COMMIT of a write of its
  // own transaction); its failure is the answer.
  int32_t InsertRow(const std::string& data, const std::vector<KeyColumnValue>& columns,
                    int64_t* position, const char* then = nullptr);
  // With `expected`, only a row that holds those bytes is changed (FileStore::
  // UpdateRowIfUnchanged).
  int32_t UpdateRow(int64_t position, const std::string& data,
                    const std::vector<KeyColumnValue>& columns, const char* then = nullptr,
                    const std::string* expected = nullptr);
  int32_t DeleteRow(int64_t position, const char* then = nullptr);
  // Inserts `count` rows (at least 1, all with the same key columns) in one statement, in order,
  // up to the first one that a unique index refuses: *positions gets the positions of the rows
  // written, ascending, and the status is DUPLICATE_KEY_VALUE when that is not all of them.
  int32_t InsertRows(const NewRow* rows, size_t count, std::vector<int64_t>* positions);
  int32_t ReadRowAt(const IndexDefinition* index, int64_t position, RecordRow* row);
  int32_t VisitRows(const IndexDefinition* index, bool forward, bool from_end,
                    int64_t place_position, const std::string& place_key, int64_t limit,
                    bool with_data, const RowVisitor& visit, bool* reached_end);
  int32_t FindInRange(const IndexDefinition& index, const KeyRange& range, bool forward,
                      bool with_data, RecordRow* row);
  int32_t CountRows(const IndexDefinition* index, bool everything, const std::string& before_key,
                    int64_t before_position, int64_t* count);
  // Whether the session's transaction holds one snapshot (invariant 5); the file's store says.
  void SetSnapshot(bool snapshot) {
    snapshot_ = snapshot;
    if (!snapshot) DropBatch();
  }

 private:
  // Runs an UPDATE or DELETE of one row (`write`, without RETURNING) and the COMMIT `then` in
  // one round trip: KEY_VALUE_NOT_FOUND, with nothing committed, when no row changed.
  int32_t WriteAndCommit(const std::string& write, const std::vector<PgParameter>& parameters,
                         const char* then);
  // The text of a walk's statement without its limit: after the place ($1 key, $2 position
  // along an index; $1 position along none) unless `from_end`.
  std::string BatchSql(const IndexDefinition* index, bool forward, bool from_end,
                       bool with_data) const;
  static std::string WithLimit(const std::string& sql, int64_t limit);
  static std::vector<PgParameter> BatchParameters(bool along_index, bool from_end,
                                                  const std::string& place_key,
                                                  const std::string& place_position);
  // Reads the batch of up to `limit` rows after the place into batch_. `wanted` is the number
  // of rows the walk still takes, this batch's included (-1: every row), for StartBatch.
  int32_t RunBatch(const IndexDefinition* index, bool forward, bool from_end,
                   int64_t place_position, const std::string& place_key, int64_t limit,
                   bool with_data, int64_t wanted);
  // Makes `rows`, read by `sql` with `limit`, the walk's batch, and in a snapshot sends the
  // statement of the batch after it when it is full (invariant 5), sized for the rows the walk
  // wants after this batch (`wanted` counts this batch's rows; -1: every row).
  void StartBatch(const std::string& sql, bool along_index, PgResult rows, int64_t limit,
                  int64_t wanted);
  // Once the batch is used up: the batch sent after it becomes the walk's (the status of its
  // statement), or, when none was sent, batch_ is left empty for a statement of its own.
  // `wanted`: the rows the walk still takes (-1: every row), for StartBatch.
  int32_t TakeNextBatch(int64_t wanted);
  // Whether a walk by `sql` from the place goes on with the rows of batch_ not visited yet.
  bool Continues(const std::string& sql, int64_t place_position,
                 const std::string& place_key) const;
  // Keeps the rest of batch_ for a walk that goes on from its last row visited (0).
  int32_t KeepBatch();
  void DropBatch();
  std::string Table() const { return table_; }
  PgSession& session_;
  std::string table_;  // "dovek_f<id>.dovek_records"
  int64_t batch_rows_;
  bool snapshot_ = false;
  // The walk's batch: its statement (from a place), its rows and the first not visited yet,
  // whether it was full (rows may follow), and the session's uses when it was last visited.
  struct Batch {
    std::string sql;
    bool along_index = false;
    PgResult rows;
    int next = 0;
    bool full = false;
    uint64_t uses = 0;
  } batch_;
  // The batch sent ahead: its statement, the row it goes on after, its limit.
  struct Ahead {
    std::string sql;
    int64_t after_position = 0;
    std::string after_key;
    int64_t limit = 0;
  } ahead_;
  // About the most bytes of rows a batch read ahead asks for.
  static constexpr int64_t kAheadBytes = int64_t{1} << 20;
};

}  // namespace dovek::engine

#endif  // DOVEK_POSTGRESQL_PG_ROWS_H
