// sqlite_file_store.cpp: the SQLite store's statements, transactions, freshness and change
// counter (sqlite_file_store.h).
#include "sqlite_file_store.h"

#include <unistd.h>

#include "sqlite_binding.h"
#include "sqlite_status.h"
#include "statement_cache.h"
#include "storage.h"  // kBusyWaitMilliseconds, NowMilliseconds

namespace dovek::engine {

int32_t StepToDone(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

sqlite3_stmt* SqliteFileStore::Prepare(const std::string& sql, int* rc) {
  return statements_->Get(sql, rc);
}

void SqliteFileStore::ForgetPrepared() { statements_->Clear(); }

// ---- Transactions ----------------------------------------------------------------------------

// Every engine write runs two of these: parsing them again each time costs about as much as a
// small insert, so they come from the cache too.
int32_t SqliteFileStore::RunControl(const char* sql) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare(sql, &rc);
  if (statement == nullptr) {
    rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
  }
  rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
}

int32_t SqliteFileStore::BeginTransaction(bool for_write) {
  return RunControl(for_write ? "BEGIN IMMEDIATE" : "BEGIN");
}

int32_t SqliteFileStore::CommitTransaction() { return RunControl("COMMIT"); }

int32_t SqliteFileStore::RollbackTransaction() { return RunControl("ROLLBACK"); }

int32_t SqliteFileStore::Savepoint() { return RunControl("SAVEPOINT dovek_write"); }

int32_t SqliteFileStore::ReleaseSavepoint() { return RunControl("RELEASE dovek_write"); }

int32_t SqliteFileStore::RollbackToSavepoint() { return RunControl("ROLLBACK TO dovek_write"); }

// SQLite does not wait for the write lock when a reader raises itself (two raising readers could
// wait for each other), so another connection holding the lock for an instant would fail the
// write at once. Waiting is safe while nothing was committed since this snapshot (plain
// SQLITE_BUSY); a stale snapshot (SQLITE_BUSY_SNAPSHOT) can never be raised and is reported at
// once.
int32_t SqliteFileStore::RaiseToWrite() {
  if (sqlite3_txn_state(db_, "main") != SQLITE_TXN_READ) return DOVEK_STATUS_CODE_SUCCESS;
  const int64_t started = NowMilliseconds();
  for (;;) {
    // A write statement takes the write lock when it starts, even when it changes no row.
    // Every write of a transaction that read first runs it once, so it stays prepared.
    int rc = SQLITE_OK;
    sqlite3_stmt* statement = Prepare("DELETE FROM dovek_definition WHERE 0", &rc);
    if (statement != nullptr) {
      rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    const int extended = sqlite3_extended_errcode(db_);
    if (statement != nullptr) sqlite3_reset(statement);
    if (rc != SQLITE_BUSY || extended == SQLITE_BUSY_SNAPSHOT ||
        NowMilliseconds() - started >= kBusyWaitMilliseconds) {
      return rc == SQLITE_OK ? DOVEK_STATUS_CODE_SUCCESS : StatusFromSqlite(rc);
    }
    usleep(1000);
  }
}

bool SqliteFileStore::InTransaction() { return sqlite3_get_autocommit(db_) == 0; }

bool SqliteFileStore::InWriteTransaction() {
  return sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE;
}

// ---- Freshness -------------------------------------------------------------------------------

uint32_t DataVersion(sqlite3* db) {
  unsigned int version = 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

uint32_t SqliteFileStore::SnapshotVersion() { return DataVersion(db_); }

int32_t SqliteFileStore::CommittedVersion(uint32_t* version) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare("PRAGMA data_version", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  *version = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
  return DOVEK_STATUS_CODE_SUCCESS;
}

namespace {

// Region 0 of the log index holds its header; SQLite maps the index in pieces of this size.
constexpr int kLogIndexRegionBytes = 32768;

}  // namespace

// The header of the write-ahead log's index, as SQLite's file layer maps it for every connection
// of this process to the file: every commit of any connection rewrites it.
const volatile unsigned char* SqliteFileStore::CommitMarker() {
  // Mapping the index would make it beside a file that this process may only read.
  if (sqlite3_db_readonly(db_, "main") == 1) return nullptr;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
      file->pMethods->xShmMap == nullptr) {
    return nullptr;
  }
  void volatile* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, kLogIndexRegionBytes, 0, &region) != SQLITE_OK) {
    return nullptr;
  }
  return static_cast<const volatile unsigned char*>(region);
}

// ---- Change counter --------------------------------------------------------------------------

int32_t SqliteFileStore::ReadChangeCounter(int64_t* counter) {
  // Only a read transaction pins a committed state: in a write transaction the connection's own
  // changes are not counted in the data version until they commit.
  const bool reading = sqlite3_txn_state(db_, "main") == SQLITE_TXN_READ;
  if (reading && counter_cached_ && DataVersion(db_) == counter_version_) {
    *counter = cached_counter_;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = Prepare("SELECT counter FROM dovek_changes WHERE id = 1", &rc);
  // A file made before the counter existed has no such table.
  if (statement == nullptr) {
    return rc == SQLITE_ERROR ? DOVEK_STATUS_CODE_NOT_SUPPORTED : StatusFromSqlite(rc);
  }
  StatementReset reset(statement);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) {
    return rc == SQLITE_DONE ? DOVEK_STATUS_CODE_FILE_DAMAGED : StatusFromSqlite(rc);
  }
  *counter = sqlite3_column_int64(statement, 0);
  // The statement began the read transaction when none was open: the version is the one of
  // the state it read only while that transaction stays open, which it did not.
  counter_cached_ = reading;
  counter_version_ = DataVersion(db_);
  cached_counter_ = *counter;
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace dovek::engine
