// DovekClient::CollectionCreate against the recording engine: the three builders, the exact
// definition given to them and to FileCreate, in that order, and their release in the reverse
// order of their making on every path, whichever step fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

class CollectionCreateFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecordingEngine(); }
};

// The calls of a whole successful creation, in order.
const std::vector<std::string> kSequence = {
    "DovekFileAttributesAllocate",
    "DovekKeySegmentAllocate",
    "DovekIndexAttributesAllocate",
    "DovekFileAttributesSetFixedRecordLength",
    "DovekFileAttributesSetVariableLengthRecordsMode",
    "DovekKeySegmentSetField",
    "DovekIndexAttributesAddKeySegment",
    "DovekIndexAttributesSetModifiable",
    "DovekClientFileCreate",
    "DovekIndexAttributesFree",
    "DovekKeySegmentFree",
    "DovekFileAttributesFree",
};
constexpr size_t kFirstStep = 3;  // the steps are kSequence[3..8]
constexpr size_t kFirstFree = 9;

TEST_F(CollectionCreateFrameTest, DefinesTheCollectionFileInOrderAndReleasesTheBuilders) {
  DovekClient client(1, 2);
  const int64_t client_handle = HandleAllocatedBy("DovekClientAllocate");
  ResetRecordingEngine();
  const char name[] = "people.dvk";

  ASSERT_EQ(client.CollectionCreate(name), Dovek::STATUS_CODE_SUCCESS);
  // After a successful create the library looks for an index file left under the name.
  std::vector<std::string> created = kSequence;
  created.push_back("DovekClientGetCurrentDirectory");
  ASSERT_EQ(EngineFunctionsCalled(), created);
  const int64_t file_attributes = HandleAllocatedBy("DovekFileAttributesAllocate");
  const int64_t key_segment = HandleAllocatedBy("DovekKeySegmentAllocate");
  const int64_t index_attributes = HandleAllocatedBy("DovekIndexAttributesAllocate");
  const std::vector<EngineCall>& calls = EngineCalls();
  EXPECT_EQ(calls[3].arguments, (std::vector<int64_t>{file_attributes, 20}));
  EXPECT_EQ(calls[4].arguments, (std::vector<int64_t>{file_attributes, 1}));
  EXPECT_EQ(calls[5].arguments, (std::vector<int64_t>{key_segment, 0, 4, 5}));
  EXPECT_EQ(calls[6].arguments, (std::vector<int64_t>{index_attributes, key_segment}));
  EXPECT_EQ(calls[7].arguments, (std::vector<int64_t>{index_attributes, 0}));
  EXPECT_EQ(calls[8].arguments, (std::vector<int64_t>{client_handle, file_attributes,
                                                      index_attributes, AsArgument(name), 1, 0}));
  EXPECT_EQ(calls[9].arguments, std::vector<int64_t>{index_attributes});
  EXPECT_EQ(calls[10].arguments, std::vector<int64_t>{key_segment});
  EXPECT_EQ(calls[11].arguments, std::vector<int64_t>{file_attributes});
}

TEST_F(CollectionCreateFrameTest, FirstFailingStepStopsTheSequenceAndTheBuildersAreReleased) {
  DovekClient client(1, 2);
  for (size_t failing = kFirstStep; failing < kFirstFree; ++failing) {
    SCOPED_TRACE(kSequence[failing]);
    ResetRecordingEngine();
    const int64_t status = 20 + static_cast<int64_t>(failing);
    SetEngineResult(kSequence[failing], status);

    EXPECT_EQ(client.CollectionCreate("people.dvk"), status);
    std::vector<std::string> expected(kSequence.begin(),
                                      kSequence.begin() + static_cast<long>(failing) + 1);
    expected.insert(expected.end(), kSequence.begin() + kFirstFree, kSequence.end());
    EXPECT_EQ(EngineFunctionsCalled(), expected);
  }
}

TEST_F(CollectionCreateFrameTest, FailedAllocationsAreNotExaminedAndStillReleased) {
  // The builders' constructors examine no result: the sequence runs on and the engine's
  // setters answer for the handles they got.
  SetEngineResult("DovekFileAttributesAllocate", 1002);
  SetEngineResult("DovekKeySegmentAllocate", 1002);
  SetEngineResult("DovekIndexAttributesAllocate", 1002);
  DovekClient client(1, 2);
  EXPECT_EQ(client.CollectionCreate("people.dvk"), Dovek::STATUS_CODE_SUCCESS);
  std::vector<std::string> called = EngineFunctionsCalled();
  called.erase(called.begin());  // the client's own Allocate
  std::vector<std::string> created = kSequence;
  created.push_back("DovekClientGetCurrentDirectory");  // the look for a left index file
  EXPECT_EQ(called, created);
}

}  // namespace
}  // namespace dovek::test
