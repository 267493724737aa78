// Record locks between clients: single and multiple locks, waiting and not waiting, unlock
// modes, writes of locked records, and the ends of locks (unlock, close, transaction, Reset).
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "two_client_fixture.h"

namespace dovek::test {
namespace {

// Sets two clients against each other on one file: a lock is taken through mine_, and theirs_ then
// asks for the same record to learn whether it is held. A probe that succeeds takes a lock of its
// own, so the tests release it wherever a later step needs the record free. Update first makes a
// record current with a plain read and then writes it, which lets a write be tried without asking
// for a lock. The last test puts a bare database session in the place of the first client.
class LocksTest : public TwoClientFile {
 protected:
  LocksTest() : TwoClientFile(3) {}

  // An update applies to the handle's current record, so the read has to come first. A failed read
  // returns -1, which keeps it apart from a status of the update that the tests wait for.
  static int32_t Update(dovek_file file, int32_t key) {
    if (Read(file, key, DOVEK_LOCK_MODE_NONE) != 0) return -1;
    const std::string record = TestRecord(key, "changed");
    return DovekFileRecordUpdate(file, record.data(), kRecordLength);
  }
};

TEST_F(LocksTest, ALockedRecordRefusesOtherClientsLocksAndWrites) {
  // This lock stays in place until the end of the test; all the refusals below depend on it.
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0);
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_MULTIPLE_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED)
      << "a waiting lock gives up after the bounded wait";
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_NONE), 0) << "a plain read is never blocked";
  EXPECT_EQ(Update(theirs_, 1), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0) << "other records are free";
  // The holder itself writes freely, and its other handle does not conflict with it.
  EXPECT_EQ(Update(mine_, 1), 0);

  dovek_file_information info = nullptr;
  DovekFileInformationAllocate(&info);
  // Asked through theirs_, the side that was refused. The owner fields must still describe the
  // holder of record 1, although theirs_ has read record 2 successfully since then.
  ASSERT_EQ(DovekFileGetInformation(theirs_, info), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(info),
            DovekClientGetClientIdentifier(a_.get()));
  EXPECT_EQ(DovekFileInformationGetLockOwnerRecordLock(info), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerSameProcess(info), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerExplicitLockMode(info), DOVEK_LOCK_MODE_SINGLE_NO_WAIT);
  // One lock is the holder's on record 1; the other was taken by theirs_ when its read of record 2
  // succeeded.
  EXPECT_EQ(DovekFileInformationGetExplicitLocks(info), 2);
  DovekFileInformationFree(info);
}

TEST_F(LocksTest, ASingleLockMovesWithTheNextLockingRead) {
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_SINGLE_WAIT), 0);
  // A handle has one single lock at a time, so locking record 2 gives up record 1 without any
  // unlock call.
  ASSERT_EQ(Read(mine_, 2, DOVEK_LOCK_MODE_SINGLE_WAIT), 0);
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0) << "record 1 was released";
  EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
}

TEST_F(LocksTest, UnlockModesReleaseWhatTheyName) {
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
  ASSERT_EQ(Read(mine_, 2, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
  // The single lock is added to the two multiple locks and replaces neither, so mine_ now holds
  // all three records.
  ASSERT_EQ(Read(mine_, 3, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0);
  // 7 is no unlock mode, and the call is refused.
  EXPECT_EQ(DovekFileRecordUnlock(mine_, 7), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekFileRecordUnlock(mine_, DOVEK_UNLOCK_MODE_SINGLE), 0);
  EXPECT_EQ(Read(theirs_, 3, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0);
  // Releasing the single lock freed record 3 only; the multiple locks are still held.
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);

  // Reads record 1 again without asking for a lock, only to make it current so that its cursor
  // position can be fetched.
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_NONE), 0);
  const int64_t first = DovekFileGetCursorPosition(mine_);
  EXPECT_EQ(DovekFileUnlockCursorPosition(mine_, first), 0);
  EXPECT_EQ(DovekFileUnlockCursorPosition(mine_, 0), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
  // Unlocking by position released that one record, and record 2 stays locked until the multiple
  // locks are released as a whole.
  EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(DovekFileRecordUnlock(mine_, DOVEK_UNLOCK_MODE_MULTIPLE), 0);
  EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0);
  EXPECT_EQ(DovekFileRecordUnlock(nullptr, DOVEK_UNLOCK_MODE_ALL),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
}

TEST_F(LocksTest, LocksEndWithCloseTransactionAndReset) {
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
  ASSERT_EQ(DovekClientFileClose(a_.get(), mine_), 0);
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0) << "close ends locks";
  // The successful probe left a lock with theirs_, which is dropped here before the next part
  // begins.
  ASSERT_EQ(DovekFileRecordUnlock(theirs_, DOVEK_UNLOCK_MODE_ALL), 0);

  // The old handle ended with the close, so the file is opened again for the parts that follow.
  mine_ = OpenTestFile(a_.get(), "locks.dvk");
  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  // Taken inside the transaction, so that ending the transaction is what must release it; no
  // unlock call is made.
  ASSERT_EQ(Read(mine_, 2, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
  EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
  ASSERT_EQ(DovekClientTransactionEnd(a_.get()), 0);
  EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0) << "the transaction's end";
  ASSERT_EQ(DovekFileRecordUnlock(theirs_, DOVEK_UNLOCK_MODE_ALL), 0);

  ASSERT_EQ(Read(mine_, 3, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
  ASSERT_EQ(DovekClientReset(a_.get()), 0);
  EXPECT_EQ(Read(theirs_, 3, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0) << "Reset ends locks";
}

// On a server the owner of a lock may be a client of another machine: a session of the file's
// database that names itself as such, holding the record's lock, stands for it (and one that is
// no engine client's holds a lock whose owner nobody can name).
TEST_F(LocksTest, AnOwnerOnAnotherMachineIsNamedWithItsHost) {
  if (!location_.on_server()) GTEST_SKIP() << "clients of other machines share files on a server";
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_NONE), 0);
  const int64_t position = DovekFileGetCursorPosition(mine_);
  const int64_t id = std::atoll(
      location_.server()
          ->Admin("SELECT id FROM dovek.files WHERE name = '/locks.dvk'", location_.database())
          .c_str());
  // The lock's key holds the file's id above the low 48 bits and the cursor position within them:
  // id 1 and position 5 give 281474976710661. It has to match the key the engine uses, or the
  // foreign session would block nothing.
  const std::string key = std::to_string((id << 48) | position);
  const std::string database = location_.database();
  // What the file information should report for each session. The first one's application name
  // carries the client, process and host that come back in the owner's name; the second has no
  // such form, so the numbers are 0, the index is -1 and the name is empty.
  struct Holder {
    const char* application_name;
    int32_t client, process, mode, index;
    const char* name;
  } holders[] = {
      {"dovek client 77 pid 4242 host elsewhere lock 2 0", 77, 4242, DOVEK_LOCK_MODE_SINGLE_NO_WAIT,
       0, "client 77 of process 4242 on elsewhere"},
      {"a report tool", 0, 0, 0, -1, ""},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.application_name);
    // With the final argument 1, libpq expands the first dbname as a whole connection string.
    // Later entries override what it set, so the second dbname selects the test's database and
    // keeps the other connection settings.
    const char* keywords[] = {"dbname", "dbname", "application_name", nullptr};
    const char* values[] = {std::getenv("DOVEK_PG_CONNINFO"), database.c_str(), h.application_name,
                            nullptr};
    // PQfinish runs at the end of each pass, also when an ASSERT leaves the test early. Ending the
    // session releases its advisory locks.
    std::unique_ptr<PGconn, decltype(&PQfinish)> other_machine(
        PQconnectdbParams(keywords, values, 1), &PQfinish);
    ASSERT_EQ(PQstatus(other_machine.get()), CONNECTION_OK);
    // A session-level advisory lock outlasts its statement, so it is still held while theirs_
    // tries the record.
    PQclear(PQexec(other_machine.get(), ("SELECT pg_advisory_lock(" + key + ")").c_str()));
    EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
    dovek_file_information info = nullptr;
    ASSERT_EQ(DovekFileInformationAllocate(&info), 0);
    ASSERT_EQ(DovekFileGetInformation(theirs_, info), 0);
    EXPECT_EQ(DovekFileInformationGetLockOwnerRecordLock(info), 1);
    EXPECT_EQ(DovekFileInformationGetLockOwnerSameProcess(info), 0);
    EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(info), h.client);
    EXPECT_EQ(DovekFileInformationGetLockOwnerServiceAgentIdentifier(info), h.process);
    EXPECT_EQ(DovekFileInformationGetLockOwnerExplicitLockMode(info), h.mode);
    EXPECT_EQ(DovekFileInformationGetLockOwnerIndex(info), h.index);
    char name[64] = {};
    ASSERT_EQ(DovekFileInformationGetLockOwnerName(info, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), h.name);
    DovekFileInformationFree(info);
    PQclear(PQexec(other_machine.get(), ("SELECT pg_advisory_unlock(" + key + ")").c_str()));
    EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0);
    // The next holder asks with pg_advisory_lock, which waits for a lock that is taken, so theirs_
    // must let go of the record before the loop goes on.
    ASSERT_EQ(DovekFileRecordUnlock(theirs_, DOVEK_UNLOCK_MODE_ALL), 0);
  }
}

}  // namespace
}  // namespace dovek::test
