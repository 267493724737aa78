// scan_freshness.cpp: when rows read ahead may still be served from memory.
//
// Rules, for rows read under a Freshness taken just before they were read:
//   1. Inside the client's own transaction every read sees one snapshot, which only this
//      connection's writes change (they bump its write generation, checked by the caller); the
//      pager's data version (SQLITE_FCNTL_DATA_VERSION) must still be the same as well.
//   2. Outside it, every write of the record manager bumps an engine-wide commit sequence of the
//      file after it has committed; rows are stale once the sequence has moved.
//   3. A write inside another client's transaction lands only at that transaction's end, which
//      bumps nothing here: while any client's transaction has written to the file (the registry
//      tells), and for rows read while one had, PRAGMA data_version decides instead. It costs a
//      read transaction, so it is asked only then.
//   4. Commits of another process show at the next read from disk: one batch of a scan at most.
#include <map>
#include <memory>
#include <mutex>

#include "record_store.h"
#include "storage.h"

namespace dovek::engine {
namespace {

int32_t PragmaDataVersion(FileConnection& connection, uint32_t* version) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = connection.statements->Get("PRAGMA data_version", &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  StatementReset reset(statement);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  *version = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
  return DOVEK_STATUS_CODE_SUCCESS;
}

bool OtherTransactionsWrote(const FileConnection& connection) {
  return AnyTransactionWrote() && ReadFileUse(connection.identity).client_transactions > 0;
}

}  // namespace

std::atomic<uint64_t>& CommitSequence(FileObject& file) {
  FileObject::ReadAhead& ahead = ReadAheadOf(file);
  if (ahead.commit_sequence == nullptr) {
    static std::mutex mutex;
    // Never destroyed, entries never removed: handles keep pointers to them.
    static auto* sequences = new std::map<std::string, std::unique_ptr<std::atomic<uint64_t>>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto& entry = (*sequences)[file.connection->identity];
    if (entry == nullptr) entry = std::make_unique<std::atomic<uint64_t>>(0);
    ahead.commit_sequence = entry.get();
  }
  return *ahead.commit_sequence;
}

int32_t TakeFreshness(FileObject& file, Freshness* taken) {
  FileConnection& connection = *file.connection;
  *taken = Freshness{};
  if (connection.in_client_transaction) {
    taken->own_transaction = true;
    taken->version = DataVersion(connection.db);
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  taken->sequence = CommitSequence(file).load();
  taken->tainted = OtherTransactionsWrote(connection);
  return PragmaDataVersion(connection, &taken->version);
}

int32_t StillFresh(FileObject& file, const Freshness& taken, bool* fresh) {
  FileConnection& connection = *file.connection;
  *fresh = false;
  if (connection.in_client_transaction != taken.own_transaction) return DOVEK_STATUS_CODE_SUCCESS;
  if (taken.own_transaction) {
    *fresh = DataVersion(connection.db) == taken.version;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  if (CommitSequence(file).load() != taken.sequence) return DOVEK_STATUS_CODE_SUCCESS;
  if (!taken.tainted && !OtherTransactionsWrote(connection)) {
    *fresh = true;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  uint32_t version = 0;
  const int32_t status = PragmaDataVersion(connection, &version);
  *fresh = status == DOVEK_STATUS_CODE_SUCCESS && version == taken.version;
  return status;
}

}  // namespace dovek::engine
