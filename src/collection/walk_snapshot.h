// WalkSnapshot: one committed state of the files a walk over a collection reads (Query, a
// document cursor from OpenCursor to the end of its walk).
//
// The walk reads through a CONCURRENT transaction of its client, which reads one snapshot of
// each file from the first read of it on. The walk begins that transaction when the client has
// none, holds it until the walk ends and then ends it; it writes nothing of its own. Readers do
// not block writers: other clients and processes commit meanwhile, and the walk sees none of it.
// A client already inside a transaction is left as it is: the walk reads that transaction's
// snapshot, with its own writes.
//
// The transaction is the walk's only while nothing else asks for one: DovekClient's
// TransactionBegin, TransactionEnd, TransactionAbort, FileClose, FileDelete, FileRename,
// CollectionClose, Reset, Stop and destructor, and a DocumentDelete outside a transaction, first
// end a walk's transaction on that client (GiveUpWalkSnapshot), so that a document write between
// two steps of a cursor runs in a transaction of its own, as it would without the walk, and no
// closed file stays in use. The walk then goes on as a plain walk, which sees every commit ahead
// of its place.
//
// Invariants:
//   1. At most one walk holds a client's transaction, and only one it began; the registry maps
//      the engine's client handle to that walk while it holds it.
//   2. Whoever ends the transaction (the walk, or a give-up) first removes the registry's entry
//      and the walk's hold, in one step under the registry's lock, so it is ended once.
#ifndef DOVEK_SRC_COLLECTION_WALK_SNAPSHOT_H_
#define DOVEK_SRC_COLLECTION_WALK_SNAPSHOT_H_

#include "dovek.h"

namespace dovek::collection {

class WalkSnapshot {
 public:
  WalkSnapshot() = default;
  // Ends the transaction when the walk still holds it.
  ~WalkSnapshot();
  WalkSnapshot(const WalkSnapshot&) = delete;
  WalkSnapshot& operator=(const WalkSnapshot&) = delete;

  // Begins the client's transaction for the walk, unless the client (null: no client) is in a
  // transaction already or this snapshot holds one. True when the walk's reads then see one
  // state: the walk's transaction, or the client's own (which only the client's own writes
  // change).
  bool Take(dovek_client client);
  // Ends the walk's transaction when it still holds it: 0, or the status of its end (the
  // transaction is then rolled back).
  Dovek::StatusCode Release();
  // Whether the walk holds a transaction it began (not the client's own).
  bool Holds() const { return client_ != nullptr; }

 private:
  friend void GiveUpWalkSnapshot(dovek_client client);
  // Under the registry's lock: drops the walk's hold and its entry, and returns the client
  // whose transaction is to be ended (null when the walk held none).
  dovek_client Forget();
  static Dovek::StatusCode EndTransaction(dovek_client client);

  dovek_client client_ = nullptr;  // while the walk holds the client's transaction
};

// Ends the transaction that a walk holds on `client`, if one does (invariant 2).
void GiveUpWalkSnapshot(dovek_client client);

}  // namespace dovek::collection

#endif  // DOVEK_SRC_COLLECTION_WALK_SNAPSHOT_H_
