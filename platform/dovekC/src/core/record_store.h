// record_store.h: the record manager's shared internals: rows of dovek_records, key columns,
// the handle's cursor and read-ahead, and delivery into callers' buffers.
//
// Invariants of a handle's cursor (CursorState in engine_core.h):
//   1. `positioned` means (key_column, cursor_position) is a place along `index`: Next and
//      Previous move strictly after or before it in (key, cursor position) order. Along index -1
//      the place is the cursor position alone.
//   2. `has_current_record` means the record at `cursor_position` was read, written or found by
//      this handle and not deleted through it since; writes and chunks act on that record.
//   3. The read-ahead holds rows that follow its place in its direction, in order, and serves
//      them only while its place is the handle's place, the connection's write generation is
//      the one it was filled under and its Freshness still holds (scan_freshness.cpp), so it
//      never serves a row that a committed write of this process has changed since.
//   4. While `current_record_valid`, FileObject::current_record holds the current record as this
//      handle last read or wrote it, and chunk reads are served from those bytes alone: a chunk
//      read after a positioning read sees the version that read delivered, never a mix of it and
//      a later commit. A new positioning read (or a write) takes the record as it is then.
//
// State of a handle:  unpositioned --(First/Last/Retrieve/ByCursorPosition/Create)--> current
//   current --(Delete)--> positioned without record --(Next/Previous)--> current
//   current --(Next/Previous past the end)--> current (unchanged, END_OF_FILE)
#ifndef DOVEK_ENGINE_RECORD_STORE_H
#define DOVEK_ENGINE_RECORD_STORE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine_core.h"

namespace dovek::engine {

// How far rows read before can be trusted (scan_freshness.cpp explains the rules).
struct Freshness {
  bool own_transaction = false;  // taken inside this client's transaction
  uint32_t version = 0;          // SnapshotVersion inside a transaction, else CommittedVersion
  bool version_taken = false;    // outside a transaction: whether `version` was read
  uint64_t sequence = 0;         // the file's engine-wide commit sequence
  bool tainted = false;          // another client had uncommitted writes on the file
  // The store's commit marker (FileStore::CommitMarker) and its bytes when taken: every commit
  // of any connection, in this process or another, rewrites it. Null when the store has none.
  const volatile unsigned char* commit_marker = nullptr;
  std::array<unsigned char, FileStore::kCommitMarkerBytes> commit_marker_bytes{};
};

// The read-ahead of Next/Previous (and of the key-only forms), see invariant 3.
struct FileObject::ReadAhead {
  int32_t index = DOVEK_INDEX_NONE;
  bool forward = true;
  bool with_data = true;
  std::vector<RecordRow> rows;
  size_t next = 0;           // the first row not served yet
  bool reached_end = false;  // the query that filled `rows` found no more rows after them
  size_t batch_size = 0;     // grows with every refill of one scan
  uint64_t generation = 0;
  Freshness freshness;
  std::atomic<uint64_t>* commit_sequence = nullptr;  // of the file, engine-wide, never freed
  // The place the rows continue from: the handle's place when they were fetched or served.
  int64_t place_cursor_position = 0;
  std::string place_key;
  // The row of a keyed read (RecordRetrieve), kept so that its buffers serve the next one.
  RecordRow lookup_row;
  // The change counter as last read outside a client transaction, and the commit marker copied
  // just before that read (change_counter.cpp): while the marker holds, so does the counter.
  bool counter_cached = false;
  int64_t cached_counter = 0;
  Freshness counter_marker;
};

// The handle's read-ahead, made on first use.
FileObject::ReadAhead& ReadAheadOf(FileObject& file);

// Records `status` on the handle (when there is one) and returns it.
int32_t Finish(FileObject* file, int32_t status);

// Whether a LockMode value is known.
bool LockModeValid(int32_t lock_mode);

// The index definition of `index` (0..118), or null: INVALID_INDEX.
const IndexDefinition* FindIndex(const FileConnection& connection, int32_t index);

// Checks a record about to be stored against the file definition: INVALID_ARGUMENT for a null
// record with a length or a negative length, INVALID_RECORD_LENGTH below the fixed length or
// over the maximum, VARIABLE_PART_NOT_ALLOWED beyond the fixed part of a fixed-length file.
// `whole_record_limit` applies the 61440-byte limit (Create and Update, not chunks).
int32_t CheckRecordLength(const FileDefinition& definition, const void* record, int64_t length,
                          bool whole_record_limit);

// The key column value of `record` for every index (in definition order).
int32_t ComputeKeyColumns(const FileDefinition& definition, const std::string& record,
                          std::vector<KeyColumnValue>* columns);

// Whether the store's own index enforces the no-duplicates rule of `index`: true when the index
// forbids duplicates and its encoding is one-to-one (no ACS, no segment type whose encoding
// folds distinct bytes together: FLOAT, ZSTRING, LSTRING, BOOLEAN). Then a duplicate key is a
// duplicate column value, and BuildIndex makes the store's index unique.
bool EnforcedByStore(const IndexSpec& index);

// Refuses a key that an index forbidding duplicates already holds in another record than
// `own_cursor_position` (0 for a new record): DUPLICATE_KEY_VALUE, recorded on the handle.
// Indexes that the store enforces are looked at only with `include_enforced` (to name the
// conflict after the store refused a write). `changed` (may be null) limits it to changed keys.
int32_t CheckDuplicates(FileObject& file, const std::vector<KeyColumnValue>& columns,
                        int64_t own_cursor_position, const std::vector<bool>* changed,
                        bool include_enforced = false);

// Reads the row at `cursor_position` (data and the column of `index`, -1 for none).
// KEY_VALUE_NOT_FOUND when no record is there.
int32_t ReadRowAt(FileConnection& connection, int32_t index, int64_t cursor_position,
                  RecordRow* row);

// Writes a row whose bytes replace the record at `cursor_position`, or inserts a new one when
// `cursor_position` is 0 (then `*cursor_position_out` receives the new position). A duplicate
// that a unique index of the store refused is DUPLICATE_KEY_VALUE, with nothing written.
// INVALID_OPERATION when another process changed the file's indexes since this connection
// loaded them: the caller's WriteScope must then roll the write back, and every later write of
// the connection is refused the same way until the file is opened again.
int32_t StoreRow(FileConnection& connection, int64_t cursor_position, const std::string& data,
                 const std::vector<KeyColumnValue>& columns, int64_t* cursor_position_out);

// Inserts `count` rows (at least 1, all with the same indexes) in one statement, and gives their
// positions in order in `*positions`. It stands for `count` StoreRow inserts with their statuses,
// except that it does not look for the holder of a duplicate key. A failure may come after the
// rows were written: the caller runs it in a WriteScope of its own and rolls that back.
int32_t InsertRows(FileConnection& connection, const NewRow* rows, size_t count,
                   std::vector<int64_t>* positions);

// Delivers `data` into the caller's buffer: at most `size` bytes, DATA_BUFFER_TOO_SHORT when it
// does not fit. INVALID_ARGUMENT for a negative size or a null buffer with a size.
int32_t CheckBuffer(const void* buffer, int32_t size);
int32_t Deliver(const std::string& data, void* buffer, int32_t size, int32_t* delivered);

// Makes `row` the handle's current record along `index` (its place, its cached bytes when
// `row.data` was read) and resets the chunk offset.
void SetCurrentRecord(FileObject& file, int32_t index, const RecordRow& row, bool with_data);

// Like SetCurrentRecord for a row that is not needed afterwards: the bytes and the key are
// swapped out of `*row` (which gets the handle's old buffers), so a scan step copies nothing.
void TakeCurrentRecord(FileObject& file, int32_t index, RecordRow* row, bool with_data);

// The current record's bytes (`*data` points at FileObject::current_record): the bytes the
// handle last read or wrote, whatever other clients have committed since (invariant 4); read
// once when the handle holds none. NO_CURRENT_RECORD when the handle has none or, on that read,
// it is gone.
int32_t CurrentRecordBytes(FileObject& file, const std::string** data);

// Takes the freshness of rows about to be read (before reading them), and tells later whether
// rows read under `taken` are still what the file holds.
int32_t TakeFreshness(FileObject& file, Freshness* taken);
int32_t StillFresh(FileObject& file, const Freshness& taken, bool* fresh);
// Copies the store's commit marker into `taken` (commit_marker stays null where the store has
// none), and tells later whether no connection, of this process or another, has committed
// since (false when that cannot be told).
void TakeMarker(FileConnection& connection, Freshness* taken);
bool MarkerUnchanged(const Freshness& taken);
// The engine-wide commit sequence of the handle's file, and of the file a connection's identity
// names.
std::atomic<uint64_t>& CommitSequence(FileObject& file);
std::atomic<uint64_t>& CommitSequenceOf(const std::string& identity);

// Marks that this connection changed the file, so that every read-ahead and cached record of
// its handles is known stale.
void NoteWrite(FileObject& file);

// Replaces the current record after the checks of an update (key modifiability, duplicates,
// another client's lock), inside its own WriteScope. `change` makes the new bytes from the
// record as the file holds it inside that scope, so a chunk write never builds on bytes another
// client has changed meanwhile; a status other than 0 from it ends the write with nothing done.
// Used by RecordUpdate and the chunk writes.
using RecordChange = std::function<int32_t(const std::string& stored, std::string* updated)>;
int32_t ReplaceCurrentRecord(FileObject& file, const RecordChange& change);

struct AutoincrementRun;  // autoincrement.h

// Creates one record inside the caller's WriteScope: length, AUTOINCREMENT values (written into
// `*record`), duplicates, insert. `*cursor_position` receives the new record's position.
int32_t CreateRecordInScope(FileObject& file, std::string* record, int64_t* cursor_position);
// The two halves of CreateRecordInScope, for callers that create many records. The first checks
// the length, gives the AUTOINCREMENT values (through `run` when not null, see autoincrement.h)
// and computes the key columns; the second checks duplicates, notes the keys' order and inserts.
int32_t PrepareCreatedRecord(FileObject& file, std::string* record, AutoincrementRun* run,
                             std::vector<KeyColumnValue>* columns,
                             std::vector<bool>* assigned_first);
int32_t StorePreparedRecord(FileObject& file, const std::string& record,
                            const std::vector<KeyColumnValue>& columns,
                            const std::vector<bool>& assigned_first, int64_t* cursor_position);
// Creates `records` in order inside the caller's WriteScope, as CreateRecordInScope would one
// after the other, and stops at the first that fails, returning its status: `*positions` gets
// the position of each record made, `*last` the bytes (with their values) of the last one.
int32_t CreateRecords(FileObject& file, const std::vector<std::string>& records,
                      std::vector<int64_t>* positions, std::string* last);
// Makes a record just created the handle's current record along the handle's index.
void MakeCreatedRecordCurrent(FileObject& file, const std::string& record, int64_t cursor_position);

// ---- Positioning (cursor.cpp) ----

// The checks every read makes first: a known lock mode, a usable buffer, an index of the file
// (or -1 when `allow_none`), and joining the client's transaction.
int32_t CheckRead(FileObject& file, int32_t index, bool allow_none, const void* buffer,
                  int32_t size, int32_t lock_mode);

// Visits up to `limit` rows (all of them when `limit` is negative) along `index`, in the order
// FetchRows gives, until `visit` returns false; `*reached_end` tells whether the rows ran out.
// INVALID_INDEX for an unknown index. A caller that needs only the key of the last row visited
// gives `last_key`: rows may then come without their keys (VisitedRow::key null), and when the
// last one did, `*last_key` holds its key afterwards (empty when it could not be read, which
// the returned status tells).
int32_t VisitRows(FileConnection& connection, int32_t index, bool forward, bool from_end,
                  int64_t place_cursor_position, const std::string& place_key, int64_t limit,
                  bool with_data, const RowVisitor& visit, bool* reached_end,
                  std::string* last_key = nullptr);

// Up to `limit` rows along `index` strictly after (forward) or before the place
// (place_key, place_cursor_position), or from the first (last) row when `from_end`.
// `*reached_end` tells whether no row lies beyond the ones returned.
int32_t FetchRows(FileConnection& connection, int32_t index, bool forward, bool from_end,
                  int64_t place_cursor_position, const std::string& place_key, size_t limit,
                  bool with_data, std::vector<RecordRow>* rows, bool* reached_end);

// The row whose key satisfies "key OP given key" along `index`: the first in order for EQUAL,
// GREATER and GREATER_OR_EQUAL, the last for LESS and LESS_OR_EQUAL. Along index -1 the key is
// a cursor position (8 bytes, little-endian). KEY_VALUE_NOT_FOUND when none does.
int32_t FindByKey(FileConnection& connection, int32_t comparison, int32_t index, const void* key,
                  int32_t key_length, bool with_data, RecordRow* row);

// Next or Previous along the handle's index, served from the read-ahead while it is valid.
// Takes the lock of `lock_mode` on the row before moving; on failure the handle stays put.
// `row` (may be null) receives the row; its bytes are the handle's current record in any case.
int32_t StepCursor(FileObject& file, bool forward, bool with_data, int32_t lock_mode,
                   RecordRow* row);

// The lock of a read: takes the lock of `lock_mode` on the record, and, as every positioning
// read does, ends the handle's single lock when it is on another record. RECORD_LOCKED on a
// conflict. `index` is the index the read goes along.
int32_t TakeReadLock(FileObject& file, int64_t cursor_position, int32_t lock_mode, int32_t index);

// Takes the read lock and makes the row current along `index`; the row's buffers are swapped
// with the handle's (TakeCurrentRecord).
int32_t PositionOn(FileObject& file, int32_t index, RecordRow* row, bool with_data,
                   int32_t lock_mode);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_RECORD_STORE_H
