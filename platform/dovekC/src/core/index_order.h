// index_order.h: indexes whose order is the order their records were created in.
//
// A new record always gets a cursor position above every earlier one, so an index whose keys
// arrive in ascending order (identifiers the engine assigns, timestamps, serial numbers) lists
// its records in cursor-position order. A forward walk along such an index can then read the
// rows in cursor-position order, the store's cheapest walk, instead of stepping the index and
// looking each record up (FileStore::VisitInCursorOrder).
//
// The store keeps one promise per tracked index (in SQLite, a row of dovek_index_order): for any
// two records with a key in the index, the order of (key column, cursor position) and the order
// of cursor positions agree. Deletes keep the promise; a create whose key lies below the
// greatest key of the index and an update that changes a key break it inside the write's
// transaction. Nothing makes it again while the index lives. Indexes with a null-key mode are
// not tracked (IndexOrderTracked): walking the rows would step over every record the index
// leaves out. Files of storage version 100 keep no promises.
//
// Each connection keeps a hint per index (IndexDefinition::may_follow_cursor_order). It is false
// only when the promise is known to be broken in what the connection sees, so writers check keys
// while it is true. A true hint is always safe, a false one only while the break it stands for
// lasts: every hint cleared inside a transaction of the store is noted, and a rollback sets back
// exactly the hints cleared since the point it returns to (a failed write's savepoint sets back
// its own, not the earlier breaks of the transaction around it). Readers take the promise itself
// from the walk (VisitInCursorOrder), never from the hint alone.
#ifndef DOVEK_ENGINE_INDEX_ORDER_H
#define DOVEK_ENGINE_INDEX_ORDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "engine_core.h"
#include "record_store.h"

namespace dovek::engine {

// After BuildIndex filled the keys of `index` (inside the same WriteScope): records whether the
// keys already there follow cursor order, when the file and the index are tracked.
int32_t StartIndexOrder(FileConnection& connection, const IndexDefinition& index);

// Before index `number` is dropped (inside the same WriteScope).
int32_t StopIndexOrder(FileConnection& connection, int32_t number);

// Before a create stores `columns` (inside its WriteScope): breaks the promise of every tracked
// index whose new key lies below its greatest key. `assigned_first[i]` tells that the first
// segment of columns[i]'s index is an ascending AUTOINCREMENT the engine has just given a value
// above every other, which keeps the order without a look at the index.
int32_t NoteCreatedKeys(FileConnection& connection, const std::vector<KeyColumnValue>& columns,
                        const std::vector<bool>& assigned_first);

// Before an update stores new keys (inside its WriteScope): breaks the promise of every tracked
// index whose key `changed`.
int32_t NoteChangedKeys(FileConnection& connection, const std::vector<KeyColumnValue>& columns,
                        const std::vector<bool>& changed);

// Reads the promise of `index` and clears the connection's hint when it is broken (after a walk
// in cursor-position order that the store declined). Inside a transaction the clear is noted,
// since the 0 may be the transaction's own.
int32_t RefreshIndexOrderHint(FileConnection& connection, IndexDefinition& index);

// After a rollback on the connection to the point where `cleared_before` hints were noted (0 for
// the whole transaction): the hints cleared since are true again.
void RestoreIndexOrderHints(FileConnection& connection, size_t cleared_before = 0);
// After a commit that ended the connection's transaction: what it cleared stays cleared.
void KeepIndexOrderHints(FileConnection& connection);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_INDEX_ORDER_H
