// Record locks of files on local disk: the engine-wide table of this process's locks, and the
// same locks held between processes on the file's companion (file_coordination.h).
//
// A hold belongs to a handle and is known by (file identity, cursor position); each entry of the
// table is matched by one hold of the record's byte on the companion by the handle's connection,
// so that clients of other processes meet it too. Holds of one client never conflict with each
// other; a hold of another client makes a lock request wait (WAIT modes, at most
// kBusyWaitMilliseconds) or fail at once (NO_WAIT modes) with RECORD_LOCKED, and makes a write
// of the record fail with RECORD_LOCKED. Which records a handle holds, and when a hold ends, is
// the engine's bookkeeping (core/locks.cpp).
//
// Invariants: every entry names a live handle (close, Reset and the end of a transaction release
// a handle's holds); the table is guarded by one mutex, and waiters sleep on one condition
// variable that every release signals (a lock of another process is polled for instead).
#include "record_locks.h"

#include <condition_variable>
#include <mutex>

#include "clients.h"
#include "file_coordination.h"
#include "sqlite_connection.h"
#include "storage.h"

namespace dovek::engine::record_lock_table {
namespace {

struct Holder {
  const FileObject* file;
  LockConflict owner;  // what a conflicting client learns about this holder
};

using LockKey = std::pair<std::string, int64_t>;

struct LockTable {
  std::mutex mutex;
  std::condition_variable released;
  std::map<LockKey, std::vector<Holder>> locks;
};

LockTable& TheLocks() {
  static LockTable* table = new LockTable;  // never destroyed: used by static destructors
  return *table;
}

bool Waits(int32_t lock_mode) {
  return lock_mode == DOVEK_LOCK_MODE_SINGLE_WAIT || lock_mode == DOVEK_LOCK_MODE_MULTIPLE_WAIT;
}

// The holder of another client on the key, or null.
const Holder* OtherClientsHolder(LockTable& table, const LockKey& key, const FileObject& file) {
  auto found = table.locks.find(key);
  if (found == table.locks.end()) return nullptr;
  for (const Holder& holder : found->second) {
    if (holder.file->client != file.client) return &holder;
  }
  return nullptr;
}

void RecordConflict(FileObject& file, const Holder& holder) {
  file.last_lock_conflict = holder.owner;
  if (holder.owner.transaction_level != 0) {
    // Stored as the start time; reported as how long the owner has been in its transaction.
    file.last_lock_conflict.time_in_transaction =
        static_cast<int32_t>(NowMilliseconds() - holder.owner.time_in_transaction);
  }
}

// What a client learns of the holder of a lock in another process.
void RecordForeignConflict(FileObject& file, const ForeignLockOwner& owner) {
  LockConflict conflict;
  conflict.happened = true;
  conflict.same_process = false;
  conflict.record_lock = true;
  if (owner.known) {
    conflict.client_identifier = owner.client_identifier;
    conflict.service_agent_identifier = owner.service_agent_identifier;
    conflict.explicit_lock_mode = owner.lock_mode;
    conflict.index = owner.index;
    conflict.transaction_level = owner.transaction_level;
    if (owner.transaction_level != 0) {
      conflict.time_in_transaction =
          static_cast<int32_t>(MachineMilliseconds() - owner.transaction_started_ms);
    }
  }
  file.last_lock_conflict = conflict;
}

CoordinationFile* CoordinationOf(const FileObject& file) {
  return file.connection != nullptr ? engine::CoordinationOf(*file.connection) : nullptr;
}

void Remove(LockTable& table, const std::string& identity, int64_t position,
            const FileObject& file) {
  auto found = table.locks.find(LockKey(identity, position));
  if (found == table.locks.end()) return;
  auto& holders = found->second;
  for (auto it = holders.begin(); it != holders.end();) {
    if (it->file != &file) {
      ++it;
      continue;
    }
    if (CoordinationFile* coordination = CoordinationOf(file)) coordination->UnlockRecord(position);
    it = holders.erase(it);
  }
  if (holders.empty()) table.locks.erase(found);
}

// Takes the record's byte on the companion for a new entry of the handle: 0, or RECORD_LOCKED
// with what is known of the holder in *owner.
int32_t LockBetweenProcesses(const FileObject& file, int64_t position, int32_t lock_mode,
                             int32_t read_index, ForeignLockOwner* owner) {
  CoordinationFile* coordination = CoordinationOf(file);
  if (coordination == nullptr) return 0;
  const ClientObject& client = *file.client;
  ForeignLockOwner me;
  me.lock_mode = lock_mode;
  me.index = read_index;
  me.transaction_level = client.transaction_active ? 1 : 0;
  me.transaction_started_ms =
      MachineMilliseconds() - (NowMilliseconds() - client.transaction_started_ms);
  return coordination->TryLockRecord(position, me, owner);
}

LockConflict OwnerOf(const FileObject& file, int32_t lock_mode, int32_t read_index) {
  const ClientObject& client = *file.client;
  LockConflict owner;
  owner.happened = true;
  owner.client_identifier = client.client_identifier;
  owner.service_agent_identifier = client.service_agent_identifier;
  owner.explicit_lock_mode = lock_mode;
  owner.record_lock = true;
  owner.index = read_index;
  owner.transaction_level = client.transaction_active ? 1 : 0;
  owner.time_in_transaction = static_cast<int32_t>(client.transaction_started_ms);
  return owner;
}

const std::string& IdentityOf(const FileObject& file) { return file.connection->identity; }

}  // namespace

int32_t AcquireRecordLock(FileObject& file, int64_t cursor_position, int32_t lock_mode,
                          int32_t read_index) {
  LockTable& table = TheLocks();
  std::unique_lock<std::mutex> guard(table.mutex);
  const LockKey key(IdentityOf(file), cursor_position);
  const int64_t deadline = NowMilliseconds() + kBusyWaitMilliseconds;
  for (;;) {
    const int64_t left = deadline - NowMilliseconds();
    if (const Holder* holder = OtherClientsHolder(table, key, file)) {
      if (!Waits(lock_mode) || left <= 0) {
        RecordConflict(file, *holder);
        return DOVEK_STATUS_CODE_RECORD_LOCKED;
      }
      table.released.wait_for(guard, std::chrono::milliseconds(left));
      continue;
    }
    ForeignLockOwner owner;
    if (LockBetweenProcesses(file, cursor_position, lock_mode, read_index, &owner) == 0) {
      table.locks[key].push_back(Holder{&file, OwnerOf(file, lock_mode, read_index)});
      return 0;
    }
    if (!Waits(lock_mode) || left <= 0) {
      RecordForeignConflict(file, owner);
      return DOVEK_STATUS_CODE_RECORD_LOCKED;
    }
    // Held in another process, which signals nothing here: look again shortly.
    table.released.wait_for(guard, std::chrono::milliseconds(left < 2 ? left : 2));
  }
}

void ReleaseRecordLock(FileObject& file, int64_t cursor_position) {
  LockTable& table = TheLocks();
  std::lock_guard<std::mutex> guard(table.mutex);
  Remove(table, IdentityOf(file), cursor_position, file);
  table.released.notify_all();
}

int32_t CheckRecordWritable(FileObject& file, int64_t cursor_position) {
  LockTable& table = TheLocks();
  std::lock_guard<std::mutex> guard(table.mutex);
  const Holder* holder =
      OtherClientsHolder(table, LockKey(IdentityOf(file), cursor_position), file);
  if (holder != nullptr) {
    RecordConflict(file, *holder);
    return DOVEK_STATUS_CODE_RECORD_LOCKED;
  }
  ForeignLockOwner owner;
  CoordinationFile* coordination = CoordinationOf(file);
  if (coordination == nullptr || !coordination->RecordLockedByOther(cursor_position, &owner)) {
    return 0;
  }
  RecordForeignConflict(file, owner);
  return DOVEK_STATUS_CODE_RECORD_LOCKED;
}

int32_t ExplicitLockCount(const std::string& path) {
  LockTable& table = TheLocks();
  std::lock_guard<std::mutex> guard(table.mutex);
  int32_t count = 0;
  for (auto it = table.locks.lower_bound(LockKey(path, INT64_MIN));
       it != table.locks.end() && it->first.first == path; ++it) {
    count += static_cast<int32_t>(it->second.size());
  }
  return count;
}

}  // namespace dovek::engine::record_lock_table
