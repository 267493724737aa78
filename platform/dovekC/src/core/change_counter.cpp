// DovekFileGetChangeCounter: the counter that every write of a file's records advances, kept by
// the store inside each write's own transaction (in SQLite, by triggers of the file's schema);
// and DovekFileSetRebuildable, which marks a file whose owner tells from such a counter that it
// lags (multi_file_commit.cpp commits it after the transaction's other files).
#include "dovekC.h"
#include "engine_core.h"
#include "record_store.h"

using dovek::engine::FileObject;

extern "C" {

DOVEKC_API int32_t DovekFileGetChangeCounter(dovek_file handle, int64_t* counter) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  if (counter == nullptr) return dovek::engine::Finish(file, DOVEK_STATUS_CODE_INVALID_ARGUMENT);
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
