// The storage side of the engine: engine files on disk, the connections clients hold to them, and
// the engine-wide registry of files in use.
//
// Invariants:
//   1. A file is an engine file exactly when its SQLite header carries kApplicationId and
//      kStorageVersion. Nothing here writes to a file that fails that test.
//   2. A new engine file is built whole under a temporary name beside its final place and only
//      then moved there, so a failed or interrupted create leaves nothing half-made under the
//      application's name, and an existing file is replaced in one step or not at all.
//   3. The registry counts every open handle of every client by the file's identity; delete,
//      rename and overwrite run under the registry's lock and only when the count is 0, so no
//      client can open the file between the check and the change.
//   4. Every wait for another client (SQLite's write lock, a record lock) is bounded by
//      kBusyWaitMilliseconds; past it the caller gets a status.
#ifndef DOVEK_ENGINE_STORAGE_H
#define DOVEK_ENGINE_STORAGE_H

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>

#include "clients.h"
#include "engine_core.h"
#include "storage_backend.h"

namespace dovek::engine {

// ---- Files on disk -------------------------------------------------------------------------

// Reads the header of the file at `path` without SQLite: 0 for an engine file; FILE_NOT_FOUND,
// ACCESS_DENIED, or NOT_AN_ENGINE_FILE (for a directory or any other file) otherwise.
int32_t CheckEngineFile(const std::string& path);

// Creates an engine file at `path` holding `definition` and, when `index` is not null, that one
// index. create_mode: OVERWRITE replaces an existing engine file that no client has open;
// NO_OVERWRITE refuses any existing file with FILE_ALREADY_EXISTS.
int32_t CreateEngineFile(const std::string& path, const FileDefinition& definition,
                         const IndexDefinition* index, int32_t create_mode);

// Opens an SQLite connection to an existing engine file and loads its definition. A file the
// operating system does not let us write is opened read-only (`*read_only` tells). With
// `for_reading`, a file cut short opens read-only too, so that what is left can be read.
int32_t OpenEngineDatabase(const std::string& path, sqlite3** db, bool* read_only,
                           FileDefinition* definition, bool for_reading = false);

// SQLite's schema version of the database (it changes with every index made or dropped).
int32_t ReadSchemaVersion(sqlite3* db, int64_t* version);
// Loads the definition again when another connection changed the file's indexes since it was
// loaded (inside the caller's transaction, before anything is written). A status on failure.
int32_t RefreshChangedDefinition(FileConnection& connection);

// Makes every wait of `db` for another connection's lock end after kBusyWaitMilliseconds,
// trying again every millisecond.
void SetBusyWait(sqlite3* db);

// Runs one or more SQL statements that return no rows.
int32_t ExecuteSql(sqlite3* db, const char* sql);

// The change counter's table and triggers, as a new file gets them and an upgrade adds them.
extern const char kChangeCounterSchema[];

// Folds the write-ahead log of a file that no handle has open back into it, so that the main
// file alone holds every commit before it is renamed or deleted. FILE_IN_USE, with nothing
// changed, when the log cannot go: a checkpoint stopped by another connection's snapshot or
// write, or another connection (of this process or another) that keeps the file open.
int32_t SettleFile(const std::string& path);

// Removes a -wal and -shm beside `path` where no file of that name has them in use: before a
// new file is put at `path`, so that it never starts out with another file's log.
void RemoveStaleCompanions(const std::string& path);

// Writes one value of dovek_definition (inside the caller's WriteScope).
int32_t StoreDefinitionValue(FileConnection& connection, const char* name, int64_t value);
int32_t StoreDefinitionText(FileConnection& connection, const char* name, const std::string& value);

// The client's connection to the file of `identity`, shared by its handles; opened through
// `path` when it has none (`for_reading`: for a handle that only reads, see OpenEngineDatabase).
int32_t ConnectionFor(ClientObject& client, const std::string& path, const std::string& identity,
                      std::shared_ptr<FileConnection>* connection, bool for_reading = false);

// ---- Registry of files in use ----------------------------------------------------------------

// Counts a new handle of `client_identifier` on the file of `identity` (FileIdentity), opened as
// `path`. FILE_IN_USE when another client has it open exclusively, or when `exclusive` is asked
// for and another client has it open or its open transaction has written to it. `*open_path` is the
// name to open it by: the one its first open handle used, so that every connection of this process
// to the file is made through one name (SQLite finds its log by the name).
int32_t RegisterOpenHandle(const std::string& identity, const std::string& path,
                           int32_t client_identifier, bool exclusive, std::string* open_path);
void UnregisterOpenHandle(const std::string& identity, int32_t client_identifier, bool exclusive);

// Runs `change` under the registry's lock when no handle of any client has the file at `path`
// open, no open transaction has written to it, and it is not under continuous operation;
// FILE_IN_USE or CONTINUOUS_OPERATION otherwise.
int32_t ChangeUnusedFile(const std::string& path, const std::function<int32_t()>& change);

struct FileUse {
  int32_t identifier = 0;
  int32_t usage_count = 0;          // handles of all clients
  int32_t client_transactions = 0;  // clients whose transaction has written to the file
};
// The registry functions below know a file by its identity (FileConnection::identity).
FileUse ReadFileUse(const std::string& identity);
// Whether any client's transaction, on any file, has written and not ended: when not, no file's
// `client_transactions` can be above 0 (a cheap test for the scan path).
bool AnyTransactionWrote();

// Who holds the file's write lock, for the lock owner of a FILE_LOCKED conflict.
void NoteWriter(const std::string& identity, const ClientObject& client);
void ClearWriter(const std::string& identity, int32_t client_identifier);
bool CurrentWriter(const std::string& identity, LockConflict* writer);
void NoteTransactionWrite(const std::string& identity, int32_t client_identifier, bool wrote);

// ---- Pieces other parts of the storage side share --------------------------------------------

// Whether the file of `identity` is under continuous operation by any client of this process
// (continuous_operation.cpp).
bool IsUnderContinuousOperation(const std::string& identity);
// The engine-wide parts of continuous operation (continuous_operation.cpp).
int32_t BeginContinuousOperationOf(const std::string& path, std::string* identity);
void EndContinuousOperationOf(const std::string& identity);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_STORAGE_H
