// The backend of engine files on PostgreSQL servers (pg_backend.h).
//
// Invariants:
//   1. A client has one connection per remote file; while it lives, the connection holds the
//      file's open lock shared for the client's session (pg_locks.h), so that every other
//      session's delete, rename and overwrite gives FILE_IN_USE, also after the last handle
//      closed while the client's transaction still holds uncommitted writes there. The same
//      client's own delete, rename or overwrite of a file it has a connection to is refused here
//      before the server is asked (a session's own locks never conflict).
//   2. A client's transaction is one PostgreSQL transaction per session: the first file of the
//      session it touches begins it, later files join it (taking their write lock inside it),
//      and it commits or rolls back once for all the session's files.
//   3. Every call that needs the server goes through the client's session; without one it gives
//      NOT_LOGGED_IN.
#include "pg_backend.h"

#include <unistd.h>

#include <memory>

#include "clients.h"
#include "file_store.h"
#include "pg_file_schema.h"
#include "pg_file_store.h"
#include "pg_integrity_check.h"
#include "pg_locks.h"
#include "pg_session.h"
#include "record_store.h"
#include "remote_name.h"
#include "remote_sessions.h"
#include "statement_cache.h"  // FileConnection owns one (empty here): making one needs it whole

namespace dovek::engine {
namespace {

// What the backend keeps for one connection: its session, the file and the file's open lock.
class PgConnectionState final : public BackendConnectionState {
 public:
  PgConnectionState(PgSession& session, int32_t file_id) : session(session), file_id(file_id) {}
  ~PgConnectionState() override { ReleaseOpenLock(session, file_id, /*exclusive=*/false); }
  PgSession& session;
  const int32_t file_id;
  bool durable = true;
  int32_t handles = 0;  // confirmed handles, each holding its handle lock (pg_locks.h)
};

PgConnectionState& StateOf(const FileConnection& connection) {
  return static_cast<PgConnectionState&>(*connection.backend_state);
}

// The client's session for a canonical remote name, and the file's path inside its database.
int32_t SessionFor(const ClientObject& client, const std::string& name, PgSession** session,
                   std::string* path, std::string* location = nullptr) {
  RemoteName parsed;
  const int32_t status = ParseRemoteName(name.c_str(), &parsed);
  if (status != 0) return status;
  *session = FindRemoteSession(client.client_identifier, name);
  if (*session == nullptr) return DOVEK_STATUS_CODE_NOT_LOGGED_IN;
  *path = parsed.path;
  if (location != nullptr) *location = parsed.Location();
  return 0;
}

std::string IdentityOf(const std::string& location, int32_t file_id) {
  return location + "#" + std::to_string(file_id);
}

// FILE_IN_USE when the client itself has a connection to file `path` (invariant 1).
int32_t CheckNotOwnFile(const ClientObject& client, PgSession& session, const std::string& name,
                        const std::string& path) {
  int32_t id = 0;
  const int32_t status = FindRemoteFile(session, path, &id);
  if (status != 0) return status == DOVEK_STATUS_CODE_FILE_NOT_FOUND ? 0 : status;
  RemoteName parsed;
  if (ParseRemoteName(name.c_str(), &parsed) != 0) return 0;
  auto found = client.connections.find(IdentityOf(parsed.Location(), id));
  return found != client.connections.end() && !found->second.expired()
             ? DOVEK_STATUS_CODE_FILE_IN_USE
             : 0;
}

bool InClientTransaction(const FileConnection& connection) {
  return connection.client != nullptr && connection.client->transaction_active;
}

// What a client learns of the other session that holds a record's lock or the file's write lock
// (all of it, when that session is an engine client's).
LockConflict RemoteConflict(bool record, const PgLockHolder& holder) {
  LockConflict conflict;
  conflict.happened = true;
  conflict.same_process = false;
  conflict.record_lock = record;
  conflict.file_lock = !record;
  if (!holder.found || !holder.client.engine_client) return conflict;
  const PgClientNote& client = holder.client;
  conflict.client_identifier = client.client_identifier;
  conflict.service_agent_identifier = client.process_id;
  // The server cuts long names: a host that is a beginning of this one's is taken for it.
  conflict.same_process = client.process_id == static_cast<int32_t>(getpid()) &&
                          PgHostName().compare(0, client.host.size(), client.host) == 0;
  if (!conflict.same_process) conflict.host = client.host;
  conflict.transaction_level = holder.in_transaction ? 1 : 0;
  conflict.time_in_transaction = holder.in_transaction ? holder.transaction_milliseconds : 0;
  if (record) {
    conflict.explicit_lock_mode = client.lock_mode;
    conflict.index = client.read_index;
  } else if (holder.in_transaction) {
    conflict.explicit_lock_mode = client.transaction_lock_mode;
  }
  return conflict;
}

// The lock mode of the client's transaction, 0 outside one.
int32_t TransactionLockMode(const ClientObject* client) {
  return client != nullptr && client->transaction_active ? client->transaction_lock_mode : 0;
}

// Records on `file` what the server tells of the other holder of the record's lock.
void RecordRecordConflict(FileObject& file, PgSession& session, int64_t key) {
  PgLockHolder holder;
  FindRecordLockHolder(session, key, &holder);
  file.last_lock_conflict = RemoteConflict(/*record=*/true, holder);
}

class Backend final : public StorageBackend {
 public:
  bool KeepsFilesOnServer() const override { return true; }

  int32_t ResolveName(const std::string& current_directory, const char* name,
                      std::string* resolved) override {
    bool remote = false;
    const int32_t status = ResolveRemoteName(current_directory, name, false, &remote, resolved);
    if (status != 0) return status;
    return remote ? 0 : DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  }

  int32_t CheckFile(ClientObject& client, const std::string& name) override {
    PgSession* session = nullptr;
    std::string path;
    int32_t status = SessionFor(client, name, &session, &path);
    int32_t id = 0;
    if (status == 0) status = FindRemoteFile(*session, path, &id);
    return status;
  }

  int32_t CreateFile(ClientObject& client, const std::string& name,
                     const FileDefinition& definition, const IndexDefinition* index,
                     int32_t create_mode) override {
    PgSession* session = nullptr;
    std::string path;
    int32_t status = SessionFor(client, name, &session, &path);
    if (status == 0 && create_mode == DOVEK_CREATE_MODE_OVERWRITE) {
      status = CheckNotOwnFile(client, *session, name, path);
    }
    if (status != 0) return status;
    const bool unique = index != nullptr && UniqueOnServer(index->spec);
    return CreateRemoteFile(*session, path, definition, index, unique, create_mode, nullptr);
  }

  int32_t DeleteFile(ClientObject& client, const std::string& name) override {
    PgSession* session = nullptr;
    std::string path;
    int32_t status = SessionFor(client, name, &session, &path);
    if (status == 0) status = CheckNotOwnFile(client, *session, name, path);
    return status == 0 ? DeleteRemoteFile(*session, path) : status;
  }

  int32_t RenameFile(ClientObject& client, const std::string& from,
                     const std::string& to) override {
    PgSession* session = nullptr;
    PgSession* target_session = nullptr;
    std::string from_path;
    std::string to_path;
    int32_t status = SessionFor(client, from, &session, &from_path);
    if (status == 0) status = SessionFor(client, to, &target_session, &to_path);
    // A file stays in its database: a name elsewhere is another server's business.
    if (status == 0 && target_session != session) status = DOVEK_STATUS_CODE_NOT_SUPPORTED;
    if (status == 0) status = CheckNotOwnFile(client, *session, from, from_path);
    return status == 0 ? RenameRemoteFile(*session, from_path, to_path) : status;
  }

  int32_t OpenHandle(ClientObject& client, const std::string& name, bool /*exclusive*/,
                     bool /*for_reading*/, std::shared_ptr<FileConnection>* connection) override {
    PgSession* session = nullptr;
    std::string path;
    std::string location;
    int32_t status = SessionFor(client, name, &session, &path, &location);
    int32_t id = 0;
    if (status == 0) status = FindRemoteFile(*session, path, &id);
    if (status != 0) return status;
    const std::string identity = IdentityOf(location, id);
    auto found = client.connections.find(identity);
    if (found != client.connections.end()) {
      if (auto existing = found->second.lock()) {
        *connection = existing;
        return 0;
      }
      client.connections.erase(found);
    }
    // Refused while another client has the file open exclusively.
    bool taken = false;
    status = TakeOpenLock(*session, id, /*exclusive=*/false, &taken);
    if (status != 0) return status;
    if (!taken) return DOVEK_STATUS_CODE_FILE_IN_USE;
    auto made = std::make_shared<FileConnection>();
    made->backend = this;
    made->backend_state = std::make_unique<PgConnectionState>(*session, id);
    made->client = &client;
    made->path = name;
    made->identity = identity;
    made->store = std::make_unique<PgFileStore>(*session, id);
    status = made->store->LoadDefinition(&made->definition);
    if (status == 0) status = made->store->DefinitionVersion(&made->schema_version);
    if (status != 0) return status;
    client.connections[identity] = made;
    *connection = made;
    return 0;
  }

  int32_t ConfirmHandle(FileConnection& connection, bool exclusive) override {
    PgConnectionState& state = StateOf(connection);
    int32_t status = 0;
    if (exclusive) {
      bool taken = false;
      status = TakeOpenLock(state.session, state.file_id, true, &taken);
      if (status == 0 && !taken) status = DOVEK_STATUS_CODE_FILE_IN_USE;
      if (status != 0) return status;
    }
    // Counted among the handles every session sees.
    status = TakeHandleLock(state.session, state.file_id, state.handles);
    if (status == 0) {
      ++state.handles;
    } else if (exclusive) {
      ReleaseOpenLock(state.session, state.file_id, /*exclusive=*/true);
    }
    return status;
  }

  void CloseHandle(ClientObject&, std::shared_ptr<FileConnection> connection, bool exclusive,
                   bool confirmed) override {
    PgConnectionState& state = StateOf(*connection);
    if (exclusive && confirmed) {
      ReleaseOpenLock(state.session, state.file_id, /*exclusive=*/true);
    }
    if (confirmed && state.handles > 0) {
      ReleaseHandleLock(state.session, state.file_id, --state.handles);
    }
    // The connection, and with it the shared open lock, goes with its last holder.
    connection.reset();
  }

  int32_t SetCommitsDurable(FileConnection& connection, bool durable) override {
    StateOf(connection).durable = durable;
    return 0;
  }

  int32_t ReadOwner(FileConnection& connection, int32_t* owner_mode, std::string* owner_salt,
                    std::string* owner_hash) override {
    FileDefinition loaded;
    const int32_t status = connection.store->LoadDefinition(&loaded);
    if (status != 0) return status;
    *owner_mode = loaded.owner_mode;
    *owner_salt = loaded.owner_salt;
    *owner_hash = loaded.owner_hash;
    return 0;
  }

  int32_t HoldFileAlone(FileConnection& connection) override {
    PgConnectionState& state = StateOf(connection);
    bool taken = false;
    const int32_t status = TakeOpenLock(state.session, state.file_id, true, &taken);
    if (status != 0) return status;
    return taken ? 0 : DOVEK_STATUS_CODE_FILE_IN_USE;
  }

  void ReleaseFileAlone(FileConnection& connection) override {
    PgConnectionState& state = StateOf(connection);
    ReleaseOpenLock(state.session, state.file_id, /*exclusive=*/true);
  }

  FileUseReport ReadFileUse(const FileConnection& connection) override {
    PgConnectionState& state = StateOf(connection);
    PgFileUse use;
    FileUseReport report;
    report.identifier = state.file_id;
    if (ReadPgFileUse(state.session, state.file_id, &use) == 0) {
      report.usage_count = use.handles;
      report.explicit_locks = use.record_locks;
      report.client_transactions = use.writers;
    }
    return report;
  }

  // Another session's uncommitted writes are never visible to this one.
  bool TransactionsHoldPendingWrites(const FileConnection&) override { return false; }

  // The server manages its own pages: none is counted as unused.
  int32_t UnusedPageCount(FileConnection&, int64_t* count) override {
    *count = 0;
    return 0;
  }

  // No other session changes the file's indexes while this connection holds its open lock
  // (invariant 1): the definition loaded at open stays current, and nothing is asked here.
  int32_t BeginOnFile(FileConnection& connection, bool write_lock) override {
    PgFileStore& store = static_cast<PgFileStore&>(*connection.store);
    PgSession& session = StateOf(connection).session;
    int32_t status = 0;
    if (!store.InTransaction()) {
      // The session's transaction begins with this file (invariant 2). A write of its own,
      // outside a client transaction, sends nothing yet: it is one round trip (pg_file_store.h).
      if (write_lock && !InClientTransaction(connection)) {
        store.BeginOneWrite();
      } else {
        const ClientObject* client = connection.client;
        store.SetWriteMode(!InClientTransaction(connection) ? PgFileStore::WriteMode::kAlone
                           : client->transaction_mode == DOVEK_TRANSACTION_MODE_EXCLUSIVE
                               ? PgFileStore::WriteMode::kWholeFile
                               : PgFileStore::WriteMode::kInTransaction);
        status = store.BeginTransaction(write_lock);
      }
      if (status == 0 && !StateOf(connection).durable) {
        session.Defer("SET LOCAL synchronous_commit = off");
      }
      // Who meets this transaction's write lock learns its lock mode (pg_locks.h).
      const int32_t lock_mode = TransactionLockMode(connection.client);
      if (status == 0 && lock_mode != 0) {
        PgSession& session = StateOf(connection).session;
        const std::string name = session.ApplicationName(0, -1, lock_mode);
        PgResult result;
        status = session.Query("SELECT set_config('application_name', $1, true)", {name.c_str()},
                               &result);
      }
    } else if (write_lock) {
      // Joins the session's transaction that another file began; a refusal leaves it as it was.
      status = store.RaiseToWrite();
    }
    return status;
  }

  int32_t PrepareWrite(FileConnection&) override { return 0; }
  int32_t PrepareTransactionWrite(FileConnection&) override { return 0; }
  // The server itself tells other sessions about writers and pending writes.
  void NoteTransactionWriteLock(FileConnection&) override {}
  void NoteTransactionWrote(FileConnection&) override {}
  void NoteWriteLock(FileConnection&) override {}
  void WriteEnded(FileConnection&, bool) override {}
  void TransactionLeftFile(FileConnection& connection) override {
    static_cast<PgFileStore&>(*connection.store).TransactionEnded();
  }

  void RecordWriteLockOwner(FileObject& file) override {
    PgConnectionState& state = StateOf(*file.connection);
    PgLockHolder holder;
    FindWriteLockHolder(state.session, RemoteFileSchema(state.file_id), &holder);
    file.last_lock_conflict = RemoteConflict(/*record=*/false, holder);
  }

  // After the write was taken back, so that the server can be asked who holds the lock.
  void RecordRefusedWrite(FileObject& file) override {
    PgConnectionState& state = StateOf(*file.connection);
    const int32_t refusal = static_cast<PgFileStore&>(*file.connection->store).TakeRefusal();
    if (refusal == DOVEK_STATUS_CODE_FILE_LOCKED) RecordWriteLockOwner(file);
    if (refusal == DOVEK_STATUS_CODE_RECORD_LOCKED) {
      // The write's record check (CheckRecordWritable) met the record's lock.
      RecordRecordConflict(file, state.session,
                           RecordLockKey(state.file_id, file.cursor.cursor_position));
    }
  }

  int32_t EndClientTransaction(ClientObject& client, bool commit,
                               std::vector<bool>* committed) override {
    committed->resize(client.transaction_connections.size(), false);
    // One commit (or rollback) per session: the first joined connection of each ends it.
    std::vector<std::pair<PgSession*, int32_t>> ended;
    int32_t first_failure = 0;
    for (size_t i = 0; i < client.transaction_connections.size(); ++i) {
      FileConnection& connection = *client.transaction_connections[i];
      if (connection.backend != this || !connection.in_client_transaction) continue;
      PgSession* session = &StateOf(connection).session;
      int32_t status = 0;
      bool seen = false;
      for (const auto& entry : ended) {
        if (entry.first == session) {
          seen = true;
          status = entry.second;
        }
      }
      if (!seen) {
        FileStore& store = *connection.store;
        // A later session commits only while every earlier one did: a failure rolls back the rest.
        const bool commit_this = commit && first_failure == 0;
        if (store.InTransaction()) {
          status = commit_this ? store.CommitTransaction() : store.RollbackTransaction();
          if (status != 0) store.RollbackTransaction();
        } else if (commit_this && PQstatus(session->connection()) != CONNECTION_OK) {
          // The session was lost, and the server rolled its transaction back with it.
          status = DOVEK_STATUS_CODE_IO_ERROR;
        }
        if (!commit_this && status == 0 && commit) status = first_failure;
        ended.emplace_back(session, status);
        if (first_failure == 0 && status != 0) first_failure = status;
      }
      (*committed)[i] = commit && status == 0;
    }
    return first_failure;
  }

  int32_t AcquireRecordLock(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                            int32_t read_index) override {
    PgConnectionState& state = StateOf(*file.connection);
    const bool wait =
        lock_mode == DOVEK_LOCK_MODE_SINGLE_WAIT || lock_mode == DOVEK_LOCK_MODE_MULTIPLE_WAIT;
    bool taken = false;
    const int64_t key = RecordLockKey(state.file_id, cursor_position);
    const std::string name =
        state.session.ApplicationName(lock_mode, read_index, TransactionLockMode(file.client));
    const int32_t status = TakeRecordLock(state.session, key, wait, name, &taken);
    if (status != 0) return status;
    if (taken) return 0;
    RecordRecordConflict(file, state.session, key);
    return DOVEK_STATUS_CODE_RECORD_LOCKED;
  }

  void ReleaseRecordLock(FileObject& file, int64_t cursor_position) override {
    PgConnectionState& state = StateOf(*file.connection);
    engine::ReleaseRecordLock(state.session, RecordLockKey(state.file_id, cursor_position));
  }

  int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position) override {
    PgConnectionState& state = StateOf(*file.connection);
    const bool writes = !file.read_only && !file.connection->read_only;
    if (writes && !InClientTransaction(*file.connection) && !state.session.InTransaction()) {
      // A write of its own, which begins next (WriteScope refuses a read-only handle before it
      // begins, so the check is never left behind): the check goes with the write's statements,
      // ahead of its BEGIN, which makes the check's hold part of the write's transaction, and a
      // refusal stops the write (RecordRefusedWrite tells).
      DeferRecordCheck(state.session, RecordLockKey(state.file_id, cursor_position));
      return 0;
    }
    bool held = false;
    const int64_t key = RecordLockKey(state.file_id, cursor_position);
    const int32_t status = RecordHeldElsewhere(state.session, key, &held);
    if (status != 0) return status;
    if (!held) return 0;
    RecordRecordConflict(file, state.session, key);
    return DOVEK_STATUS_CODE_RECORD_LOCKED;
  }

  // No file on a server can be copied while it is written: copies are the server's business
  // (pg_dump of the file's schema, base backups), consistent without the engine's help.
  int32_t BeginContinuousOperation(const std::string&, std::string*) override {
    return DOVEK_STATUS_CODE_NOT_SUPPORTED;
  }
  void EndContinuousOperation(const std::string&) override {}

  int32_t CheckIntegrity(ClientObject& client, const std::string& name,
                         std::string* report) override {
    std::string ignored;
    if (report == nullptr) report = &ignored;
    PgSession* session = nullptr;
    std::string path;
    const int32_t status = SessionFor(client, name, &session, &path);
    if (status != 0) {
      *report = "not checked: not logged in to the file's database\n";
      return status;
    }
    return CheckRemoteFileIntegrity(*session, path, report);
  }

  int32_t ListFiles(ClientObject& client, const std::string& directory,
                    std::vector<std::string>* names) override {
    PgSession* session = nullptr;
    std::string path;
    const int32_t status = SessionFor(client, directory, &session, &path);
    return status == 0 ? ListRemoteFiles(*session, path, names) : status;
  }

  // The server's version: 150018 is version 15, revision 18.
  void RemoteEngineVersion(const FileConnection& connection, int32_t* version, int32_t* revision,
                           int32_t* type) override {
    const int32_t server = StateOf(connection).session.server_version();
    *version = server / 10000;
    *revision = server % 10000;
    *type = DOVEK_VERSION_TYPE_SERVER_ENGINE;
  }
};

}  // namespace

StorageBackend& PgBackend() {
  static Backend* backend = new Backend;  // never destroyed: used by static destructors
  return *backend;
}

}  // namespace dovek::engine
