// Record locks across two clients, as a table: every lock kind a holder can take refuses every
// locking read and every write of the other client on that record (waiting requests give up
// after their bounded wait), and every way a lock ends frees the record for the other client.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dovekC.h"
#include "storage_test_support.h"
#include "two_client_fixture.h"

namespace dovek::test {
namespace {

class AuditLocksTest : public TwoClientFile {
 public:
  AuditLocksTest() : TwoClientFile(2) {}
};

// What the other client tries on record 1; each returns the status it got.
struct Attempt {
  const char* name;
  int32_t (*call)(dovek_file theirs);
};

const Attempt kRefusedAttempts[] = {
    {"single no-wait lock",
     [](dovek_file f) { return AuditLocksTest::Read(f, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT); }},
    {"multiple no-wait lock",
     [](dovek_file f) { return AuditLocksTest::Read(f, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT); }},
    {"update",
     [](dovek_file f) {
       const std::string record = TestRecord(1, "theirs");
       return DovekFileRecordUpdate(f, record.data(), kRecordLength);
     }},
    {"delete", [](dovek_file f) { return DovekFileRecordDelete(f); }},
    {"chunk update", [](dovek_file f) { return DovekFileRecordUpdateChunk(f, 4, "zz", 2); }},
    {"chunk append", [](dovek_file f) { return DovekFileRecordAppendChunk(f, "zz", 2); }},
};

TEST_F(AuditLocksTest, EveryLockKindRefusesTheOtherClientsLocksAndWrites) {
  const int32_t holder_modes[] = {DOVEK_LOCK_MODE_SINGLE_WAIT, DOVEK_LOCK_MODE_SINGLE_NO_WAIT,
                                  DOVEK_LOCK_MODE_MULTIPLE_WAIT, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT};
  for (int32_t holder : holder_modes) {
    for (const Attempt& attempt : kRefusedAttempts) {
      SCOPED_TRACE(std::string("holder mode ") + std::to_string(holder) + ", " + attempt.name);
      ASSERT_EQ(Read(mine_, 1, holder), 0);
      ASSERT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_NONE), 0) << "a plain read is never refused";
      EXPECT_EQ(attempt.call(theirs_), DOVEK_STATUS_CODE_RECORD_LOCKED);
      EXPECT_EQ(FindTestRecord(mine_, 1), TestRecord(1, "r")) << "the record is unchanged";
      ASSERT_EQ(DovekFileRecordUnlock(mine_, DOVEK_UNLOCK_MODE_ALL), 0);
    }
  }
  // Once free, the same write goes through.
  ASSERT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_NONE), 0);
  EXPECT_EQ(DovekFileRecordUpdateChunk(theirs_, 4, "zz", 2), 0);
}

TEST_F(AuditLocksTest, AWaitingRequestGivesUpWithAStatus) {
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
  EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_SINGLE_WAIT), 0) << "other records are free";
}

// The waiting request is made on another thread while the holder releases: whichever comes
// first, the request ends with the lock.
TEST_F(AuditLocksTest, AWaitingRequestGetsTheLockWhenItIsReleased) {
  ASSERT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0);
  int32_t status = -1;
  std::thread waiter([&] { status = Read(theirs_, 1, DOVEK_LOCK_MODE_MULTIPLE_WAIT); });
  ASSERT_EQ(DovekFileRecordUnlock(mine_, DOVEK_UNLOCK_MODE_SINGLE), 0);
  waiter.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(mine_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED)
      << "the lock now belongs to the other client";
}

// A lock request that is refused changes nothing: the lock the handle already held on another
// record stays, whatever kind the held lock and the refused request are.
TEST_F(AuditLocksTest, ARefusedRequestKeepsTheLockAlreadyHeld) {
  struct Case {
    int32_t held;
    int32_t refused;
  };
  const Case cases[] = {
      {DOVEK_LOCK_MODE_SINGLE_NO_WAIT, DOVEK_LOCK_MODE_SINGLE_NO_WAIT},
      {DOVEK_LOCK_MODE_SINGLE_NO_WAIT, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT},
      {DOVEK_LOCK_MODE_SINGLE_WAIT, DOVEK_LOCK_MODE_SINGLE_WAIT},
      {DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT, DOVEK_LOCK_MODE_SINGLE_NO_WAIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("held " + std::to_string(c.held) + ", refused " + std::to_string(c.refused));
    ASSERT_EQ(Read(mine_, 1, c.held), 0);
    ASSERT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
    EXPECT_EQ(Read(mine_, 2, c.refused), DOVEK_STATUS_CODE_RECORD_LOCKED);
    ASSERT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_NONE), 0);
    const std::string record = TestRecord(1, "theirs");
    EXPECT_EQ(DovekFileRecordUpdate(theirs_, record.data(), kRecordLength),
              DOVEK_STATUS_CODE_RECORD_LOCKED);
    EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
    EXPECT_EQ(FindTestRecord(mine_, 1), TestRecord(1, "r"));
    ASSERT_EQ(DovekFileRecordUnlock(mine_, DOVEK_UNLOCK_MODE_ALL), 0);
    ASSERT_EQ(DovekFileRecordUnlock(theirs_, DOVEK_UNLOCK_MODE_ALL), 0);
  }
}

TEST_F(AuditLocksTest, EveryEndOfALockFreesTheRecord) {
  struct Ending {
    const char* name;
    bool in_transaction;
    void (*end)(AuditLocksTest* t);
  };
  const Ending endings[] = {
      {"transaction end", true,
       [](AuditLocksTest* t) { ASSERT_EQ(DovekClientTransactionEnd(t->a_.get()), 0); }},
      {"transaction abort", true,
       [](AuditLocksTest* t) { ASSERT_EQ(DovekClientTransactionAbort(t->a_.get()), 0); }},
      {"reset", false,
       [](AuditLocksTest* t) {
         ASSERT_EQ(DovekClientReset(t->a_.get()), 0);
         t->mine_ = OpenTestFile(t->a_.get(), "locks.dvk");
       }},
      {"file close", false,
       [](AuditLocksTest* t) {
         ASSERT_EQ(DovekClientFileClose(t->a_.get(), t->mine_), 0);
         t->mine_ = OpenTestFile(t->a_.get(), "locks.dvk");
       }},
      {"unlock all", false,
       [](AuditLocksTest* t) {
         ASSERT_EQ(DovekFileRecordUnlock(t->mine_, DOVEK_UNLOCK_MODE_ALL), 0);
       }},
  };
  for (const Ending& ending : endings) {
    for (int32_t mode : {DOVEK_LOCK_MODE_SINGLE_NO_WAIT, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT}) {
      SCOPED_TRACE(std::string(ending.name) + ", lock mode " + std::to_string(mode));
      if (ending.in_transaction) {
        ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
      }
      ASSERT_EQ(Read(mine_, 1, mode), 0);
      if (mode == DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT) {
        ASSERT_EQ(Read(mine_, 2, mode), 0);
      }
      ASSERT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED);
      ending.end(this);
      ASSERT_NE(mine_, nullptr);
      EXPECT_EQ(Read(theirs_, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
      EXPECT_EQ(Read(theirs_, 2, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
      ASSERT_EQ(DovekFileRecordUnlock(theirs_, DOVEK_UNLOCK_MODE_ALL), 0);
    }
  }
}

}  // namespace
}  // namespace dovek::test
