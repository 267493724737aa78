// multi_file_commit.h: a client transaction that wrote several files commits in all of them or
// in none, also through a crash (the protocol and its invariants open multi_file_commit.cpp).
#ifndef DOVEK_ENGINE_MULTI_FILE_COMMIT_H
#define DOVEK_ENGINE_MULTI_FILE_COMMIT_H

#include <string>
#include <vector>

#include "engine_core.h"

struct sqlite3;

namespace dovek::engine {

struct SqliteConnectionState;

// At the first write of `connection` in the client's transaction, before anything changes:
// when another file of the transaction has written already, the connection starts recording
// its changes, so that they can be taken back. A transaction that writes one file records
// nothing.
int32_t StartUndoRecordingIfShared(ClientObject& client, FileConnection& connection);

// Forgets what the connection recorded (its transaction ended, or the connection goes).
void StopUndoRecording(FileConnection& connection);
void StopUndoRecording(SqliteConnectionState& state);

// Before the connection's database closes: puts an undo row's removal that did not wait for the
// disk on it, and removes the decisions whose undo rows are gone from disk for sure.
void FinishDeferredCleanup(SqliteConnectionState& state);

// Whether more than one connection of the client's transaction has written.
bool TransactionWroteSeveralFiles(const ClientObject& client);

// Commits the client's transaction in every file it wrote, as one: 0 when it is in all of
// them, else the first failure with the transaction in none. Every written connection's
// SQLite transaction has ended when it returns (the caller ends the others).
int32_t CommitAcrossFiles(ClientObject& client);

// Before a write through a connection whose commit over several files failed and could not
// take its part back at once: settles that part first (the status of settling, else 0).
int32_t SettleBeforeWriting(FileConnection& connection);

// At the open of a connection that may not write the file, which cannot settle it: 0 once every
// undo row in the file has its decision on disk (the part is committed) or is gone; polls while
// a commit may still be under way, and gives FILE_LOCKED when some row stays undecided past the
// bounded wait (its committer died; a connection that may write settles it).
int32_t AwaitDecisionsForReader(sqlite3* db);

// Inside a transaction just begun on a writable connection (before it reads or writes
// anything): whether an undo row of a commit over several files waits in the file. Asked of the
// file only when a commit of another connection has been seen since the last answer (SQLite's
// data version), so a connection alone on its file pays nothing. The caller ends its
// transaction and settles (SettleInterruptedCommits) before it goes on.
int32_t FindLeftoverUndo(FileConnection& connection, bool* found);

// After a commit of the connection's own that followed FindLeftoverUndo in the same
// transaction: that commit made no undo row, so it need not be looked for again.
void NoteOwnCommit(FileConnection& connection);

// At the open of a writable connection, before its definition is read: settles what a commit
// over several files that stopped part way (a crash, a failure) left in this file. FILE_LOCKED
// when the transaction's outcome cannot be learnt within the bounded wait. `write_locked_here`
// names the files whose write lock the caller's client holds (their decisions are read without
// waiting for that lock).
int32_t SettleInterruptedCommits(sqlite3* db,
                                 const std::vector<std::string>& write_locked_here = {});

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_MULTI_FILE_COMMIT_H
