// Client transactions and the scope of one engine write.
//
// A client's transaction spans every file it touches: at TransactionBegin nothing happens on
// disk; the first read or write of each file inside it issues BEGIN on that file's connection
// (IMMEDIATE, taking the file's write lock, for EXCLUSIVE mode and for the first write; DEFERRED
// for a read in CONCURRENT mode) and the connection joins `transaction_connections`.
// TransactionEnd commits every joined connection (the files it wrote as one, through
// multi_file_commit.cpp, when there are several), TransactionAbort rolls every one back.
//
// States of a client: idle --Begin--> active --End/Abort--> idle. Begin while active gives
// TRANSACTION_ACTIVE, End or Abort while idle NO_TRANSACTION.
//
// One engine write (WriteScope) is its own SQLite transaction outside a client transaction and a
// savepoint inside one, so a failed write leaves no trace in either case. Waits for another
// client's write lock end after kBusyWaitMilliseconds with FILE_LOCKED.
#include <unistd.h>

#include "file_coordination.h"
#include "index_order.h"
#include "multi_file_commit.h"
#include "storage.h"

namespace dovek::engine {
namespace {

// Runs a transaction statement (BEGIN, SAVEPOINT, RELEASE, COMMIT, ROLLBACK) from the
// connection's statement cache: every engine write runs two of them, and parsing them again
// each time costs about as much as a small insert.
int32_t RunControl(FileConnection& connection, const char* sql) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      connection.statements != nullptr ? connection.statements->Get(sql, &rc) : nullptr;
  if (statement == nullptr) return ExecuteSql(connection.db, sql);
  rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
}

constexpr const char* kBegin = "BEGIN";
constexpr const char* kBeginImmediate = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";
constexpr const char* kSavepoint = "SAVEPOINT dovek_write";
constexpr const char* kRelease = "RELEASE dovek_write";
constexpr const char* kRollbackToSavepoint = "ROLLBACK TO dovek_write";

// Tells other processes that the client's transaction holds the file's write lock.
void NoteTransactionWriter(FileConnection& connection, const ClientObject& client) {
  if (connection.coordination == nullptr) return;
  ForeignLockOwner writer;
  writer.known = true;
  writer.lock_mode = client.transaction_lock_mode;
  writer.transaction_level = 1;
  writer.transaction_started_ms =
      MachineMilliseconds() - (NowMilliseconds() - client.transaction_started_ms);
  connection.coordination->NoteWriter(writer);
}

void RecordFileLockConflict(FileObject& file) {
  LockConflict writer;
  if (!CurrentWriter(file.connection->identity, &writer)) {
    // Held by a client of another process: named when its transaction holds the lock.
    writer = LockConflict{};
    writer.happened = true;
    writer.file_lock = true;
    writer.same_process = false;
    ForeignLockOwner foreign;
    CoordinationFile* coordination = file.connection->coordination.get();
    if (coordination != nullptr && coordination->FindForeignWriter(&foreign)) {
      writer.client_identifier = foreign.client_identifier;
      writer.service_agent_identifier = foreign.service_agent_identifier;
      writer.explicit_lock_mode = foreign.lock_mode;
      writer.transaction_level = 1;
      writer.time_in_transaction =
          static_cast<int32_t>(MachineMilliseconds() - foreign.transaction_started_ms);
    }
  } else if (writer.transaction_level != 0) {
    writer.time_in_transaction =
        static_cast<int32_t>(NowMilliseconds() - writer.time_in_transaction);
  } else {
    writer.time_in_transaction = 0;
  }
  file.last_lock_conflict = writer;
}

// The files whose write lock the client's open transaction holds.
std::vector<std::string> WriteLockedFiles(const ClientObject* client) {
  std::vector<std::string> paths;
  if (client == nullptr) return paths;
  for (const auto& joined : client->transaction_connections) {
    if (joined->in_client_transaction &&
        sqlite3_txn_state(joined->db, "main") == SQLITE_TXN_WRITE) {
      paths.push_back(joined->path);
    }
  }
  return paths;
}

// Begins an SQLite transaction on the connection (`begin`: BEGIN or BEGIN IMMEDIATE) that sees
// the file's current definition and, where the connection may write, no undo row that a commit
// over several files left: such a row is settled first, outside the transaction, which then
// begins again. A connection that already had the file open when a committer died thus never
// writes on top of the undecided part (the undo would later overwrite that write), and a
// commit still being decided is waited for under its decision file's lock, as at an open.
int32_t BeginSettled(FileConnection& connection, const char* begin) {
  for (int attempt = 0;; ++attempt) {
    int32_t status = RunControl(connection, begin);
    if (status != 0) return status;
    bool leftover = false;
    status = RefreshChangedDefinition(connection);
    if (status == 0 && !connection.read_only) status = FindLeftoverUndo(connection, &leftover);
    if (status == 0 && !leftover) return 0;
    RunControl(connection, kRollback);
    if (status != 0) return status;
    // Each pass settles every row present; a row that stays is one another writer keeps making.
    if (attempt == 3) return DOVEK_STATUS_CODE_FILE_LOCKED;
    status = SettleInterruptedCommits(connection.db, WriteLockedFiles(connection.client));
    ++connection.write_generation;
    if (status != 0) return status;
  }
}

// Raises the read transaction of a client's transaction to a write. SQLite does not wait for the
// write lock when a reader raises itself (two raising readers could wait for each other), so
// another connection holding the lock for an instant would fail the write at once. Waiting is
// safe while nothing was committed since this snapshot (plain SQLITE_BUSY); a stale snapshot
// (SQLITE_BUSY_SNAPSHOT) can never be raised and is reported at once.
int32_t RaiseToWrite(FileConnection& connection) {
  if (sqlite3_txn_state(connection.db, "main") != SQLITE_TXN_READ) return 0;
  const int64_t started = NowMilliseconds();
  for (;;) {
    // A write statement takes the write lock when it starts, even when it changes no row.
    const int rc = sqlite3_exec(connection.db, "DELETE FROM dovek_definition WHERE 0", nullptr,
                                nullptr, nullptr);
    if (rc != SQLITE_BUSY || sqlite3_extended_errcode(connection.db) == SQLITE_BUSY_SNAPSHOT ||
        NowMilliseconds() - started >= kBusyWaitMilliseconds) {
      return rc == SQLITE_OK ? 0 : StatusFromSqlite(rc);
    }
    usleep(1000);
  }
}

// Issues BEGIN on the file's connection for the client's transaction.
int32_t JoinTransaction(FileObject& file, bool for_write) {
  ClientObject& client = *file.client;
  FileConnection& connection = *file.connection;
  const bool immediate = !connection.read_only && !file.read_only &&
                         (for_write || client.transaction_mode == DOVEK_TRANSACTION_MODE_EXCLUSIVE);
  const int32_t status = BeginSettled(connection, immediate ? kBeginImmediate : kBegin);
  if (status != 0) {
    if (status == DOVEK_STATUS_CODE_FILE_LOCKED) RecordFileLockConflict(file);
    return status;
  }
  connection.in_client_transaction = true;
  connection.transaction_wrote = false;
  client.transaction_connections.push_back(file.connection);
  if (immediate) {
    NoteWriter(connection.identity, client);
    NoteTransactionWriter(connection, client);
  }
  return 0;
}

bool InClientTransaction(const FileObject& file) {
  return file.client != nullptr && file.client->transaction_active;
}

// Ends the client's transaction on every joined connection by COMMIT or ROLLBACK.
int32_t FinishTransaction(ClientObject& client, bool commit) {
  int32_t first_failure = 0;
  // Several written files commit as one (multi_file_commit.cpp), which ends their SQLite
  // transactions; the loop ends the rest.
  if (commit && TransactionWroteSeveralFiles(client)) {
    first_failure = CommitAcrossFiles(client);
    commit = first_failure == 0;
  }
  for (const std::shared_ptr<FileConnection>& connection : client.transaction_connections) {
    if (!connection->in_client_transaction) continue;
    int32_t status = 0;
    if (sqlite3_get_autocommit(connection->db) == 0) {
      status = RunControl(*connection, commit ? kCommit : kRollback);
    }
    StopUndoRecording(*connection);
    if (status != 0) {
      // A commit that fails must not leave the transaction open: roll that file back.
      RunControl(*connection, kRollback);
      if (first_failure == 0) first_failure = status;
    }
    if (commit && status == 0) {
      KeepIndexOrderHints(*connection);
    } else {
      RestoreIndexOrderHints(*connection);
    }
    connection->in_client_transaction = false;
    connection->transaction_wrote = false;
    ++connection->write_generation;
    NoteTransactionWrite(connection->identity, client.client_identifier, false);
    if (connection->coordination != nullptr) {
      connection->coordination->NoteTransactionWrite(false);
      connection->coordination->NoteWriter(ForeignLockOwner{});
    }
    ClearWriter(connection->identity, client.client_identifier);
  }
  client.transaction_connections.clear();
  client.transaction_active = false;
  if (!commit || first_failure != 0) {
    for (void* handle : client.open_files) {
      if (FileObject* file = Lookup<FileObject>(handle)) InvalidateCursorCache(*file);
    }
  }
  ReleaseClientLocks(client);
  return first_failure;
}

}  // namespace

int32_t WriteScope::Begin() {
  if (open_) return DOVEK_STATUS_CODE_INVALID_OPERATION;
  FileConnection* connection = file_.connection.get();
  if (connection == nullptr || connection->db == nullptr) return DOVEK_STATUS_CODE_FILE_NOT_OPEN;
  if (file_.read_only || connection->read_only) return DOVEK_STATUS_CODE_FILE_READ_ONLY;
  if (connection->undo_unsettled) {
    const int32_t status = SettleBeforeWriting(*connection);
    if (status != 0) return status;
  }
  if (InClientTransaction(file_) && !connection->in_client_transaction) {
    const int32_t status = JoinTransaction(file_, /*for_write=*/true);
    if (status != 0) return status;
  }
  if (connection->in_client_transaction && !connection->transaction_wrote) {
    const int32_t status = StartUndoRecordingIfShared(*file_.client, *connection);
    if (status != 0) return status;
  }
  savepoint_ = sqlite3_get_autocommit(connection->db) == 0;
  hints_cleared_before_ = savepoint_ ? connection->cleared_order_hints.size() : 0;
  // Outside a client transaction the definition and leftover undo rows are checked once the
  // write lock is held: no other connection can change either before this write ends. Inside
  // one, joining the transaction checked them.
  int32_t status =
      savepoint_ ? RunControl(*connection, kSavepoint) : BeginSettled(*connection, kBeginImmediate);
  if (status == 0 && savepoint_) {
    status = RaiseToWrite(*connection);
    if (status != 0) {
      RunControl(*connection, kRollbackToSavepoint);
      RunControl(*connection, kRelease);
    }
  }
  if (status != 0) {
    if (status == DOVEK_STATUS_CODE_FILE_LOCKED) RecordFileLockConflict(file_);
    return status;
  }
  if (!savepoint_ && file_.client != nullptr) NoteWriter(connection->identity, *file_.client);
  if (connection->in_client_transaction && !connection->transaction_wrote) {
    connection->transaction_wrote = true;
    NoteTransactionWrite(connection->identity, file_.client->client_identifier, true);
    if (connection->coordination != nullptr) connection->coordination->NoteTransactionWrite(true);
    NoteTransactionWriter(*connection, *file_.client);
    NoteWriter(connection->identity, *file_.client);
  }
  open_ = true;
  return 0;
}

int32_t WriteScope::Commit() {
  if (!open_) return DOVEK_STATUS_CODE_INVALID_OPERATION;
  FileConnection& connection = *file_.connection;
  const int32_t status = RunControl(connection, savepoint_ ? kRelease : kCommit);
  if (status != 0) {
    RollBack();
    return status;
  }
  open_ = false;
  ++connection.write_generation;
  if (!savepoint_) {
    NoteOwnCommit(connection);
    KeepIndexOrderHints(connection);
    if (file_.client != nullptr) ClearWriter(connection.identity, file_.client->client_identifier);
  }
  return 0;
}

void WriteScope::RollBack() {
  FileConnection& connection = *file_.connection;
  if (savepoint_) {
    RunControl(connection, kRollbackToSavepoint);
    RunControl(connection, kRelease);
  } else {
    RunControl(connection, kRollback);
    if (file_.client != nullptr) ClearWriter(connection.identity, file_.client->client_identifier);
  }
  // A savepoint returns to the start of this write only: breaks that earlier writes of the
  // transaction made still stand, and so do the hints they cleared.
  RestoreIndexOrderHints(connection, hints_cleared_before_);
  open_ = false;
  ++connection.write_generation;
}

WriteScope::~WriteScope() {
  if (open_) RollBack();
}

int32_t JoinTransactionForRead(FileObject& file) {
  if (!InClientTransaction(file) || file.connection == nullptr) return 0;
  if (file.connection->in_client_transaction) return 0;
  return JoinTransaction(file, /*for_write=*/false);
}

int32_t AbortClientTransaction(ClientObject& client) {
  if (!client.transaction_active) return 0;
  return FinishTransaction(client, /*commit=*/false);
}

}  // namespace dovek::engine

extern "C" {

using dovek::engine::ClientObject;

DOVEKC_API int32_t DovekClientTransactionBegin(dovek_client handle, int32_t transaction_mode,
                                               int32_t lock_mode) {
  int32_t status = 0;
  ClientObject* client = dovek::engine::LookupClient(handle, &status);
  if (client == nullptr) return status;
  if (transaction_mode != DOVEK_TRANSACTION_MODE_EXCLUSIVE &&
      transaction_mode != DOVEK_TRANSACTION_MODE_CONCURRENT) {
    status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  } else if (lock_mode < DOVEK_LOCK_MODE_NONE || lock_mode > DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT) {
    status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  } else if (client->transaction_active) {
    status = DOVEK_STATUS_CODE_TRANSACTION_ACTIVE;
  } else {
    client->transaction_active = true;
    client->transaction_mode = transaction_mode;
    client->transaction_lock_mode = lock_mode;
    client->transaction_started_ms = dovek::engine::NowMilliseconds();
  }
  return client->last_status = status;
}

DOVEKC_API int32_t DovekClientTransactionEnd(dovek_client handle) {
  int32_t status = 0;
  ClientObject* client = dovek::engine::LookupClient(handle, &status);
  if (client == nullptr) return status;
  status = client->transaction_active ? dovek::engine::FinishTransaction(*client, true)
                                      : DOVEK_STATUS_CODE_NO_TRANSACTION;
  return client->last_status = status;
}

DOVEKC_API int32_t DovekClientTransactionAbort(dovek_client handle) {
  int32_t status = 0;
  ClientObject* client = dovek::engine::LookupClient(handle, &status);
  if (client == nullptr) return status;
  status = client->transaction_active ? dovek::engine::FinishTransaction(*client, false)
                                      : DOVEK_STATUS_CODE_NO_TRANSACTION;
  return client->last_status = status;
}

}  // extern "C"
