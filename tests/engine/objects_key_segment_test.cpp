// DovekKeySegment: the definition setters keep what they accept and refuse the rest; the getters
// report the definition of a fresh segment, and record their status.
#include <gtest/gtest.h>

#include "dovekC.h"
#include "objects_setter_cases.h"

namespace {

using Case = dovek::test::SetterCase<dovek_key_segment>;

// Each test starts from a newly allocated segment, which matters because several expectations
// below rest on its initial values.
class ObjectsKeySegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DovekKeySegmentAllocate(&segment_), DOVEK_STATUS_CODE_SUCCESS);
  }
  void TearDown() override { EXPECT_EQ(DovekKeySegmentFree(segment_), DOVEK_STATUS_CODE_SUCCESS); }
  dovek_key_segment segment_ = nullptr;
};

TEST_F(ObjectsKeySegmentTest, FreshSegmentDescribesAnUnusedDefinition) {
  EXPECT_EQ(DovekKeySegmentGetIndex(segment_), DOVEK_INDEX_NONE);
  EXPECT_EQ(DovekKeySegmentGetLength(segment_), 0);
  EXPECT_EQ(DovekKeySegmentGetDataType(segment_), DOVEK_DATA_TYPE_STRING);
  EXPECT_EQ(DovekKeySegmentGetModifiable(segment_), 1);
  EXPECT_EQ(DovekKeySegmentGetUniqueValueCount(segment_), 0);
  // Reports on the getter called just before it, so this also shows that a getter on a fresh
  // segment records success.
  EXPECT_EQ(DovekKeySegmentGetLastStatusCode(segment_), DOVEK_STATUS_CODE_SUCCESS);
}

TEST_F(ObjectsKeySegmentTest, FlagAndModeSettersKeepValuesAndRefuseTheRest) {
  // Values are read back through the public getters here, not from the engine object. The last
  // accepted value is the one that must survive: for "null value" that is 32, which 256 and -1
  // must leave alone.
  const std::vector<Case> cases = {
      {"descending",
       DovekKeySegmentSetDescendingSortOrder,
       DovekKeySegmentGetDescendingSortOrder,
       {1, 0},
       {2, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"null key mode",
       DovekKeySegmentSetNullKeyMode,
       DovekKeySegmentGetNullKeyMode,
       {1, 2, 0},
       {3, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"null value",
       DovekKeySegmentSetNullValue,
       DovekKeySegmentGetNullValue,
       {0, 255, 32},
       {256, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
  };
  dovek::test::CheckSetterCases(segment_, cases);
}

// One call of DovekKeySegmentSetField and the status it must give.
struct FieldCase {
  int32_t offset, length, data_type, status;
};

TEST_F(ObjectsKeySegmentTest, FieldIsCheckedAgainstItsDataType) {
  // The offsets probe the upper bound: 61439 + 1 = 61440 is accepted, while 61437 + 4 = 61441 is
  // refused. INT32_MAX + 8 does not fit in 32 bits, so a plain int32_t sum could wrap to a
  // negative number and slip under the bound. The statuses differ too: a bad length or type gives
  // INVALID_DATA_TYPE, a bad position INVALID_KEY_DEFINITION.
  const FieldCase cases[] = {
      {0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT, DOVEK_STATUS_CODE_SUCCESS},
      {10, 255, DOVEK_DATA_TYPE_STRING, DOVEK_STATUS_CODE_SUCCESS},
      {0, 8, DOVEK_DATA_TYPE_FLOAT, DOVEK_STATUS_CODE_SUCCESS},
      {61439, 1, DOVEK_DATA_TYPE_BOOLEAN, DOVEK_STATUS_CODE_SUCCESS},
      {0, 3, DOVEK_DATA_TYPE_INTEGER, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {0, 6, DOVEK_DATA_TYPE_FLOAT, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {0, 256, DOVEK_DATA_TYPE_STRING, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {0, 0, DOVEK_DATA_TYPE_STRING, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {0, 4, 12, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {0, 4, -1, DOVEK_STATUS_CODE_INVALID_DATA_TYPE},
      {-1, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION},
      {61437, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION},
      {INT32_MAX, 8, DOVEK_DATA_TYPE_INTEGER, DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION},
  };
  // Starts as the definition of a fresh segment, so the getters would have something right to be
  // compared with even if the first case were a refused one.
  FieldCase kept = {0, 0, DOVEK_DATA_TYPE_STRING, 0};
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.length) + "/" +
                 std::to_string(c.data_type));
    EXPECT_EQ(DovekKeySegmentSetField(segment_, c.offset, c.length, c.data_type), c.status);
    // Has to come before the getters below, because each of them records its own status over that
    // of the setter.
    EXPECT_EQ(DovekKeySegmentGetLastStatusCode(segment_), c.status);
    // Follows the last accepted definition. After {0, 3, INTEGER} is refused, the getters must
    // still report 61439, 1 and BOOLEAN from the case before, with no part of the refused call
    // stored.
    if (c.status == DOVEK_STATUS_CODE_SUCCESS) kept = c;
    EXPECT_EQ(DovekKeySegmentGetOffset(segment_), kept.offset);
    EXPECT_EQ(DovekKeySegmentGetLength(segment_), kept.length);
    EXPECT_EQ(DovekKeySegmentGetDataType(segment_), kept.data_type);
  }
}

TEST_F(ObjectsKeySegmentTest, GettersResetTheStatusOfAFailedSetter) {
  ASSERT_EQ(DovekKeySegmentSetNullValue(segment_, 999), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  ASSERT_EQ(DovekKeySegmentGetLastStatusCode(segment_), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  // The refused 999 was not stored, so the initial 0 comes back. This successful read also
  // replaces the recorded failure, so a caller must ask for the status of a setter before calling
  // a getter.
  EXPECT_EQ(DovekKeySegmentGetNullValue(segment_), 0);
  EXPECT_EQ(DovekKeySegmentGetLastStatusCode(segment_), DOVEK_STATUS_CODE_SUCCESS);
}

}  // namespace
