// Continuous operation: the main file of an engine file stays unchanged, and a copy of it is a
// consistent engine file, while clients keep writing; the writes are folded in at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

// Puts two clients on one location, so that a test can begin continuous operation through a_ and
// write, hold the same file or end it through b_. SetUp leaves live.dvk with records 1 to 3 and
// one open handle, and other.dvk without records or handles. The tests compare the raw bytes of
// live.dvk with what the engine reports, check which begins, ends and file operations are refused
// in which state, and run a begin against another client's open transaction.
class ContinuousOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DOVEK_LOCAL_ONLY(
        "continuous operation keeps a local file copyable (on a server: NOT_SUPPORTED)");
    ASSERT_EQ(CreateTestFile(a_.get(), "live.dvk"), 0);
    ASSERT_EQ(CreateTestFile(a_.get(), "other.dvk"), 0);
    file_ = OpenTestFile(a_.get(), "live.dvk");
    ASSERT_NE(file_, nullptr);
    for (int32_t key = 1; key <= 3; ++key) ASSERT_EQ(CreateTestRecord(file_, key, "before"), 0);
  }
  // Declared before the clients because members are initialised in declaration order and both
  // clients are constructed from it; it is also destroyed after them.
  TestLocation location_;
  Client a_{location_};
  Client b_{location_};
  dovek_file file_ = nullptr;
};

TEST_F(ContinuousOperationTest, ACopyTakenMeanwhileIsTheFileAsItWasAtTheBegin) {
  ASSERT_EQ(DovekClientContinuousOperationBegin(a_.get(), "live.dvk"), 0);
  // Read after the begin returned, so anything the begin itself does to the file belongs to the
  // reference bytes.
  const std::string at_begin = ReadWholeFile(location_.File("live.dvk"));
  // Writes by this client and another, in and out of transactions, through several checkpoints'
  // worth of pages.
  dovek_file theirs = OpenTestFile(b_.get(), "live.dvk");
  for (int32_t key = 4; key <= 400; ++key) {
    // Even keys go through a_'s handle and odd keys through b_'s, so the writes of both clients
    // are interleaved.
    ASSERT_EQ(CreateTestRecord(key % 2 == 0 ? file_ : theirs, key, "during"), 0);
  }
  ASSERT_EQ(DovekClientTransactionBegin(b_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateTestRecord(theirs, 1000, "in a tx"), 0);
  ASSERT_EQ(DovekClientTransactionEnd(b_.get()), 0);
  // A change to the file's attributes, not to a record, has to stay out of the main file as well.
  // The owner also tells the two copies below apart.
  ASSERT_EQ(DovekFileSetOwner(file_, DOVEK_OWNER_MODE_REQUIRED, nullptr, "late", 0), 0);
  // Closing the last handle of a client would fold its log into the file in normal operation.
  ASSERT_EQ(DovekClientFileClose(a_.get(), file_), 0);
  EXPECT_EQ(ReadWholeFile(location_.File("live.dvk")), at_begin);

  // Asked through theirs, since file_ is closed by now. The begin was made by a_, yet a handle of
  // b_ reports it.
  dovek_file_information info = nullptr;
  DovekFileInformationAllocate(&info);
  ASSERT_EQ(DovekFileGetInformation(theirs, info), 0);
  EXPECT_EQ(DovekFileInformationGetContinuousOperation(info), 1);
  DovekFileInformationFree(info);

  // The copy is taken while continuous operation is still active and goes under a new name, so
  // opening it does not touch live.dvk.
  WriteWholeFile(location_.File("copy.dvk"), ReadWholeFile(location_.File("live.dvk")));
  Client reader(location_);
  dovek_file copy = OpenTestFile(reader.get(), "copy.dvk");  // no owner then
  ASSERT_NE(copy, nullptr);
  // Only the records from SetUp are there, none of those written since the begin.
  EXPECT_EQ(CountRecords(copy), 3);
  EXPECT_EQ(FindTestRecord(copy, 2), TestRecord(2, "before"));

  // The end folds the writes into the file itself.
  ASSERT_EQ(DovekClientContinuousOperationEnd(a_.get(), "live.dvk"), 0);
  // theirs is not closed one by one; it belongs to b_ and must not be used after this reset.
  DovekClientReset(a_.get());
  DovekClientReset(b_.get());
  WriteWholeFile(location_.File("after.dvk"), ReadWholeFile(location_.File("live.dvk")));
  // Opening with the owner name shows that the attribute change was folded in along with the
  // records.
  dovek_file after = OpenTestFile(reader.get(), "after.dvk", DOVEK_OPEN_MODE_NORMAL, "late");
  ASSERT_NE(after, nullptr);
  // 3 records from SetUp, 397 with keys 4 to 400, and the one with key 1000.
  EXPECT_EQ(CountRecords(after), 401);
}

TEST_F(ContinuousOperationTest, StateRulesAndTheFilesItProtects) {
  EXPECT_EQ(DovekClientContinuousOperationBegin(a_.get(), nullptr),
            DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  // One missing name refuses the whole list. live.dvk exists and comes first, but the End below
  // shows that it was not started either.
  EXPECT_EQ(DovekClientContinuousOperationBegin(a_.get(), "live.dvk, missing.dvk"),
            DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(DovekClientContinuousOperationBegin(a_.get(), "live.dvk,,other.dvk"),
            DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  EXPECT_EQ(DovekClientContinuousOperationEnd(a_.get(), "live.dvk"),
            DOVEK_STATUS_CODE_CONTINUOUS_OPERATION)
      << "the refused begins started nothing";

  // The blank after the comma is not part of the name: the next check finds other.dvk already
  // started.
  ASSERT_EQ(DovekClientContinuousOperationBegin(a_.get(), "live.dvk, other.dvk"), 0);
  EXPECT_EQ(DovekClientContinuousOperationBegin(a_.get(), "other.dvk"),
            DOVEK_STATUS_CODE_CONTINUOUS_OPERATION);
  EXPECT_EQ(DovekClientContinuousOperationBegin(b_.get(), "other.dvk"), 0)
      << "a second client may hold the same file";
  // Delete, rename and an overwriting create would each take the file away from under its name,
  // and all three report the same status.
  EXPECT_EQ(DovekClientFileDelete(a_.get(), "other.dvk"), DOVEK_STATUS_CODE_CONTINUOUS_OPERATION);
  EXPECT_EQ(DovekClientFileRename(a_.get(), "other.dvk", "moved.dvk"),
            DOVEK_STATUS_CODE_CONTINUOUS_OPERATION);
  EXPECT_EQ(CreateTestFile(a_.get(), "other.dvk", true, DOVEK_CREATE_MODE_OVERWRITE),
            DOVEK_STATUS_CODE_CONTINUOUS_OPERATION);

  ASSERT_EQ(DovekClientContinuousOperationEnd(a_.get(), ""), 0);
  EXPECT_EQ(DovekClientFileDelete(a_.get(), "other.dvk"), DOVEK_STATUS_CODE_CONTINUOUS_OPERATION)
      << "the other client's continuous operation still holds it";
  const std::u16string wide = u"other.dvk";
  // The wide form takes the name as UTF-16. It ends the last hold on other.dvk, so the delete
  // refused just before now succeeds.
  ASSERT_EQ(DovekClientContinuousOperationEndW(b_.get(), wide.c_str()), 0);
  EXPECT_EQ(DovekClientFileDelete(a_.get(), "other.dvk"), 0);
}

TEST_F(ContinuousOperationTest, BeginWaitsOutAnOpenWriteAndThenRefuses) {
  dovek_file theirs = OpenTestFile(b_.get(), "live.dvk");
  ASSERT_EQ(DovekClientTransactionBegin(b_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateTestRecord(theirs, 77, "open"), 0);
  // Everything runs on one thread, so b_ cannot end its transaction during this call. The begin
  // has to give up by itself for the test to go on.
  EXPECT_EQ(DovekClientContinuousOperationBegin(a_.get(), "live.dvk"),
            DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(DovekClientTransactionEnd(b_.get()), 0);
  EXPECT_EQ(DovekClientContinuousOperationBegin(a_.get(), "live.dvk"), 0);
}

}  // namespace
}  // namespace dovek::test
