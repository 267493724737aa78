// The payload of a bulk creation and the results of bulk operations: records are copied in
// whole, results are read back by record number from 0, and a number or buffer that does not
// fit gets a status instead of a read outside the result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dovekC.h"
#include "engine_objects.h"
#include "objects_setter_cases.h"

namespace {

using dovek::engine::BulkCreatePayloadObject;
using dovek::engine::BulkCreateResultObject;
using dovek::engine::BulkRetrieveResultObject;
using dovek::test::ObjectOf;

// Of the five additions only the two with a positive length and real data are accepted, and the
// count at the end shows that the refused ones left nothing behind.
TEST(ObjectsBulkTest, PayloadCopiesWholeRecordsInOrder) {
  dovek_bulk_create_payload payload = nullptr;
  ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), DOVEK_STATUS_CODE_SUCCESS);
  // The length is given explicitly because of the zero byte in the middle; the payload must go by
  // the length it is told and not stop at that byte.
  std::string record("ab\0cd", 5);
  EXPECT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(), 5), DOVEK_STATUS_CODE_SUCCESS);
  record[0] = 'X';                       // the payload holds its own copy
  const std::string large(100000, 'v');  // variable-length records may exceed the fixed limit
  EXPECT_EQ(DovekBulkCreatePayloadAddRecord(payload, large.data(), 100000),
            DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekBulkCreatePayloadAddRecord(payload, "x", 0),
            DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH);
  EXPECT_EQ(DovekBulkCreatePayloadAddRecord(payload, "x", -1),
            DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH);
  EXPECT_EQ(DovekBulkCreatePayloadAddRecord(payload, nullptr, 4),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  // ObjectOf reaches the engine object behind the handle. The reference points into that object,
  // so it may be used only until the payload is freed below.
  const auto& records = ObjectOf<BulkCreatePayloadObject>(payload).records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], std::string("ab\0cd", 5));
  EXPECT_EQ(records[1], large);
  EXPECT_EQ(DovekBulkCreatePayloadFree(payload), DOVEK_STATUS_CODE_SUCCESS);
}

TEST(ObjectsBulkTest, CreateResultReportsEachCursorPositionWhole) {
  dovek_bulk_create_result result = nullptr;
  ASSERT_EQ(DovekBulkCreateResultAllocate(&result), DOVEK_STATUS_CODE_SUCCESS);
  // A newly allocated result counts as empty and successful before any operation has filled it.
  EXPECT_EQ(DovekBulkCreateResultGetRecordCount(result), 0);
  EXPECT_EQ(DovekBulkCreateResultGetLastStatusCode(result), DOVEK_STATUS_CODE_SUCCESS);

  // The positions are put straight into the object, in place of a bulk operation. The second needs
  // more than 32 bits: cut to an int32_t, it would read as 0.
  ObjectOf<BulkCreateResultObject>(result).cursor_positions = {7, int64_t{1} << 40, 9};
  EXPECT_EQ(DovekBulkCreateResultGetRecordCount(result), 3);
  EXPECT_EQ(DovekBulkCreateResultGetRecordCursorPosition(result, 0), 7);
  EXPECT_EQ(DovekBulkCreateResultGetRecordCursorPosition(result, 1), int64_t{1} << 40);
  EXPECT_EQ(DovekBulkCreateResultGetLastStatusCode(result), DOVEK_STATUS_CODE_SUCCESS);
  // With three records the valid numbers are 0 to 2, so 3 is the first one past the end.
  for (int32_t number : {3, -1, INT32_MAX}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(DovekBulkCreateResultGetRecordCursorPosition(result, number), 0);
    // The refusal shows only here, since the getter's return value is a position and has no room
    // for a status.
    EXPECT_EQ(DovekBulkCreateResultGetLastStatusCode(result), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  }
  EXPECT_EQ(DovekBulkCreateResultFree(result), DOVEK_STATUS_CODE_SUCCESS);
}

// Gives each test a result with two records packed into one byte string, filled in directly so
// that no file or bulk read is needed.
class ObjectsBulkRetrieveResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DovekBulkRetrieveResultAllocate(&result_), DOVEK_STATUS_CODE_SUCCESS);
    BulkRetrieveResultObject& object = ObjectOf<BulkRetrieveResultObject>(result_);
    object.bytes = std::string("one\0", 4) + "second";
    // Each entry is offset, length and cursor position. Record 0 takes bytes 0 to 3, including its
    // zero byte, and record 1 takes bytes 4 to 9. The offsets must follow the byte string above,
    // and the second position is again too large for 32 bits.
    object.records = {{0, 4, 11}, {4, 6, int64_t{3} << 33}};
  }
  void TearDown() override {
    EXPECT_EQ(DovekBulkRetrieveResultFree(result_), DOVEK_STATUS_CODE_SUCCESS);
  }
  // Tells how the latest call on the result went, so it has to be read before the next getter is
  // called.
  int32_t Status() { return DovekBulkRetrieveResultGetLastStatusCode(result_); }
  dovek_bulk_retrieve_result result_ = nullptr;
};

TEST_F(ObjectsBulkRetrieveResultTest, RecordsAreReadBackByNumber) {
  EXPECT_EQ(DovekBulkRetrieveResultGetRecordCount(result_), 2);
  EXPECT_EQ(DovekBulkRetrieveResultGetRecordLength(result_, 0), 4);
  EXPECT_EQ(DovekBulkRetrieveResultGetRecordLength(result_, 1), 6);
  EXPECT_EQ(DovekBulkRetrieveResultGetRecordCursorPosition(result_, 1), int64_t{3} << 33);
  char buffer[16] = {};
  // Returns the number of bytes copied, which is the record's 4 and not the buffer's 16.
  EXPECT_EQ(DovekBulkRetrieveResultGetRecord(result_, 0, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), std::string("one\0", 4));
  EXPECT_EQ(Status(), DOVEK_STATUS_CODE_SUCCESS);
}

TEST_F(ObjectsBulkRetrieveResultTest, ShortBufferGetsWhatFitsAndStatus22) {
  char buffer[8];
  // The filler makes a write past the given size visible: after three bytes of "second" the fourth
  // character must still be '#'.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(DovekBulkRetrieveResultGetRecord(result_, 1, buffer, 3), 3);
  EXPECT_EQ(Status(), DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(std::string(buffer, 4), "sec#");  // nothing written past the size given
  // A null buffer of size 0 is accepted as room for nothing, so the status is the one for a short
  // buffer and not for a bad argument.
  EXPECT_EQ(DovekBulkRetrieveResultGetRecord(result_, 1, nullptr, 0), 0);
  EXPECT_EQ(Status(), DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
}

TEST_F(ObjectsBulkRetrieveResultTest, BadNumbersAndBuffersAreRefused) {
  char buffer[8];
  // Two records make 2 the first number outside the result; the negative numbers must be caught as
  // well.
  for (int32_t number : {2, -1, INT32_MIN}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(DovekBulkRetrieveResultGetRecordLength(result_, number), 0);
    EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(DovekBulkRetrieveResultGetRecordCursorPosition(result_, number), 0);
    EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(DovekBulkRetrieveResultGetRecord(result_, number, buffer, sizeof buffer), 0);
    EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  }
  // Here the null buffer claims eight bytes, which makes it an invalid argument, unlike the null
  // buffer of size 0.
  EXPECT_EQ(DovekBulkRetrieveResultGetRecord(result_, 0, nullptr, 8), 0);
  EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  // A negative size is refused even though the buffer itself is usable.
  EXPECT_EQ(DovekBulkRetrieveResultGetRecord(result_, 0, buffer, -1), 0);
  EXPECT_EQ(Status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

}  // namespace
