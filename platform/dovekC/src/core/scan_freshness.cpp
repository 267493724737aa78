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
//   4. Any commit of another connection (another process's too) rewrites the header of the
//      write-ahead log's index in shared memory. Outside the client's transaction the header is
//      copied when rows are read and compared before each is served: a few bytes of memory, no
//      system call. Where the connection has no shared index to look at, PRAGMA data_version
//      decides on every call instead.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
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

// Region 0 of the log index holds its header; SQLite maps the index in pieces of this size.
constexpr int kLogIndexRegionBytes = 32768;

// The log index header of the connection's main database, as SQLite's file layer maps it for
// every connection of this process to the file (null when it has none, or may make none).
const volatile unsigned char* LogIndexHeader(FileConnection& connection) {
  // Mapping the index would make it beside a file that this process may only read.
  if (connection.read_only) return nullptr;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection.db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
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

// The header is read in 8-byte words: SQLite keeps it 8-byte aligned at the start of the
// mapped region, and word reads make the check before each served row a handful of loads.
constexpr size_t kLogHeaderWords = sizeof(Freshness::log_header_bytes) / sizeof(uint64_t);

const volatile uint64_t* LogHeaderWords(const volatile unsigned char* header) {
  return reinterpret_cast<const volatile uint64_t*>(header);
}

void CopyLogHeader(const volatile unsigned char* header, std::array<unsigned char, 48>* bytes) {
  std::atomic_thread_fence(std::memory_order_acquire);
  const volatile uint64_t* words = LogHeaderWords(header);
  for (size_t i = 0; i < kLogHeaderWords; ++i) {
    const uint64_t word = words[i];
    std::memcpy(bytes->data() + i * sizeof(word), &word, sizeof(word));
  }
}

void TakeLogHeader(FileConnection& connection, Freshness* taken) {
  taken->log_header = LogIndexHeader(connection);
  if (taken->log_header != nullptr) CopyLogHeader(taken->log_header, &taken->log_header_bytes);
}

// Whether no other connection has committed since `taken` (false when that cannot be told).
bool LogHeaderUnchanged(const Freshness& taken) {
  if (taken.log_header == nullptr) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  const volatile uint64_t* words = LogHeaderWords(taken.log_header);
  uint64_t differs = 0;
  for (size_t i = 0; i < kLogHeaderWords; ++i) {
    uint64_t then = 0;
    std::memcpy(&then, taken.log_header_bytes.data() + i * sizeof(then), sizeof(then));
    differs |= words[i] ^ then;
  }
  return differs == 0;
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
  TakeLogHeader(connection, taken);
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
  const bool header_unchanged = LogHeaderUnchanged(taken);
  if (taken.log_header != nullptr && !header_unchanged) return DOVEK_STATUS_CODE_SUCCESS;
  if (header_unchanged && !taken.tainted && !OtherTransactionsWrote(connection)) {
    *fresh = true;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  uint32_t version = 0;
  const int32_t status = PragmaDataVersion(connection, &version);
  *fresh = status == DOVEK_STATUS_CODE_SUCCESS && version == taken.version;
  return status;
}

}  // namespace dovek::engine
