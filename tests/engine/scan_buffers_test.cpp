// The scan path reuses its buffers (read-ahead rows, the current record) from record to record,
// and the default page size depends on whether records have a variable part: these tests hold
// that no bytes of one record ever show through in another, and that what GetInformation
// reports is the page size the file really has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records_fixture.h"
#include "storage_test_support.h"

namespace dovek::test {
namespace {

constexpr int32_t kFixedLength = 8;

// Records of very different lengths, in key order, so that every buffer is handed records both
// longer and shorter than the one it held before.
std::vector<std::string> MixedRecords() {
  const size_t lengths[] = {9000, 8, 3000, 9, 20000, 8, 5000, 100, 12, 4097, 8, 60000};
  std::vector<std::string> records;
  int32_t key = 0;
  for (size_t round = 0; round < 60; ++round) {  // a few read-ahead batches
    const size_t length = lengths[round % (sizeof(lengths) / sizeof(lengths[0]))];
    std::string record = Le<int32_t>(++key) + Le<int32_t>(static_cast<int32_t>(length));
    for (size_t i = record.size(); i < length; ++i) {
      record.push_back(static_cast<char>('a' + (key + i) % 26));
    }
    records.push_back(record);
  }
  return records;
}

class ScanBuffersTest : public ::testing::Test {
 protected:
  ScanBuffersTest()
      : f_(kFixedLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)}) {}

  void SetUp() override {
    for (const std::string& record : records_) ASSERT_NE(f_.Create(record), 0);
  }

  const std::vector<std::string> records_ = MixedRecords();
  RecordFile f_;
};

// Next and Previous with a buffer large enough for any record: each delivers exactly its record.
TEST_F(ScanBuffersTest, WholeRecordsComeBackExactlyInBothDirections) {
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    std::vector<std::string> seen;
    const auto read = [&](auto call) { return ReadInto(1 << 16, call); };
    std::string record = read([&](char* b, int32_t s) {
      return forward ? DovekFileRecordRetrieveFirst(f_.file(), 0, b, s, 0)
                     : DovekFileRecordRetrieveLast(f_.file(), 0, b, s, 0);
    });
    while (f_.status() == DOVEK_STATUS_CODE_SUCCESS) {
      seen.push_back(record);
      record = read([&](char* b, int32_t s) {
        return forward ? DovekFileRecordRetrieveNext(f_.file(), b, s, 0)
                       : DovekFileRecordRetrievePrevious(f_.file(), b, s, 0);
      });
    }
    EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_END_OF_FILE);
    std::vector<std::string> expected = records_;
    if (!forward) expected.assign(records_.rbegin(), records_.rend());
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "record " << i;
  }
}

// The way documents are read: the fixed part through Next (too short a buffer for the rest),
// then the variable part as a chunk of the record just read.
TEST_F(ScanBuffersTest, FixedPartThenChunkGivesEachRecordsOwnBytes) {
  char header[kFixedLength];
  int32_t length = DovekFileRecordRetrieveFirst(f_.file(), 0, header, kFixedLength, 0);
  size_t count = 0;
  while (length == kFixedLength) {
    ASSERT_LT(count, records_.size());
    const std::string& expected = records_[count];
    SCOPED_TRACE(count);
    const int32_t expected_status = expected.size() > static_cast<size_t>(kFixedLength)
                                        ? DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT
                                        : DOVEK_STATUS_CODE_SUCCESS;
    EXPECT_EQ(f_.status(), expected_status);
    EXPECT_EQ(std::string(header, kFixedLength), expected.substr(0, kFixedLength));
    const auto rest_length = FromLe<int32_t>(std::string(header, kFixedLength), 4) - kFixedLength;
    const std::string rest = ReadInto(rest_length, [&](char* b, int32_t s) {
      return DovekFileRecordRetrieveChunk(f_.file(), kFixedLength, rest_length, b, s, 0);
    });
    EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_SUCCESS);
    EXPECT_EQ(rest, expected.substr(kFixedLength));
    ++count;
    length = DovekFileRecordRetrieveNext(f_.file(), header, kFixedLength, 0);
  }
  EXPECT_EQ(count, records_.size());
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_END_OF_FILE);
}

// A chunk read after an update through the same handle, in the middle of a scan, sees the new
// bytes, and the scan goes on from the updated record.
TEST_F(ScanBuffersTest, ChunkAfterAnUpdateInAScanSeesTheNewBytes) {
  char header[kFixedLength];
  ASSERT_EQ(DovekFileRecordRetrieveFirst(f_.file(), 0, header, kFixedLength, 0), kFixedLength);
  ASSERT_EQ(DovekFileRecordRetrieveNext(f_.file(), header, kFixedLength, 0), kFixedLength);
  std::string changed = records_[1];  // 8 bytes: grows to a record with a variable part
  changed += "grown";
  ASSERT_EQ(DovekFileRecordUpdate(f_.file(), &changed[0], static_cast<int32_t>(changed.size())), 0);
  const std::string chunk = ReadInto(100, [&](char* b, int32_t s) {
    return DovekFileRecordRetrieveChunk(f_.file(), 0, 100, b, s, 0);
  });
  EXPECT_EQ(chunk, changed);
  const std::string next = ReadInto(
      1 << 16, [&](char* b, int32_t s) { return DovekFileRecordRetrieveNext(f_.file(), b, s, 0); });
  EXPECT_EQ(next, records_[2]);
}

// The page size in the header of the SQLite file (bytes 16 and 17, big-endian; 1 means 65536).
int32_t PageSizeOnDisk(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() < 100) return -1;
  const int32_t value = (static_cast<uint8_t>(bytes[16]) << 8) | static_cast<uint8_t>(bytes[17]);
  return value == 1 ? 65536 : value;
}

TEST(DefaultPageSizeTest, IsTheSameForEveryRecordKindAndIsReportedAsUsed) {
  struct Case {
    int32_t variable_mode;
    int32_t requested;
    int32_t expected;
  };
  for (const Case& c :
       {Case{DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, DOVEK_PAGE_SIZE_DEFAULT, 4096},
        Case{DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, DOVEK_PAGE_SIZE_DEFAULT, 4096},
        Case{DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION, DOVEK_PAGE_SIZE_DEFAULT, 4096},
        Case{DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, DOVEK_PAGE_SIZE_16384, 16384},
        Case{DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES, DOVEK_PAGE_SIZE_4096, 4096},
        Case{DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, DOVEK_PAGE_SIZE_16384, 16384}}) {
    SCOPED_TRACE(::testing::Message() << c.variable_mode << "/" << c.requested);
    TestLocation location;
    const std::string path = location.File("pages.dvk");
    Client client(location);
    ASSERT_EQ(client.entered(), 0);
    dovek_file_attributes attributes = nullptr;
    ASSERT_EQ(DovekFileAttributesAllocate(&attributes), 0);
    DovekFileAttributesSetFixedRecordLength(attributes, kFixedLength);
    DovekFileAttributesSetVariableLengthRecordsMode(attributes, c.variable_mode);
    ASSERT_EQ(DovekFileAttributesSetPageSize(attributes, c.requested, 0), 0);
    const int32_t created =
        DovekClientFileCreate(client.get(), attributes, nullptr, path.c_str(),
                              DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT);
    DovekFileAttributesFree(attributes);
    ASSERT_EQ(created, 0);
    dovek_file file = OpenTestFile(client.get(), path);
    ASSERT_NE(file, nullptr);
    dovek_file_information info = nullptr;
    ASSERT_EQ(DovekFileInformationAllocate(&info), 0);
    EXPECT_EQ(DovekFileGetInformation(file, info), 0);
    EXPECT_EQ(DovekFileInformationGetPageSize(info), c.expected);
    DovekFileInformationFree(info);
    EXPECT_EQ(DovekClientFileClose(client.get(), file), 0);
    // A server keeps its own pages: the size is stored as given and reported, with no effect.
    if (!location.on_server()) {
      EXPECT_EQ(PageSizeOnDisk(path), c.expected);
    }
  }
}

}  // namespace
}  // namespace dovek::test
