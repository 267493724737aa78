// The backend of engine files on local disk (sqlite_backend.h): each call of the interface is
// answered by the SQLite storage (storage.h), the registry of this process's opens
// (file_registry.cpp), its lock table (record_locks.cpp), the companion lock file that holds
// both between processes (file_coordination.h) and the commit over several files
// (multi_file_commit.h).
//
// Invariants:
//   1. Every connection this backend makes holds the file between processes (its companion's
//      open byte) from before SQLite opens the file until after SQLite has closed it, and is
//      counted in the registry while a handle of it is open.
//   2. A client transaction's SQLite transaction on a file is begun only by BeginOnFile and
//      ended only by EndClientTransaction.
#include "sqlite_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "clients.h"
#include "file_coordination.h"
#include "file_store.h"
#include "integrity_check.h"
#include "multi_file_commit.h"
#include "paths.h"
#include "record_locks.h"
#include "sqlite_connection.h"
#include "sqlite_file_store.h"
#include "sqlite_status.h"
#include "statement_cache.h"
#include "storage.h"

namespace dovek::engine {
namespace {

// The client's transaction as other processes see it when it holds a file's write lock.
ForeignLockOwner TransactionWriter(const ClientObject& client) {
  ForeignLockOwner writer;
  writer.known = true;
  writer.lock_mode = client.transaction_lock_mode;
  writer.transaction_level = 1;
  writer.transaction_started_ms =
      MachineMilliseconds() - (NowMilliseconds() - client.transaction_started_ms);
  return writer;
}

// Tells other processes that the client's transaction holds the file's write lock.
void NoteTransactionWriter(FileConnection& connection, const ClientObject& client) {
  CoordinationFile* coordination = CoordinationOf(connection);
  if (coordination != nullptr) coordination->NoteWriter(TransactionWriter(client));
}

// The files whose write lock the client's open transaction holds.
std::vector<std::string> WriteLockedFiles(const ClientObject* client) {
  std::vector<std::string> paths;
  if (client == nullptr) return paths;
  for (const auto& joined : client->transaction_connections) {
    if (joined->in_client_transaction && joined->store->InWriteTransaction()) {
      paths.push_back(joined->path);
    }
  }
  return paths;
}

// Begins an SQLite transaction on the connection (`write_lock`: BEGIN IMMEDIATE) that sees
// the file's current definition and, where the connection may write, no undo row that a commit
// over several files left: such a row is settled first, outside the transaction, which then
// begins again. A connection that already had the file open when a committer died thus never
// writes on top of the undecided part (the undo would later overwrite that write), and a
// commit still being decided is waited for under its decision file's lock, as at an open.
int32_t BeginSettled(FileConnection& connection, bool write_lock) {
  for (int attempt = 0;; ++attempt) {
    int32_t status = connection.store->BeginTransaction(write_lock);
    if (status != 0) return status;
    bool leftover = false;
    status = RefreshChangedDefinition(connection);
    if (status == 0 && !connection.read_only) status = FindLeftoverUndo(connection, &leftover);
    if (status == 0 && !leftover) return 0;
    connection.store->RollbackTransaction();
    if (status != 0) return status;
    // Each pass settles every row present; a row that stays is one another writer keeps making.
    if (attempt == 3) return DOVEK_STATUS_CODE_FILE_LOCKED;
    status = SettleInterruptedCommits(DbOf(connection), WriteLockedFiles(connection.client));
    ++connection.write_generation;
    if (status != 0) return status;
  }
}

// Makes the connection's commits sync or not, as its handles ask (commits_sync_wanted). SQLite
// refuses the change inside a transaction: it then waits, and the call answers 0. Commits that do
// not sync also checkpoint a tenth as often: a checkpoint syncs the log and the file, the one
// wait for the disk such commits still make, and most of its pages are the same few pages
// written again and again (a table's last leaf, the change counter's).
int32_t ApplyCommitsSetting(FileConnection& connection) {
  SqliteConnectionState& state = SqliteStateOf(connection);
  if (state.commits_sync == state.commits_sync_wanted || sqlite3_get_autocommit(state.db) == 0) {
    return 0;
  }
  const int32_t status = ExecuteSql(
      state.db, state.commits_sync_wanted
                    ? "PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 1000"
                    : "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 10000");
  if (status == 0) state.commits_sync = state.commits_sync_wanted;
  return status;
}

// Renames without ever replacing an existing file.
int32_t RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS;
  if (errno != EINVAL && errno != ENOSYS) {
    return errno == EACCES || errno == EPERM ? DOVEK_STATUS_CODE_ACCESS_DENIED
                                             : DOVEK_STATUS_CODE_IO_ERROR;
  }
  if (link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS : DOVEK_STATUS_CODE_IO_ERROR;
  }
  unlink(from.c_str());
  return 0;
}

class Backend final : public StorageBackend {
 public:
  bool KeepsFilesOnServer() const override { return false; }

  int32_t ResolveName(const std::string& current_directory, const char* name,
                      std::string* resolved) override {
    return ResolveFileName(current_directory, name, resolved);
  }

  int32_t CheckFile(ClientObject&, const std::string& name) override {
    return CheckEngineFile(name);
  }

  int32_t CreateFile(ClientObject&, const std::string& name, const FileDefinition& definition,
                     const IndexDefinition* index, int32_t create_mode) override {
    return CreateEngineFile(name, definition, index, create_mode);
  }

  int32_t DeleteFile(ClientObject&, const std::string& path) override {
    return ChangeUnusedFile(path, [&]() -> int32_t {
      // Settled first, the main file holds everything: the log can go before it, and a stop
      // between the two leaves a whole file, never a log that a later file of the name adopts.
      // A file that cannot be settled for any reason but use (a damaged one) is deleted all the
      // same.
      const int32_t settled = SettleFile(path);
      if (settled == DOVEK_STATUS_CODE_FILE_IN_USE) return settled;
      RemoveStaleCompanions(path);
      if (unlink(path.c_str()) != 0) {
        return errno == ENOENT ? DOVEK_STATUS_CODE_FILE_NOT_FOUND : DOVEK_STATUS_CODE_ACCESS_DENIED;
      }
      return 0;
    });
  }

  int32_t RenameFile(ClientObject&, const std::string& from, const std::string& to) override {
    if (KindOfPath(to) != PathKind::kMissing) return DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS;
    if (KindOfPath(ParentDirectory(to)) != PathKind::kDirectory) {
      return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
    }
    return ChangeUnusedFile(from, [&]() -> int32_t {
      // The file travels as one file: its log is folded in first (or nothing moves), stale
      // companions of the new name are removed so that they cannot be applied to it.
      int32_t result = SettleFile(from);
      if (result != 0) return result;
      RemoveStaleCompanions(to);
      return RenameNoReplace(from, to);
    });
  }

  int32_t OpenHandle(ClientObject& client, const std::string& path, bool exclusive,
                     bool for_reading, std::shared_ptr<FileConnection>* connection) override {
    const std::string identity = FileIdentity(path);
    if (identity.empty()) return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
    std::string open_path;
    int32_t status =
        RegisterOpenHandle(identity, path, client.client_identifier, exclusive, &open_path);
    if (status != 0) return status;
    status = ConnectionFor(client, open_path, identity, connection, for_reading);
    if (status != 0) UnregisterOpenHandle(identity, client.client_identifier, exclusive);
    return status;
  }

  int32_t ConfirmHandle(FileConnection& connection, bool exclusive) override {
    // Other processes' opens and exclusive opens are met here (file_coordination.h).
    return CoordinationOf(connection)->AttachHandle(exclusive);
  }

  void CloseHandle(ClientObject& client, std::shared_ptr<FileConnection> connection, bool exclusive,
                   bool confirmed) override {
    const std::string identity = connection->identity;
    CoordinationFile* coordination = CoordinationOf(*connection);
    if (confirmed && coordination != nullptr) coordination->DetachHandle(exclusive);
    // The client's transaction keeps the connection alive until it ends.
    connection.reset();
    UnregisterOpenHandle(identity, client.client_identifier, exclusive);
  }

  // Inside a transaction SQLite refuses the change: it is made once the transaction ends, or
  // before the next write outside it.
  int32_t SetCommitsDurable(FileConnection& connection, bool durable) override {
    SqliteStateOf(connection).commits_sync_wanted = durable;
    return ApplyCommitsSetting(connection);
  }

  int32_t ReadOwner(FileConnection& connection, int32_t* owner_mode, std::string* owner_salt,
                    std::string* owner_hash) override {
    int rc = SQLITE_OK;
    sqlite3_stmt* statement = SqliteStateOf(connection)
                                  .statements->Get(
                                      "SELECT name, value FROM dovek_definition"
                                      " WHERE name IN ('owner_mode', 'owner_salt', 'owner_hash')",
                                      &rc);
    if (statement == nullptr) return StatusFromSqlite(rc);
    *owner_mode = DOVEK_OWNER_MODE_NONE;
    owner_salt->clear();
    owner_hash->clear();
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      // A text SQLite could not deliver (no memory) reads as empty: the owner check then fails
      // closed, since no name matches an empty hash.
      const char* key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const std::string name = key == nullptr ? "" : key;
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
      if (name == "owner_mode") *owner_mode = sqlite3_column_int(statement, 1);
      if (name == "owner_salt") *owner_salt = text == nullptr ? "" : text;
      if (name == "owner_hash") *owner_hash = text == nullptr ? "" : text;
    }
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
  }

  int32_t HoldFileAlone(FileConnection& connection) override {
    CoordinationFile* coordination = CoordinationOf(connection);
    return coordination != nullptr ? coordination->HoldAlone(false) : 0;
  }

  void ReleaseFileAlone(FileConnection& connection) override {
    if (CoordinationFile* coordination = CoordinationOf(connection)) coordination->ReleaseAlone();
  }

  FileUseReport ReadFileUse(const FileConnection& connection) override {
    const FileUse use = engine::ReadFileUse(connection.identity);
    // Other processes' clients are counted from the holder table of the file's companion.
    CoordinationFile* coordination = CoordinationOf(connection);
    const ForeignUse foreign =
        coordination != nullptr ? coordination->ReadForeignUse() : ForeignUse{};
    FileUseReport report;
    report.identifier = use.identifier;
    report.usage_count = use.usage_count + foreign.handle_count;
    report.client_transactions = use.client_transactions + foreign.client_transactions;
    report.explicit_locks =
        record_lock_table::ExplicitLockCount(connection.identity) + foreign.lock_count;
    report.continuous_operation =
        IsUnderContinuousOperation(connection.identity) || foreign.continuous_operation;
    return report;
  }

  bool TransactionsHoldPendingWrites(const FileConnection& connection) override {
    return AnyTransactionWrote() &&
           engine::ReadFileUse(connection.identity).client_transactions > 0;
  }

  int32_t UnusedPageCount(FileConnection& connection, int64_t* count) override {
    int rc = SQLITE_OK;
    sqlite3_stmt* statement =
        SqliteStateOf(connection).statements->Get("PRAGMA freelist_count", &rc);
    if (statement == nullptr) return StatusFromSqlite(rc);
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) *count = sqlite3_column_int64(statement, 0);
    sqlite3_reset(statement);
    return rc == SQLITE_ROW ? 0 : StatusFromSqlite(rc);
  }

  int32_t BeginOnFile(FileConnection& connection, bool write_lock) override {
    return BeginSettled(connection, write_lock);
  }

  int32_t PrepareWrite(FileConnection& connection) override {
    const int32_t status = ApplyCommitsSetting(connection);
    if (status != 0) return status;
    return SqliteStateOf(connection).undo_unsettled ? SettleBeforeWriting(connection) : 0;
  }

  int32_t PrepareTransactionWrite(FileConnection& connection) override {
    return StartUndoRecordingIfShared(*connection.client, connection);
  }

  void NoteTransactionWriteLock(FileConnection& connection) override {
    NoteWriter(connection.identity, *connection.client);
    NoteTransactionWriter(connection, *connection.client);
  }

  void NoteTransactionWrote(FileConnection& connection) override {
    const ClientObject& client = *connection.client;
    NoteTransactionWrite(connection.identity, client.client_identifier, true);
    if (CoordinationFile* coordination = CoordinationOf(connection)) {
      coordination->NoteTransactionWriter(TransactionWriter(client));
    }
    NoteWriter(connection.identity, client);
  }

  void NoteWriteLock(FileConnection& connection) override {
    if (connection.client != nullptr) NoteWriter(connection.identity, *connection.client);
  }

  void WriteEnded(FileConnection& connection, bool committed) override {
    if (committed) NoteOwnCommit(connection);
    if (connection.client != nullptr) {
      ClearWriter(connection.identity, connection.client->client_identifier);
    }
  }

  void RecordWriteLockOwner(FileObject& file) override {
    LockConflict writer;
    if (!CurrentWriter(file.connection->identity, &writer)) {
      // Held by a client of another process: named when its transaction holds the lock.
      writer = LockConflict{};
      writer.happened = true;
      writer.file_lock = true;
      writer.same_process = false;
      ForeignLockOwner foreign;
      CoordinationFile* coordination = CoordinationOf(*file.connection);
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

  int32_t EndClientTransaction(ClientObject& client, bool commit,
                               std::vector<bool>* committed) override {
    int32_t first_failure = 0;
    // Several written files commit as one (multi_file_commit.cpp), which ends their SQLite
    // transactions; the loop ends the rest.
    if (commit && TransactionWroteSeveralFiles(client)) {
      first_failure = CommitAcrossFiles(client);
      commit = first_failure == 0;
    }
    committed->resize(client.transaction_connections.size(), false);
    // Rebuildable files last, each only once the others have committed; their failure is
    // theirs alone (multi_file_commit.cpp).
    for (const bool rebuildable : {false, true}) {
      for (size_t i = 0; i < client.transaction_connections.size(); ++i) {
        FileConnection& connection = *client.transaction_connections[i];
        if (connection.backend != this || !connection.in_client_transaction ||
            connection.rebuildable != rebuildable) {
          continue;
        }
        const bool commit_this = commit && first_failure == 0;
        FileStore& store = *connection.store;
        int32_t status = 0;
        if (store.InTransaction()) {
          // A commit here writes no undo row (those go in CommitAcrossFiles): when the file held
          // none at this very state, it holds none after the commit either, and the next join
          // need not look again (FindLeftoverUndo).
          const SqliteConnectionState& state = SqliteStateOf(connection);
          const bool undo_checked_here = commit_this && state.undo_checked &&
                                         DataVersion(state.db) == state.undo_checked_version;
          status = commit_this ? store.CommitTransaction() : store.RollbackTransaction();
          if (status == 0 && undo_checked_here) NoteOwnCommit(connection);
        }
        StopUndoRecording(connection);
        if (status != 0) {
          // A commit that fails must not leave the transaction open: roll that file back.
          store.RollbackTransaction();
          if (first_failure == 0 && !rebuildable) first_failure = status;
        }
        // A setting a handle asked for inside the transaction; should it fail here, the next
        // write outside a transaction makes it again and answers its failure.
        ApplyCommitsSetting(connection);
        (*committed)[i] = commit_this && status == 0;
      }
    }
    return first_failure;
  }

  void TransactionLeftFile(FileConnection& connection) override {
    const int32_t client_identifier = connection.client->client_identifier;
    NoteTransactionWrite(connection.identity, client_identifier, false);
    if (CoordinationFile* coordination = CoordinationOf(connection)) {
      coordination->NoteTransactionEnded();
    }
    ClearWriter(connection.identity, client_identifier);
  }

  int32_t AcquireRecordLock(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                            int32_t read_index) override {
    return record_lock_table::AcquireRecordLock(file, cursor_position, lock_mode, read_index);
  }

  void ReleaseRecordLock(FileObject& file, int64_t cursor_position) override {
    record_lock_table::ReleaseRecordLock(file, cursor_position);
  }

  int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position) override {
    return record_lock_table::CheckRecordWritable(file, cursor_position);
  }

  int32_t BeginContinuousOperation(const std::string& name, std::string* key) override {
    return BeginContinuousOperationOf(name, key);
  }

  void EndContinuousOperation(const std::string& key) override { EndContinuousOperationOf(key); }

  int32_t CheckIntegrity(ClientObject&, const std::string& name, std::string* report) override {
    return CheckFileIntegrity(name, report);
  }

  int32_t ListFiles(ClientObject&, const std::string& directory,
                    std::vector<std::string>* names) override {
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
      return errno == ENOENT || errno == ENOTDIR ? DOVEK_STATUS_CODE_FILE_NOT_FOUND
                                                 : DOVEK_STATUS_CODE_ACCESS_DENIED;
    }
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      const std::string path = directory == "/" ? "/" + name : directory + "/" + name;
      if (KindOfPath(path) == PathKind::kRegularFile && CheckEngineFile(path) == 0)
        names->push_back(name);
    }
    closedir(listing);
    return 0;
  }

  void RemoteEngineVersion(const FileConnection&, int32_t* version, int32_t* revision,
                           int32_t* type) override {
    *version = 0;
    *revision = 0;
    *type = DOVEK_VERSION_TYPE_NONE;
  }
};

}  // namespace

StorageBackend& SqliteBackend() {
  static Backend* backend = new Backend;  // never destroyed: used by static destructors
  return *backend;
}

}  // namespace dovek::engine
