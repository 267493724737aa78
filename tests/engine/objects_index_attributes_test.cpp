// DovekIndexAttributes: key segments are copied in when added (in the order of the calls), the
// collating sequence is checked when it is set, and refused values leave the index as it was.
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "engine_objects.h"
#include "objects_setter_cases.h"

namespace {

using dovek::engine::IndexAttributesObject;
using dovek::test::ObjectOf;
using Case = dovek::test::SetterCase<dovek_index_attributes>;

// Makes a `read` function for a SetterCase that looks into the engine object. The lambda captures
// nothing and so converts to a function pointer, but the pointer returns int32_t, so this compiles
// just for members of exactly that type.
#define DOVEK_FIELD_OF(member) \
  [](dovek_index_attributes h) { return ObjectOf<IndexAttributesObject>(h).member; }

// Gives each test its own fresh index object, so values set in one test cannot leak into the next.
// A failed allocation stops the test in SetUp, before its body runs.
class ObjectsIndexAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DovekIndexAttributesAllocate(&index_), DOVEK_STATUS_CODE_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(DovekIndexAttributesFree(index_), DOVEK_STATUS_CODE_SUCCESS);
  }
  // Looks the object up again at each call and returns a reference, not a copy, so an expectation
  // placed after a setter sees what the object holds then.
  const IndexAttributesObject& Index() { return ObjectOf<IndexAttributesObject>(index_); }
  dovek_index_attributes index_ = nullptr;
};

TEST_F(ObjectsIndexAttributesTest, SettersKeepAcceptedValuesAndRefuseTheRest) {
  EXPECT_EQ(Index().index, DOVEK_INDEX_NONE);  // the lowest free number, unless set
  // The last accepted value is the one the refused values must leave in place, so the order inside
  // the lists matters. For "index" the object ends at -1, and 119, -2 and INT32_MAX must each
  // leave -1 there.
  const std::vector<Case> cases = {
      {"index",
       DovekIndexAttributesSetIndex,
       DOVEK_FIELD_OF(index),
       {0, 118, 5, -1},
       {119, -2, INT32_MAX},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"duplicate mode",
       DovekIndexAttributesSetDuplicateMode,
       DOVEK_FIELD_OF(duplicate_mode),
       {1, 0},
       {2, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"modifiable",
       DovekIndexAttributesSetModifiable,
       DOVEK_FIELD_OF(modifiable),
       {0, 1},
       {2, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
      {"ACS mode",
       DovekIndexAttributesSetACSMode,
       DOVEK_FIELD_OF(acs_mode),
       {1, 2, 3, 4, 0},
       {5, -1},
       DOVEK_STATUS_CODE_INVALID_ATTRIBUTE},
  };
  dovek::test::CheckSetterCases(index_, cases);
}

TEST_F(ObjectsIndexAttributesTest, SegmentsAreCopiedInCallOrder) {
  dovek_key_segment first = nullptr, second = nullptr;
  ASSERT_EQ(DovekKeySegmentAllocate(&first), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekKeySegmentAllocate(&second), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekKeySegmentSetField(first, 0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT), 0);
  ASSERT_EQ(DovekKeySegmentSetField(second, 4, 10, DOVEK_DATA_TYPE_STRING), 0);
  ASSERT_EQ(DovekKeySegmentSetDescendingSortOrder(second, 1), 0);

  EXPECT_EQ(DovekIndexAttributesAddKeySegment(index_, first), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekIndexAttributesAddKeySegment(index_, second), DOVEK_STATUS_CODE_SUCCESS);
  // Adding the same handle again is allowed and appends a separate copy, so the index ends up with
  // three segments made from two objects.
  EXPECT_EQ(DovekIndexAttributesAddKeySegment(index_, first), DOVEK_STATUS_CODE_SUCCESS);

  // Changing or freeing a segment afterwards leaves the index's copies as they were.
  ASSERT_EQ(DovekKeySegmentSetField(first, 20, 8, DOVEK_DATA_TYPE_FLOAT), 0);
  ASSERT_EQ(DovekKeySegmentFree(second), DOVEK_STATUS_CODE_SUCCESS);

  const auto& segments = Index().segments;
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].offset, 0);
  EXPECT_EQ(segments[0].data_type, DOVEK_DATA_TYPE_AUTOINCREMENT);
  EXPECT_EQ(segments[1].offset, 4);
  EXPECT_EQ(segments[1].length, 10);
  EXPECT_EQ(segments[1].descending, 1);
  EXPECT_EQ(segments[2].offset, 0);
  EXPECT_EQ(segments[2].length, 4);
  // `second` was freed above, so its handle is dead even though a copy of its segment lives on in
  // the index. The refused call must leave the count at three.
  EXPECT_EQ(DovekIndexAttributesAddKeySegment(index_, second), DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(Index().segments.size(), 3u);
  // `second` is already freed, so just `first` is left to release here; the fixture frees the
  // index.
  EXPECT_EQ(DovekKeySegmentFree(first), DOVEK_STATUS_CODE_SUCCESS);
}

TEST_F(ObjectsIndexAttributesTest, NamedAndNumberedSequencesAreCheckedAndSetTheirMode) {
  // Giving a name also switches the mode, with no separate call to DovekIndexAttributesSetACSMode.
  EXPECT_EQ(DovekIndexAttributesSetACSName(index_, "upper"), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(Index().acs_mode, DOVEK_ACS_MODE_NAMED);
  EXPECT_EQ(Index().acs_name, "upper");
  EXPECT_EQ(DovekIndexAttributesSetACSName(index_, "KLINGON"), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_EQ(DovekIndexAttributesSetACSName(index_, nullptr), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  // Neither the unknown name nor the null one, which get different statuses, may replace the name
  // kept before.
  EXPECT_EQ(Index().acs_name, "upper");

  // The setter called last decides the mode: a number after a name moves it from named to
  // numbered.
  EXPECT_EQ(DovekIndexAttributesSetACSNumber(index_, 2), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(Index().acs_mode, DOVEK_ACS_MODE_NUMBERED);
  EXPECT_EQ(Index().acs_number, 2);
  // 3 and 0 are both refused, and the number 2 and its mode must survive the two failures.
  EXPECT_EQ(DovekIndexAttributesSetACSNumber(index_, 3), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_EQ(DovekIndexAttributesSetACSNumber(index_, 0), DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  EXPECT_EQ(Index().acs_number, 2);
  EXPECT_EQ(Index().acs_mode, DOVEK_ACS_MODE_NUMBERED);
}

TEST_F(ObjectsIndexAttributesTest, UserDefinedSequenceTakesExactlyAWholeTable) {
  std::string table(256, '\0');
  // table[0] is 0xFF and table[255] is 0, so a copy that stopped at the first zero byte would hold
  // 255 bytes and fail the comparison below.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<char>(255 - i);  // zero bytes inside too
  EXPECT_EQ(DovekIndexAttributesSetACSUserDefined(index_, "reversed", table.data(), 256),
            DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(Index().acs_mode, DOVEK_ACS_MODE_USER_DEFINED);
  EXPECT_EQ(Index().acs_name, "reversed");
  EXPECT_EQ(Index().acs_user_table, table);

  const std::string other(256, 'x');
  EXPECT_EQ(DovekIndexAttributesSetACSUserDefined(index_, "short", other.data(), 255),
            DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  // A length of 257 does not run past readable memory even if the bytes were read, because the
  // data of a std::string is followed by a terminating zero.
  EXPECT_EQ(DovekIndexAttributesSetACSUserDefined(index_, "long", other.data(), 257),
            DOVEK_STATUS_CODE_INVALID_ATTRIBUTE);
  // The length is right here, so the status is about the null pointer: INVALID_ARGUMENT, where a
  // wrong length gives INVALID_ATTRIBUTE.
  EXPECT_EQ(DovekIndexAttributesSetACSUserDefined(index_, "none", nullptr, 256),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(Index().acs_name, "reversed");
  EXPECT_EQ(Index().acs_user_table, table);

  // A null name is accepted, unlike in DovekIndexAttributesSetACSName. It clears the name
  // "reversed" instead of keeping it, while the table is replaced as usual.
  EXPECT_EQ(DovekIndexAttributesSetACSUserDefined(index_, nullptr, other.data(), 256),
            DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(Index().acs_name, "");
  EXPECT_EQ(Index().acs_user_table, other);
}

}  // namespace
