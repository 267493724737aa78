// Client transactions and the scope of one engine write.
//
// A client's transaction spans every file it touches: at TransactionBegin nothing happens on
// disk; the first read or write of each file inside it begins that file's part on its connection
// (taking the file's write lock for EXCLUSIVE mode and for the first write; a snapshot alone for
// a read in CONCURRENT mode) and the connection joins `transaction_connections`. TransactionEnd
// commits every joined connection (the files it wrote as one, in all of them or in none, but
// for a failure or crash between a server's part and the local part: FinishTransaction),
// TransactionAbort rolls every one back.
//
// States of a client: idle --Begin--> active --End/Abort--> idle. Begin while active gives
// TRANSACTION_ACTIVE, End or Abort while idle NO_TRANSACTION.
//
// One engine write (WriteScope) is its own transaction of the file outside a client transaction
// and a savepoint of the file's store inside one, so a failed write leaves no trace in either
// case. Waits for another client's write lock end after kBusyWaitMilliseconds with FILE_LOCKED.
//
// The file's backend (storage_backend.h) begins each file's part, commits or rolls back the
// client's transaction over its files, and tells other clients who holds a file's write lock and
// which files hold pending writes; what is decided here holds for every backend.
#include <algorithm>

#include "clients.h"
#include "file_store.h"
#include "index_order.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

// Begins the client's transaction on the file's connection.
int32_t JoinTransaction(FileObject& file, bool for_write) {
  ClientObject& client = *file.client;
  FileConnection& connection = *file.connection;
  StorageBackend& backend = *connection.backend;
  const bool immediate = !connection.read_only && !file.read_only &&
                         (for_write || client.transaction_mode == DOVEK_TRANSACTION_MODE_EXCLUSIVE);
  const int32_t status = backend.BeginOnFile(connection, immediate);
  if (status != 0) {
    if (status == DOVEK_STATUS_CODE_FILE_LOCKED) backend.RecordWriteLockOwner(file);
    return status;
  }
  connection.in_client_transaction = true;
  connection.transaction_wrote = false;
  client.transaction_connections.push_back(file.connection);
  if (immediate) backend.NoteTransactionWriteLock(connection);
  return 0;
}

bool InClientTransaction(const FileObject& file) {
  return file.client != nullptr && file.client->transaction_active;
}

// Ends the client's transaction on every joined connection, each backend ending its files:
// first the backends that keep files on a server, then the one of files on local disk, each
// part committing only while every earlier one did (a failure rolls back the rest). Each
// backend's part is one (a server's database commits once; local files through
// multi_file_commit.cpp), but nothing spans two backends, so the order decides what a failure
// between them leaves: the likely failures are the server's (a conflict, a lost session, a
// refused write), and they come first, while the local part can still be rolled back. What
// the local part's failure, or a crash, after the server's commit leaves is stated in
// dovekC.h (TransactionEnd).
int32_t FinishTransaction(ClientObject& client, bool commit) {
  int32_t first_failure = 0;
  std::vector<bool> committed(client.transaction_connections.size(), false);
  std::vector<StorageBackend*> backends;
  for (const bool on_server : {true, false}) {
    for (const std::shared_ptr<FileConnection>& connection : client.transaction_connections) {
      StorageBackend* backend = connection->backend;
      if (backend->KeepsFilesOnServer() != on_server) continue;
      if (std::find(backends.begin(), backends.end(), backend) != backends.end()) continue;
      backends.push_back(backend);
      const int32_t status =
          backend->EndClientTransaction(client, commit && first_failure == 0, &committed);
      if (first_failure == 0) first_failure = status;
    }
  }
  for (size_t i = 0; i < client.transaction_connections.size(); ++i) {
    FileConnection& connection = *client.transaction_connections[i];
    if (!connection.in_client_transaction) continue;
    if (committed[i]) {
      KeepIndexOrderHints(connection);
      // The transaction's writes land only now: read-ahead of this process must see them.
      if (connection.transaction_wrote) CommitSequenceOf(connection.identity).fetch_add(1);
    } else {
      RestoreIndexOrderHints(connection);
    }
    connection.in_client_transaction = false;
    connection.transaction_wrote = false;
    ++connection.write_generation;
    connection.backend->TransactionLeftFile(connection);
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
  if (connection == nullptr || connection->store == nullptr) {
    return DOVEK_STATUS_CODE_FILE_NOT_OPEN;
  }
  if (file_.read_only || connection->read_only) return DOVEK_STATUS_CODE_FILE_READ_ONLY;
  StorageBackend& backend = *connection->backend;
  int32_t status = backend.PrepareWrite(*connection);
  if (status != 0) return status;
  if (InClientTransaction(file_) && !connection->in_client_transaction) {
    status = JoinTransaction(file_, /*for_write=*/true);
    if (status != 0) return status;
  }
  if (connection->in_client_transaction && !connection->transaction_wrote) {
    status = backend.PrepareTransactionWrite(*connection);
    if (status != 0) return status;
  }
  FileStore& store = *connection->store;
  savepoint_ = store.InTransaction();
  hints_cleared_before_ = savepoint_ ? connection->cleared_order_hints.size() : 0;
  // Outside a client transaction the definition and leftover undo rows are checked once the
  // write lock is held: no other connection can change either before this write ends. Inside
  // one, joining the transaction checked them.
  status = savepoint_ ? store.Savepoint() : backend.BeginOnFile(*connection, /*write_lock=*/true);
  if (status == 0 && savepoint_) {
    // A client transaction that has only read so far takes the write lock now.
    status = store.RaiseToWrite();
    if (status != 0) {
      store.RollbackToSavepoint();
      store.ReleaseSavepoint();
    }
  }
  if (status != 0) {
    if (status == DOVEK_STATUS_CODE_FILE_LOCKED) backend.RecordWriteLockOwner(file_);
    return status;
  }
  if (!savepoint_) backend.NoteWriteLock(*connection);
  if (connection->in_client_transaction && !connection->transaction_wrote) {
    connection->transaction_wrote = true;
    backend.NoteTransactionWrote(*connection);
  }
  open_ = true;
  return 0;
}

void WriteScope::LastRowWriteNext() {
  if (open_ && !savepoint_) file_.connection->store->CommitWithNextRowWrite();
}

int32_t WriteScope::Commit() {
  if (!open_) return DOVEK_STATUS_CODE_INVALID_OPERATION;
  FileConnection& connection = *file_.connection;
  FileStore& store = *connection.store;
  const int32_t status = savepoint_ ? store.ReleaseSavepoint() : store.CommitTransaction();
  if (status != 0) {
    RollBack();
    return status;
  }
  open_ = false;
  ++connection.write_generation;
  if (!savepoint_) {
    KeepIndexOrderHints(connection);
    connection.backend->WriteEnded(connection, /*committed=*/true);
  }
  return 0;
}

void WriteScope::RollBack() {
  FileConnection& connection = *file_.connection;
  FileStore& store = *connection.store;
  if (savepoint_) {
    store.RollbackToSavepoint();
    store.ReleaseSavepoint();
  } else {
    store.RollbackTransaction();
    connection.backend->WriteEnded(connection, /*committed=*/false);
  }
  // A savepoint returns to the start of this write only: breaks that earlier writes of the
  // transaction made still stand, and so do the hints they cleared.
  RestoreIndexOrderHints(connection, hints_cleared_before_);
  open_ = false;
  ++connection.write_generation;
  // What refused the write may be known only now, and asked about only once it is taken back.
  connection.backend->RecordRefusedWrite(file_);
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
