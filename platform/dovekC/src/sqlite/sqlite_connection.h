// sqlite_connection.h: what the SQLite backend keeps for each of its connections beside the store.
#ifndef DOVEK_SQLITE_CONNECTION_H
#define DOVEK_SQLITE_CONNECTION_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine_core.h"
#include "file_coordination.h"
#include "statement_cache.h"
#include "storage_backend.h"

struct sqlite3;

namespace dovek::engine {

struct SqliteConnectionState final : BackendConnectionState {
  // Ends a recording of changes and closes the database, then lets go of the hold between
  // processes: only once SQLite has let go of the file.
  ~SqliteConnectionState() override;
  // The connection's hold on the file between processes (file_coordination.h); null for the
  // connection that builds a new file.
  std::unique_ptr<CoordinationFile> coordination;
  // The database and its prepared statements, which the store works through. With
  // `owns_db` false someone else closes the database (the build of a new file's index).
  sqlite3* db = nullptr;
  bool owns_db = true;
  std::unique_ptr<StatementCache> statements;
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
  // How often this connection's log is known to have reached the disk after a commit of its
  // own (multi_file_commit.cpp): shared with the decisions that wait for it.
  std::shared_ptr<std::atomic<uint64_t>> log_syncs = std::make_shared<std::atomic<uint64_t>>(0);
  // Each commit syncs the log (PRAGMA synchronous = FULL, as the open sets it): false once the
  // accelerated mode's setting took hold. Kept apart from the open mode, since the setting
  // cannot change inside a transaction, where a handle of another mode may open the file.
  bool commits_sync = true;
  // The setting the handles ask for: differs from `commits_sync` while a transaction holds the
  // change back, until ApplyCommitsSetting (sqlite_backend.cpp) makes it once the
  // transaction has ended.
  bool commits_sync_wanted = true;
  // The connection removed an undo row in a commit that did not wait for the disk.
  bool undo_removal_unsynced = false;
  // As a decision file: decisions whose undo rows were removed, kept until every removal is on
  // disk (each participant's log_syncs past the value it had right after its removal).
  struct DecisionToRemove {
    std::string transaction_id;
    std::vector<std::pair<std::shared_ptr<std::atomic<uint64_t>>, uint64_t>> removals;
  };
  std::vector<DecisionToRemove> decisions_to_remove;
};

// The state of a connection the SQLite backend made.
inline SqliteConnectionState& SqliteStateOf(const FileConnection& connection) {
  return static_cast<SqliteConnectionState&>(*connection.backend_state);
}

// The connection's SQLite database.
inline sqlite3* DbOf(const FileConnection& connection) { return SqliteStateOf(connection).db; }

// The connection's hold on the file between processes, or null.
inline CoordinationFile* CoordinationOf(const FileConnection& connection) {
  return connection.backend_state != nullptr ? SqliteStateOf(connection).coordination.get()
                                             : nullptr;
}

}  // namespace dovek::engine

#endif  // DOVEK_SQLITE_CONNECTION_H
