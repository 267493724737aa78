// scan_freshness.cpp: when rows read ahead may still be served from memory.
//
// Rules, for rows read under a Freshness taken just before they were read:
//   1. Inside the client's own transaction every read sees one snapshot, which only this
//      connection's writes change (they bump its write generation, checked by the caller); the
//      store's snapshot version must still be the same as well.
//   2. Outside it, every write of the record manager bumps an engine-wide commit sequence of the
//      file after it has committed; rows are stale once the sequence has moved.
//   3. A write inside another client's transaction lands only at that transaction's end, which
//      bumps nothing here: while any client's transaction has written to the file (the registry
//      tells), and for rows read while one had, the store's committed version decides instead.
//      It may cost a read of the file, so it is asked only then.
//   4. Any commit of another connection (another process's too) rewrites the store's commit
//      marker in shared memory (in SQLite, the header of the write-ahead log's index). Outside
//      the client's transaction the marker is copied when rows are read and compared before each
//      is served: a few bytes of memory, no system call. Where the store has no marker, the
//      committed version decides on every call instead. The committed version is taken with
//      the rows only where it may decide (no marker, or rule 3 already applies): rows taken
//      without it are read again once rule 3 applies.
//   5. A store that can tell another process's commit only by asking it at the cost of a read
//      (ServesReadAheadWholeBatches: a server's round trip) is not asked: outside the client's
//      transaction its rows are served while the engine-wide commit sequence stands still,
//      which every commit of a client of this process moves (a client transaction's too, at its
//      end). A commit of another process is then seen from the next batch on.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "record_store.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

// The marker is read in 8-byte words: the store keeps it 8-byte aligned, and word reads make the
// check before each served row a handful of loads.
constexpr size_t kMarkerWords = FileStore::kCommitMarkerBytes / sizeof(uint64_t);

const volatile uint64_t* MarkerWords(const volatile unsigned char* marker) {
  return reinterpret_cast<const volatile uint64_t*>(marker);
}

void CopyMarker(const volatile unsigned char* marker,
                std::array<unsigned char, FileStore::kCommitMarkerBytes>* bytes) {
  std::atomic_thread_fence(std::memory_order_acquire);
  const volatile uint64_t* words = MarkerWords(marker);
  for (size_t i = 0; i < kMarkerWords; ++i) {
    const uint64_t word = words[i];
    std::memcpy(bytes->data() + i * sizeof(word), &word, sizeof(word));
  }
}

bool OtherTransactionsWrote(const FileConnection& connection) {
  return connection.backend->TransactionsHoldPendingWrites(connection);
}

}  // namespace

void TakeMarker(FileConnection& connection, Freshness* taken) {
  taken->commit_marker = connection.store->CommitMarker();
  if (taken->commit_marker != nullptr) {
    CopyMarker(taken->commit_marker, &taken->commit_marker_bytes);
  }
}

bool MarkerUnchanged(const Freshness& taken) {
  if (taken.commit_marker == nullptr) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  const volatile uint64_t* words = MarkerWords(taken.commit_marker);
  uint64_t differs = 0;
  for (size_t i = 0; i < kMarkerWords; ++i) {
    uint64_t then = 0;
    std::memcpy(&then, taken.commit_marker_bytes.data() + i * sizeof(then), sizeof(then));
    differs |= words[i] ^ then;
  }
  return differs == 0;
}

std::atomic<uint64_t>& CommitSequenceOf(const std::string& identity) {
  static std::mutex mutex;
  // Never destroyed, entries never removed: handles keep pointers to them.
  static auto* sequences = new std::map<std::string, std::unique_ptr<std::atomic<uint64_t>>>;
  std::lock_guard<std::mutex> lock(mutex);
  auto& entry = (*sequences)[identity];
  if (entry == nullptr) entry = std::make_unique<std::atomic<uint64_t>>(0);
  return *entry;
}

std::atomic<uint64_t>& CommitSequence(FileObject& file) {
  FileObject::ReadAhead& ahead = ReadAheadOf(file);
  if (ahead.commit_sequence == nullptr) {
    ahead.commit_sequence = &CommitSequenceOf(file.connection->identity);
  }
  return *ahead.commit_sequence;
}

int32_t TakeFreshness(FileObject& file, Freshness* taken) {
  FileConnection& connection = *file.connection;
  *taken = Freshness{};
  if (connection.in_client_transaction) {
    taken->own_transaction = true;
    taken->version = connection.store->SnapshotVersion();
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  taken->sequence = CommitSequence(file).load();
  if (connection.store->ServesReadAheadWholeBatches()) return DOVEK_STATUS_CODE_SUCCESS;
  taken->tainted = OtherTransactionsWrote(connection);
  TakeMarker(connection, taken);
  // The committed version costs a read of the file; with a marker and no other transaction's
  // writes it decides nothing unless such writes come later, and rows taken without it are
  // then read again.
  if (taken->commit_marker != nullptr && !taken->tainted) return DOVEK_STATUS_CODE_SUCCESS;
  taken->version_taken = true;
  return connection.store->CommittedVersion(&taken->version);
}

int32_t StillFresh(FileObject& file, const Freshness& taken, bool* fresh) {
  FileConnection& connection = *file.connection;
  *fresh = false;
  if (connection.in_client_transaction != taken.own_transaction) return DOVEK_STATUS_CODE_SUCCESS;
  if (taken.own_transaction) {
    *fresh = connection.store->SnapshotVersion() == taken.version;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  if (CommitSequence(file).load() != taken.sequence) return DOVEK_STATUS_CODE_SUCCESS;
  if (connection.store->ServesReadAheadWholeBatches()) {  // rule 5
    *fresh = true;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  const bool marker_unchanged = MarkerUnchanged(taken);
  if (taken.commit_marker != nullptr && !marker_unchanged) return DOVEK_STATUS_CODE_SUCCESS;
  if (marker_unchanged && !taken.tainted && !OtherTransactionsWrote(connection)) {
    *fresh = true;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  if (!taken.version_taken) return DOVEK_STATUS_CODE_SUCCESS;
  uint32_t version = 0;
  const int32_t status = connection.store->CommittedVersion(&version);
  *fresh = status == DOVEK_STATUS_CODE_SUCCESS && version == taken.version;
  return status;
}

}  // namespace dovek::engine
