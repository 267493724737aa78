// Coordination of the clients of every process on one engine file, through a companion lock file
// beside it (the file's real name followed by "-lock") and open-file-description locks on byte
// ranges of that companion.
//
// Each connection of a client to an engine file opens the companion once, as its own open file
// description. Locks of one description never conflict with each other and those of two
// descriptions always do, whether they belong to one process or two, so clients of one process
// and clients of two processes meet the same rules. The system drops a description's locks when
// its last descriptor closes, also when the process dies: nothing is left behind by a crash.
//
// Ranges of the companion:
//   byte 0   exclusive: every connection with a handle, or whose client's open transaction wrote
//            through it, holds it shared; a connection with an EXCLUSIVE handle holds it alone.
//   byte 1   open: every connection holds it shared for its whole life (a transaction keeps a
//            connection alive after its last handle closes); delete, rename, overwrite and index
//            changes hold it alone while they change the file.
//   byte 2   continuous operation: held shared while the file is under continuous operation.
//   64...    one byte per slot of the holder table; a connection holds its slot's byte alone.
//   2^62...  one byte per cursor position (positions of 2^62 and more share bytes; a shared
//            byte only ever refuses a lock, never grants one wrongly): a record lock is that
//            byte held alone.
// Holder table (at kSlotTableOffset): per slot the process, client and count of handles and
// locks of the connection that holds the slot, and whether its transaction wrote or holds the
// write lock; lock owner table
// (at kOwnerTableOffset): per cursor position hash the last holder of that record's lock. Both only
// inform (usage counts and lock owners for GetInformation); an entry counts only while its slot's
// byte is held.
//
// Invariants:
//   1. A connection holds byte 1 shared from before SQLite opens the file until after SQLite
//      has closed it.
//   2. A connection holds a record's byte exactly while at least one of its handles holds a
//      lock on that record (counted per byte).
//   3. Nothing here waits without bound: every wait polls until kBusyWaitMilliseconds.
//
// Where the companion cannot be written (a reader of a read-only directory or file), it is opened
// read-only when it exists: the connection still holds bytes 0, 1 and 2 shared (so the file is
// not deleted, renamed or opened exclusively under it) but takes no record locks and no slot; and
// where it does not exist and cannot be created, the connection coordinates with no other
// process. Two hard links to one file are two companions: only clients of one process see them
// as one file.
#ifndef DOVEK_ENGINE_FILE_COORDINATION_H
#define DOVEK_ENGINE_FILE_COORDINATION_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine_objects.h"

namespace dovek::engine {

// What another process's holder of a record lock is known as.
struct ForeignLockOwner {
  bool known = false;
  int32_t client_identifier = 0;
  int32_t service_agent_identifier = 0;
  int32_t lock_mode = 0;
  int32_t index = -1;
  int32_t transaction_level = 0;
  int64_t transaction_started_ms = 0;  // CLOCK_MONOTONIC milliseconds
};

// The other processes' use of a file.
struct ForeignUse {
  int32_t handle_count = 0;
  int32_t lock_count = 0;
  int32_t client_transactions = 0;  // connections whose client's open transaction wrote
  bool continuous_operation = false;
};

// Monotonic milliseconds of the whole machine (comparable between processes).
int64_t MachineMilliseconds();

class CoordinationFile {
 public:
  // Opens the companion of the engine file at `path` (creating it where it may). Never fails:
  // a companion that cannot be opened leaves an object that coordinates nothing.
  static std::unique_ptr<CoordinationFile> Open(const std::string& path);
  ~CoordinationFile();
  CoordinationFile(const CoordinationFile&) = delete;
  CoordinationFile& operator=(const CoordinationFile&) = delete;

  // Holds byte 1 shared, waiting (bounded) while another client deletes, renames or changes the
  // file; FILE_IN_USE past the wait. Then takes a slot where the companion is writable.
  int32_t JoinAsConnection(int32_t client_identifier, int32_t service_agent_identifier);
  // Counts a handle of the connection: the first takes byte 0 shared, an EXCLUSIVE one takes it
  // alone (FILE_IN_USE when another connection has the file open, or has it exclusively).
  int32_t AttachHandle(bool exclusive);
  void DetachHandle(bool exclusive);

  // Holds byte 1 alone (upgrading this connection's shared hold, if any) without waiting:
  // FILE_IN_USE when another connection anywhere has the file open; with
  // `check_continuous_operation`, byte 2 alone too, or CONTINUOUS_OPERATION when the file is
  // under continuous operation. ReleaseAlone() goes back to what the object held before.
  int32_t HoldAlone(bool check_continuous_operation);
  void ReleaseAlone();

  // Holds byte 2 shared for the life of this object (a continuous operation's pinning reader).
  void HoldContinuousOperation();
  bool UnderContinuousOperation();
  // Removes the companion from its directory (after a delete or rename of the engine file, with
  // byte 1 held alone): a client that waits for byte 1 meanwhile finds it gone and starts again.
  void RemoveCompanion();

  // Record locks. TryLockRecord: 0, or RECORD_LOCKED when another connection holds it (with
  // what is known of the owner); no wait, the caller polls. Each successful call is matched by
  // one UnlockRecord. RecordLockedByOther: whether another connection holds it.
  int32_t TryLockRecord(int64_t cursor_position, const ForeignLockOwner& me,
                        ForeignLockOwner* owner);
  void UnlockRecord(int64_t cursor_position);
  bool RecordLockedByOther(int64_t cursor_position, ForeignLockOwner* owner);

  // Whether the client's open transaction has written through this connection (byte 0 stays
  // held shared meanwhile, also after the last handle closes).
  void NoteTransactionWrite(bool wrote);
  // The client's open transaction wrote through this connection and `writer` holds the write
  // lock (one write of the slot for both).
  void NoteTransactionWriter(const ForeignLockOwner& writer);
  // The client's transaction on the file ended: it neither wrote nor holds the write lock now
  // (one write of the slot for both).
  void NoteTransactionEnded();

  // The client whose open transaction holds the file's write lock through this connection
  // (`writer.known` false: none any more), and the one of another process that does.
  void NoteWriter(const ForeignLockOwner& writer);
  bool FindForeignWriter(ForeignLockOwner* writer);

  // What the other processes with a slot report.
  ForeignUse ReadForeignUse();

 private:
  CoordinationFile() = default;
  bool Lock(int16_t type, int64_t start, int64_t length);
  // Whether byte 0 is to be held (shared, unless an EXCLUSIVE handle holds it alone).
  bool HoldsExclusiveByte() const;
  bool HeldByOther(int16_t type, int64_t start, int64_t length);
  // Whether the companion's name still leads to the open description's file.
  bool StillInPlace();
  void Reopen();
  void WriteSlot();
  // Sets whether the transaction wrote, with byte 0's hold, without writing the slot.
  void SetTransactionWrote(bool wrote);
  void ReadOwner(int64_t cursor_position, ForeignLockOwner* owner);

  std::string path_;  // the companion's name
  int descriptor_ = -1;
  bool writable_ = false;
  int32_t slot_ = -1;
  int32_t client_identifier_ = 0;
  int32_t service_agent_identifier_ = 0;
  int32_t handles_ = 0;
  int32_t exclusive_handles_ = 0;
  int32_t locks_ = 0;
  bool transaction_wrote_ = false;
  ForeignLockOwner writer_;
  bool joined_ = false;
  bool alone_ = false;
  bool holds_continuous_alone_ = false;
  std::map<int64_t, int32_t> record_bytes_;  // held record bytes and how many locks use each
};

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_FILE_COORDINATION_H
