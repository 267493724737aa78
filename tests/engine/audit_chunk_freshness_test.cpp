// Chunk reads of the current record while others change it: a chunk read is served from the
// record as the handle's positioning read delivered it, so the header read first and the chunks
// read behind it always belong to one version, whatever another client (or another handle of
// the same client) commits in between. The next positioning read sees the change.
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
    EXPECT_EQ(f_.AllocateClient(&other_, 3, 3), 0);
    other_client_handle_ = f_.Open(other_);
    same_client_handle_ = f_.Open(f_.client());
    EXPECT_NE(f_.Create(TestRecord(1, "original")), 0);
    EXPECT_EQ(FindTestRecord(f_.file(), 1), TestRecord(1, "original"));  // now current
  }
  ~AuditChunkFreshnessTest() override { DovekClientFree(other_); }

  // `length` bytes of my current record from `offset` (-1: the chunk offset).
  std::string ChunkOfMine(int32_t offset, int32_t length, int32_t* status) {
    std::string buffer(static_cast<size_t>(length), '\0');
    const int32_t got =
        DovekFileRecordRetrieveChunk(f_.file(), offset, length, &buffer[0], length, 0);
    *status = f_.status();
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buffer;
  }

  RecordFile f_;
  dovek_client other_ = nullptr;
  dovek_file other_client_handle_ = nullptr;
  dovek_file same_client_handle_ = nullptr;
};

TEST_F(AuditChunkFreshnessTest, ChunksComeFromTheVersionReadWhileOthersChangeTheRecord) {
  enum class Change { kUpdate, kDelete };
  const struct {
    const char* what;
    dovek_file theirs;
  } writers[] = {{"another client", other_client_handle_},
                 {"another handle of the same client", same_client_handle_}};
  for (const auto& [what, theirs] : writers) {
    for (const Change change : {Change::kUpdate, Change::kDelete}) {
      SCOPED_TRACE(std::string(what) + (change == Change::kUpdate ? ", update" : ", delete"));
      if (FindTestRecord(f_.file(), 1).empty()) {
        ASSERT_NE(f_.Create(TestRecord(1, "original")), 0);
      }
      ASSERT_EQ(FindTestRecord(f_.file(), 1), TestRecord(1, "original"));
      ASSERT_EQ(FindTestRecord(theirs, 1), TestRecord(1, "original"));

      int32_t status = -1;
      EXPECT_EQ(ChunkOfMine(4, 4, &status), "orig");  // the first half, before the change
      EXPECT_EQ(status, 0);
      if (change == Change::kUpdate) {
        const std::string changed = TestRecord(1, "CHANGED!");
        ASSERT_EQ(DovekFileRecordUpdate(theirs, changed.data(), kRecordLength), 0);
      } else {
        ASSERT_EQ(DovekFileRecordDelete(theirs), 0);
      }
      EXPECT_EQ(ChunkOfMine(-1, 4, &status), "inal");  // the second half, after it
      EXPECT_EQ(status, 0);
      EXPECT_EQ(ChunkOfMine(4, 8, &status), "original");
      EXPECT_EQ(status, 0);

      // A new positioning read sees the change.
      int32_t find_status = -1;
      const std::string found = FindTestRecord(f_.file(), 1, &find_status);
      if (change == Change::kUpdate) {
        EXPECT_EQ(found, TestRecord(1, "CHANGED!"));
        EXPECT_EQ(ChunkOfMine(4, 8, &status), "CHANGED!");
        const std::string restored = TestRecord(1, "original");
        ASSERT_EQ(DovekFileRecordUpdate(theirs, restored.data(), kRecordLength), 0);
      } else {
        EXPECT_EQ(find_status, DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
      }
    }
  }
}

TEST_F(AuditChunkFreshnessTest, AfterAKeyOnlyPositioningTheChunksComeFromOneRead) {
  const int32_t key = 1;
  ASSERT_EQ(DovekFileKeyRetrieve(f_.file(), DOVEK_COMPARISON_EQUAL, 0, &key, 4), 0);
  const std::string changed = TestRecord(1, "CHANGED!");
  ASSERT_EQ(FindTestRecord(other_client_handle_, 1), TestRecord(1, "original"));
  ASSERT_EQ(DovekFileRecordUpdate(other_client_handle_, changed.data(), kRecordLength), 0);
  int32_t status = -1;
  EXPECT_EQ(ChunkOfMine(4, 4, &status), "CHAN");  // the key-only read delivered no bytes
  EXPECT_EQ(status, 0);
  const std::string again = TestRecord(1, "AGAIN...");
  ASSERT_EQ(DovekFileRecordUpdate(other_client_handle_, again.data(), kRecordLength), 0);
  EXPECT_EQ(ChunkOfMine(-1, 4, &status), "GED!");
  EXPECT_EQ(status, 0);
}

// Writes build on the stored record, never on the bytes the handle holds.
TEST_F(AuditChunkFreshnessTest, AChunkWriteOfARecordDeletedByAnotherClientFindsNoRecord) {
  ASSERT_EQ(FindTestRecord(other_client_handle_, 1), TestRecord(1, "original"));
  ASSERT_EQ(DovekFileRecordDelete(other_client_handle_), 0);
  EXPECT_EQ(DovekFileRecordUpdateChunk(f_.file(), 4, "zz", 2), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  EXPECT_EQ(CountRecords(f_.file()), 0);
}

}  // namespace
}  // namespace dovek::test
