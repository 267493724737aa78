// The engine's core objects: clients, the connections they hold to engine files, and the file
// handles with their cursors.
//
// Ownership and lifetimes:
//   - A ClientObject lives from DovekClientAllocate to DovekClientFree (or Stop). It owns one
//     FileConnection per engine file it has open, shared by all its FileObjects on that file.
//   - A FileObject lives from DovekClientFileOpen to DovekClientFileClose, Reset, Stop or the
//     client's Free; closing a handle releases its locks and, with the last handle of the client
//     on that file, the connection.
//
// Storage of one engine file (one SQLite database, WAL journal mode):
//   PRAGMA application_id = kApplicationId, PRAGMA user_version = kStorageVersion (new files;
//   kOldestStorageVersion..kStorageVersion are opened)
//   dovek_definition(name TEXT PRIMARY KEY, value)       file attributes and owner
//   dovek_indexes(number INTEGER PRIMARY KEY, ...)        one row per index
//   dovek_segments(index_number, position, ...)           the key segments of each index
//   dovek_records(cursor_position INTEGER PRIMARY KEY, data BLOB NOT NULL, key_N BLOB ...)
//     one column key_N per index N, holding IndexColumnValue() of the record's key (the encoded
//     key alone; versions 100 and 101 added the raw key, storage_upgrade.h), NULL for a
//     null key; an SQLite index dovek_index_N on (key_N) WHERE key_N IS NOT NULL.
//   dovek_index_order(index_number INTEGER PRIMARY KEY, in_cursor_order INTEGER NOT NULL)
//     whether an index still lists its records in cursor-position order (index_order.h);
//     absent in files of storage version 100, which are read and written all the same.
//
// Invariants:
//   1. A record's cursor position is its rowid; it never changes while the record lives, and a
//      deleted record's position is never given to a later record (AUTOINCREMENT semantics are
//      kept by the engine: positions only grow).
//   2. Every key_N column agrees with the record's bytes and the definition of index N.
//   3. Every engine write runs inside a WriteScope: all of it lands or none of it does.
//   4. A client's handles on one file share its FileConnection, so a client sees its own
//      uncommitted writes; other clients' connections do not see them until commit.
#ifndef DOVEK_ENGINE_CORE_H
#define DOVEK_ENGINE_CORE_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dovekC.h"
#include "engine_objects.h"
#include "file_store.h"
#include "handle_table.h"
#include "key_encoding.h"

namespace dovek::engine {

constexpr int32_t kApplicationId = 0x44564B31;  // "DVK1"
constexpr int32_t kStorageVersion = 102;
// The oldest storage version this engine opens (100: without dovek_index_order).
constexpr int32_t kOldestStorageVersion = 100;
// Key columns hold the encoded key alone from this version on (storage_upgrade.h).
constexpr int32_t kFirstVersionWithEncodedKeysAlone = 102;

struct ClientObject;
class StorageBackend;
class BackendConnectionState;

// One client's connection to one engine file.
struct FileConnection {
  ~FileConnection();
  ClientObject* client = nullptr;
  // The backend that made the connection and keeps the file (storage_backend.h).
  StorageBackend* backend = nullptr;
  std::string path;      // absolute, normalized: the name the backend opens
  std::string identity;  // the file's key in the engine's registries
  // The record manager's way to the file's rows and tables (file_store.h).
  std::unique_ptr<FileStore> store;
  // What the backend keeps for this connection (storage_backend.h), such as its handle on the
  // file, which the store works through: destroyed after the store.
  std::unique_ptr<BackendConnectionState> backend_state;
  FileDefinition definition;
  // SQLite's schema version when `definition` was loaded: a change of it means that another
  // connection changed the indexes, and the definition is loaded again before the next write.
  int64_t schema_version = 0;
  bool read_only = false;
  int32_t open_mode = DOVEK_OPEN_MODE_NORMAL;
  int32_t handle_count = 0;
  // Whether the client's transaction has issued BEGIN on this connection.
  bool in_client_transaction = false;
  // Bumped on every write through this connection; with the store's versions it tells a
  // read-ahead buffer that it is stale (scan_freshness.cpp).
  uint64_t write_generation = 0;
  // Whether the client's transaction has written through this connection.
  bool transaction_wrote = false;
  // DovekFileSetRebuildable: the file's part of a client transaction commits after the other
  // local files' and outside their commit over several files (multi_file_commit.cpp).
  bool rebuildable = false;
  // Indexes whose order hint was cleared inside the open SQLite transaction, oldest first
  // (index_order.h). A WriteScope notes how many there were when it began, so that its rollback
  // sets back only the hints it cleared itself.
  std::vector<int32_t> cleared_order_hints;
};

// Where a handle stands along its current index.
struct CursorState {
  int32_t index = DOVEK_INDEX_NONE;  // the current index
  bool positioned = false;           // Next/Previous have a place to move from
  bool has_current_record = false;   // false after a delete, though the place stays
  int64_t cursor_position = 0;       // rowid of the current (or last deleted) record
  std::string key_column;            // key_N value at the place (empty for index -1)
  int32_t chunk_offset = 0;          // where the last chunk operation ended
};

// The last lock conflict of a handle, for GetInformation.
struct LockConflict {
  bool happened = false;
  int32_t client_identifier = 0;
  int32_t service_agent_identifier = 0;
  bool same_process = true;
  int32_t explicit_lock_mode = 0;
  bool file_lock = false;
  bool record_lock = false;
  int32_t index = -1;
  int32_t transaction_level = 0;
  int32_t time_in_transaction = 0;  // milliseconds
  std::string host;                 // the owner's machine, when it is another than this one
};

struct FileObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kFile;
  FileObject() : HandleObject(kKind) {}
  ClientObject* client = nullptr;
  std::shared_ptr<FileConnection> connection;
  int32_t open_timestamp = 0;  // seconds since the Unix epoch when opened
  CursorState cursor;
  // The current record's bytes as this handle last read or wrote them; chunk reads are served
  // from them. Not valid after a key-only positioning, a delete or an aborted transaction: the
  // next chunk read then reads the record once and holds it.
  std::string current_record;
  bool current_record_valid = false;
  // Record locks this handle holds: the single lock (0: none) and the multiple locks.
  int64_t single_lock = 0;
  std::set<int64_t> multiple_locks;
  LockConflict last_lock_conflict;
  // A handle opened read-only (by OpenMode, or by OwnerMode without the owner name); the
  // connection may still be writable for the client's other handles.
  bool read_only = false;
  bool wrong_owner = false;
  bool exclusive = false;  // opened with OPEN_MODE_EXCLUSIVE
  int32_t duplicate_conflict_index = -1;
  int64_t duplicate_conflict_cursor_position = 0;
  // Read-ahead of scans, owned by the record manager (cursor.cpp).
  struct ReadAhead;
  std::shared_ptr<ReadAhead> read_ahead;
};

struct ClientObject : HandleObject {
  static constexpr HandleKind kKind = HandleKind::kClient;
  ClientObject() : HandleObject(kKind) {}
  int32_t client_identifier = 0;
  int32_t service_agent_identifier = 0;
  int32_t process_id = 0;
  int32_t thread_id = 0;
  std::string current_directory;
  std::set<std::string> logged_in;  // database URIs without their credentials
  std::map<std::string, std::weak_ptr<FileConnection>> connections;  // by identity
  std::set<void*> open_files;  // handles of this client's FileObjects
  // The client's transaction.
  bool transaction_active = false;
  int32_t transaction_mode = DOVEK_TRANSACTION_MODE_EXCLUSIVE;
  int32_t transaction_lock_mode = DOVEK_LOCK_MODE_NONE;
  int64_t transaction_started_ms = 0;
  // Connections the transaction has joined, held so that closing the last handle of a file
  // before the end cannot drop its uncommitted writes.
  std::vector<std::shared_ptr<FileConnection>> transaction_connections;
  // Files under continuous operation: the identity of each, by the name it was begun with.
  std::map<std::string, std::string> continuous_operation;
  bool stopped = false;  // after Stop every call but Free and GetLastStatusCode is refused
};

// ---- Provided by the storage and lifecycle side (client.cpp, storage.cpp, transactions.cpp,
// locks.cpp, status_map.cpp) -------------------------------------------------------------

// Looks up a file handle; writes INVALID_HANDLE into *status when it is not a live file handle.
FileObject* LookupFile(dovek_file file, int32_t* status);

// One engine write (a record create, update, delete, index build, bulk create...). Inside the
// client's transaction it first joins the transaction (BEGIN on that connection if it has not
// been issued yet). It opens a savepoint when an SQLite transaction is already open on the
// connection (the client's, or an enclosing scope's), and else a transaction of its own (BEGIN
// IMMEDIATE, waiting a bounded time for another client's write lock). Commit() releases the
// savepoint or commits to disk; destruction without Commit() rolls everything of the scope
// back. Begin() returns FILE_READ_ONLY on a read-only open, FILE_LOCKED
// when another client holds the write lock past the bounded wait, or another status.
class WriteScope {
 public:
  explicit WriteScope(FileObject& file) : file_(file) {}
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  int32_t Begin();
  // The next row write is the scope's last: outside a client transaction its store may send the
  // commit with it (file_store.h).
  void LastRowWriteNext();
  int32_t Commit();

 private:
  void RollBack();
  FileObject& file_;
  bool open_ = false;
  bool savepoint_ = false;  // nested in an open SQLite transaction, else its own transaction
  size_t hints_cleared_before_ = 0;  // FileConnection::cleared_order_hints at Begin()
};

// Joins the client's transaction before a read, so that reads inside a transaction see one
// snapshot. Outside a transaction it does nothing. Returns a status.
int32_t JoinTransactionForRead(FileObject& file);

// Record locks (between every client the file's backend coordinates). Takes the lock of `lock_mode`
// (LockMode) on the record at `cursor_position` for this handle; a single lock replaces the
// handle's previous single lock. Mode 0 (none) takes nothing and only ends the handle's single
// lock, since every read releases it; a plain read never conflicts with another client's lock.
// Returns RECORD_LOCKED when another client holds it (after the bounded wait of a WAIT mode),
// recording the conflict on the handle. `read_index` is the index the locking read went along,
// reported to other clients as the owner's index (the handle's cursor may not have moved yet).
int32_t LockRecord(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                   int32_t read_index);
// Whether another client holds a lock on the record (for writes, which must not change a
// record another client has locked): 0, or RECORD_LOCKED with the conflict recorded.
int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position);
// Releases this handle's locks by UnlockMode; ReleaseAllLocks at close.
int32_t UnlockRecords(FileObject& file, int32_t unlock_mode);
int32_t UnlockCursorPosition(FileObject& file, int64_t cursor_position);
void ReleaseAllLocks(FileObject& file);

// Rewrites the stored definition of the file after an index change (IndexCreate, IndexDrop),
// inside the caller's WriteScope, and clears the statement cache.
int32_t StoreIndexDefinition(FileConnection& connection, const IndexDefinition& index);
int32_t RemoveIndexDefinition(FileConnection& connection, int32_t index_number);

// Turns index attributes into the definition of index number `number` (the caller picks the
// number: attributes.index, or the lowest free one), validated against the file's fixed record
// length (ValidateIndex and the ACS checks). Statuses as ValidateIndex and AcsTableFor give them.
int32_t IndexDefinitionFromAttributes(const IndexAttributesObject& attributes, int32_t number,
                                      int32_t fixed_record_length, IndexDefinition* index);

// The lowest index number that `definition` does not use (-1 when all are taken).
int32_t LowestFreeIndexNumber(const FileDefinition& definition);

// ---- Provided by the record manager (records.cpp, cursor.cpp, indexes.cpp, bulk.cpp) -------

// Builds index `index` over every record already in the file (inside the caller's WriteScope):
// adds the column and the SQLite index, fills the keys. DUPLICATE_KEY_VALUE when the records
// break a no-duplicates rule (and records the conflict on the handle).
int32_t BuildIndex(FileObject& file, const IndexDefinition& index);

// Forgets a handle's read-ahead and cached record (after a close or a schema change).
void InvalidateCursorCache(FileObject& file);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_CORE_H
