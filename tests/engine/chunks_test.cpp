// Chunks of the current record: reads, overwrites, appends and cuts, offset -1 continuing where
// the handle's last chunk ended, and the checks that keep keys and the definition intact.
#include <gtest/gtest.h>

#include <string>

#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 12;

// 12-byte fixed part: identifier (not modifiable) at 0, a unique number at 4, text at 8.
class ChunksTest : public ::testing::Test {
 protected:
  ChunksTest()
      : f_(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES,
           {FixedIdentifier(), OneSegmentIndex(4, 4, DOVEK_DATA_TYPE_INTEGER)}) {}

  static IndexForTest FixedIdentifier() {
    IndexForTest index = OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT);
    index.modifiable = 0;
    return index;
  }

  // Reads `length` bytes at `offset` with a buffer of `size`; the status goes to *status.
  std::string Chunk(int32_t offset, int32_t length, int32_t size, int32_t* status) {
    std::string chunk = ReadInto(size, [&](char* b, int32_t s) {
      return DovekFileRecordRetrieveChunk(f_.file(), offset, length, b, s, 0);
    });
    *status = f_.status();
    return chunk;
  }
  std::string Whole() {
    int32_t status = 0;
    return Chunk(0, 1 << 20, 1 << 20, &status);
  }

  RecordFile f_;
};

TEST_F(ChunksTest, ReadsContinueWhereTheLastChunkEnded) {
  const std::string record = Le<int32_t>(0) + Le<int32_t>(7) + "textvariable part";
  ASSERT_NE(f_.Create(record), 0);
  const std::string stored = Le<int32_t>(1) + record.substr(4);
  int32_t status = -1;
  EXPECT_EQ(Chunk(4, 4, 100, &status), stored.substr(4, 4));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Chunk(-1, 4, 100, &status), "text");
  EXPECT_EQ(Chunk(-1, 9, 100, &status), "variable ");
  // Past the end: what there is, with CHUNK_OUT_OF_RANGE; a short buffer: 22.
  EXPECT_EQ(Chunk(-1, 10, 100, &status), "part");
  EXPECT_EQ(status, DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE);
  EXPECT_EQ(Chunk(-1, 1, 100, &status), "");
  EXPECT_EQ(status, DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE);
  EXPECT_EQ(Chunk(8, 8, 3, &status), "tex");
  EXPECT_EQ(status, DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(Chunk(-1, 2, 10, &status), "tv");
  EXPECT_EQ(Chunk(static_cast<int32_t>(stored.size()), 0, 0, &status), "");
  EXPECT_EQ(status, 0);
  // Positioning on a record starts the chunks at its beginning again.
  std::string buffer(4, '\0');
  DovekFileRecordRetrieveFirst(f_.file(), 0, &buffer[0], 4, 0);
  EXPECT_EQ(Chunk(-1, 4, 4, &status), Le<int32_t>(1));
}

TEST_F(ChunksTest, WritesOverwriteExtendAppendAndCut) {
  ASSERT_NE(f_.Create(Le<int32_t>(0) + Le<int32_t>(7) + "abcd"), 0);
  ASSERT_EQ(DovekFileRecordUpdateChunk(f_.file(), 8, "ABCDEF", 6), 0);  // extends the record
  ASSERT_EQ(DovekFileRecordUpdateChunk(f_.file(), -1, "gh", 2), 0);
  EXPECT_EQ(Whole().substr(8), "ABCDEFgh");
  ASSERT_EQ(DovekFileRecordAppendChunk(f_.file(), "+tail", 5), 0);
  ASSERT_EQ(DovekFileRecordAppendChunk(f_.file(), nullptr, 0), 0);
  EXPECT_EQ(Whole().substr(8), "ABCDEFgh+tail");
  int32_t status = 0;
  EXPECT_EQ(Chunk(12, 3, 3, &status), "EFg");
  ASSERT_EQ(DovekFileRecordTruncate(f_.file(), -1), 0);  // cut where the read ended
  EXPECT_EQ(Whole().substr(8), "ABCDEFg");
  ASSERT_EQ(DovekFileRecordTruncate(f_.file(), kLength), 0);
  EXPECT_EQ(Whole().size(), static_cast<size_t>(kLength));
  EXPECT_EQ(DovekFileRecordTruncate(f_.file(), kLength + 1), DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE);
  EXPECT_EQ(DovekFileRecordUpdateChunk(f_.file(), kLength + 1, "x", 1),
            DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE);
}

TEST_F(ChunksTest, RecordsGrowPastTheCreateLimitByAppends) {
  ASSERT_NE(f_.Create(Le<int32_t>(0) + Le<int32_t>(7) + "head"), 0);
  std::string expected = Whole();
  for (int i = 0; i < 5; ++i) {
    const std::string piece(30000, static_cast<char>('a' + i));
    ASSERT_EQ(DovekFileRecordAppendChunk(f_.file(), piece.data(), 30000), 0);
    expected += piece;
  }
  std::string buffer(kLength, '\0');
  ASSERT_EQ(DovekFileRecordRetrieveFirst(f_.file(), 0, &buffer[0], kLength, 0), kLength);
  std::string read;
  int32_t status = 0;
  while (status == 0) read += Chunk(-1, 40000, 40000, &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE);
  EXPECT_EQ(read.size(), expected.size());
  EXPECT_TRUE(read == expected);
}

TEST_F(ChunksTest, WritesKeepKeysAndTheDefinitionIntact) {
  ASSERT_NE(f_.Create(Le<int32_t>(0) + Le<int32_t>(8) + "othr"), 0);
  ASSERT_NE(f_.Create(Le<int32_t>(0) + Le<int32_t>(7) + "mine"), 0);
  const std::string before = Whole();
  const std::string other_identifier = Le<int32_t>(9);
  EXPECT_EQ(DovekFileRecordUpdateChunk(f_.file(), 0, other_identifier.data(), 4),
            DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE);
  const std::string taken = Le<int32_t>(8);
  EXPECT_EQ(DovekFileRecordUpdateChunk(f_.file(), 4, taken.data(), 4),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(DovekFileRecordTruncate(f_.file(), kLength - 1),
            DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH);
  EXPECT_EQ(Whole(), before);
  // A key changed through a chunk moves the record along its index.
  const std::string free_number = Le<int32_t>(5);
  ASSERT_EQ(DovekFileRecordUpdateChunk(f_.file(), 4, free_number.data(), 4), 0);
  std::string buffer(kLength, '\0');
  ASSERT_EQ(DovekFileRecordRetrieveFirst(f_.file(), 1, &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(buffer.substr(8), "mine");

  RecordFile fixed(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {FixedIdentifier()}, "fixed");
  ASSERT_NE(fixed.Create(std::string(kLength, '\0')), 0);
  EXPECT_EQ(DovekFileRecordAppendChunk(fixed.file(), "x", 1),
            DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED);
  EXPECT_EQ(DovekFileRecordUpdateChunk(fixed.file(), kLength - 1, "xy", 2),
            DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED);
  EXPECT_EQ(DovekFileRecordUpdateChunk(fixed.file(), kLength - 2, "xy", 2), 0);
}

// A chunk write builds on the record as the file holds it, not on the bytes this handle read.
TEST_F(ChunksTest, ChunkWritesKeepAnotherClientsCommittedChange) {
  ASSERT_NE(f_.Create(Le<int32_t>(0) + Le<int32_t>(7) + "abcd"), 0);
  int32_t status = 0;
  ASSERT_EQ(Chunk(0, kLength, kLength, &status).size(), static_cast<size_t>(kLength));
  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 1, 2), 0);
  dovek_file foreign = f_.Open(other);
  std::string buffer(kLength, '\0');
  ASSERT_EQ(DovekFileRecordRetrieveFirst(foreign, 0, &buffer[0], kLength, 0), kLength);
  ASSERT_EQ(DovekFileRecordUpdateChunk(foreign, 8, "WXYZ", 4), 0);
  ASSERT_EQ(DovekFileRecordAppendChunk(f_.file(), "+more", 5), 0);
  EXPECT_EQ(Whole().substr(8), "WXYZ+more");
  DovekClientFree(other);
}

TEST_F(ChunksTest, ChunksNeedACurrentRecord) {
  char buffer[4];
  EXPECT_EQ(DovekFileRecordRetrieveChunk(f_.file(), 0, 4, buffer, 4, 0), 0);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  EXPECT_EQ(DovekFileRecordAppendChunk(f_.file(), "x", 1), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  ASSERT_NE(f_.Create(std::string(kLength, '\0')), 0);
  ASSERT_EQ(DovekFileRecordDelete(f_.file()), 0);
  EXPECT_EQ(DovekFileRecordTruncate(f_.file(), -1), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  EXPECT_EQ(DovekFileRecordUpdateChunk(f_.file(), 0, "x", 1), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
}

}  // namespace
}  // namespace dovek::test
