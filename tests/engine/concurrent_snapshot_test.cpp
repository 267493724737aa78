// What a CONCURRENT transaction sees of another client's commit, on local files and on a server's
// (the suite runs in both places, test_location.h): its reads keep one snapshot, a write after
// another client committed to the file since is refused with FILE_LOCKED, and a write that meets
// another client's write lock waits a bounded time and may go on once that one gave up. Where
// the snapshot begins is the one difference (dovekC.h, TransactionMode): on disk each file's at
// the transaction's first read of that file, on a server one for the whole database at the
// transaction's first read there.
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

// The keys of the file along index 0 ("1 2"), or "status N" when the walk ends otherwise.
std::string Keys(dovek_file file) {
  std::string keys;
  char buffer[kRecordLength];
  DovekFileRecordRetrieveFirst(file, 0, buffer, kRecordLength, DOVEK_LOCK_MODE_NONE);
  int32_t status = DovekFileGetLastStatusCode(file);
  while (status == 0) {
    int32_t key = 0;
    std::memcpy(&key, buffer, 4);
    keys += (keys.empty() ? "" : " ") + std::to_string(key);
    DovekFileRecordRetrieveNext(file, buffer, kRecordLength, DOVEK_LOCK_MODE_NONE);
    status = DovekFileGetLastStatusCode(file);
  }
  return status == DOVEK_STATUS_CODE_END_OF_FILE ? keys : "status " + std::to_string(status);
}

class ConcurrentSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (dovek_client c : {mine_.get(), theirs_.get()}) ASSERT_EQ(EnterLocation(c, location_), 0);
    for (const char* name : {"x.dvk", "y.dvk"}) {
      ASSERT_EQ(CreateTestFile(mine_.get(), name), 0);
    }
    x_ = OpenTestFile(mine_.get(), "x.dvk");
    y_ = OpenTestFile(mine_.get(), "y.dvk");
    their_x_ = OpenTestFile(theirs_.get(), "x.dvk");
    their_y_ = OpenTestFile(theirs_.get(), "y.dvk");
    ASSERT_NE(their_y_, nullptr);
    ASSERT_EQ(CreateTestRecord(x_, 1, "one"), 0);
  }
  int32_t Begin() {
    return DovekClientTransactionBegin(mine_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0);
  }
  TestLocation location_;
  Client mine_;
  Client theirs_;
  dovek_file x_ = nullptr, y_ = nullptr, their_x_ = nullptr, their_y_ = nullptr;
};

TEST_F(ConcurrentSnapshotTest, AWriteOnAStaleSnapshotIsRefused) {
  ASSERT_EQ(Begin(), 0);
  // Nothing is read yet: a commit before the first read is seen.
  ASSERT_EQ(CreateTestRecord(their_x_, 2, "before"), 0);
  EXPECT_EQ(Keys(x_), "1 2");
  ASSERT_EQ(CreateTestRecord(their_x_, 3, "after"), 0);
  EXPECT_EQ(Keys(x_), "1 2") << "the snapshot holds";
  int32_t status = 0;
  FindTestRecord(x_, 3, &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(CreateTestRecord(x_, 4, "stale"), DOVEK_STATUS_CODE_FILE_LOCKED);
  EXPECT_EQ(Keys(x_), "1 2") << "the refused write left the transaction as it was";
  ASSERT_EQ(DovekClientTransactionAbort(mine_.get()), 0);
  EXPECT_EQ(Keys(x_), "1 2 3");
}

TEST_F(ConcurrentSnapshotTest, AWriteWaitsForAnotherWriterAndGoesOnWhenItGaveUp) {
  ASSERT_EQ(Begin(), 0);
  EXPECT_EQ(Keys(x_), "1");
  ASSERT_EQ(DovekClientTransactionBegin(theirs_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateTestRecord(their_x_, 7, "theirs"), 0);
  EXPECT_EQ(CreateTestRecord(x_, 8, "waits"), DOVEK_STATUS_CODE_FILE_LOCKED)
      << "after the bounded wait";
  ASSERT_EQ(DovekClientTransactionAbort(theirs_.get()), 0);
  // Nothing was committed since the snapshot: the write goes on.
  ASSERT_EQ(CreateTestRecord(x_, 8, "mine"), 0);
  ASSERT_EQ(DovekClientTransactionEnd(mine_.get()), 0);
  EXPECT_EQ(Keys(their_x_), "1 8");
}

TEST_F(ConcurrentSnapshotTest, WhereASecondFilesSnapshotBegins) {
  ASSERT_EQ(Begin(), 0);
  EXPECT_EQ(Keys(x_), "1");
  // Another client commits to y after the transaction's first read of x, before its first of y.
  ASSERT_EQ(CreateTestRecord(their_y_, 9, "theirs"), 0);
  const bool server = location_.on_server();
  EXPECT_EQ(Keys(y_), server ? "" : "9");
  EXPECT_EQ(CreateTestRecord(y_, 10, "mine"), server ? DOVEK_STATUS_CODE_FILE_LOCKED : 0);
  ASSERT_EQ(DovekClientTransactionEnd(mine_.get()), 0);
  EXPECT_EQ(Keys(their_y_), server ? "9" : "9 10");
}

}  // namespace
}  // namespace dovek::test
