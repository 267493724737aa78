// Engine files on disk: the header test, creation under a temporary name, opening, and the
// stored definition (see storage.h for the invariants and engine_core.h for the schema).
#include "storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "file_coordination.h"
#include "file_header.h"
#include "multi_file_commit.h"
#include "paths.h"
#include "sqlite_backend.h"
#include "sqlite_binding.h"
#include "sqlite_connection.h"
#include "sqlite_file_store.h"
#include "statement_cache.h"
#include "storage_upgrade.h"

namespace dovek::engine {
namespace {

constexpr char kSchema[] =
    "CREATE TABLE dovek_definition(name TEXT PRIMARY KEY, value);"
    "CREATE TABLE dovek_indexes(number INTEGER PRIMARY KEY, duplicates INTEGER NOT NULL,"
    " modifiable INTEGER NOT NULL, acs_mode INTEGER NOT NULL, acs_name TEXT NOT NULL,"
    " acs_number INTEGER NOT NULL, acs_table BLOB NOT NULL, column_name TEXT NOT NULL);"
    "CREATE TABLE dovek_segments(index_number INTEGER NOT NULL, position INTEGER NOT NULL,"
    " field_offset INTEGER NOT NULL, field_length INTEGER NOT NULL, data_type INTEGER NOT NULL,"
    " descending INTEGER NOT NULL, null_key_mode INTEGER NOT NULL, null_value INTEGER NOT NULL,"
    " PRIMARY KEY(index_number, position));"
    "CREATE TABLE dovek_records(cursor_position INTEGER PRIMARY KEY AUTOINCREMENT,"
    " data BLOB NOT NULL);"
    "CREATE TABLE dovek_index_order(index_number INTEGER PRIMARY KEY,"
    " in_cursor_order INTEGER NOT NULL);"
    "CREATE TABLE dovek_autoincrement(index_number INTEGER NOT NULL, segment INTEGER NOT NULL,"
    " high_water INTEGER NOT NULL, PRIMARY KEY(index_number, segment));";

}  // namespace

// The change counter: every row written to or removed from dovek_records advances it in the
// same transaction (DovekFileGetChangeCounter reads it).
const char kChangeCounterSchema[] =
    "CREATE TABLE dovek_changes(id INTEGER PRIMARY KEY, counter INTEGER NOT NULL);"
    "INSERT INTO dovek_changes VALUES(1, 0);"
    "CREATE TRIGGER dovek_changes_insert AFTER INSERT ON dovek_records"
    " BEGIN UPDATE dovek_changes SET counter = counter + 1 WHERE id = 1; END;"
    "CREATE TRIGGER dovek_changes_update AFTER UPDATE ON dovek_records"
    " BEGIN UPDATE dovek_changes SET counter = counter + 1 WHERE id = 1; END;"
    "CREATE TRIGGER dovek_changes_delete AFTER DELETE ON dovek_records"
    " BEGIN UPDATE dovek_changes SET counter = counter + 1 WHERE id = 1; END;";

namespace {

int32_t StatusOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return DOVEK_STATUS_CODE_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return DOVEK_STATUS_CODE_DISK_FULL;
    case EEXIST:
      return DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS;
    case ENAMETOOLONG:
      return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
    default:
      return DOVEK_STATUS_CODE_IO_ERROR;
  }
}

void RemoveWithCompanions(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
}

// Grows a new file by `pages` free pages, so that later writes find room already allocated. The
// filler goes in rows of at most kPreallocationRowPages pages, far below SQLite's blob limit.
int32_t Preallocate(sqlite3* db, int32_t pages, int32_t page_size) {
  constexpr int32_t kPreallocationRowPages = 256;
  if (pages <= 0) return 0;
  int32_t status = ExecuteSql(db, "BEGIN; CREATE TABLE dovek_preallocation(filler BLOB)");
  sqlite3_stmt* insert = nullptr;
  if (status == 0) {
    const int rc = sqlite3_prepare_v2(db, "INSERT INTO dovek_preallocation VALUES (zeroblob(?))",
                                      -1, &insert, nullptr);
    if (rc != SQLITE_OK) status = StatusFromSqlite(rc);
  }
  for (int32_t done = 0; status == 0 && done < pages; done += kPreallocationRowPages) {
    const int32_t row_pages = std::min(kPreallocationRowPages, pages - done);
    sqlite3_reset(insert);
    status = StepOnceBound(insert, sqlite3_bind_int64(insert, 1, int64_t{row_pages} * page_size));
  }
  sqlite3_finalize(insert);
  if (status == 0) status = ExecuteSql(db, "DROP TABLE dovek_preallocation; COMMIT");
  if (status != 0) ExecuteSql(db, "ROLLBACK");
  return status;
}

// The index of a new file is built by the record manager, as IndexCreate would build it,
// through a connection and a handle that belong to no application client.
int32_t BuildFirstIndex(sqlite3* db, const std::string& temporary, const FileDefinition& definition,
                        const IndexDefinition& index) {
  ClientObject builder_client;
  auto connection = std::make_shared<FileConnection>();
  connection->client = &builder_client;
  connection->path = temporary;
  connection->identity = "new file " + temporary;  // known to no registry
  auto state = std::make_unique<SqliteConnectionState>();
  state->db = db;
  state->owns_db = false;  // the caller closes the database, not the connection
  state->statements = std::make_unique<StatementCache>(db);
  connection->store = std::make_unique<SqliteFileStore>(db, state->statements.get());
  connection->backend_state = std::move(state);
  connection->definition = definition;
  connection->backend = &SqliteBackend();
  int32_t status = ReadSchemaVersion(db, &connection->schema_version);
  if (status != 0) return status;
  FileObject builder;
  builder.client = &builder_client;
  builder.connection = connection;
  {
    WriteScope scope(builder);
    status = scope.Begin();
    if (status == 0) status = StoreIndexDefinition(*connection, index);
    if (status == 0) status = BuildIndex(builder, index);
    if (status == 0) status = scope.Commit();
  }
  InvalidateCursorCache(builder);
  return status;
}

// Builds the file under `temporary`: schema, definition, the index, preallocated pages, WAL.
int32_t BuildNewFile(const std::string& temporary, const FileDefinition& definition,
                     const IndexDefinition* index) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return StatusFromSqlite(rc);
  }
  sqlite3_extended_result_codes(db, 1);
  const std::string header = "PRAGMA page_size = " + std::to_string(definition.page_size) +
                             "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(kStorageVersion) + ";";
  int32_t status = ExecuteSql(db, header.c_str());
  if (status == 0) status = ExecuteSql(db, "BEGIN IMMEDIATE");
  if (status == 0) status = ExecuteSql(db, kSchema);
  if (status == 0) status = ExecuteSql(db, kChangeCounterSchema);
  if (status == 0) status = SqliteInsertDefinition(db, definition);
  if (status == 0) status = ExecuteSql(db, "COMMIT");
  if (status == 0 && index != nullptr) status = BuildFirstIndex(db, temporary, definition, *index);
  if (status == 0) {
    status = Preallocate(db, definition.preallocated_page_count, definition.page_size);
  }
  if (status == 0) status = ExecuteSql(db, "PRAGMA journal_mode = WAL");
  rc = sqlite3_close_v2(db);
  if (status == 0 && rc != SQLITE_OK) status = StatusFromSqlite(rc);
  return status;
}

// Moves the finished file into place: atomically, and without replacing anything, for
// NO_OVERWRITE (a hard link fails when the name exists); replacing an unused engine file else.
// Whatever log or index lies beside the name belongs to no file the new one could be, so it is
// removed before the new file appears there.
int32_t MoveIntoPlace(const std::string& temporary, const std::string& path, int32_t create_mode) {
  return ChangeUnusedFile(path, [&]() -> int32_t {
    if (KindOfPath(path) != PathKind::kMissing) {
      if (create_mode == DOVEK_CREATE_MODE_NO_OVERWRITE) {
        return DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS;
      }
      int32_t check = CheckEngineFile(path);
      // The old file's log must not be applied to the new file, nor pulled from under another
      // connection that still has the old file open.
      if (check == 0) check = SettleFile(path);
      if (check != 0) return check;
    }
    RemoveStaleCompanions(path);
    if (create_mode == DOVEK_CREATE_MODE_NO_OVERWRITE) {
      if (link(temporary.c_str(), path.c_str()) == 0) return 0;
      if (errno == EEXIST) return DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS;
      // File systems without hard links: checked above, then renamed.
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) return StatusOfErrno(errno);
    return 0;
  });
}

// Opens `path` for reading and writing where this process may write it (`writable`), else
// read-only through ReadOnlyUri, so that nothing is made beside it.
int OpenAsPermitted(const std::string& path, bool writable, sqlite3** db) {
  if (writable) {
    return sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  }
  return sqlite3_open_v2(ReadOnlyUri(path).c_str(), db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
}

// SQLite's own busy timeout backs off to one try every 100 ms. Beside a writer that leaves the
// lock free for a millisecond or two between its transactions (an import), such a waiter misses
// nearly every pause and runs out of its wait while the lock was free again and again; this one
// tries every millisecond. SQLite counts the tries of each wait from 0, and a thread waits for one
// lock at a time, so the start of the wait can live in the thread.
int TryAgainSoon(void*, int tries) {
  thread_local int64_t started = 0;
  const int64_t now = NowMilliseconds();
  if (tries == 0) started = now;
  if (now - started >= kBusyWaitMilliseconds) return 0;
  usleep(1000);
  return 1;
}

}  // namespace

void SetBusyWait(sqlite3* db) { sqlite3_busy_handler(db, TryAgainSoon, nullptr); }

int32_t ReadSchemaVersion(sqlite3* db, int64_t* version) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) *version = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return rc == SQLITE_ROW ? 0 : StatusFromSqlite(rc);
}

int32_t ExecuteSql(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : StatusFromSqlite(rc);
}

int32_t CheckEngineFile(const std::string& path) {
  switch (KindOfPath(path)) {
    case PathKind::kMissing:
      return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
    case PathKind::kNoAccess:
      return DOVEK_STATUS_CODE_ACCESS_DENIED;
    case PathKind::kRegularFile:
      break;
    default:
      return DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE;
  }
  return CheckEngineHeader(path);
}

int32_t CreateEngineFile(const std::string& path, const FileDefinition& definition,
                         const IndexDefinition* index, int32_t create_mode) {
  const PathKind kind = KindOfPath(path);
  if (kind == PathKind::kNoAccess) return DOVEK_STATUS_CODE_ACCESS_DENIED;
  if (kind != PathKind::kMissing) {
    if (create_mode == DOVEK_CREATE_MODE_NO_OVERWRITE) return DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS;
    const int32_t check = CheckEngineFile(path);  // a foreign file is never replaced
    if (check != 0) return check;
  }
  const std::string directory = ParentDirectory(path);
  const PathKind directory_kind = KindOfPath(directory);
  if (directory_kind == PathKind::kMissing) return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
  if (directory_kind != PathKind::kDirectory) return DOVEK_STATUS_CODE_ACCESS_DENIED;
  if (access(directory.c_str(), W_OK) != 0) return StatusOfErrno(errno);

  static std::atomic<uint64_t> counter{0};
  const std::string temporary = path + ".dovek-create-" + std::to_string(getpid()) + "-" +
                                std::to_string(counter.fetch_add(1));
  RemoveWithCompanions(temporary);
  int32_t status = BuildNewFile(temporary, definition, index);
  if (status == 0) status = MoveIntoPlace(temporary, path, create_mode);
  RemoveWithCompanions(temporary);
  return status;
}

int32_t OpenEngineDatabase(const std::string& path, sqlite3** db_out, bool* read_only,
                           FileDefinition* definition, bool for_reading) {
  *db_out = nullptr;
  int32_t status = CheckEngineFile(path);
  if (status != 0) return status;
  sqlite3* db = nullptr;
  // A file cut short is damaged beyond what any write could mend: it is only ever read.
  const bool cut_short = for_reading && IsCutShort(path);
  // A connection belongs to one client, which one thread uses at a time: SQLite's own mutex per
  // connection would only add a lock to every step and column read.
  // A file this process may not write is opened so that nothing is made beside it.
  const bool writable = !cut_short && MayWriteFile(path);
  int rc = OpenAsPermitted(path, writable, &db);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return StatusFromSqlite(rc);
  }
  sqlite3_extended_result_codes(db, 1);
  SetBusyWait(db);
  *read_only = !writable || sqlite3_db_readonly(db, "main") == 1;
  // SQLite opens a file shorter than its header says only when its schema may be written, which
  // a read-only connection never does; then every page that is there can be read, and a read
  // that needs a page beyond the end reports the damage.
  status = cut_short ? ExecuteSql(db, "PRAGMA writable_schema = ON") : 0;
  if (status == 0) status = ExecuteSql(db, "PRAGMA synchronous = FULL");
  // Every write runs in a savepoint, whose journal of the pages it first changes would
  // otherwise be a temporary file written page by page; it holds only the pages of one write.
  if (status == 0) status = ExecuteSql(db, "PRAGMA temp_store = MEMORY");
  // Pages are read through read calls, not through a mapping of the file (PRAGMA mmap_size),
  // though a scan of a file larger than the page cache would take about a tenth less time: a file
  // that another program cuts short while it is mapped ends the process (SIGBUS) at a read past
  // its new end, where a read call reports the damage.
  // What a commit over several files left half done is settled before anything is read; a
  // connection that cannot settle reads only a file where nothing is left undecided.
  if (status == 0) status = *read_only ? AwaitDecisionsForReader(db) : SettleInterruptedCommits(db);
  if (status == 0 && !*read_only) status = UpgradeStorage(db);
  FileDefinition loaded;
  if (status == 0) status = SqliteLoadDefinition(db, &loaded);
  if (status != 0) {
    sqlite3_close_v2(db);
    return status == DOVEK_STATUS_CODE_IO_ERROR ? DOVEK_STATUS_CODE_FILE_DAMAGED : status;
  }
  *definition = loaded;
  *db_out = db;
  return 0;
}

int32_t SettleFile(const std::string& path) {
  if (KindOfPath(path + "-wal") == PathKind::kMissing) {
    // No log: no connection anywhere has the file open, so the index is left over.
    unlink((path + "-shm").c_str());
    return 0;
  }
  // A plain connection: settling must not depend on the definition being readable.
  sqlite3* db = nullptr;
  // A file this process may not write is opened so that nothing is made beside it.
  const bool writable = MayWriteFile(path);
  int rc = OpenAsPermitted(path, writable, &db);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return StatusFromSqlite(rc);
  }
  // No busy wait: a connection that reads or writes the file now has it in use, which is the
  // answer. The checkpoint reports a reader or writer it had to stop at in its first column, with
  // success as the statement's status.
  sqlite3_stmt* checkpoint = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &checkpoint, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(checkpoint);
  const bool stopped = rc == SQLITE_ROW && sqlite3_column_int(checkpoint, 0) != 0;
  int32_t status = rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
  if (stopped || status == DOVEK_STATUS_CODE_FILE_LOCKED) status = DOVEK_STATUS_CODE_FILE_IN_USE;
  sqlite3_finalize(checkpoint);
  rc = sqlite3_close_v2(db);
  if (status == 0 && rc != SQLITE_OK) status = StatusFromSqlite(rc);
  if (status != 0) return status;
  // The last connection to close removes the log; one that stays means another connection,
  // of this process or another, still has the file open and may write to that log.
  if (KindOfPath(path + "-wal") != PathKind::kMissing) return DOVEK_STATUS_CODE_FILE_IN_USE;
  unlink((path + "-shm").c_str());
  return 0;
}

void RemoveStaleCompanions(const std::string& path) {
  unlink((path + "-wal").c_str());
  unlink((path + "-shm").c_str());
}

int32_t StoreDefinitionValue(FileConnection& connection, const char* name, int64_t value) {
  return connection.store->StoreDefinitionValue(name, value);
}

int32_t StoreDefinitionText(FileConnection& connection, const char* name,
                            const std::string& value) {
  return connection.store->StoreDefinitionText(name, value);
}

int32_t ConnectionFor(ClientObject& client, const std::string& path, const std::string& identity,
                      std::shared_ptr<FileConnection>* connection, bool for_reading) {
  auto found = client.connections.find(identity);
  if (found != client.connections.end()) {
    if (auto existing = found->second.lock()) {
      *connection = existing;
      return 0;
    }
    client.connections.erase(found);
  }
  auto made = std::make_shared<FileConnection>();
  auto state = std::make_unique<SqliteConnectionState>();
  // The file is held open between processes before SQLite opens it (file_coordination.h).
  state->coordination = CoordinationFile::Open(path);
  CoordinationFile& coordination = *state->coordination;
  SqliteConnectionState& sqlite_state = *state;
  made->backend_state = std::move(state);
  int32_t status =
      coordination.JoinAsConnection(client.client_identifier, client.service_agent_identifier);
  if (status != 0) return status;
  bool read_only = false;
  status = OpenEngineDatabase(path, &sqlite_state.db, &read_only, &made->definition, for_reading);
  if (status == 0) status = ReadSchemaVersion(sqlite_state.db, &made->schema_version);
  if (status != 0) {
    // A companion that no one else holds goes with the failed open (beside a file that is not
    // there, or not an engine file, it would be litter).
    if (coordination.HoldAlone(false) == 0) coordination.RemoveCompanion();
    return status;
  }
  made->client = &client;
  made->path = path;
  made->identity = identity;
  made->read_only = read_only;
  sqlite_state.statements = std::make_unique<StatementCache>(sqlite_state.db);
  made->store = std::make_unique<SqliteFileStore>(sqlite_state.db, sqlite_state.statements.get());
  made->backend = &SqliteBackend();
  client.connections[identity] = made;
  *connection = made;
  return 0;
}

SqliteConnectionState::~SqliteConnectionState() {
  StopUndoRecording(*this);
  FinishDeferredCleanup(*this);
  statements.reset();
  if (db != nullptr && owns_db) sqlite3_close_v2(db);
}

int32_t RefreshChangedDefinition(FileConnection& connection) {
  int64_t version = 0;
  int32_t status = connection.store->DefinitionVersion(&version);
  if (status != 0) return status;
  if (version == connection.schema_version) return 0;
  // Another connection dropped or made an index: its definition, not ours, describes the file.
  FileDefinition loaded;
  status = connection.store->LoadDefinition(&loaded);
  if (status != 0)
    return status == DOVEK_STATUS_CODE_IO_ERROR ? DOVEK_STATUS_CODE_FILE_DAMAGED : status;
  connection.store->ForgetPrepared();
  connection.definition = loaded;
  connection.schema_version = version;
  return 0;
}

}  // namespace dovek::engine
