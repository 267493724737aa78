// storage_backend.h: one kind of location for engine files (files on local disk, files on a
// server), as the engine's core sees it. The file's name picks the backend (BackendForName); the
// backend makes, checks, deletes and renames its files, opens a client's connection to one,
// commits and rolls back a client's transaction over its files, and coordinates every promise
// the engine makes between clients: opens and exclusive opens, files in use, record locks, the
// holder of a file's write lock, continuous operation. The rows of one open file are its
// per-file store's business (file_store.h).
//
// Invariants:
//   1. Coordination covers every client the backend can reach: a client of another process (or
//      of another machine, for a server) meets exactly the rules a client of this process meets.
//   2. Every wait for another client ends after kBusyWaitMilliseconds with a status.
//   3. Every status is an engine status (dovekC.h).
//   4. A connection is made only by its backend (OpenHandle), which sets
//      FileConnection::backend; every later call about the file goes to that backend.
// A backend object lives for the whole process and is used by every thread at once: it guards
// its own shared structures; a client and its connections are used by one thread at a time.
#ifndef DOVEK_STORAGE_STORAGE_BACKEND_H
#define DOVEK_STORAGE_STORAGE_BACKEND_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dovek::engine {

struct ClientObject;
struct FileObject;
struct FileConnection;
struct FileDefinition;
struct IndexDefinition;
struct LockConflict;

constexpr int kBusyWaitMilliseconds = 2000;

// How a file is used by every client the backend can see, for GetInformation and the checks of
// index changes.
struct FileUseReport {
  int32_t identifier = 0;           // the file's number while it is in use
  int32_t usage_count = 0;          // open handles of every client
  int32_t client_transactions = 0;  // clients whose open transaction has written to the file
  int32_t explicit_locks = 0;       // record locks of every client
  bool continuous_operation = false;
};

// What a backend keeps for one connection beside its store: its holds on the file between
// clients, the state of a commit over several files. Made with the connection by its backend;
// the connection destroys it last, after its store has let go of the file.
class BackendConnectionState {
 public:
  virtual ~BackendConnectionState() = default;
};

class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // ---- Names and files -------------------------------------------------------------------

  // Whether the backend's files are on a server (LocationMode REMOTE_ONLY), not on this machine.
  virtual bool KeepsFilesOnServer() const = 0;
  // The backend's full name of the file `name` names for a client whose current directory is
  // `current_directory`. INVALID_FILE_NAME when it names no file.
  virtual int32_t ResolveName(const std::string& current_directory, const char* name,
                              std::string* resolved) = 0;
  // The calls about files by name act for `client` (a server's backend reaches the server through
  // the client's session with it: NOT_LOGGED_IN without one).
  // 0 for an engine file; FILE_NOT_FOUND, ACCESS_DENIED or NOT_AN_ENGINE_FILE otherwise.
  virtual int32_t CheckFile(ClientObject& client, const std::string& name) = 0;
  // Makes an engine file holding `definition` and, when `index` is not null, that one index,
  // whole or not at all. create_mode: OVERWRITE replaces an engine file that no client uses
  // (FILE_IN_USE, CONTINUOUS_OPERATION otherwise); NO_OVERWRITE refuses any existing file with
  // FILE_ALREADY_EXISTS. A file that is not an engine file is never replaced.
  virtual int32_t CreateFile(ClientObject& client, const std::string& name,
                             const FileDefinition& definition, const IndexDefinition* index,
                             int32_t create_mode) = 0;
  // Deletes, or renames (never over an existing file), an engine file that no client uses:
  // FILE_IN_USE while a client has it open or its open transaction wrote to it,
  // CONTINUOUS_OPERATION while it is under continuous operation.
  virtual int32_t DeleteFile(ClientObject& client, const std::string& name) = 0;
  virtual int32_t RenameFile(ClientObject& client, const std::string& from,
                             const std::string& to) = 0;

  // ---- Opens -----------------------------------------------------------------------------

  // Counts a new handle of `client` on the file (checked with CheckFile) and gives the client's
  // connection to it, made when the client has none (`for_reading`: for a handle that only
  // reads, which may then read a file it could not write). FILE_IN_USE when another client has it
  // open exclusively, or `exclusive` is asked for while another client has it open or its open
  // transaction has written to it. Every successful call is matched by one CloseHandle.
  // ConfirmHandle completes the open once the engine's own checks passed (owner, access): it
  // counts the handle among every client the backend coordinates, and may still refuse with
  // FILE_IN_USE. CloseHandle ends what OpenHandle (and ConfirmHandle, when `confirmed`) began;
  // it takes the handle's share of the connection and lets it go.
  virtual int32_t OpenHandle(ClientObject& client, const std::string& name, bool exclusive,
                             bool for_reading, std::shared_ptr<FileConnection>* connection) = 0;
  virtual int32_t ConfirmHandle(FileConnection& connection, bool exclusive) = 0;
  virtual void CloseHandle(ClientObject& client, std::shared_ptr<FileConnection> connection,
                           bool exclusive, bool confirmed) = 0;
  // Whether a commit through the connection waits until it is on disk (false: ACCELERATED,
  // a crash may lose the last commits).
  virtual int32_t SetCommitsDurable(FileConnection& connection, bool durable) = 0;
  // The owner values of the definition as the file holds them now (another client may have
  // changed them since the connection was opened): mode, salt and hash.
  virtual int32_t ReadOwner(FileConnection& connection, int32_t* owner_mode,
                            std::string* owner_salt, std::string* owner_hash) = 0;
  // Holds the file alone for an index change: FILE_IN_USE, at once, while any other connection
  // anywhere has it open. Matched by ReleaseFileAlone.
  virtual int32_t HoldFileAlone(FileConnection& connection) = 0;
  virtual void ReleaseFileAlone(FileConnection& connection) = 0;
  virtual FileUseReport ReadFileUse(const FileConnection& connection) = 0;
  // Whether an open client transaction whose uncommitted writes the connection's reads could
  // meet has written to the file (cheap when none has: the scan path asks it before each batch).
  virtual bool TransactionsHoldPendingWrites(const FileConnection& connection) = 0;
  // Pages of the file that hold nothing.
  virtual int32_t UnusedPageCount(FileConnection& connection, int64_t* count) = 0;

  // ---- Transactions ----------------------------------------------------------------------

  // Begins a transaction of the connection that sees the file's current definition and nothing
  // a commit over several files left undecided (`write_lock`: takes the file's write lock,
  // FILE_LOCKED past the bounded wait).
  virtual int32_t BeginOnFile(FileConnection& connection, bool write_lock) = 0;
  // Before every write through the connection, ahead of anything else it does: settles what a
  // failed commit over several files left in the file.
  virtual int32_t PrepareWrite(FileConnection& connection) = 0;
  // At the first write through the connection in the client's transaction, once the connection
  // has joined it: whatever the backend needs to take this file's part back as one with the
  // transaction's other files.
  virtual int32_t PrepareTransactionWrite(FileConnection& connection) = 0;
  // The client's transaction now holds the file's write lock, or has written to the file; the
  // backend tells other clients (lock owner, files in use, exclusive opens).
  virtual void NoteTransactionWriteLock(FileConnection& connection) = 0;
  virtual void NoteTransactionWrote(FileConnection& connection) = 0;
  // A write outside a client transaction holds the file's write lock (until WriteEnded).
  virtual void NoteWriteLock(FileConnection& connection) = 0;
  // A write outside a client transaction ended (`committed`: its own commit went through).
  virtual void WriteEnded(FileConnection& connection, bool committed) = 0;
  // Records on `file` who holds the write lock it met (FILE_LOCKED).
  virtual void RecordWriteLockOwner(FileObject& file) = 0;
  // A write through `file` failed and was taken back: records on `file` what is known of the
  // holder of a lock the write met, when the backend learnt of it only with the write's
  // statements (not at Begin or CheckRecordWritable).
  virtual void RecordRefusedWrite(FileObject&) {}
  // Ends the client's transaction in every file it joined (client.transaction_connections):
  // with `commit`, the files it wrote commit as one, in all of them or in none. `committed`
  // gets, for each joined connection in order, whether its part is committed. Returns 0 or the
  // first failure (a failed commit leaves the transaction in no file).
  virtual int32_t EndClientTransaction(ClientObject& client, bool commit,
                                       std::vector<bool>* committed) = 0;
  // The client's transaction has ended on the connection: it no longer holds the file's write
  // lock nor pending writes there.
  virtual void TransactionLeftFile(FileConnection& connection) = 0;

  // ---- Record locks ----------------------------------------------------------------------
  // A handle's holds on records among every client the backend coordinates; which records a
  // handle holds, and when each hold ends, is the engine's bookkeeping (single and multiple
  // locks, engine_core.h). Holds of one client never conflict with each other.

  // Takes a hold of `file` on the record (the handle holds none on it yet): RECORD_LOCKED when
  // another client holds it, at once for a NO_WAIT `lock_mode` and after the bounded wait for a
  // WAIT one, with what is known of the holder in file.last_lock_conflict. `lock_mode` and
  // `read_index` are what a conflicting client learns of this holder.
  virtual int32_t AcquireRecordLock(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                                    int32_t read_index) = 0;
  virtual void ReleaseRecordLock(FileObject& file, int64_t cursor_position) = 0;
  // Whether another client holds the record (a write must not change it): 0, or RECORD_LOCKED
  // with the holder recorded on `file`.
  virtual int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position) = 0;

  // ---- Continuous operation --------------------------------------------------------------

  // Puts the file under continuous operation for one more client (`*key` gets the file's key,
  // by which EndContinuousOperation knows it); FILE_LOCKED when it cannot get a consistent start
  // within the bounded wait. Delete, rename and overwrite give CONTINUOUS_OPERATION meanwhile.
  virtual int32_t BeginContinuousOperation(const std::string& name, std::string* key) = 0;
  virtual void EndContinuousOperation(const std::string& key) = 0;

  // ---- Integrity -------------------------------------------------------------------------

  // Checks the file, committed data only, changing nothing: 0 when every check passes,
  // FILE_DAMAGED when one fails, FILE_NOT_FOUND, NOT_AN_ENGINE_FILE, ACCESS_DENIED or IO_ERROR
  // when it cannot be checked (a server's backend: NOT_LOGGED_IN without the client's session,
  // TRANSACTION_ACTIVE while the client's transaction is open there). `report` (may be null)
  // gets one line per finding.
  virtual int32_t CheckIntegrity(ClientObject& client, const std::string& name,
                                 std::string* report) = 0;

  // ---- Listing ---------------------------------------------------------------------------

  // The names (without the directory) of the engine files directly in `directory`, resolved
  // already to the backend's full name of a directory. FILE_NOT_FOUND, ACCESS_DENIED, IO_ERROR,
  // NOT_LOGGED_IN (a server's backend without the client's session).
  virtual int32_t ListFiles(ClientObject& client, const std::string& directory,
                            std::vector<std::string>* names) = 0;

  // ---- Versions --------------------------------------------------------------------------

  // The engine that keeps the files, when it is not this library (a server): its version,
  // revision and VersionType; 0, 0 and NONE for files this library keeps itself.
  virtual void RemoteEngineVersion(const FileConnection& connection, int32_t* version,
                                   int32_t* revision, int32_t* type) = 0;
};

// The backend of the files that `name` names for a client whose current directory is
// `current_directory` (a relative name under a server's directory is on that server). Never
// fails: a name no backend can use gets one that reports it (a null name, the local backend).
StorageBackend& BackendForName(const std::string& current_directory, const char* name);

// ---- Names and logins of servers (the factory knows which backend keeps them) -----------------

// Whether `name` names a location on a server by itself ("dovek://user@host/database/...").
bool NameIsOnServer(const char* name);
// Resolves `name` against `current_directory` when either puts it on a server: sets *on_server
// and, when set, *location (the server's canonical name of it). A directory may be the
// database itself, a file must lie under it. INVALID_URI or INVALID_FILE_NAME for a name that
// does not resolve.
int32_t ResolveServerName(const std::string& current_directory, const char* name, bool directory,
                          bool* on_server, std::string* location);
// Login and Logout to a server's database: a session of the client, wiped of its password once
// made. FILE_IN_USE while the client has a file of that database open.
int32_t LoginToServer(ClientObject& client, const char* location);
int32_t LogoutFromServer(ClientObject& client, const char* location);
// Whether the client is logged in to the database that holds `location`.
bool LoggedInToServer(const ClientObject& client, const std::string& location);
// The client goes: every session it holds with a server ends.
void EndServerSessions(const ClientObject& client);

}  // namespace dovek::engine

#endif  // DOVEK_STORAGE_STORAGE_BACKEND_H
