// sqlite_connection.h: what the SQLite backend keeps for each of its connections beside the store.
#ifndef DOVEK_SQLITE_CONNECTION_H
#define DOVEK_SQLITE_CONNECTION_H

#include <cstdint>
#include <memory>
#include <string>

#include "engine_core.h"
#include "file_coordination.h"
#include "storage_backend.h"

namespace dovek::engine {

struct SqliteConnectionState final : BackendConnectionState {
  // The connection's hold on the file between processes (file_coordination.h); null for the
  // connection that builds a new file.
  std::unique_ptr<CoordinationFile> coordination;
  // While the client's transaction writes this file after another one: the record of its
  // changes, and at the end their undo image (multi_file_commit.cpp).
  struct sqlite3_session* undo_session = nullptr;
  std::string prepared_undo;
  bool undo_unsettled = false;  // a failed commit left its undo row here
  // This connection committed the table of undo rows, or of decisions, in the file: it is there
  // for good, and later commits over several files skip making it.
  bool undo_table_made = false;
  bool decision_table_made = false;
  // The file held no undo row at SQLite's data version `undo_checked_version` (FindLeftoverUndo).
  bool undo_checked = false;
  uint32_t undo_checked_version = 0;
};

// The state of a connection the SQLite backend made.
inline SqliteConnectionState& SqliteStateOf(const FileConnection& connection) {
  return static_cast<SqliteConnectionState&>(*connection.backend_state);
}

// The connection's hold on the file between processes, or null.
inline CoordinationFile* CoordinationOf(const FileConnection& connection) {
  return connection.backend_state != nullptr ? SqliteStateOf(connection).coordination.get()
                                             : nullptr;
}

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_CONNECTION_H
