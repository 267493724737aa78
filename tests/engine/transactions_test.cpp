// Client transactions: the state rules, commit and abort over several files, isolation from
// other clients, and conflicts answered with a status after a bounded wait.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

// Each test starts with two clients in one location and with two files created through the first
// client. A test opens its own handles, begins a transaction on one client, writes or reads
// through that client's handle, and then uses the other client's handle to see what is visible or
// refused. Transactions are begun and ended on the client, not on a file, so one end or abort
// settles the work done through all of its handles. The order of calls in a test is therefore what
// is being tested.
class TransactionsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
  // missing file.
  void SetUp() override {
    ASSERT_EQ(CreateTestFile(a_.get(), "one.dvk"), 0);
    ASSERT_EQ(CreateTestFile(a_.get(), "two.dvk"), 0);
  }
  // Declared before the clients because they are constructed from it; destruction runs in reverse,
  // so both clients go before the location does.
  TestLocation location_;
  Client a_{location_};
  Client b_{location_};
};

TEST_F(TransactionsTest, StateRules) {
  EXPECT_EQ(DovekClientTransactionEnd(a_.get()), DOVEK_STATUS_CODE_NO_TRANSACTION);
  EXPECT_EQ(DovekClientTransactionAbort(a_.get()), DOVEK_STATUS_CODE_NO_TRANSACTION);
  // A refused begin must leave no transaction open; otherwise the valid begin two lines below
  // would be answered with TRANSACTION_ACTIVE.
  EXPECT_EQ(DovekClientTransactionBegin(a_.get(), 5, 0), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekClientTransactionBegin(a_.get(), 1, 9), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  // Asking for another mode does not replace or upgrade the open transaction. It stays in force,
  // as its successful end further down shows.
  EXPECT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0),
            DOVEK_STATUS_CODE_TRANSACTION_ACTIVE);
  EXPECT_EQ(DovekClientGetLastStatusCode(a_.get()), DOVEK_STATUS_CODE_TRANSACTION_ACTIVE);
  // Another client has its own transaction state.
  EXPECT_EQ(DovekClientTransactionBegin(b_.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  EXPECT_EQ(DovekClientTransactionEnd(a_.get()), 0);
  EXPECT_EQ(DovekClientTransactionEnd(a_.get()), DOVEK_STATUS_CODE_NO_TRANSACTION);
  EXPECT_EQ(DovekClientTransactionAbort(b_.get()), 0);
  EXPECT_EQ(DovekClientTransactionAbort(b_.get()), DOVEK_STATUS_CODE_NO_TRANSACTION);
}

// Round one writes key 1 to both files and aborts; round two writes key 2 to both and ends. Only
// key 2 may remain, so a count of 1 in each file proves both halves.
TEST_F(TransactionsTest, AbortUndoesEveryFileAndEndKeepsEveryFile) {
  dovek_file one = OpenTestFile(a_.get(), "one.dvk");
  dovek_file two = OpenTestFile(a_.get(), "two.dvk");
  dovek_file watcher = OpenTestFile(b_.get(), "one.dvk");
  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateTestRecord(one, 1, "undone"), 0);
  ASSERT_EQ(CreateTestRecord(two, 1, "undone"), 0);
  EXPECT_EQ(CountRecords(one), 1) << "a client sees its own uncommitted writes";
  EXPECT_EQ(CountRecords(watcher), 0) << "other clients do not";
  ASSERT_EQ(DovekClientTransactionAbort(a_.get()), 0);
  EXPECT_EQ(CountRecords(one), 0);
  EXPECT_EQ(CountRecords(two), 0);

  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  ASSERT_EQ(CreateTestRecord(one, 2, "kept"), 0);
  ASSERT_EQ(CreateTestRecord(two, 2, "kept"), 0);
  ASSERT_EQ(DovekClientTransactionEnd(a_.get()), 0);
  // The watcher was opened before either transaction, so the committed record must reach an
  // already open handle without a reopen.
  EXPECT_EQ(FindTestRecord(watcher, 2), TestRecord(2, "kept"));
  // Both resets come before the fork, and no handle opened above is used after them. The child
  // answers from a client of its own.
  DovekClientReset(a_.get());
  DovekClientReset(b_.get());

  // What was committed is kept for a new process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dovek_client fresh = nullptr;
    DovekClientAllocate(&fresh, 1, 1);
    // The exit code tells what went wrong: 0 is success, 1 or 2 counts the files that failed, and
    // 100 or more means the location could not be entered. The largest sum, 102, still fits the 8
    // bits of an exit status.
    int failures = EnterLocation(fresh, location_) == 0 ? 0 : 100;
    for (const char* name : {"one.dvk", "two.dvk"}) {
      dovek_file file = OpenTestFile(fresh, name);
      if (file == nullptr || CountRecords(file) != 1 ||
          FindTestRecord(file, 2) != TestRecord(2, "kept")) {
        ++failures;
      }
    }
    // _exit ends the child without running destructors or exit handlers, so it neither tears down
    // the inherited fixture nor goes on with the remaining tests.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TransactionsTest, ClosingAFileInsideATransactionKeepsItsWritesPending) {
  dovek_file one = OpenTestFile(a_.get(), "one.dvk");
  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateTestRecord(one, 3, "pending"), 0);
  // The close falls between the write and the end, so the pending record has to outlive the handle
  // that wrote it.
  ASSERT_EQ(DovekClientFileClose(a_.get(), one), 0);
  ASSERT_EQ(DovekClientTransactionEnd(a_.get()), 0);
  dovek_file reopened = OpenTestFile(b_.get(), "one.dvk");
  EXPECT_EQ(FindTestRecord(reopened, 3), TestRecord(3, "pending"));
}

TEST_F(TransactionsTest, AnotherClientsWriteIsAnsweredWithAStatusNotAHang) {
  dovek_file mine = OpenTestFile(a_.get(), "one.dvk");
  dovek_file theirs = OpenTestFile(b_.get(), "one.dvk");
  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  if (location_.on_server()) {
    // There a transaction that writes first holds a share of the file's write lock, beside
    // other writers (dovekC.h, TransactionMode); one whose write comes after a read holds it all.
    int32_t status = 0;
    FindTestRecord(mine, 1, &status);
    ASSERT_EQ(status, DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  }
  ASSERT_EQ(CreateTestRecord(mine, 1, "first"), 0);
  EXPECT_EQ(CreateTestRecord(theirs, 2, "blocked"), DOVEK_STATUS_CODE_FILE_LOCKED);

  dovek_file_information info = nullptr;
  DovekFileInformationAllocate(&info);
  ASSERT_EQ(DovekFileGetInformation(theirs, info), 0);
  // Asked through b_'s handle, the file names a_ as the owner of the lock, so a refused client can
  // find out who is in its way.
  EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(info),
            DovekClientGetClientIdentifier(a_.get()));
  EXPECT_EQ(DovekFileInformationGetLockOwnerFileLock(info), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerTransactionLevel(info), 1);
  EXPECT_EQ(DovekFileInformationGetClientTransactions(info), 1);
  DovekFileInformationFree(info);

  // The other file is not held by the transaction.
  dovek_file other_file = OpenTestFile(b_.get(), "two.dvk");
  // Locks are taken per file: a_ has touched only one.dvk.
  EXPECT_EQ(CreateTestRecord(other_file, 9, "free"), 0);
  ASSERT_EQ(DovekClientTransactionEnd(a_.get()), 0);
  // The same key is used as in the refused write. The count of 2 is then key 1 from a_ and this
  // record.
  EXPECT_EQ(CreateTestRecord(theirs, 2, "now"), 0);
  EXPECT_EQ(CountRecords(theirs), 2) << "the refused write left nothing behind";
}

TEST_F(TransactionsTest, ExclusiveModeHoldsAFileFromTheFirstRead) {
  dovek_file mine = OpenTestFile(a_.get(), "one.dvk");
  dovek_file theirs = OpenTestFile(b_.get(), "one.dvk");
  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  int32_t status = 0;
  // The read finds no record, yet it is enough to take the file in exclusive mode.
  FindTestRecord(mine, 1, &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(CreateTestRecord(theirs, 1, "blocked"), DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(DovekClientTransactionEnd(a_.get()), 0);

  ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  FindTestRecord(mine, 1, &status);
  EXPECT_EQ(CreateTestRecord(theirs, 1, "concurrent"), 0) << "a concurrent read holds nothing";
  // The reader's snapshot is older than that write: its own write would lose it, so it is
  // refused rather than silently applied on a stale view.
  EXPECT_EQ(CreateTestRecord(mine, 4, "stale"), DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(DovekClientTransactionAbort(a_.get()), 0);
  EXPECT_EQ(CountRecords(theirs), 1);
}

// Two clients on two threads write one file in small transactions, retrying what the engine
// refuses: every record that was reported as written is there, and nothing else.
TEST_F(TransactionsTest, ClientsOnTwoThreadsLoseNothing) {
  // The threads use keys 1 to 40 and 1000 to 1039, so they never collide on a key and only locking
  // can make them refuse each other.
  constexpr int32_t kPerClient = 40;
  auto work = [&](dovek_client client, int32_t first_key, int32_t* written) {
    dovek_file file = OpenTestFile(client, "one.dvk");
    for (int32_t key = first_key; key < first_key + kPerClient; ++key) {
      for (int attempt = 0; attempt < 20; ++attempt) {
        if (DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0) != 0) break;
        const int32_t status = CreateTestRecord(file, key, "t");
        // The end is called only after a successful write, and a record is counted only when the
        // end succeeds too.
        if (status == 0 && DovekClientTransactionEnd(client) == 0) {
          ++*written;
          break;
        }
        // A refused write leaves the transaction open. Without this abort the next begin would
        // fail and the loop would give up on the key.
        DovekClientTransactionAbort(client);
        if (status != DOVEK_STATUS_CODE_FILE_LOCKED) break;
      }
    }
    DovekClientFileClose(client, file);
  };
  int32_t written_a = 0;
  int32_t written_b = 0;
  std::thread first(work, a_.get(), 1, &written_a);
  std::thread second(work, b_.get(), 1000, &written_b);
  // Both joins must come before the counters are read, since each thread writes its own counter
  // without a lock.
  first.join();
  second.join();
  EXPECT_EQ(written_a, kPerClient);
  EXPECT_EQ(written_b, kPerClient);
  dovek_file file = OpenTestFile(a_.get(), "one.dvk");
  EXPECT_EQ(CountRecords(file), written_a + written_b);
}

}  // namespace
}  // namespace dovek::test
