// Chunk reads of the current record after another client committed a change to it: the bytes
// must be the committed ones, and a record deleted meanwhile is no longer current. A chunk read
// may be served from the record read before only while the file is unchanged.
#include <gtest/gtest.h>

#include <string>

#include "records_fixture.h"
#include "storage_test_support.h"

namespace dovek::test {
namespace {

class AuditChunkFreshnessTest : public ::testing::Test {
 protected:
  AuditChunkFreshnessTest()
      : f_(kRecordLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)}) {
    EXPECT_EQ(DovekClientAllocate(&other_, 3, 3), 0);
    theirs_ = f_.Open(other_);
    EXPECT_NE(f_.Create(TestRecord(1, "original")), 0);
    EXPECT_EQ(FindTestRecord(f_.file(), 1), TestRecord(1, "original"));  // now cached
    EXPECT_EQ(FindTestRecord(theirs_, 1), TestRecord(1, "original"));
  }
  ~AuditChunkFreshnessTest() override { DovekClientFree(other_); }

  std::string ChunkOfMine(int32_t* status) {
    std::string buffer(8, '\0');
    const int32_t got = DovekFileRecordRetrieveChunk(f_.file(), 4, 8, &buffer[0], 8, 0);
    *status = f_.status();
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buffer;
  }

  RecordFile f_;
  dovek_client other_ = nullptr;
  dovek_file theirs_ = nullptr;
};

TEST_F(AuditChunkFreshnessTest, AChunkReadSeesAnotherClientsCommittedUpdate) {
  const std::string changed = TestRecord(1, "CHANGED!");
  ASSERT_EQ(DovekFileRecordUpdate(theirs_, changed.data(), kRecordLength), 0);
  int32_t status = -1;
  EXPECT_EQ(ChunkOfMine(&status), "CHANGED!");
  EXPECT_EQ(status, 0);
}

TEST_F(AuditChunkFreshnessTest, AChunkReadOfARecordDeletedByAnotherClientFindsNoRecord) {
  ASSERT_EQ(DovekFileRecordDelete(theirs_), 0);
  int32_t status = -1;
  EXPECT_EQ(ChunkOfMine(&status), "");
  EXPECT_EQ(status, DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
}

// Writes already build on the stored record; this holds that side while reads are fixed.
TEST_F(AuditChunkFreshnessTest, AChunkWriteOfARecordDeletedByAnotherClientFindsNoRecord) {
  ASSERT_EQ(DovekFileRecordDelete(theirs_), 0);
  EXPECT_EQ(DovekFileRecordUpdateChunk(f_.file(), 4, "zz", 2), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  EXPECT_EQ(CountRecords(f_.file()), 0);
}

}  // namespace
}  // namespace dovek::test
