// BulkCreate through the real engine: records are made in order, the first failure stops the
// run and comes back as the status, what was made before it stays (or goes with an aborted
// transaction), and the result names each record made by its cursor position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records_fixture.h"
#include "storage_test_support.h"

namespace dovek::test {
namespace {

// Each test gets a fresh fixture, so it starts with an empty file, an empty payload and an empty
// result. The file has fixed-length records and a single unique integer key in the first four
// bytes, and the duplicate, short and overlong records of the tests break exactly these rules.
class AuditBulkCreateTest : public ::testing::Test {
 protected:
  AuditBulkCreateTest()
      : f_(kRecordLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)}) {
    EXPECT_EQ(DovekBulkCreatePayloadAllocate(&payload_), 0);
    EXPECT_EQ(DovekBulkCreateResultAllocate(&result_), 0);
  }
  ~AuditBulkCreateTest() override {
    DovekBulkCreatePayloadFree(payload_);
    DovekBulkCreateResultFree(result_);
  }

  // The assertion leaves only this helper, not the calling test, so after a failed add the test
  // goes on with a payload that lacks the record.
  void Add(const std::string& record) {
    ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload_, record.data(),
                                              static_cast<int32_t>(record.size())),
              0);
  }

  // Walks index 0 through the same handle the tests use, so a call moves that handle's current
  // record. A test about the position after a bulk create must not call it in between. The keys
  // come back in index order, not in the order of creation.
  std::vector<int32_t> KeysInFile() {
    std::vector<int32_t> keys;
    std::string buffer(kRecordLength, '\0');
    int32_t length = DovekFileRecordRetrieveFirst(f_.file(), 0, &buffer[0], kRecordLength, 0);
    // Any read that does not deliver a whole record ends the walk, whether it met the end of the
    // file or an error.
    while (length == kRecordLength) {
      keys.push_back(FromLe<int32_t>(buffer));
      length = DovekFileRecordRetrieveNext(f_.file(), &buffer[0], kRecordLength, 0);
    }
    return keys;
  }

  RecordFile f_;
  dovek_bulk_create_payload payload_ = nullptr;
  dovek_bulk_create_result result_ = nullptr;
};

TEST_F(AuditBulkCreateTest, StopsAtTheFirstFailureAndKeepsWhatItMade) {
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the base of the round is
    // passed in as an argument.
    std::string (*failing_record)(int32_t base);
    int32_t status;
  };
  // Each third record breaks one rule only. The duplicate repeats base + 2 from the same payload,
  // while the record with a tail uses the free key base + 9, so its extra bytes are the sole
  // reason for refusal.
  const Case cases[] = {
      {"duplicate key", [](int32_t base) { return TestRecord(base + 2, "again"); },
       DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE},
      {"short record", [](int32_t) { return std::string(kRecordLength - 1, 'x'); },
       DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH},
      {"variable part", [](int32_t base) { return TestRecord(base + 9, "x") + "tail"; },
       DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The payload gathers records, so each round needs a new one. The result is passed in again as
    // it is, and the count of 2 expected every time requires the call to replace what the last
    // round left there.
    DovekBulkCreatePayloadFree(payload_);
    ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload_), 0);
    // Every round leaves two records behind, so the base runs 0, 20, 40 and the new keys never
    // meet those of earlier rounds.
    const int32_t base = static_cast<int32_t>(KeysInFile().size()) * 10;
    Add(TestRecord(base + 1, "one"));
    Add(TestRecord(base + 2, "two"));
    Add(c.failing_record(base));
    // This record is valid and its key is free, so only the stop at the failure before it can keep
    // it out of the file.
    Add(TestRecord(base + 3, "never"));
    const size_t before = KeysInFile().size();

    EXPECT_EQ(DovekFileBulkCreate(f_.file(), payload_, result_), c.status);
    EXPECT_EQ(f_.status(), c.status);
    ASSERT_EQ(DovekBulkCreateResultGetRecordCount(result_), 2);
    // Each reported cursor position leads to the record made from that payload entry.
    for (int32_t i = 0; i < 2; ++i) {
      const int64_t position = DovekBulkCreateResultGetRecordCursorPosition(result_, i);
      std::string buffer(kRecordLength, '\0');
      ASSERT_EQ(DovekFileRecordRetrieveByCursorPosition(f_.file(), 0, position, &buffer[0],
                                                        kRecordLength, 0),
                kRecordLength);
      EXPECT_EQ(FromLe<int32_t>(buffer), base + 1 + i);
    }
    EXPECT_EQ(KeysInFile().size(), before + 2) << "the records after the failure are not made";
  }
}

TEST_F(AuditBulkCreateTest, LastRecordMadeIsCurrent) {
  Add(TestRecord(5, "a"));
  Add(TestRecord(6, "b"));
  ASSERT_EQ(DovekFileBulkCreate(f_.file(), payload_, result_), 0);
  ASSERT_EQ(DovekBulkCreateResultGetRecordCount(result_), 2);
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()),
            DovekBulkCreateResultGetRecordCursorPosition(result_, 1));
  // No read has positioned the handle before this one. Stepping back from key 6 to key 5 therefore
  // shows that the bulk create itself left a position from which the index can be walked.
  std::string buffer(kRecordLength, '\0');
  EXPECT_EQ(DovekFileRecordRetrievePrevious(f_.file(), &buffer[0], kRecordLength, 0),
            kRecordLength);
  EXPECT_EQ(FromLe<int32_t>(buffer), 5);
}

TEST_F(AuditBulkCreateTest, AbortedTransactionTakesTheRecordsMadeBeforeTheFailure) {
  // Key 1 is stored before the transaction begins, so it serves both as the clash for the second
  // payload record and as the record that must outlive the abort.
  ASSERT_NE(f_.Create(TestRecord(1, "kept")), 0);
  Add(TestRecord(2, "a"));
  Add(TestRecord(1, "dup"));
  ASSERT_EQ(DovekClientTransactionBegin(f_.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  EXPECT_EQ(DovekFileBulkCreate(f_.file(), payload_, result_),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(DovekBulkCreateResultGetRecordCount(result_), 1);
  // The failed call does not end the transaction: key 2 is still visible to its own client here,
  // and only the abort below removes it.
  EXPECT_EQ(KeysInFile(), (std::vector<int32_t>{1, 2})) << "made inside the transaction";
  ASSERT_EQ(DovekClientTransactionAbort(f_.client()), 0);
  EXPECT_EQ(KeysInFile(), (std::vector<int32_t>{1}));
}

TEST_F(AuditBulkCreateTest, EmptyPayloadMakesNothingAndSucceeds) {
  EXPECT_EQ(DovekFileBulkCreate(f_.file(), payload_, result_), 0);
  EXPECT_EQ(DovekBulkCreateResultGetRecordCount(result_), 0);
  EXPECT_TRUE(KeysInFile().empty());
}

TEST_F(AuditBulkCreateTest, ReadOnlyFileRefusesAndMakesNothing) {
  dovek_file read_only = f_.Open(f_.client(), DOVEK_OPEN_MODE_READ_ONLY);
  ASSERT_NE(read_only, nullptr);
  // The record would be valid on a writable handle, which leaves the open mode as the only ground
  // for refusal. The check for an empty file then reads through the fixture's own handle.
  Add(TestRecord(1, "a"));
  EXPECT_EQ(DovekFileBulkCreate(read_only, payload_, result_), DOVEK_STATUS_CODE_FILE_READ_ONLY);
  EXPECT_EQ(DovekBulkCreateResultGetRecordCount(result_), 0);
  EXPECT_TRUE(KeysInFile().empty());
}

}  // namespace
}  // namespace dovek::test
