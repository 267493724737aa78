// Continuous operation: an engine file's main database file stays byte-for-byte unchanged on
// disk, and so can be copied as a consistent file, while clients go on writing.
//
// How: in WAL mode writers only append to the write-ahead log; the main file changes only when a
// checkpoint copies log pages back into it. At Begin the log is checkpointed completely and
// emptied, and a dedicated connection then opens a read transaction on the emptied log. A reader
// that started on an empty log reads the main file alone, so no checkpoint may copy anything into
// the main file while it is open: commits pile up in the log. At End the reader goes, a
// checkpoint folds the log into the main file, and normal checkpoints resume.
//
// A copy taken in between is the file as it was at Begin (copy the main file, not its "-wal").
// Begin waits (bounded) for writes under way and gives FILE_LOCKED when a transaction that
// has written to the file stays open. Delete, rename and overwrite are refused with
// CONTINUOUS_OPERATION meanwhile. Several clients may hold one file in continuous operation
// (core/continuous_operation_api.cpp keeps each client's files); the reader stays until the last
// one ends it.
#include <sys/stat.h>

#include <mutex>

#include "file_coordination.h"
#include "paths.h"
#include "sqlite_status.h"
#include "storage.h"

namespace dovek::engine {
namespace {

constexpr int kBeginAttempts = 5;

struct ContinuousFile {
  int32_t clients = 0;
  sqlite3* reader = nullptr;
  // Tells other processes that the file is under continuous operation (file_coordination.h).
  std::unique_ptr<CoordinationFile> hold;
};

struct ContinuousTable {
  std::mutex mutex;
  std::map<std::string, ContinuousFile> files;
};

ContinuousTable& TheTable() {
  static ContinuousTable* table = new ContinuousTable;  // never destroyed
  return *table;
}

bool LogIsEmpty(const std::string& path) {
  struct stat info;
  return stat((path + "-wal").c_str(), &info) != 0 || info.st_size == 0;
}

// Opens the reader that pins the main file: empties the log, then starts a read on it.
int32_t OpenPinningReader(const std::string& path, sqlite3** reader) {
  sqlite3* db = nullptr;
  bool read_only = false;
  FileDefinition ignored;
  int32_t status = OpenEngineDatabase(path, &db, &read_only, &ignored);
  if (status != 0) return status;
  for (int attempt = 0; attempt < kBeginAttempts; ++attempt) {
    const int rc =
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // Another client's write is under way (the wait for it is over): no consistent start.
      status = StatusFromSqlite(rc);
      break;
    }
    status = ExecuteSql(db, "BEGIN; SELECT count(*) FROM dovek_definition;");
    if (status == 0 && LogIsEmpty(path)) {
      *reader = db;
      return 0;
    }
    ExecuteSql(db, "ROLLBACK");  // a writer came in between: empty the log again
    status = DOVEK_STATUS_CODE_FILE_LOCKED;
  }
  sqlite3_close_v2(db);
  return status;
}

void CloseReader(sqlite3* reader) {
  ExecuteSql(reader, "ROLLBACK");
  sqlite3_wal_checkpoint_v2(reader, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  sqlite3_close_v2(reader);
}

// The table knows a file by its identity, so that every name of it is under the operation.
int32_t BeginFile(const std::string& path, const std::string& identity) {
  ContinuousTable& table = TheTable();
  {
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.files.find(identity);
    if (found != table.files.end()) {
      ++found->second.clients;
      return 0;
    }
  }
  // Opening the reader may wait for other clients' writes: not under the table's lock.
  sqlite3* reader = nullptr;
  const int32_t status = OpenPinningReader(path, &reader);
  if (status != 0) return status;
  std::lock_guard<std::mutex> guard(table.mutex);
  ContinuousFile& file = table.files[identity];
  ++file.clients;
  if (file.reader == nullptr) {
    file.reader = reader;
    file.hold = CoordinationFile::Open(path);
    file.hold->HoldContinuousOperation();
  } else {
    CloseReader(reader);  // another client pinned it meanwhile
  }
  return 0;
}

void EndFile(const std::string& identity) {
  sqlite3* reader = nullptr;
  {
    ContinuousTable& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.files.find(identity);
    if (found == table.files.end()) return;
    if (--found->second.clients > 0) return;
    reader = found->second.reader;
    table.files.erase(found);
  }
  if (reader != nullptr) CloseReader(reader);
}

}  // namespace

bool IsUnderContinuousOperation(const std::string& identity) {
  ContinuousTable& table = TheTable();
  std::lock_guard<std::mutex> guard(table.mutex);
  return table.files.count(identity) != 0;
}

int32_t BeginContinuousOperationOf(const std::string& path, std::string* identity) {
  *identity = FileIdentity(path);
  return identity->empty() ? DOVEK_STATUS_CODE_FILE_NOT_FOUND : BeginFile(path, *identity);
}

void EndContinuousOperationOf(const std::string& identity) { EndFile(identity); }

}  // namespace dovek::engine
