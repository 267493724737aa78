// multi_file_commit.cpp: one client transaction over several files, committed in all of them or
// in none.
//
// Each engine file is its own SQLite database, so SQLite commits each file atomically but knows
// nothing of the others. The protocol:
//
//   Roles. The local file a transaction writes first is its decision file; every local file it
//   writes afterwards is a participant. Files of the transaction on a server take no part:
//   they end before these, through their own backend (core/transactions.cpp says in which
//   order and why). A participant records its changes from its first write on
//   (an SQLite session); the decision file records nothing, and neither does the only file of a
//   transaction that writes one file, which therefore costs what it always did.
//   End. At TransactionEnd, with every file's SQLite transaction still open:
//     1. prepare: each participant stores, inside its own open transaction, one row of
//        dovek_undo: the transaction's identifier, the decision file's path and the undo image
//        (the inverted changeset);
//     2. each participant commits (its part and its undo row land together);
//     3. decide: the decision file stores the identifier in dovek_commit_decisions inside its
//        own open transaction and commits, synchronously (in the accelerated mode it syncs its
//        log itself). This commit is the transaction's one moment of truth: the transaction is
//        committed exactly when this row is on disk;
//     4. clean up: each participant deletes its undo row in a commit that does not wait for the
//        disk; the decision stays, and the decision file remembers that the removals are on
//        their way (decisions_to_remove, with each participant's count of log syncs);
//     5. later: the next commit of the decision file in step 3 deletes, in the same synced
//        commit, every earlier decision whose participants have each synced their log since
//        their removal (step 2 of a later transaction does, and so does a connection's close).
//   So a transaction over two files waits for the disk twice (its part, its decision), and
//   each file's commit carries nothing else that waits.
//   Crash at each point (a system crash loses what was written since a file's last sync):
//     - before the decision is on disk: every undo row on disk lacks its decision, so settling
//       applies each (a part not yet on disk is gone by itself, with its undo row): nothing;
//     - after the decision, before an undo row's removal is on disk: the row may come back; the
//       decision is on disk and is only deleted by a synced commit after the removal was
//       synced, so the row meets it and goes: everything;
//     - after the removals and the decision's delete are on disk: nothing names the
//       transaction any more, and every part is on disk: everything.
//   A decision that others can read is not on disk yet in two cases: a decision file in the
//   accelerated mode between its commit and its own sync, and that sync failed (the undo rows
//   then stay). Settling that found such a decision and dropped an undo row in a synced commit
//   would leave, after a system crash that lost the decision, a later file with the transaction
//   and the first without it; so settling syncs the decision file once it has found a decision,
//   and keeps the row when that sync fails.
//   Failure. A failure before step 3 commits rolls back every file still open and applies the
//   undo image of every participant already committed (removing its undo row with it); the
//   decision file never held anything, so TransactionEnd reports the failure with nothing of
//   the transaction left. Should applying an undo image fail too, its row stays and is settled
//   as below. A failure in step 4 is not one: what stays is settled as below.
//   Recovery. An undo row left in a participant is settled: when the decision file holds its
//   identifier (and a sync of the decision file has put it on disk) the transaction committed
//   and the row goes; else the undo image is applied and
//   the row goes, in one write transaction that first checks the row is still there (another
//   connection may have settled it meanwhile). The decision is read under the decision file's
//   write lock, which the committing client holds from its first write there until step 3, so a
//   commit still in progress is waited for (up to the bounded wait), never taken for a failed
//   one. Every connection that may write settles: at its open (SettleInterruptedCommits), and
//   before each write and each client transaction it joins (FindLeftoverUndo, asked only when
//   SQLite's data version shows another connection's commit since the last look). So no write
//   lands on a participant between its step 2 and its settling, and the undo image always meets
//   the file as the transaction left it.
//
// Invariants:
//   1. A participant's part and its undo row commit together; the undo row goes only in the
//      same transaction that applies the undo image, or once the decision is on disk.
//   2. The decision is written once, in one SQLite commit, and only after every participant's
//      part and undo row are on disk (synchronously, whatever the open mode: what decides is
//      the connection's setting, which a handle opened inside a transaction cannot change).
//   3. While a participant holds an undo row whose decision is absent, the transaction is not
//      committed: the decision file never held any of it, and settling applies the undo image.
//   4. Decisions are removed only after every participant's undo row is gone (on disk, whatever
//      the open mode: a later sync of the participant's log, which is written in order, or the
//      checkpoint that copied it, which syncs first), so an undo row never outlives the decision
//      that says its transaction committed. A decision is never removed with a commit that
//      does not wait for the disk but for those of step 5 (synced) and at a close (after the
//      removals were synced), and a decision left behind (a removal that failed, a process
//      that ended) settles nothing: it costs one row.
//   5. No connection writes a participant while it holds an undo row: writers settle first.
//   6. Index changes are refused inside a client transaction (indexes.cpp), so a session sees
//      every change of a participant: all of them are rows of tables with primary keys.
//
// What undo does not restore, and why no wrong result follows:
//   - The records table's sequence (sqlite_sequence has no primary key, so no session sees it):
//     it stays where the transaction took it, so a cursor position the undone part used (and a
//     reader may have seen) is never given again; a reader that holds one finds its record gone,
//     as after a delete.
//   - The change counter (dovek_changes) and the AUTOINCREMENT high-water marks
//     (dovek_autoincrement), skipped when the image is applied: a reader may have seen the
//     undone part's counter and values, so the counter moves on once more (a counter set back
//     would later name two different states) and the marks are raised to the values of the
//     records the image takes back, so no value the part used is given again.
//   - An index's order promise (dovek_index_order, skipped when the image is applied): nothing
//     inside a client transaction sets a promise (only an index's creation does), so a promise
//     the transaction left standing stood before it, over the very rows undo brings back (by
//     invariant 5 nobody else wrote in between); one the transaction broke stays broken, which
//     only costs the walk its fast path.
//
// Rebuildable files (DovekFileSetRebuildable) take no part: no undo recording, no role. Their
// parts commit after the decision (or the one file's commit), each on its own and in its own
// commit mode, and roll back when that failed. Their owner keeps in them the change counter of
// the data they were built from, so a crash between the two commits leaves a file that is
// whole, one transaction behind, and known to lag; an index beside a collection so costs a
// document write one wait for the disk instead of two.
//
// What a reader sees: between steps 2 and 3 a reader of a participant can see the transaction
// while a reader of the decision file does not yet; if the commit then fails, the participant's
// part is taken back. Once TransactionEnd has returned 0 every file shows the transaction. A
// connection that may not write a file cannot settle it: its open waits (bounded) until every
// undo row there has its decision on disk or is gone, and past the wait gives FILE_LOCKED rather
// than show a part that may yet be taken back (AwaitDecisionsForReader). Such a connection that
// was open already when a committer died still sees the undecided part until it reopens.

// Session functions are declared only when these are defined; the library is built with them.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "multi_file_commit.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "file_header.h"
#include "index_order.h"
#include "paths.h"
#include "record_store.h"
#include "sqlite_backend.h"
#include "sqlite_connection.h"
#include "sqlite_file_store.h"
#include "sqlite_high_water.h"
#include "sqlite_statement.h"
#include "sqlite_status.h"
#include "statement_cache.h"
#include "storage.h"

namespace dovek::engine {
namespace {

constexpr char kUndoTable[] =
    "CREATE TABLE IF NOT EXISTS dovek_undo(transaction_id TEXT PRIMARY KEY,"
    " decision_file TEXT NOT NULL, undo BLOB NOT NULL)";
constexpr char kDecisionTable[] =
    "CREATE TABLE IF NOT EXISTS dovek_commit_decisions(transaction_id TEXT PRIMARY KEY)";
constexpr char kDeleteUndoRow[] = "DELETE FROM dovek_undo WHERE transaction_id = ?1";
constexpr char kDeleteDecision[] = "DELETE FROM dovek_commit_decisions WHERE transaction_id = ?1";

int32_t Run(sqlite3* db, const char* sql) { return ExecuteSql(db, sql); }

bool TableExists(sqlite3* db, const char* name) {
  Statement query(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  return query.ok() && sqlite3_bind_text(query.get(), 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_step(query.get()) == SQLITE_ROW;
}

std::string NewTransactionIdentifier() {
  static std::atomic<uint64_t> counter{0};
  // Opening the system's random source costs more than a small commit's statements: it seeds a
  // generator once per thread. The process identifier and the counter keep the identifier unique
  // on this machine; the random part keeps it so after the identifier of a dead process is reused.
  thread_local std::mt19937_64 random([] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }());
  char text[80];
  std::snprintf(text, sizeof text, "%016llx-%d-%llu", static_cast<unsigned long long>(random()),
                static_cast<int>(getpid()), static_cast<unsigned long long>(counter.fetch_add(1)));
  return text;
}

// Steps `statement` to its end with the transaction's identifier bound to ?1.
int32_t StepWithIdentifier(sqlite3_stmt* statement, const std::string& transaction_id) {
  int rc = sqlite3_bind_text(statement, 1, transaction_id.c_str(), -1, SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  return rc == SQLITE_DONE ? 0 : StatusFromSqlite(rc);
}

// Removes the row of `transaction_id` from `table` as a write transaction of its own.
int32_t DeleteRow(sqlite3* db, const char* sql, const std::string& transaction_id) {
  Statement remove(db, sql);
  if (!remove.ok()) return StatusFromSqlite(remove.prepare_result());
  return StepWithIdentifier(remove.get(), transaction_id);
}

// The statements of every commit over several files stay prepared in the connection's cache:
// preparing them again each time was a large part of a small commit's work.
int32_t RunCachedWithIdentifier(FileConnection& connection, const char* sql,
                                const std::string& transaction_id) {
  int rc = SQLITE_OK;
  sqlite3_stmt* statement = SqliteStateOf(connection).statements->Get(sql, &rc);
  if (statement == nullptr) return StatusFromSqlite(rc);
  const int32_t status = StepWithIdentifier(statement, transaction_id);
  sqlite3_reset(statement);
  return status;
}

// Makes `table_sql`'s table unless this connection saw it committed already (`made`): the
// tables of the protocol are never dropped, and a creation rolled back with its transaction
// leaves `made` false, so it is made again next time.
int32_t MakeTableOnce(FileConnection& connection, const char* table_sql, bool made) {
  return made ? 0 : Run(DbOf(connection), table_sql);
}

// The undo image meets the file as the transaction left it (invariant 5), so a conflict can only
// be a row the image touches twice; the image's value wins.
// A change that breaks a constraint even when retried after the others stops the undo whole.
int TakeUndoOnConflict(void*, int conflict, sqlite3_changeset_iter*) {
  switch (conflict) {
    case SQLITE_CHANGESET_DATA:
    case SQLITE_CHANGESET_CONFLICT:
      return SQLITE_CHANGESET_REPLACE;
    case SQLITE_CHANGESET_NOTFOUND:
      return SQLITE_CHANGESET_OMIT;
    default:
      return SQLITE_CHANGESET_ABORT;
  }
}

// Tables the undo leaves as the transaction left them (see "What undo does not restore").
int TableToRestore(void*, const char* table) {
  const std::string name(table);
  return name == "dovek_index_order" || name == "dovek_autoincrement" || name == "dovek_changes"
             ? 0
             : 1;
}

// The records that `undo` removes or overwrites: the values the part wrote (the data is the
// second column of dovek_records, whatever key columns follow).
int32_t RecordsTakenBack(const void* undo, int undo_length, std::vector<std::string>* records) {
  sqlite3_changeset_iter* changes = nullptr;
  int rc = sqlite3changeset_start(&changes, undo_length, const_cast<void*>(undo));
  while (rc == SQLITE_OK && (rc = sqlite3changeset_next(changes)) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0, operation = 0, indirect = 0;
    rc = sqlite3changeset_op(changes, &table, &columns, &operation, &indirect);
    if (rc != SQLITE_OK) break;
    sqlite3_value* data = nullptr;
    if (std::string(table) == "dovek_records" && columns >= 2 && operation != SQLITE_INSERT &&
        sqlite3changeset_old(changes, 1, &data) == SQLITE_OK && data != nullptr) {
      const auto* bytes = static_cast<const char*>(sqlite3_value_blob(data));
      records->emplace_back(bytes == nullptr ? "" : bytes,
                            static_cast<size_t>(sqlite3_value_bytes(data)));
    }
  }
  const int finalized = sqlite3changeset_finalize(changes);
  if (rc == SQLITE_DONE) rc = finalized;
  return rc == SQLITE_OK ? 0 : StatusFromSqlite(rc);
}

// Inside the caller's write transaction on `db`: applies `undo` and removes the undo row of
// `transaction_id`.
int32_t ApplyUndo(sqlite3* db, const std::string& transaction_id, const void* undo,
                  int undo_length) {
  std::vector<std::string> taken_back;
  int32_t kept = undo_length > 0 ? RecordsTakenBack(undo, undo_length, &taken_back) : 0;
  if (kept == 0 && TableExists(db, "dovek_autoincrement")) {
    kept = KeepHighWaterOfLeavingRecords(db, taken_back);
  }
  if (kept != 0) return kept;
  int rc = sqlite3changeset_apply(db, undo_length, const_cast<void*>(undo), TableToRestore,
                                  TakeUndoOnConflict, nullptr);
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  // Taking the part back changes the records: the change counter moves on, never back.
  if (undo_length > 0 && TableExists(db, "dovek_changes")) {
    const int32_t status = Run(db, "UPDATE dovek_changes SET counter = counter + 1 WHERE id = 1");
    if (status != 0) return status;
  }
  return DeleteRow(db, kDeleteUndoRow, transaction_id);
}

bool HasUndoRow(sqlite3* db, const std::string& transaction_id) {
  Statement query(db, "SELECT 1 FROM dovek_undo WHERE transaction_id = ?1");
  return query.ok() &&
         sqlite3_bind_text(query.get(), 1, transaction_id.c_str(), -1, SQLITE_STATIC) ==
             SQLITE_OK &&
         sqlite3_step(query.get()) == SQLITE_ROW;
}

bool HasDecision(sqlite3* db, const std::string& transaction_id) {
  Statement query(db, "SELECT 1 FROM dovek_commit_decisions WHERE transaction_id = ?1");
  return query.ok() &&
         sqlite3_bind_text(query.get(), 1, transaction_id.c_str(), -1, SQLITE_STATIC) ==
             SQLITE_OK &&
         sqlite3_step(query.get()) == SQLITE_ROW;
}

// Whether the decision file holds the decision, read without any lock and without making
// anything beside a file this process may not write.
bool DecisionOnDisk(const std::string& decision_file, const std::string& transaction_id) {
  if (KindOfPath(decision_file) == PathKind::kMissing) return false;
  sqlite3* db = nullptr;
  const int rc =
      MayWriteFile(decision_file)
          ? sqlite3_open_v2(decision_file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr)
          : sqlite3_open_v2(ReadOnlyUri(decision_file).c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  const bool decided = rc == SQLITE_OK && HasDecision(db, transaction_id);
  sqlite3_close_v2(db);
  return decided;
}

// Puts what `db`'s file and log hold on disk (a sync of any descriptor of a file syncs the file).
int32_t SyncDecisionFile(sqlite3* db) {
  for (const int operation : {SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER}) {
    sqlite3_file* file = nullptr;
    int rc = sqlite3_file_control(db, "main", operation, &file);
    // No log open: the decision was read from the main file.
    if (rc != SQLITE_OK || file == nullptr || file->pMethods == nullptr) {
      if (operation == SQLITE_FCNTL_JOURNAL_POINTER) continue;
      return DOVEK_STATUS_CODE_IO_ERROR;
    }
    rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  }
  return 0;
}

// Whether the transaction committed, as its decision file says under its write lock, and
// that decision on disk.
// `locked_here`: this process holds that lock itself (a client transaction writing the decision
// file), so no commit can be in progress there and waiting would wait for ourselves.
int32_t ReadDecision(const std::string& decision_file, const std::string& transaction_id,
                     bool locked_here, bool* committed) {
  *committed = false;
  if (KindOfPath(decision_file) == PathKind::kMissing) return 0;  // nothing of it is anywhere
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(decision_file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return StatusFromSqlite(rc);
  }
  SetBusyWait(db);
  // A decision once seen stays: no lock is needed to see one.
  *committed = HasDecision(db, transaction_id);
  int32_t status = *committed || locked_here ? 0 : Run(db, "BEGIN IMMEDIATE");
  if (status == 0 && !*committed && !locked_here) {
    *committed = HasDecision(db, transaction_id);
    Run(db, "ROLLBACK");
  }
  // A decision seen need not be on disk yet (a decision file in the accelerated mode between its
  // commit and its own sync, or that sync failed): the undo row may go only once it is.
  if (status == 0 && *committed) status = SyncDecisionFile(db);
  sqlite3_close_v2(db);
  return status;
}

// Step 1 for one participant: its undo row, inside its open transaction.
int32_t Prepare(FileConnection& participant, const std::string& transaction_id,
                const std::string& decision_file) {
  int size = 0;
  void* changes = nullptr;
  int rc = sqlite3session_changeset(SqliteStateOf(participant).undo_session, &size, &changes);
  int undo_size = 0;
  void* undo = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3changeset_invert(size, changes, &undo_size, &undo);
  sqlite3_free(changes);
  StopUndoRecording(participant);
  int32_t status = rc == SQLITE_OK ? MakeTableOnce(participant, kUndoTable,
                                                   SqliteStateOf(participant).undo_table_made)
                                   : StatusFromSqlite(rc);
  if (status == 0) {
    sqlite3_stmt* insert =
        SqliteStateOf(participant)
            .statements->Get(
                "INSERT INTO dovek_undo(transaction_id, decision_file, undo) VALUES (?1, ?2, ?3)",
                &rc);
    if (insert != nullptr) {
      rc = sqlite3_bind_text(insert, 2, decision_file.c_str(), -1, SQLITE_STATIC);
      if (rc == SQLITE_OK) {
        // An empty image (the part's writes all failed) is an empty blob, never NULL.
        rc = undo != nullptr ? sqlite3_bind_blob(insert, 3, undo, undo_size, SQLITE_STATIC)
                             : sqlite3_bind_zeroblob(insert, 3, 0);
      }
      status = rc == SQLITE_OK ? StepWithIdentifier(insert, transaction_id) : StatusFromSqlite(rc);
      sqlite3_reset(insert);
    } else {
      status = StatusFromSqlite(rc);
    }
  }
  if (undo != nullptr) {
    SqliteStateOf(participant)
        .prepared_undo.assign(static_cast<const char*>(undo), static_cast<size_t>(undo_size));
  }
  sqlite3_free(undo);
  return status;
}

// Puts the connection's log on disk. In the accelerated mode a commit does not sync, and
// PRAGMA synchronous cannot change inside the transaction that is about to commit, so a
// participant that must reach the disk before the decision syncs its log itself.
int32_t SyncLogOf(sqlite3* db) {
  sqlite3_file* log = nullptr;
  int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
  if (rc == SQLITE_OK && (log == nullptr || log->pMethods == nullptr)) rc = SQLITE_IOERR_FSYNC;
  if (rc == SQLITE_OK) rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  return rc == SQLITE_OK ? 0 : StatusFromSqlite(rc);
}

int32_t SyncLog(FileConnection& connection) { return SyncLogOf(DbOf(connection)); }

// The connection's log reached the disk after its last commit: every removal of an undo row
// it committed before is on disk too (a log is written and synced in order).
void NoteLogSynced(SqliteConnectionState& state) {
  ++*state.log_syncs;
  state.undo_removal_unsynced = false;
}

// Whether every undo row of the decision is gone from disk for sure.
bool RemovalsOnDisk(const SqliteConnectionState::DecisionToRemove& decision) {
  for (const auto& [syncs, at_removal] : decision.removals) {
    if (*syncs <= at_removal) return false;
  }
  return true;
}

// What the connection's setting does, not its open mode: a handle opened in the normal mode
// inside a transaction could not change the setting.
bool SyncsAtCommit(FileConnection& connection) { return SqliteStateOf(connection).commits_sync; }

// Takes back a committed participant's part (a failure before the decision).
int32_t UndoCommitted(FileConnection& participant, const std::string& transaction_id) {
  int32_t status = Run(DbOf(participant), "BEGIN IMMEDIATE");
  if (status == 0) {
    status = ApplyUndo(DbOf(participant), transaction_id,
                       SqliteStateOf(participant).prepared_undo.data(),
                       static_cast<int>(SqliteStateOf(participant).prepared_undo.size()));
  }
  if (status == 0) status = Run(DbOf(participant), "COMMIT");
  // Left in place, the undo row is settled at the file's next open.
  if (status != 0) Run(DbOf(participant), "ROLLBACK");
  return status;
}

// Whether the connection is one of this backend's, a file on local disk: the files a transaction
// holds on a server are no part of this protocol (their backend ends them, before these).
bool OnLocalDisk(const FileConnection& connection) {
  return connection.backend == &SqliteBackend();
}

// Whether the connection's part belongs to the commit over several files: a file on local disk
// that is not rebuildable (those commit after it, on their own).
bool TakesPart(const FileConnection& connection) {
  return OnLocalDisk(connection) && !connection.rebuildable;
}

}  // namespace

int32_t StartUndoRecordingIfShared(ClientObject& client, FileConnection& connection) {
  if (SqliteStateOf(connection).undo_session != nullptr || connection.rebuildable) return 0;
  bool shared = false;
  for (const auto& other : client.transaction_connections) {
    shared =
        shared || (other.get() != &connection && TakesPart(*other) && other->transaction_wrote);
  }
  if (!shared) return 0;
  sqlite3_session* session = nullptr;
  int rc = sqlite3session_create(DbOf(connection), "main", &session);
  if (rc == SQLITE_OK) rc = sqlite3session_attach(session, nullptr);
  if (rc != SQLITE_OK) {
    if (session != nullptr) sqlite3session_delete(session);
    return StatusFromSqlite(rc);
  }
  SqliteStateOf(connection).undo_session = session;
  return 0;
}

void StopUndoRecording(SqliteConnectionState& state) {
  if (state.undo_session != nullptr) sqlite3session_delete(state.undo_session);
  state.undo_session = nullptr;
}

void StopUndoRecording(FileConnection& connection) { StopUndoRecording(SqliteStateOf(connection)); }

bool TransactionWroteSeveralFiles(const ClientObject& client) {
  int written = 0;
  for (const auto& connection : client.transaction_connections) {
    if (TakesPart(*connection) && connection->in_client_transaction &&
        connection->transaction_wrote) {
      ++written;
    }
  }
  return written > 1;
}

int32_t CommitAcrossFiles(ClientObject& client) {
  FileConnection* decider = nullptr;
  std::vector<FileConnection*> participants;
  for (const auto& connection : client.transaction_connections) {
    if (!TakesPart(*connection) || !connection->in_client_transaction ||
        !connection->transaction_wrote) {
      continue;
    }
    if (SqliteStateOf(*connection).undo_session == nullptr && decider == nullptr) {
      decider = connection.get();
    } else {
      participants.push_back(connection.get());
    }
  }
  int32_t status = decider == nullptr ? DOVEK_STATUS_CODE_INVALID_OPERATION : 0;
  for (FileConnection* participant : participants) {
    if (status == 0 && SqliteStateOf(*participant).undo_session == nullptr) {
      status = DOVEK_STATUS_CODE_INVALID_OPERATION;  // a part nobody recorded cannot be undone
    }
  }
  const std::string transaction_id = NewTransactionIdentifier();
  for (FileConnection* participant : participants) {
    if (status == 0) status = Prepare(*participant, transaction_id, decider->path);
  }
  size_t committed = 0;
  // Each part is on disk before the decision, whatever its file's open mode. A part whose
  // commit went through but whose sync failed counts as committed, so it is taken back.
  while (status == 0 && committed < participants.size()) {
    FileConnection& participant = *participants[committed];
    status = participant.store->CommitTransaction();
    if (status != 0) break;
    ++committed;
    SqliteStateOf(participant).undo_table_made = true;
    if (!SyncsAtCommit(participant)) status = SyncLog(participant);
    if (status == 0) NoteLogSynced(SqliteStateOf(participant));
  }
  SqliteConnectionState& decision_state = SqliteStateOf(*decider);
  if (status == 0) {
    status = MakeTableOnce(*decider, kDecisionTable, decision_state.decision_table_made);
  }
  if (status == 0) {
    status = RunCachedWithIdentifier(
        *decider, "INSERT INTO dovek_commit_decisions(transaction_id) VALUES (?1)", transaction_id);
  }
  // Earlier decisions go with this one once no undo row can come back to name them (step 5).
  std::vector<size_t> removed;
  for (size_t i = 0; status == 0 && i < decision_state.decisions_to_remove.size(); ++i) {
    const auto& earlier = decision_state.decisions_to_remove[i];
    if (!RemovalsOnDisk(earlier)) continue;
    status = RunCachedWithIdentifier(*decider, kDeleteDecision, earlier.transaction_id);
    removed.push_back(i);
  }
  if (status == 0) status = decider->store->CommitTransaction();
  // The decision is on disk before any undo row goes, also in the accelerated mode. Should that
  // sync fail, the transaction stands committed as every reader sees it, but the undo rows stay
  // (settled before the next write, against the decision once a sync has put it on disk): a crash
  // that then loses the decision takes every part back.
  const bool decision_on_disk = status == 0 && (SyncsAtCommit(*decider) || SyncLog(*decider) == 0);
  if (status == 0) {
    decision_state.decision_table_made = true;
    for (auto index = removed.rbegin(); index != removed.rend(); ++index) {
      decision_state.decisions_to_remove.erase(decision_state.decisions_to_remove.begin() +
                                               static_cast<std::ptrdiff_t>(*index));
    }
  }
  if (status != 0) {
    // Nothing may stay: the decision file and the files not yet committed roll back, the
    // committed participants take their part back while the decision file's lock still keeps
    // any settling elsewhere waiting.
    for (size_t i = committed; i < participants.size(); ++i)
      Run(DbOf(*participants[i]), "ROLLBACK");
    for (size_t i = 0; i < committed; ++i) {
      SqliteStateOf(*participants[i]).undo_unsettled =
          UndoCommitted(*participants[i], transaction_id) != 0;
    }
    Run(DbOf(*decider), "ROLLBACK");
  } else if (!decision_on_disk) {
    for (FileConnection* participant : participants) {
      SqliteStateOf(*participant).undo_unsettled = true;
    }
  } else {
    // Step 4: the undo rows go without waiting for the disk; the decision stays until their
    // removal is on disk (a later sync of each participant's log), so an undo row that a crash
    // brings back still finds it.
    SqliteConnectionState::DecisionToRemove decision{transaction_id, {}};
    bool all_removed = true;
    for (FileConnection* participant : participants) {
      SqliteConnectionState& state = SqliteStateOf(*participant);
      const bool full = SyncsAtCommit(*participant);
      // NORMAL, not OFF: the commit does not wait, but a checkpoint it starts still syncs.
      if (full) Run(DbOf(*participant), "PRAGMA synchronous = NORMAL");
      const int32_t removal = RunCachedWithIdentifier(*participant, kDeleteUndoRow, transaction_id);
      if (full) Run(DbOf(*participant), "PRAGMA synchronous = FULL");
      all_removed = removal == 0 && all_removed;
      if (removal == 0) {
        state.undo_removal_unsynced = true;
        decision.removals.emplace_back(state.log_syncs, state.log_syncs->load());
      }
    }
    // A row that could not go is settled later, against the decision, which therefore stays.
    if (all_removed) decision_state.decisions_to_remove.push_back(std::move(decision));
  }
  for (FileConnection* participant : participants) {
    StopUndoRecording(*participant);
    SqliteStateOf(*participant).prepared_undo.clear();
    SqliteStateOf(*participant).prepared_undo.shrink_to_fit();
  }
  return status;
}

void FinishDeferredCleanup(SqliteConnectionState& state) {
  if (state.db == nullptr || !state.owns_db) return;
  if (state.undo_removal_unsynced && SyncLogOf(state.db) == 0) NoteLogSynced(state);
  // Outside a transaction only, and without waiting for another writer: a decision left behind
  // settles nothing and costs a row.
  if (state.decisions_to_remove.empty() || sqlite3_get_autocommit(state.db) == 0) return;
  sqlite3_busy_timeout(state.db, 0);
  if (Run(state.db, "BEGIN IMMEDIATE") != 0) return;
  for (const auto& decision : state.decisions_to_remove) {
    if (RemovalsOnDisk(decision)) DeleteRow(state.db, kDeleteDecision, decision.transaction_id);
  }
  if (Run(state.db, "COMMIT") != 0) Run(state.db, "ROLLBACK");
  state.decisions_to_remove.clear();
}

int32_t SettleBeforeWriting(FileConnection& connection) {
  SqliteConnectionState& state = SqliteStateOf(connection);
  if (!state.undo_unsettled || sqlite3_get_autocommit(DbOf(connection)) == 0) return 0;
  const int32_t status = SettleInterruptedCommits(DbOf(connection));
  if (status == 0) state.undo_unsettled = false;
  return status;
}

int32_t AwaitDecisionsForReader(sqlite3* db) {
  if (!TableExists(db, "dovek_undo")) return 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMilliseconds);
  for (;;) {
    bool undecided = false;
    {
      Statement query(db, "SELECT transaction_id, decision_file FROM dovek_undo");
      if (!query.ok()) return StatusFromSqlite(query.prepare_result());
      int rc;
      while (!undecided && (rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        const auto* id = sqlite3_column_text(query.get(), 0);
        const auto* file = sqlite3_column_text(query.get(), 1);
        undecided =
            id == nullptr || file == nullptr ||
            !DecisionOnDisk(reinterpret_cast<const char*>(file), reinterpret_cast<const char*>(id));
      }
      if (!undecided && rc != SQLITE_DONE) return StatusFromSqlite(rc);
    }
    if (!undecided) return 0;
    if (std::chrono::steady_clock::now() >= deadline) return DOVEK_STATUS_CODE_FILE_LOCKED;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int32_t FindLeftoverUndo(FileConnection& connection, bool* found) {
  *found = false;
  const uint32_t version = DataVersion(DbOf(connection));
  SqliteConnectionState& state = SqliteStateOf(connection);
  if (state.undo_checked && version == state.undo_checked_version) return 0;
  // Asked at every join after another commit: both statements stay prepared.
  int rc = SQLITE_OK;
  sqlite3_stmt* table =
      SqliteStateOf(connection)
          .statements->Get(
              "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'dovek_undo'", &rc);
  if (table == nullptr) return StatusFromSqlite(rc);
  rc = sqlite3_step(table);
  sqlite3_reset(table);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusFromSqlite(rc);
  if (rc == SQLITE_ROW) {
    sqlite3_stmt* query =
        SqliteStateOf(connection).statements->Get("SELECT 1 FROM dovek_undo LIMIT 1", &rc);
    if (query == nullptr) return StatusFromSqlite(rc);
    rc = sqlite3_step(query);
    sqlite3_reset(query);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StatusFromSqlite(rc);
    *found = rc == SQLITE_ROW;
  }
  state.undo_checked = !*found;
  state.undo_checked_version = version;
  return 0;
}

void NoteOwnCommit(FileConnection& connection) {
  SqliteConnectionState& state = SqliteStateOf(connection);
  if (state.undo_checked) state.undo_checked_version = DataVersion(DbOf(connection));
}

int32_t SettleInterruptedCommits(sqlite3* db, const std::vector<std::string>& write_locked_here) {
  if (!TableExists(db, "dovek_undo")) return 0;
  struct Pending {
    std::string transaction_id;
    std::string decision_file;
    std::string undo;
  };
  std::vector<Pending> pending;
  {
    Statement query(db, "SELECT transaction_id, decision_file, undo FROM dovek_undo");
    if (!query.ok()) return StatusFromSqlite(query.prepare_result());
    int rc;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
      Pending row;
      auto text = [&](int column) {
        const auto* value = sqlite3_column_text(query.get(), column);
        return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
      };
      row.transaction_id = text(0);
      row.decision_file = text(1);
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(query.get(), 2));
      row.undo.assign(bytes == nullptr ? "" : bytes,
                      static_cast<size_t>(sqlite3_column_bytes(query.get(), 2)));
      pending.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  }
  for (const Pending& row : pending) {
    bool committed = false;
    const bool locked_here = std::find(write_locked_here.begin(), write_locked_here.end(),
                                       row.decision_file) != write_locked_here.end();
    int32_t status = ReadDecision(row.decision_file, row.transaction_id, locked_here, &committed);
    if (status == 0) status = Run(db, "BEGIN IMMEDIATE");
    if (status != 0) return status;
    // Another connection may have settled the row since it was read: an image applied twice
    // would undo whatever was written after the first time.
    if (!HasUndoRow(db, row.transaction_id)) {
      Run(db, "ROLLBACK");
      continue;
    }
    status = committed ? DeleteRow(db, kDeleteUndoRow, row.transaction_id)
                       : ApplyUndo(db, row.transaction_id, row.undo.data(),
                                   static_cast<int>(row.undo.size()));
    if (status == 0) status = Run(db, "COMMIT");
    if (status != 0) {
      Run(db, "ROLLBACK");
      return status;
    }
  }
  return 0;
}

}  // namespace dovek::engine
