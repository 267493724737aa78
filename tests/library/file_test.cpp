// DovekFile on the real engine through the class library: scans and lookups along an index,
// lengths and statuses of retrievals, chunks with and without an offset, cursor positions and
// places in the file, indexes made later, and the assigned key written back into the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dovek.h"
#include "engine_files.h"

namespace dovek::test {
namespace {

// Works on real files: a test calls Open to create, open and fill records.dvk in a fresh location,
// then scans, looks up or changes records through file_ and compares what lands in buffer_. Record
// retrievals return the number of bytes delivered, so a whole record shows as 16 and the reason
// for another length is read from GetLastStatusCode. Calls that name no record act on the current
// one, so the order of calls within a test matters. TearDown closes the file while the client is
// still alive.
constexpr auto kNoLock = Dovek::LOCK_MODE_NONE;

// An open file of 16-byte records keyed by a 4-byte integer, holding the keys given.
class FileTest : public LocationTest {
 protected:
  // Stores the keys in the order given, so a test can tell index order from insertion order. Key
  // 30 becomes four key bytes followed by the text r30 and zero bytes; with no keys the file is
  // left open and empty.
  void Open(const FileDefinition& definition, const std::vector<int32_t>& keys) {
    const std::string name = location_.File("records.dvk");
    ASSERT_EQ(CreateFile(client_, name, definition), 0);
    ASSERT_EQ(client_.FileOpen(&file_, name.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                               Dovek::LOCATION_MODE_DEFAULT),
              0);
    for (int32_t key : keys) {
      std::string record = Record16(key, "r" + std::to_string(key));
      ASSERT_EQ(file_.RecordCreate(record.data(), 16), 0);
    }
  }

  void TearDown() override { client_.FileClose(&file_); }

  DovekFile file_;
  char buffer_[64] = {};
};

TEST_F(FileTest, ScanFollowsTheIndexBothWaysAndEndsWithEndOfFile) {
  Open(FileDefinition{}, {30, -5, 12, 7});
  std::vector<int32_t> forward;
  for (int32_t length = file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 64, kNoLock);
       length == 16; length = file_.RecordRetrieveNext(buffer_, 64, kNoLock)) {
    forward.push_back(KeyOf(buffer_));
  }
  // The loop stops at any length but 16, so only the status tells the end of the index from a
  // failed read.
  EXPECT_EQ(file_.GetLastStatusCode(), Dovek::STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(forward, (std::vector<int32_t>{-5, 7, 12, 30}));

  std::vector<int32_t> backward;
  for (int32_t length = file_.RecordRetrieveLast(Dovek::INDEX_0, buffer_, 64, kNoLock);
       length == 16; length = file_.RecordRetrievePrevious(buffer_, 64, kNoLock)) {
    backward.push_back(KeyOf(buffer_));
  }
  EXPECT_EQ(file_.GetLastStatusCode(), Dovek::STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(backward, (std::vector<int32_t>{30, 12, 7, -5}));
}

TEST_F(FileTest, LookupsByKeyUseTheComparisonGiven) {
  Open(FileDefinition{}, {10, 20, 30});
  struct Case {
    Dovek::Comparison comparison;
    int32_t key;
    int32_t found;  // 0: none
  };
  // 21 has no equal and nothing lies above 30, while 25 falls back to 20 under less-or-equal. The
  // strict comparisons step off a key that is present: 20 gives 30 or 10.
  const Case cases[] = {
      {Dovek::COMPARISON_EQUAL, 20, 20},   {Dovek::COMPARISON_EQUAL, 21, 0},
      {Dovek::COMPARISON_GREATER, 20, 30}, {Dovek::COMPARISON_GREATER_OR_EQUAL, 20, 20},
      {Dovek::COMPARISON_LESS, 20, 10},    {Dovek::COMPARISON_LESS_OR_EQUAL, 25, 20},
      {Dovek::COMPARISON_GREATER, 30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "comparison " << c.comparison << " key " << c.key);
    const int32_t length =
        file_.RecordRetrieve(c.comparison, Dovek::INDEX_0, &c.key, 4, buffer_, 64, kNoLock);
    if (c.found == 0) {
      EXPECT_NE(length, 16);
      EXPECT_NE(file_.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
    } else {
      EXPECT_EQ(length, 16);
      EXPECT_EQ(KeyOf(buffer_), c.found);
      // KeyRetrieve returns a status and not a length, so success is 0 here.
      EXPECT_EQ(file_.KeyRetrieve(c.comparison, Dovek::INDEX_0, &c.key, 4), 0);
    }
  }
}

TEST_F(FileTest, ShortBufferDeliversWhatFitsAndSays22) {
  Open(FileDefinition{}, {1});
  // The return value counts the bytes delivered, 10 of the record's 16, so a positive length alone
  // does not mean a whole record.
  EXPECT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 10, kNoLock), 10);
  EXPECT_EQ(file_.GetLastStatusCode(), Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
}

TEST_F(FileTest, ChunksWithoutAnOffsetContinueWhereTheLastChunkEnded) {
  FileDefinition definition;
  definition.variable = Dovek::VARIABLE_LENGTH_RECORDS_MODE_YES;
  Open(definition, {5});
  ASSERT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 64, kNoLock), 16);
  // Lands behind the 16 fixed bytes, at offsets 16 to 21; the empty append after it must succeed
  // too.
  ASSERT_EQ(file_.RecordAppendChunk("abcdef", 6), 0);
  ASSERT_EQ(file_.RecordAppendChunk("", 0), 0);

  EXPECT_EQ(file_.RecordRetrieveChunk(16, 2, buffer_, 64, kNoLock), 2);
  EXPECT_EQ(std::string(buffer_, 2), "ab");
  EXPECT_EQ(file_.RecordRetrieveChunk(3, buffer_, 64, kNoLock), 3);  // from 18
  EXPECT_EQ(std::string(buffer_, 3), "cde");

  // Overwrites the b, and the next write the c, so the tail reads aXYdef until the truncation at
  // 19 leaves aXY.
  ASSERT_EQ(file_.RecordUpdateChunk(17, "X", 1), 0);
  ASSERT_EQ(file_.RecordUpdateChunk("Y", 1), 0);  // from 18
  ASSERT_EQ(file_.RecordTruncate(), 0);           // at 19
  EXPECT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 64, kNoLock), 19);
  EXPECT_EQ(std::string(buffer_ + 16, 3), "aXY");
  ASSERT_EQ(file_.RecordTruncate(17), 0);
  EXPECT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 64, kNoLock), 17);
}

TEST_F(FileTest, CursorPositionsFindTheirRecordsAndPlaces) {
  Open(FileDefinition{}, {1, 2, 3, 4});
  const int32_t key = 3;
  ASSERT_EQ(
      file_.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, &key, 4, buffer_, 64, kNoLock),
      16);
  const int64_t position = file_.GetCursorPosition();
  EXPECT_EQ(file_.GetLastStatusCode(), 0);
  // Moves the cursor away to key 1; otherwise the read by position could pass merely because key 3
  // was still current.
  ASSERT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 64, kNoLock), 16);
  EXPECT_EQ(file_.RecordRetrieveByCursorPosition(Dovek::INDEX_0, position, buffer_, 64, kNoLock),
            16);
  EXPECT_EQ(KeyOf(buffer_), 3);

  // The third of four records by key and by position: the same place either way.
  const int32_t by_key = file_.GetNumerator(Dovek::INDEX_0, &key, 4, 100);
  EXPECT_EQ(file_.GetLastStatusCode(), 0);
  const int32_t by_position = file_.GetNumerator(position, 100);
  EXPECT_EQ(file_.GetLastStatusCode(), 0);
  // The place is a share of the denominator 100. The test fixes only that it lies strictly between
  // the ends and that key and position agree, not the exact value.
  EXPECT_GT(by_key, 0);
  EXPECT_LT(by_key, 100);
  EXPECT_EQ(by_position, by_key);
  EXPECT_EQ(file_.GetPercentage(position), file_.GetPercentage(Dovek::INDEX_0, &key, 4));
}

TEST_F(FileTest, AssignedKeyIsWrittenBackIntoTheCallersBuffer) {
  FileDefinition definition;
  definition.key_type = Dovek::DATA_TYPE_AUTOINCREMENT;
  Open(definition, {});
  std::string first = Record16(0, "first");
  std::string second = Record16(0, "second");
  ASSERT_EQ(file_.RecordCreate(first.data(), 16), 0);
  ASSERT_EQ(file_.RecordCreate(second.data(), 16), 0);
  // Both records went in with key 0, so a positive key can only come from a write into the
  // caller's bytes.
  EXPECT_GT(KeyOf(first.data()), 0);
  EXPECT_GT(KeyOf(second.data()), KeyOf(first.data()));
}

TEST_F(FileTest, IndexMadeLaterOrdersTheRecordsItsOwnWay) {
  Open(FileDefinition{}, {1, 2, 3});
  // Index 1 over bytes 4..7, where the text "r1", "r2", "r3" lies: descending.
  DovekKeySegment segment;
  ASSERT_EQ(segment.SetField(4, 2, Dovek::DATA_TYPE_STRING), 0);
  ASSERT_EQ(segment.SetDescendingSortOrder(true), 0);
  DovekIndexAttributes index;
  ASSERT_EQ(index.AddKeySegment(&segment), 0);
  ASSERT_EQ(index.SetIndex(Dovek::INDEX_1), 0);
  // Built on the open file with its three records already in place; their texts sorted downwards
  // give keys 3, 2, 1, the reverse of index 0.
  ASSERT_EQ(file_.IndexCreate(&index), 0);
  std::vector<int32_t> order;
  for (int32_t length = file_.RecordRetrieveFirst(Dovek::INDEX_1, buffer_, 64, kNoLock);
       length == 16; length = file_.RecordRetrieveNext(buffer_, 64, kNoLock)) {
    order.push_back(KeyOf(buffer_));
  }
  EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(file_.IndexDrop(Dovek::INDEX_1), 0);
  // After the drop the same index number must be refused, although the records are still there.
  EXPECT_NE(file_.RecordRetrieveFirst(Dovek::INDEX_1, buffer_, 64, kNoLock), 16);
  EXPECT_EQ(file_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_INDEX);
}

TEST_F(FileTest, UpdateAndDeleteActOnTheCurrentRecord) {
  Open(FileDefinition{}, {1, 2});
  const int32_t key = 2;
  ASSERT_EQ(
      file_.RecordRetrieve(Dovek::COMPARISON_EQUAL, Dovek::INDEX_0, &key, 4, buffer_, 64, kNoLock),
      16);
  std::string changed = Record16(2, "changed");
  ASSERT_EQ(file_.RecordUpdate(changed.data(), 16), 0);
  ASSERT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 64, kNoLock), 16);
  ASSERT_EQ(file_.RecordDelete(), 0);
  ASSERT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer_, 64, kNoLock), 16);
  // The first record is now key 2 with the changed text, which shows that the update hit key 2 and
  // the deletion key 1.
  EXPECT_EQ(std::string(buffer_, 16), changed);
  EXPECT_NE(file_.RecordRetrieveNext(buffer_, 64, kNoLock), 16);
}

}  // namespace
}  // namespace dovek::test
