// The definition builders against the recording engine: bools as 0 or 1, values in their order,
// links by handle without a transfer of ownership, and getter values handed on unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

// Drives the builder methods and then reads back which engine functions they called and with which
// arguments, recorded as 64-bit integers. The recording is shared by the tests, so SetUp clears it
// before each one. Where a returned value matters, the test sets the engine's result before the
// call. Expected handles are looked up by the name of the function that allocated them.
class BuilderFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecordingEngine(); }
};

// Each bool argument reaches the engine as exactly 1 for true and 0 for false.
TEST_F(BuilderFrameTest, BoolArgumentsReachTheEngineAsOneOrZero) {
  DovekFileAttributes file_attributes;
  DovekIndexAttributes index_attributes;
  DovekKeySegment key_segment;
  DovekBulkRetrieveAttributes retrieve_attributes;
  struct Case {
    const char* function;
    std::function<void(bool)> call;
    // What the engine gets between the handle and the flag; only the page size case has such an
    // argument, 2048.
    std::vector<int64_t> arguments_before_flag;
  };
  const Case cases[] = {
      {"DovekFileAttributesSetBalancedIndexes",
       [&](bool b) { file_attributes.SetBalancedIndexes(b); },
       {}},
      {"DovekFileAttributesSetKeyOnly", [&](bool b) { file_attributes.SetKeyOnly(b); }, {}},
      {"DovekFileAttributesSetPageSize",
       [&](bool b) { file_attributes.SetPageSize(Dovek::PAGE_SIZE_2048, b); },
       {2048}},
      {"DovekIndexAttributesSetModifiable", [&](bool b) { index_attributes.SetModifiable(b); }, {}},
      {"DovekKeySegmentSetDescendingSortOrder",
       [&](bool b) { key_segment.SetDescendingSortOrder(b); },
       {}},
      {"DovekBulkRetrieveAttributesSetSkipCurrentRecord",
       [&](bool b) { retrieve_attributes.SetSkipCurrentRecord(b); },
       {}},
  };
  // One handle per case, in the order of cases; the first three share one file attributes object.
  // They are read before the loop, whose reset drops the recorded allocations.
  const int64_t handles[] = {HandleAllocatedBy("DovekFileAttributesAllocate"),
                             HandleAllocatedBy("DovekFileAttributesAllocate"),
                             HandleAllocatedBy("DovekFileAttributesAllocate"),
                             HandleAllocatedBy("DovekIndexAttributesAllocate"),
                             HandleAllocatedBy("DovekKeySegmentAllocate"),
                             HandleAllocatedBy("DovekBulkRetrieveAttributesAllocate")};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].function);
    ResetRecordingEngine();
    cases[i].call(true);
    cases[i].call(false);
    std::vector<EngineCall> calls = EngineCallsOf(cases[i].function);
    ASSERT_EQ(calls.size(), 2u);
    // Grows to the full argument list, for the page size {handle, 2048, 1}; afterwards only the
    // last value changes to 0 for the second call.
    std::vector<int64_t> expected = {handles[i]};
    expected.insert(expected.end(), cases[i].arguments_before_flag.begin(),
                    cases[i].arguments_before_flag.end());
    expected.push_back(1);
    EXPECT_EQ(calls[0].arguments, expected);
    expected.back() = 0;
    EXPECT_EQ(calls[1].arguments, expected);
  }
}

TEST_F(BuilderFrameTest, SetFieldPassesOffsetLengthAndTypeInOrder) {
  DovekKeySegment key_segment;
  DovekFilter filter;
  // An error status, so that a setter that dropped the engine's answer and returned success would
  // fail the test.
  SetEngineResult("DovekKeySegmentSetField", Dovek::STATUS_CODE_INVALID_DATA_TYPE);
  EXPECT_EQ(key_segment.SetField(0, 4, Dovek::DATA_TYPE_AUTOINCREMENT),
            Dovek::STATUS_CODE_INVALID_DATA_TYPE);
  filter.SetField(8, 2, Dovek::DATA_TYPE_INTEGER);
  // Offset 0 and length 4 differ, so a swap would show; the last value is the data type as the
  // engine receives it.
  EXPECT_EQ(OnlyCallOf("DovekKeySegmentSetField"),
            (std::vector<int64_t>{HandleAllocatedBy("DovekKeySegmentAllocate"), 0, 4, 5}));
  // The call used the class constant and the expectation the C one, so the two must have the same
  // value.
  EXPECT_EQ(OnlyCallOf("DovekFilterSetField"),
            (std::vector<int64_t>{HandleAllocatedBy("DovekFilterAllocate"), 8, 2,
                                  DOVEK_DATA_TYPE_INTEGER}));
}

TEST_F(BuilderFrameTest, AddingTheSameSegmentTwicePassesItsHandleTwice) {
  DovekIndexAttributes index_attributes;
  const int64_t index_handle = HandleAllocatedBy("DovekIndexAttributesAllocate");
  // Kept outside the block because the segment object is gone by the time its handle is compared.
  int64_t segment_handle = 0;
  {
    DovekKeySegment key_segment;
    segment_handle = HandleAllocatedBy("DovekKeySegmentAllocate");
    index_attributes.AddKeySegment(&key_segment);
    index_attributes.AddKeySegment(&key_segment);
  }
  std::vector<EngineCall> adds = EngineCallsOf("DovekIndexAttributesAddKeySegment");
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[0].arguments, (std::vector<int64_t>{index_handle, segment_handle}));
  EXPECT_EQ(adds[1].arguments, adds[0].arguments);
  // The segment's destructor released the segment alone.
  EXPECT_EQ(OnlyCallOf("DovekKeySegmentFree"), std::vector<int64_t>{segment_handle});
  // The index attributes are still alive here, so a release recorded now would have come from the
  // segment.
  EXPECT_TRUE(EngineCallsOf("DovekIndexAttributesFree").empty());
}

TEST_F(BuilderFrameTest, AddFilterLinksTheFilterByHandle) {
  DovekBulkRetrieveAttributes attributes;
  DovekFilter filter;
  SetEngineResult("DovekBulkRetrieveAttributesAddFilter", Dovek::STATUS_CODE_INVALID_FILTER);
  EXPECT_EQ(attributes.AddFilter(&filter), Dovek::STATUS_CODE_INVALID_FILTER);
  EXPECT_EQ(OnlyCallOf("DovekBulkRetrieveAttributesAddFilter"),
            (std::vector<int64_t>{HandleAllocatedBy("DovekBulkRetrieveAttributesAllocate"),
                                  HandleAllocatedBy("DovekFilterAllocate")}));
}

TEST_F(BuilderFrameTest, KeySegmentGettersHandOnTheEnginesValues) {
  DovekKeySegment key_segment;
  SetEngineResult("DovekKeySegmentGetDescendingSortOrder", 7);  // neither 0 nor 1
  SetEngineResult("DovekKeySegmentGetModifiable", -3);
  // 8589934593 does not fit into 32 bits; a getter that cut it to 32 would return 1.
  SetEngineResult("DovekKeySegmentGetUniqueValueCount", (INT64_C(1) << 33) + 1);
  SetEngineResult("DovekKeySegmentGetDataType", Dovek::DATA_TYPE_LSTRING);
  // Unlike the setters, which send 0 or 1, the getter leaves 7 as it is and does not turn it into
  // a bool.
  EXPECT_EQ(key_segment.GetDescendingSortOrder(), 7);
  EXPECT_EQ(key_segment.GetModifiable(), -3);
  EXPECT_EQ(key_segment.GetUniqueValueCount(), (INT64_C(1) << 33) + 1);
  EXPECT_EQ(key_segment.GetDataType(), Dovek::DATA_TYPE_LSTRING);
}

}  // namespace
}  // namespace dovek::test
