// DovekFileGetChangeCounter: the counter that every write of a file's records advances, kept
// by triggers of the file's schema (storage.cpp) inside each write's own transaction.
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
  int rc = SQLITE_OK;
  sqlite3_stmt* statement =
      file->connection->statements->Get("SELECT counter FROM dovek_changes WHERE id = 1", &rc);
  // A file made before the counter existed has no such table.
  if (statement == nullptr) {
    return dovek::engine::Finish(file, rc == SQLITE_ERROR ? DOVEK_STATUS_CODE_NOT_SUPPORTED
                                                          : dovek::engine::StatusFromSqlite(rc));
  }
  dovek::engine::StatementReset reset(statement);
  rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) {
    return dovek::engine::Finish(file, rc == SQLITE_DONE ? DOVEK_STATUS_CODE_FILE_DAMAGED
                                                         : dovek::engine::StatusFromSqlite(rc));
  }
  *counter = sqlite3_column_int64(statement, 0);
  return dovek::engine::Finish(file, DOVEK_STATUS_CODE_SUCCESS);
}

}  // extern "C"
