// Null-key modes on a stored two-segment index: which records the index leaves out, and how an
// update moves a record into and out of the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 6;  // two 2-byte string segments, then a 2-byte tag

std::vector<std::string> WalkIndex(dovek_file file) {
  std::vector<std::string> records;
  std::string buffer(kLength, '\0');
  int32_t got = DovekFileRecordRetrieveFirst(file, 0, &buffer[0], kLength, 0);
  while (got == kLength) {
    records.push_back(buffer);
    got = DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0);
  }
  return records;
}

TEST(AuditNullKeys, ModesLeaveOutTheirRecordsAndUpdatesMoveThem) {
  struct Case {
    int32_t mode;
    std::vector<std::string> indexed;  // in key order
  };
  const Case cases[] = {
      // Duplicates keep their creation order.
      {DOVEK_NULL_KEY_MODE_NONE, {"    n2", "    n1", "  abn3", "ab  n4", "ababn5"}},
      {DOVEK_NULL_KEY_MODE_ALL_SEGMENTS, {"  abn3", "ab  n4", "ababn5"}},
      {DOVEK_NULL_KEY_MODE_ANY_SEGMENT, {"ababn5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("null key mode " + std::to_string(c.mode));
    IndexForTest index;
    SegmentForTest segment;
    segment.length = 2;
    segment.data_type = DOVEK_DATA_TYPE_STRING;
    segment.null_key_mode = c.mode;
    segment.null_value = ' ';
    index.segments = {segment, segment};
    index.segments[1].offset = 2;
    index.duplicate_mode = DOVEK_DUPLICATE_MODE_ALLOWED;
    RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {index});
    for (const char* record : {"ababn5", "ab  n4", "  abn3", "    n2", "    n1"}) {
      ASSERT_NE(f.Create(record), 0) << record;
    }
    EXPECT_EQ(WalkIndex(f.file()), c.indexed);
    // Blanking the fully keyed record takes it out of the index in every mode but NONE.
    std::string buffer(kLength, '\0');
    ASSERT_EQ(DovekFileRecordRetrieveLast(f.file(), 0, &buffer[0], kLength, 0), kLength);
    ASSERT_EQ(buffer, "ababn5");
    ASSERT_EQ(DovekFileRecordUpdate(f.file(), "    n5", kLength), 0);
    const size_t expected =
        c.mode == DOVEK_NULL_KEY_MODE_NONE ? c.indexed.size() : c.indexed.size() - 1;
    EXPECT_EQ(WalkIndex(f.file()).size(), expected);
    // Keying it again (it was made first, so it leads the physical order) puts it back.
    ASSERT_EQ(DovekFileRecordRetrieveFirst(f.file(), -1, &buffer[0], kLength, 0), kLength);
    ASSERT_EQ(buffer, "    n5");
    ASSERT_EQ(DovekFileRecordUpdate(f.file(), "aaaan5", kLength), 0);
    const std::vector<std::string> walked = WalkIndex(f.file());
    EXPECT_EQ(walked.size(), c.indexed.size());
    EXPECT_NE(std::find(walked.begin(), walked.end(), "aaaan5"), walked.end());
  }
}

}  // namespace
}  // namespace dovek::test
