// The companion lock file of an engine file and the locks on its byte ranges (see
// file_coordination.h for the layout and the invariants).
#include "file_coordination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "dovekC.h"
#include "storage.h"

namespace dovek::engine {
namespace {

// Bytes 0, 1, 2 and 64 to 319 are only lock numbers; nothing is stored there. Record locks are
// numbers too, far past the end of the file, since a lock may cover bytes that do not exist. The
// data starts at kSlotTableOffset.
constexpr int64_t kExclusiveByte = 0;
constexpr int64_t kOpenByte = 1;
constexpr int64_t kContinuousByte = 2;
constexpr int64_t kSlotByteBase = 64;
constexpr int32_t kSlotCount = 256;
constexpr int64_t kSlotTableOffset = 4096;
constexpr int64_t kSlotSize = 64;
// The slot table ends at 4096 + 256 * 64 = 20480, where the owner table starts; that one ends at
// 20480 + 1024 * 32 = 53248. Processes share the file, so they must agree on these offsets.
constexpr int64_t kOwnerTableOffset = kSlotTableOffset + kSlotCount * kSlotSize;
constexpr int64_t kOwnerEntryCount = 1024;
constexpr int64_t kRecordByteBase = int64_t{1} << 62;
constexpr uint32_t kSlotMagic = 0x44564B53;  // "DVKS"
constexpr int kReopenAttempts = 8;

// Written to the companion as raw bytes and read back by other processes, so field order and size
// are a file format. The ten 32-bit fields before transaction_started_ms put it at offset 40,
// which needs no padding, and the tail fills the record up to 64 bytes.
struct SlotRecord {
  uint32_t magic;
  int32_t process_id;
  int32_t client_identifier;
  int32_t service_agent_identifier;
  int32_t handle_count;
  int32_t lock_count;
  int32_t transaction_wrote;
  int32_t writer;  // the client's open transaction holds the file's write lock
  int32_t transaction_lock_mode;
  int32_t unused_before_start;
  int64_t transaction_started_ms;
  int32_t unused[4];
};
static_assert(sizeof(SlotRecord) == kSlotSize, "one slot record per slot");

// Also raw bytes in the companion: 8 + 4 * 4 + 8 = 32. An entry names the slot rather than the
// client, so a reader can test through the slot's byte whether the holder is still there.
struct OwnerEntry {
  int64_t cursor_position;
  int32_t slot_plus_one;  // 0: empty
  int32_t lock_mode;
  int32_t index;
  int32_t transaction_level;
  int64_t transaction_started_ms;
};
static_assert(sizeof(OwnerEntry) == 32, "owner entries are packed");

// Keeps the low 62 bits and adds 2^62, so the result lies between 2^62 and 2^63 - 1, the largest
// offset a lock can have. Position 5 gives 2^62 + 5, and so does position 2^62 + 5; position -1
// gives 2^63 - 1.
int64_t RecordByte(int64_t cursor_position) {
  return kRecordByteBase + static_cast<int64_t>(static_cast<uint64_t>(cursor_position) &
                                                (static_cast<uint64_t>(kRecordByteBase) - 1));
}

int64_t OwnerEntryOffset(int64_t cursor_position) {
  // Taken as unsigned so that a negative position cannot give a negative offset. Positions 5 and
  // 1029 both land on entry 5 and the later lock overwrites the earlier entry, which is why
  // ReadOwner compares the position.
  const auto hash = static_cast<uint64_t>(cursor_position) % kOwnerEntryCount;
  return kOwnerTableOffset + static_cast<int64_t>(hash) * static_cast<int64_t>(sizeof(OwnerEntry));
}

std::string CompanionPath(const std::string& path) {
  // Named after the file's real name, so that a symbolic link leads to the same companion.
  char* real = realpath(path.c_str(), nullptr);
  // realpath fails for a file that does not exist yet; the name is then used as given.
  std::string base = real != nullptr ? std::string(real) : path;
  std::free(real);
  return base + "-lock";
}

// Reads the holder table; returns how many whole slots it holds (a short file holds fewer).
int32_t ReadSlotTable(int descriptor, std::vector<SlotRecord>* slots) {
  slots->resize(kSlotCount);
  const ssize_t got =
      pread(descriptor, slots->data(), slots->size() * sizeof(SlotRecord), kSlotTableOffset);
  // A slot that was read in part is left out: 100 bytes count as one slot. An error counts as an
  // empty table.
  return got < 0 ? 0 : static_cast<int32_t>(got / kSlotSize);
}

// Half a millisecond for the first ten rounds, then two. A signal may end the sleep early, which
// does no harm because the caller tests its lock and deadline again.
void SleepBriefly(int round) {
  const long microseconds = round < 10 ? 500 : 2000;
  timespec pause{0, microseconds * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int64_t MachineMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

std::unique_ptr<CoordinationFile> CoordinationFile::Open(const std::string& path) {
  std::unique_ptr<CoordinationFile> made(new CoordinationFile);
  const std::string companion = CompanionPath(path);
  made->path_ = companion;
  // Whoever may write the engine file may write its companion; a reader who may not write the
  // engine file makes none (it would be a file of that reader's beside another's file).
  struct stat file_info;
  const bool exists = stat(path.c_str(), &file_info) == 0;
  // Only the read and write bits carry over, so whoever may open the engine file may open the
  // companion in the same way.
  const mode_t mode = exists ? (file_info.st_mode & 0666) : 0644;
  const int create = !exists || access(path.c_str(), W_OK) == 0 ? O_CREAT : 0;
  int descriptor = open(companion.c_str(), O_RDWR | create | O_CLOEXEC, mode);
  if (descriptor >= 0) {
    struct stat info;
    // Only a companion that is still empty is adjusted. With a umask of 022 a wanted 0664 is
    // created as 0644, and fchmod restores it.
    if (fstat(descriptor, &info) == 0 && info.st_size == 0 && (info.st_mode & 0777) != mode) {
      fchmod(descriptor, mode);  // the process's umask narrowed it
    }
    made->writable_ = true;
  } else {
    // No O_CREAT here: if the companion is missing too, the descriptor stays -1 and the other
    // methods treat that as nothing to coordinate.
    descriptor = open(companion.c_str(), O_RDONLY | O_CLOEXEC);
  }
  made->descriptor_ = descriptor;
  return made;
}

CoordinationFile::~CoordinationFile() {
  if (descriptor_ < 0) return;
  if (slot_ >= 0) {
    // Cleared while the slot's byte is still held. After the unlock another connection could take
    // the slot, and this write would wipe its record.
    const SlotRecord empty{};
    pwrite(descriptor_, &empty, sizeof empty, kSlotTableOffset + slot_ * kSlotSize);
  }
  // Unlocked before the close: a process forked meanwhile shares the description, and its copy
  // of the descriptor would otherwise keep every lock alive.
  Lock(F_UNLCK, 0, 0);
  close(descriptor_);
}

// Sets, converts or drops a lock without waiting. Locking a range already held replaces the hold's
// type, and a refused conversion leaves the old hold as it was. A length of 0 reaches to the end
// of all offsets, so (F_UNLCK, 0, 0) drops everything. The structure is zeroed because
// open-file-description locks require l_pid to be 0.
bool CoordinationFile::Lock(int16_t type, int64_t start, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(descriptor_, F_OFD_SETLK, &lock) == 0;
}

// Asks whether a lock of this type could be placed; the kernel answers F_UNLCK if so. This
// object's own locks never count. Asking for F_WRLCK finds shared and exclusive holds alike,
// F_RDLCK would find only exclusive ones. A failed call reads as not held.
bool CoordinationFile::HeldByOther(int16_t type, int64_t start, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fcntl(descriptor_, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// A removed file lives on while it is open, so a lock on it can succeed and yet meet nobody who
// opened the new companion of the same name. Device and inode tell the two apart; a missing name
// gives false.
bool CoordinationFile::StillInPlace() {
  struct stat held;
  struct stat named;
  return fstat(descriptor_, &held) == 0 && stat(path_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Every lock goes with the old descriptor, while the slot number and the counts stay as they are.
// It therefore suits only an object that holds no slot, handle or record byte yet. The descriptor
// may be -1 afterwards, so callers test it again.
void CoordinationFile::Reopen() {
  Lock(F_UNLCK, 0, 0);
  close(descriptor_);
  const std::string companion = path_;
  int descriptor = open(companion.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  writable_ = descriptor >= 0;
  if (descriptor < 0) descriptor = open(companion.c_str(), O_RDONLY | O_CLOEXEC);
  descriptor_ = descriptor;
}

int32_t CoordinationFile::JoinAsConnection(int32_t client_identifier,
                                           int32_t service_agent_identifier) {
  client_identifier_ = client_identifier;
  service_agent_identifier_ = service_agent_identifier;
  for (int attempt = 0; descriptor_ >= 0 && attempt < kReopenAttempts; ++attempt) {
    // Each attempt gets a fresh deadline, so the whole wait is bounded by kReopenAttempts times
    // kBusyWaitMilliseconds.
    const int64_t deadline = NowMilliseconds() + kBusyWaitMilliseconds;
    bool held = false;
    for (int round = 0; !(held = Lock(F_RDLCK, kOpenByte, 1)); ++round) {
      if (NowMilliseconds() >= deadline) return DOVEK_STATUS_CODE_FILE_IN_USE;
      SleepBriefly(round);
    }
    // A delete or rename removes the companion while it holds it: start again on the new one.
    if (StillInPlace()) break;
    Reopen();
  }
  // Without a companion the connection goes ahead uncoordinated; this is not an error.
  if (descriptor_ < 0) return 0;
  joined_ = true;
  // Takes the first slot whose byte is free. When all 256 are taken, slot_ stays -1: the locks
  // still work, but other processes cannot see this connection's counts or its name as an owner.
  for (int32_t slot = 0; writable_ && slot < kSlotCount; ++slot) {
    // The byte comes before the record, so two connections never write the same slot and a
    // leftover record of a dead process is simply overwritten.
    if (Lock(F_WRLCK, kSlotByteBase + slot, 1)) {
      slot_ = slot;
      WriteSlot();
      break;
    }
  }
  return 0;
}

int32_t CoordinationFile::AttachHandle(bool exclusive) {
  if (descriptor_ >= 0) {
    // Only the first EXCLUSIVE handle has to convert the hold; it succeeds even if this connection
    // already holds the byte shared, as long as no other does. An exclusive lock needs a writable
    // descriptor, so with a read-only companion an EXCLUSIVE handle takes the byte shared.
    if (exclusive && exclusive_handles_ == 0 && writable_) {
      if (!Lock(F_WRLCK, kExclusiveByte, 1)) return DOVEK_STATUS_CODE_FILE_IN_USE;
    } else if (!HoldsExclusiveByte()) {
      if (!Lock(F_RDLCK, kExclusiveByte, 1)) return DOVEK_STATUS_CODE_FILE_IN_USE;
    }
  }
  // Counted only after the lock is granted, so a refused handle leaves the counts and the slot
  // unchanged and must not be detached.
  ++handles_;
  if (exclusive) ++exclusive_handles_;
  WriteSlot();
  return 0;
}

void CoordinationFile::DetachHandle(bool exclusive) {
  if (handles_ > 0) --handles_;
  if (exclusive && exclusive_handles_ > 0) --exclusive_handles_;
  // The counts are lowered first because HoldsExclusiveByte reads them. With one EXCLUSIVE and one
  // shared handle, closing the EXCLUSIVE one turns the hold into a shared one; closing the shared
  // one first changes nothing.
  if (descriptor_ >= 0 && exclusive_handles_ == 0) {
    Lock(HoldsExclusiveByte() ? F_RDLCK : F_UNLCK, kExclusiveByte, 1);
  }
  WriteSlot();
}

bool CoordinationFile::HoldsExclusiveByte() const {
  return handles_ > 0 || exclusive_handles_ > 0 || transaction_wrote_;
}

int32_t CoordinationFile::HoldAlone(bool check_continuous_operation) {
  for (int attempt = 0; descriptor_ >= 0 && attempt < kReopenAttempts; ++attempt) {
    // An exclusive lock needs a writable descriptor, so this branch takes none. alone_ stays
    // false, and ReleaseAlone then does nothing.
    if (!writable_) {
      // A reader of the companion can only look.
      if (HeldByOther(F_WRLCK, kOpenByte, 1)) return DOVEK_STATUS_CODE_FILE_IN_USE;
      if (check_continuous_operation && HeldByOther(F_WRLCK, kContinuousByte, 1)) {
        return DOVEK_STATUS_CODE_CONTINUOUS_OPERATION;
      }
      return 0;
    }
    if (!Lock(F_WRLCK, kOpenByte, 1)) return DOVEK_STATUS_CODE_FILE_IN_USE;
    if (check_continuous_operation && !Lock(F_WRLCK, kContinuousByte, 1)) {
      // Undoes the step before, so that a refusal leaves byte 1 as it was: shared for a joined
      // connection, free otherwise.
      Lock(joined_ ? F_RDLCK : F_UNLCK, kOpenByte, 1);
      return DOVEK_STATUS_CODE_CONTINUOUS_OPERATION;
    }
    holds_continuous_alone_ = check_continuous_operation;
    alone_ = true;
    // A joined connection need not look: its shared hold on byte 1 has kept others from holding it
    // alone, which removing the companion requires. An object that never joined may have locked a
    // removed file.
    if (joined_ || StillInPlace()) return 0;
    ReleaseAlone();
    Reopen();
  }
  return 0;
}

void CoordinationFile::ReleaseAlone() {
  if (!alone_) return;
  if (holds_continuous_alone_) Lock(F_UNLCK, kContinuousByte, 1);
  // A conversion rather than an unlock for a joined connection, so byte 1 is never free in between
  // and nobody can delete the file under it.
  Lock(joined_ ? F_RDLCK : F_UNLCK, kOpenByte, 1);
  alone_ = false;
  holds_continuous_alone_ = false;
}

void CoordinationFile::HoldContinuousOperation() {
  if (descriptor_ >= 0) Lock(F_RDLCK, kContinuousByte, 1);
}

bool CoordinationFile::UnderContinuousOperation() {
  return descriptor_ >= 0 && HeldByOther(F_WRLCK, kContinuousByte, 1);
}

void CoordinationFile::RemoveCompanion() { unlink(path_.c_str()); }

int32_t CoordinationFile::TryLockRecord(int64_t cursor_position, const ForeignLockOwner& me,
                                        ForeignLockOwner* owner) {
  // Nothing is recorded in this case, so the matching UnlockRecord finds no entry and returns.
  if (descriptor_ < 0 || !writable_) return 0;
  const int64_t byte = RecordByte(cursor_position);
  auto found = record_bytes_.find(byte);
  // The system does not count repeated locks of one description, so the count is kept here.
  // Without it, the first of two handles to unlock a record would free it for both.
  if (found != record_bytes_.end()) {
    ++found->second;
    return 0;
  }
  if (!Lock(F_WRLCK, byte, 1)) {
    ReadOwner(cursor_position, owner);
    return DOVEK_STATUS_CODE_RECORD_LOCKED;
  }
  record_bytes_[byte] = 1;
  ++locks_;
  // The owner entry is written after the byte is held, so a refused attempt never overwrites the
  // real holder's entry. Without a slot there is nothing an entry could point to.
  if (slot_ >= 0) {
    OwnerEntry entry{};
    entry.cursor_position = cursor_position;
    entry.slot_plus_one = slot_ + 1;
    entry.lock_mode = me.lock_mode;
    entry.index = me.index;
    entry.transaction_level = me.transaction_level;
    entry.transaction_started_ms = me.transaction_started_ms;
    pwrite(descriptor_, &entry, sizeof entry, OwnerEntryOffset(cursor_position));
  }
  WriteSlot();
  return 0;
}

void CoordinationFile::UnlockRecord(int64_t cursor_position) {
  auto found = record_bytes_.find(RecordByte(cursor_position));
  // With two locks on one byte the first call only lowers the count to 1; the second frees the
  // byte. The owner entry stays in the file, which is harmless because it is read only after the
  // byte was found held.
  if (found == record_bytes_.end() || --found->second > 0) return;
  Lock(F_UNLCK, found->first, 1);
  record_bytes_.erase(found);
  --locks_;
  WriteSlot();
}

bool CoordinationFile::RecordLockedByOther(int64_t cursor_position, ForeignLockOwner* owner) {
  // Locks of this same connection do not count, so a record it holds itself gives false. `owner`
  // is left untouched then.
  if (descriptor_ < 0 || !HeldByOther(F_WRLCK, RecordByte(cursor_position), 1)) return false;
  ReadOwner(cursor_position, owner);
  return true;
}

void CoordinationFile::ReadOwner(int64_t cursor_position, ForeignLockOwner* owner) {
  *owner = ForeignLockOwner{};
  OwnerEntry entry{};
  // An entry may be missing, cut short, or belong to another position with the same hash. In each
  // case the owner stays unknown, and the caller still reports the record as locked.
  if (pread(descriptor_, &entry, sizeof entry, OwnerEntryOffset(cursor_position)) !=
          static_cast<ssize_t>(sizeof entry) ||
      entry.cursor_position != cursor_position || entry.slot_plus_one <= 0 ||
      entry.slot_plus_one > kSlotCount) {
    return;
  }
  const int32_t slot = entry.slot_plus_one - 1;
  if (!HeldByOther(F_WRLCK, kSlotByteBase + slot, 1)) return;  // its holder is gone
  SlotRecord record{};
  if (pread(descriptor_, &record, sizeof record, kSlotTableOffset + slot * kSlotSize) !=
          static_cast<ssize_t>(sizeof record) ||
      record.magic != kSlotMagic) {
    return;
  }
  // Set only after the entry, the slot's byte and the slot's record have all passed, so a caller
  // sees either a complete owner or the defaults.
  owner->known = true;
  owner->client_identifier = record.client_identifier;
  owner->service_agent_identifier = record.service_agent_identifier;
  owner->lock_mode = entry.lock_mode;
  owner->index = entry.index;
  owner->transaction_level = entry.transaction_level;
  owner->transaction_started_ms = entry.transaction_started_ms;
}

// Writes the whole record afresh from the fields, so callers change the fields first. Without a
// slot it does nothing, which lets them call it unconditionally.
void CoordinationFile::WriteSlot() {
  if (descriptor_ < 0 || slot_ < 0) return;
  SlotRecord record{};
  record.magic = kSlotMagic;
  record.process_id = static_cast<int32_t>(getpid());
  record.client_identifier = client_identifier_;
  record.service_agent_identifier = service_agent_identifier_;
  record.handle_count = handles_;
  record.lock_count = locks_;
  record.transaction_wrote = transaction_wrote_ ? 1 : 0;
  record.writer = writer_.known ? 1 : 0;
  record.transaction_lock_mode = writer_.lock_mode;
  record.transaction_started_ms = writer_.transaction_started_ms;
  pwrite(descriptor_, &record, sizeof record, kSlotTableOffset + slot_ * kSlotSize);
}

void CoordinationFile::NoteTransactionWrite(bool wrote) {
  if (transaction_wrote_ == wrote) return;
  SetTransactionWrote(wrote);
  WriteSlot();
}

void CoordinationFile::NoteTransactionWriter(const ForeignLockOwner& writer) {
  SetTransactionWrote(true);
  writer_ = writer;
  WriteSlot();
}

void CoordinationFile::NoteTransactionEnded() {
  // A transaction that neither wrote nor took the write lock has nothing to clear, so its end
  // costs no write to the companion.
  if (!transaction_wrote_ && !writer_.known) return;
  SetTransactionWrote(false);
  writer_ = ForeignLockOwner{};
  WriteSlot();
}

void CoordinationFile::SetTransactionWrote(bool wrote) {
  // With a handle open, byte 0 is held shared whether the transaction wrote or not.
  const bool held_before = HoldsExclusiveByte();
  transaction_wrote_ = wrote;
  if (HoldsExclusiveByte() == held_before) return;
  // Pending writes keep byte 0 shared past the close of the last handle, so that no connection
  // opens the file exclusively under them. At the first write a handle of this connection holds
  // byte 0 already, so taking it shared cannot be refused.
  if (descriptor_ >= 0 && exclusive_handles_ == 0) {
    // Reached when no handle is open and the flag alone decides. After the last handle closed with
    // writes pending, the transaction's end turns the hold from true to false and byte 0 is freed
    // here. An EXCLUSIVE handle would be weakened by this call, hence the test above.
    Lock(HoldsExclusiveByte() ? F_RDLCK : F_UNLCK, kExclusiveByte, 1);
  }
}

void CoordinationFile::NoteWriter(const ForeignLockOwner& writer) {
  // No writer before and none now: nothing to write.
  if (writer.known == writer_.known && !writer.known) return;
  // The slot is written once per change: a transaction notes its writer at its write lock and
  // again at its first write.
  if (writer.known && writer_.known && writer.client_identifier == writer_.client_identifier &&
      writer.service_agent_identifier == writer_.service_agent_identifier &&
      writer.lock_mode == writer_.lock_mode && writer.index == writer_.index &&
      writer.transaction_level == writer_.transaction_level &&
      writer.transaction_started_ms == writer_.transaction_started_ms) {
    return;
  }
  writer_ = writer;
  WriteSlot();
}

bool CoordinationFile::FindForeignWriter(ForeignLockOwner* writer) {
  *writer = ForeignLockOwner{};
  if (descriptor_ < 0) return false;
  std::vector<SlotRecord> slots;
  const int32_t whole = ReadSlotTable(descriptor_, &slots);
  const auto me = static_cast<int32_t>(getpid());
  for (int32_t slot = 0; slot < whole; ++slot) {
    const SlotRecord& record = slots[static_cast<size_t>(slot)];
    // The cheap tests on the copied record come first; the lock test after them costs a system
    // call for each slot. Clients of this process are skipped by process id.
    if (record.magic != kSlotMagic || record.process_id == me || record.writer == 0) continue;
    // A process that died leaves its record behind with the writer flag set; only the free byte
    // shows that it is stale.
    if (!HeldByOther(F_WRLCK, kSlotByteBase + slot, 1)) continue;
    writer->known = true;
    writer->client_identifier = record.client_identifier;
    writer->service_agent_identifier = record.service_agent_identifier;
    writer->lock_mode = record.transaction_lock_mode;
    // The slot stores no transaction level, so 1 is reported for an open transaction, and index
    // keeps its default of -1.
    writer->transaction_level = 1;
    writer->transaction_started_ms = record.transaction_started_ms;
    return true;
  }
  return false;
}

ForeignUse CoordinationFile::ReadForeignUse() {
  ForeignUse use;
  if (descriptor_ < 0) return use;
  use.continuous_operation = UnderContinuousOperation();
  std::vector<SlotRecord> slots;
  // The table is copied once and each slot's byte is tested afterwards, so the sums are a close
  // picture and not an exact moment. Two live slots of other processes with 2 and 3 handles give
  // 5.
  const int32_t whole = ReadSlotTable(descriptor_, &slots);
  const auto me = static_cast<int32_t>(getpid());
  for (int32_t slot = 0; slot < whole; ++slot) {
    const SlotRecord& record = slots[static_cast<size_t>(slot)];
    // This process's own clients are counted by its registries.
    if (record.magic != kSlotMagic || record.process_id == me) continue;
    if (!HeldByOther(F_WRLCK, kSlotByteBase + slot, 1)) continue;
    use.handle_count += record.handle_count;
    use.lock_count += record.lock_count;
    use.client_transactions += record.transaction_wrote != 0 ? 1 : 0;
  }
  return use;
}

}  // namespace dovek::engine
