// DovekFileGetChangeCounter: the counter that every write of a file's records advances, kept by
// the store inside each write's own transaction (in SQLite, by triggers of the file's schema);
// and DovekFileSetRebuildable, which marks a file whose owner tells from such a counter that it
// lags (multi_file_commit.cpp commits it after the transaction's other files).
//
// Outside a client transaction the counter is the committed one. It is read in a read
// transaction of its own, begun as a client transaction's part is (so an interrupted commit over
// several files is settled first and a changed definition loaded, and the counter never tells
// a state that may still be undone), and kept on the handle with the store's commit marker as
// copied just before: while the marker holds, no connection of any process has committed to the
// file since, so the kept counter is still the committed one and is answered without a read. A
// store without a marker is read every time.
#include "clients.h"
#include "dovekC.h"
#include "engine_core.h"
#include "record_store.h"
#include "storage_backend.h"

using dovek::engine::FileObject;

namespace {

int32_t ReadCommittedCounter(FileObject& file, int64_t* counter) {
  dovek::engine::FileConnection& connection = *file.connection;
  dovek::engine::FileStore& store = *connection.store;
  // A write of this connection is open (a record write in progress): read as before.
  if (store.InTransaction()) return store.ReadChangeCounter(counter);
  FileObject::ReadAhead& kept = dovek::engine::ReadAheadOf(file);
  if (kept.counter_cached && dovek::engine::MarkerUnchanged(kept.counter_marker)) {
    *counter = kept.cached_counter;
    return DOVEK_STATUS_CODE_SUCCESS;
  }
  kept.counter_cached = false;
  dovek::engine::Freshness taken;
  dovek::engine::TakeMarker(connection, &taken);
  if (taken.commit_marker == nullptr) return store.ReadChangeCounter(counter);
  int32_t status = connection.backend->BeginOnFile(connection, /*write_lock=*/false);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = store.ReadChangeCounter(counter);
  const int32_t ended = store.CommitTransaction();
  if (ended != DOVEK_STATUS_CODE_SUCCESS) store.RollbackTransaction();
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  if (ended != DOVEK_STATUS_CODE_SUCCESS) return ended;
  kept.counter_marker = taken;
  kept.cached_counter = *counter;
  kept.counter_cached = true;
  return DOVEK_STATUS_CODE_SUCCESS;
}

}  // namespace

extern "C" {

DOVEKC_API int32_t DovekFileGetChangeCounter(dovek_file handle, int64_t* counter) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  if (counter == nullptr) return dovek::engine::Finish(file, DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  if (file->client == nullptr || !file->client->transaction_active) {
    return dovek::engine::Finish(file, ReadCommittedCounter(*file, counter));
  }
  // Inside a client transaction the reading joins it, as a record read does, so a write that
  // follows in the transaction sees the state the counter told.
  status = dovek::engine::JoinTransactionForRead(*file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return dovek::engine::Finish(file, status);
  return dovek::engine::Finish(file, file->connection->store->ReadChangeCounter(counter));
}

DOVEKC_API int32_t DovekFileSetRebuildable(dovek_file handle, int32_t rebuildable) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  // The commit's roles are fixed from the file's first use in a transaction (which files record
  // their changes to take them back): a change then would leave a part nobody can undo.
  const bool wanted = rebuildable != 0;
  if (file->connection->rebuildable != wanted && file->connection->in_client_transaction) {
    return dovek::engine::Finish(file, DOVEK_STATUS_CODE_TRANSACTION_ACTIVE);
  }
  file->connection->rebuildable = wanted;
  return dovek::engine::Finish(file, DOVEK_STATUS_CODE_SUCCESS);
}

}  // extern "C"
