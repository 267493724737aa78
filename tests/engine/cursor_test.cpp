// Positioning: scans along an index and along cursor positions, lookups by every comparison,
// the key-only forms, fractions, and scans that must see the writes made while they run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records_fixture.h"

namespace dovek::test {
namespace {

// Reads a small file in many ways and mostly identifies the record that came back by its serial,
// since keys repeat. The retrieval helpers go through Serial, which gives -1 when no record
// arrived, and the status then tells why. The position belongs to the file handle, so the order of
// calls matters: each Next or Previous goes on from where the call before it left the handle.
// Later tests add a second handle and a second client to check visibility and locking, and the
// last one uses a file of its own for null keys.
constexpr int32_t kLength = 8;

// 8-byte records: a 4-byte key at 0 (duplicates allowed) and a 4-byte serial at 4.
std::string Record(int32_t key, int32_t serial) { return Le(key) + Le(serial); }

// Index 0 covers only the key at offset 0. The serial is not indexed, so it tells records with
// equal keys apart without affecting their order.
class CursorTest : public ::testing::Test {
 protected:
  CursorTest()
      : f_(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED)}) {}

  // Keys 10, 20, 20, 20, 30 (serials 1..5), created out of key order.
  void CreateStandardRecords() {
    // Serials count up in creation order, so here a record's serial is also its cursor position.
    // Some tests below compare the two directly.
    for (const auto& [key, serial] :
         std::vector<std::pair<int32_t, int32_t>>{{20, 1}, {10, 2}, {20, 3}, {30, 4}, {20, 5}}) {
      // A failing ASSERT leaves only this helper, not the test that called it.
      ASSERT_NE(f_.Create(Record(key, serial)), 0);
    }
  }

  // The serial of the record a retrieval delivered (-1 when it delivered none).
  template <class Call>
  int32_t Serial(Call call) {
    const std::string record =
        ReadInto(kLength, [&](char* b, int32_t s) { return call(f_.file(), b, s); });
    // Anything but a full record becomes -1, at the end of the file as well as on an error. This
    // works because no test gives a record a negative serial.
    return record.size() == kLength ? FromLe<int32_t>(record, 4) : -1;
  }
  int32_t Next() {
    return Serial(
        [](dovek_file f, char* b, int32_t s) { return DovekFileRecordRetrieveNext(f, b, s, 0); });
  }
  int32_t Previous() {
    return Serial([](dovek_file f, char* b, int32_t s) {
      return DovekFileRecordRetrievePrevious(f, b, s, 0);
    });
  }
  int32_t First(int32_t index) {
    return Serial([index](dovek_file f, char* b, int32_t s) {
      return DovekFileRecordRetrieveFirst(f, index, b, s, 0);
    });
  }
  int32_t Last(int32_t index) {
    return Serial([index](dovek_file f, char* b, int32_t s) {
      return DovekFileRecordRetrieveLast(f, index, b, s, 0);
    });
  }
  std::vector<int32_t> ScanForward(int32_t index) {
    std::vector<int32_t> serials;
    // The loop stops at any failure, so the status check after it is what separates a complete
    // scan from one cut short by an error.
    for (int32_t s = First(index); s != -1; s = Next()) serials.push_back(s);
    EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_END_OF_FILE);
    return serials;
  }
  std::vector<int32_t> ScanBackward(int32_t index) {
    std::vector<int32_t> serials;
    for (int32_t s = Last(index); s != -1; s = Previous()) serials.push_back(s);
    // Running off the front is reported with the same status as running off the back.
    EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_END_OF_FILE);
    return serials;
  }

  RecordFile f_;
};

TEST_F(CursorTest, DuplicatesKeepTheirCreationOrderBothWays) {
  CreateStandardRecords();
  // Key 10 is serial 2, the three records with key 20 are 1, 3 and 5, and key 30 is serial 4.
  // Backward, the duplicates come out reversed too.
  EXPECT_EQ(ScanForward(0), (std::vector<int32_t>{2, 1, 3, 5, 4}));
  EXPECT_EQ(ScanBackward(0), (std::vector<int32_t>{4, 5, 3, 1, 2}));
  EXPECT_EQ(ScanForward(DOVEK_INDEX_NONE), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ScanBackward(DOVEK_INDEX_NONE), (std::vector<int32_t>{5, 4, 3, 2, 1}));
}

TEST_F(CursorTest, EndOfFileKeepsTheHandleOnTheLastRecord) {
  // On an empty file First finds nothing and leaves no current record, so the Next after it
  // reports a different status from a scan that has run out.
  EXPECT_EQ(First(0), -1);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(Next(), -1);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  CreateStandardRecords();
  EXPECT_EQ(Last(0), 4);
  EXPECT_EQ(Next(), -1);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_END_OF_FILE);
  // A second Next past the end delivers nothing again and does not move the handle either.
  EXPECT_EQ(Next(), -1);
  EXPECT_EQ(Previous(), 5);  // from the last record, not from past it
  EXPECT_EQ(Next(), 4);
  EXPECT_EQ(Previous(), 5);
  // The handle stood on serial 5, the last of the duplicates of key 20, so one more step back
  // gives 3.
  EXPECT_EQ(Previous(), 3);
}

TEST_F(CursorTest, RetrieveByEveryComparison) {
  CreateStandardRecords();
  struct Case {
    int32_t comparison;
    int32_t key;
    int32_t serial;  // -1: not found
  };
  // Among duplicates the comparison decides which one is found: EQUAL and GREATER_OR_EQUAL 20 give
  // the first, serial 1, and LESS_OR_EQUAL 20 gives the last, serial 5. GREATER 20 passes all
  // three and lands on key 30. The key -5 checks that integers compare as signed: taken as
  // unsigned it would lie above 30 and GREATER would find nothing.
  const Case cases[] = {
      {DOVEK_COMPARISON_EQUAL, 20, 1},
      {DOVEK_COMPARISON_EQUAL, 15, -1},
      {DOVEK_COMPARISON_GREATER, 20, 4},
      {DOVEK_COMPARISON_GREATER, 30, -1},
      {DOVEK_COMPARISON_GREATER, -5, 2},
      {DOVEK_COMPARISON_GREATER_OR_EQUAL, 20, 1},
      {DOVEK_COMPARISON_GREATER_OR_EQUAL, 21, 4},
      {DOVEK_COMPARISON_LESS, 20, 2},
      {DOVEK_COMPARISON_LESS, 10, -1},
      {DOVEK_COMPARISON_LESS_OR_EQUAL, 20, 5},
      {DOVEK_COMPARISON_LESS_OR_EQUAL, 29, 5},
      {DOVEK_COMPARISON_LESS_OR_EQUAL, 9, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.comparison) + " " + std::to_string(c.key));
    const std::string key = Le(c.key);
    const int32_t serial = Serial([&](dovek_file f, char* b, int32_t s) {
      return DovekFileRecordRetrieve(f, c.comparison, 0, key.data(), 4, b, s, 0);
    });
    EXPECT_EQ(serial, c.serial);
    // A lookup that misses reports KEY_VALUE_NOT_FOUND, not the end of file that scans report.
    EXPECT_EQ(f_.status(), c.serial == -1 ? DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND : 0);
  }
  // Scans continue from the record a lookup found, among its duplicates too.
  const std::string key = Le<int32_t>(20);
  ASSERT_EQ(Serial([&](dovek_file f, char* b, int32_t s) {
              return DovekFileRecordRetrieve(f, DOVEK_COMPARISON_EQUAL, 0, key.data(), 4, b, s, 0);
            }),
            1);
  // The lookup stopped on serial 1, the first duplicate. Next stays within key 20, and the second
  // Previous crosses over to key 10, serial 2.
  EXPECT_EQ(Next(), 3);
  EXPECT_EQ(Previous(), 1);
  EXPECT_EQ(Previous(), 2);
}

TEST_F(CursorTest, IndexNoneTakesCursorPositionsAsKeys) {
  CreateStandardRecords();
  // Along index -1 the key is an 8-byte integer, unlike the 4-byte key of index 0.
  const std::string three = Le<int64_t>(3);
  EXPECT_EQ(Serial([&](dovek_file f, char* b, int32_t s) {
              return DovekFileRecordRetrieve(f, DOVEK_COMPARISON_GREATER, -1, three.data(), 8, b, s,
                                             0);
            }),
            4);
  // In key order serial 4 is the last record and Next would find nothing, so getting 5 proves that
  // the scan follows cursor positions.
  EXPECT_EQ(Next(), 5);
  EXPECT_EQ(Serial([&](dovek_file f, char* b, int32_t s) {
              return DovekFileRecordRetrieve(f, DOVEK_COMPARISON_LESS_OR_EQUAL, -1, three.data(), 8,
                                             b, s, 0);
            }),
            3);
  // ByCursorPosition makes its index current: the scan goes on in key order from there.
  EXPECT_EQ(Serial([](dovek_file f, char* b, int32_t s) {
              return DovekFileRecordRetrieveByCursorPosition(f, 0, 3, b, s, 0);
            }),
            3);
  // By cursor position 4 would come after 3; in key order the next record is 5, the last duplicate
  // of 20.
  EXPECT_EQ(Next(), 5);
  EXPECT_EQ(Next(), 4);
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 4);
}

TEST_F(CursorTest, KeyFormsPositionWithoutReadingRecords) {
  CreateStandardRecords();
  std::string key(4, '\0');
  // The key calls return the status itself, 0 on success, where the record calls return the number
  // of bytes delivered.
  ASSERT_EQ(DovekFileKeyRetrieveFirst(f_.file(), 0, &key[0], 4), 0);
  EXPECT_EQ(FromLe<int32_t>(key), 10);
  std::vector<int32_t> keys;
  while (DovekFileKeyRetrieveNext(f_.file(), &key[0], 4) == 0) keys.push_back(FromLe<int32_t>(key));
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_END_OF_FILE);
  // The scan gives one key for each record, not each distinct value, so 20 appears three times.
  // Key 10 was taken by the First above.
  EXPECT_EQ(keys, (std::vector<int32_t>{20, 20, 20, 30}));
  ASSERT_EQ(DovekFileKeyRetrieveLast(f_.file(), 0, &key[0], 4), 0);
  ASSERT_EQ(DovekFileKeyRetrievePrevious(f_.file(), &key[0], 4), 0);
  EXPECT_EQ(FromLe<int32_t>(key), 20);
  // One step back from key 30 is the last duplicate of 20, which was created fifth.
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 5);
  // A key-only position is a current record for the chunk and record calls.
  EXPECT_EQ(ReadInto(kLength,
                     [&](char* b, int32_t s) {
                       return DovekFileRecordRetrieveChunk(f_.file(), 0, kLength, b, s, 0);
                     }),
            Record(20, 5));
  const std::string thirty = Le<int32_t>(30);
  ASSERT_EQ(DovekFileKeyRetrieve(f_.file(), DOVEK_COMPARISON_EQUAL, 0, thirty.data(), 4), 0);
  EXPECT_EQ(DovekFileGetCursorPosition(f_.file()), 4);
  // A record call goes on from the position that the key lookup set, along the same index.
  EXPECT_EQ(Previous(), 5);
  // Along index -1 the key is the cursor position; a short buffer gets 22 and its first bytes.
  std::string position(8, '\0');
  ASSERT_EQ(DovekFileKeyRetrieveLast(f_.file(), -1, &position[0], 8), 0);
  EXPECT_EQ(FromLe<int64_t>(position), 5);
  EXPECT_EQ(DovekFileKeyRetrieveFirst(f_.file(), 0, &key[0], 2),
            DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  // Only the first two bytes are compared, because the call was told of a buffer of 2 and the rest
  // of key is left from earlier.
  EXPECT_EQ(key.substr(0, 2), Le<int32_t>(10).substr(0, 2));
  // A lookup key shorter than the index's key is refused, not matched as a prefix, and with
  // another status than a short output buffer.
  EXPECT_EQ(DovekFileKeyRetrieve(f_.file(), DOVEK_COMPARISON_EQUAL, 0, thirty.data(), 2),
            DOVEK_STATUS_CODE_INVALID_KEY_LENGTH);
}

TEST_F(CursorTest, FractionsAndPercentagesBothWays) {
  // Keys fall as serials rise, so the two orders are exact opposites and a call that used the
  // wrong one would return a different serial. The cursor position here is the serial plus 1.
  for (int32_t i = 0; i < 10; ++i) ASSERT_NE(f_.Create(Record(100 - i * 10, i)), 0);
  // Index 0 order: keys 10..100 are serials 9..0; index -1 order: serials 0..9.
  struct Case {
    int32_t index;
    int32_t numerator;
    int32_t denominator;
    int32_t serial;
  };
  // The fraction picks a rank among the ten records, counted from 0. 3/10 on index 0 is rank 3,
  // key 40, serial 6. 1/4 along index -1 is 2.5 and lands on rank 2, serial 2. A full fraction
  // such as 10/10 would be rank 10 and gives the last record instead.
  const Case cases[] = {{0, 0, 10, 9}, {0, 3, 10, 6}, {0, 10, 10, 0}, {0, 1, 2, 4},
                        {-1, 0, 4, 0}, {-1, 1, 4, 2}, {-1, 4, 4, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + ": " + std::to_string(c.numerator) + "/" +
                 std::to_string(c.denominator));
    EXPECT_EQ(Serial([&](dovek_file f, char* b, int32_t s) {
                return DovekFileRecordRetrieveByFraction(f, c.index, c.numerator, c.denominator, b,
                                                         s, 0);
              }),
              c.serial);
  }
  EXPECT_EQ(Serial([](dovek_file f, char* b, int32_t s) {
              // Percentages count in hundredths of a percent, so 5000 is one half and finds the
              // same record as 1/2 above: key 60, serial 4.
              return DovekFileRecordRetrieveByPercentage(f, 0, 5000, b, s, 0);
            }),
            4);
  EXPECT_EQ(Next(), 3);
  // GetNumerator and GetPercentage lead back to the same record.
  for (int32_t rank = 0; rank < 10; ++rank) {
    SCOPED_TRACE(rank);
    const std::string key = Le<int32_t>(10 + rank * 10);
    // The numerator itself is not checked, only that the fraction made from it finds the record
    // again. The denominator of 20 is finer than the ten records, so each rank can be expressed.
    const int32_t numerator = DovekFileGetNumerator(f_.file(), 0, key.data(), 4, 0, 20);
    EXPECT_EQ(f_.status(), 0);
    EXPECT_EQ(Serial([&](dovek_file f, char* b, int32_t s) {
                return DovekFileRecordRetrieveByFraction(f, 0, numerator, 20, b, s, 0);
              }),
              9 - rank);
    // Along index -1 there is no key, and the record is named by its cursor position, rank + 1.
    // Position 4, for example, has rank 3 and gives 3000.
    const int32_t percentage = DovekFileGetPercentage(f_.file(), -1, nullptr, 0, rank + 1);
    EXPECT_EQ(percentage, rank * 1000);
  }
  // A failure returns 0, which is also a valid result for the first record, so only the status
  // tells them apart.
  EXPECT_EQ(DovekFileGetNumerator(f_.file(), -1, nullptr, 0, 99, 10), 0);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(DovekFileGetNumerator(f_.file(), 0, "ab", 2, 0, 10), 0);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_INVALID_KEY_LENGTH);
  EXPECT_EQ(DovekFileGetNumerator(f_.file(), 0, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

// A scan served from its read-ahead must still see every write made meanwhile: through the
// same handle, another handle of the client, and another client.
TEST_F(CursorTest, ScansSeeWritesMadeWhileTheyRun) {
  for (int32_t i = 1; i <= 100; ++i) ASSERT_NE(f_.Create(Record(i, i)), 0);
  // other is a second handle of the same client with a position of its own, so its lookups do not
  // move the scan that runs on f_.file().
  dovek_file other = f_.Open(f_.client());
  dovek_client second_client = nullptr;
  ASSERT_EQ(f_.AllocateClient(&second_client, 1, 9), 0);
  dovek_file foreign = f_.Open(second_client);

  ASSERT_EQ(First(0), 1);
  ASSERT_EQ(Next(), 2);
  ASSERT_EQ(Next(), 3);  // a batch is in memory now
  std::string buffer(kLength, '\0');
  const std::string four = Le<int32_t>(4);
  ASSERT_EQ(DovekFileRecordRetrieve(other, DOVEK_COMPARISON_EQUAL, 0, four.data(), 4, &buffer[0],
                                    kLength, 0),
            kLength);
  // The scan stands on 3 and may already hold 4 in memory; it has to skip the deleted record and
  // go on with 5.
  ASSERT_EQ(DovekFileRecordDelete(other), 0);
  EXPECT_EQ(Next(), 5);

  const std::string six = Le<int32_t>(6);
  ASSERT_EQ(DovekFileRecordRetrieve(foreign, DOVEK_COMPARISON_EQUAL, 0, six.data(), 4, &buffer[0],
                                    kLength, 0),
            kLength);
  // The key stays 6 and only the serial changes, so the record keeps its place in the index and
  // just its content can be out of date.
  const std::string changed = Record(6, 600);
  ASSERT_EQ(DovekFileRecordUpdate(foreign, changed.data(), kLength), 0);
  EXPECT_EQ(Next(), 600);

  std::string inserted = Record(7, 700);  // a duplicate of 7 sorts after it
  ASSERT_EQ(DovekFileRecordCreate(foreign, &inserted[0], kLength), 0);
  // The scan stands on key 6, so the new record lies ahead of it. Both records with key 7 must
  // appear, the older one first.
  EXPECT_EQ(Next(), 7);
  EXPECT_EQ(Next(), 700);
  EXPECT_EQ(Next(), 8);

  // Writes inside another client's transaction show exactly when it ends.
  ASSERT_EQ(DovekClientTransactionBegin(second_client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  // One record is read before the transaction ends and the other after it. Key 10 must still show
  // its old serial and key 11 its new one, 1100.
  for (int32_t key : {10, 11}) {
    const std::string k = Le(key);
    ASSERT_EQ(DovekFileRecordRetrieve(foreign, DOVEK_COMPARISON_EQUAL, 0, k.data(), 4, &buffer[0],
                                      kLength, 0),
              kLength);
    const std::string record = Record(key, key * 100);
    ASSERT_EQ(DovekFileRecordUpdate(foreign, record.data(), kLength), 0);
  }
  EXPECT_EQ(Next(), 9);
  EXPECT_EQ(Next(), 10);  // not committed yet
  ASSERT_EQ(DovekClientTransactionEnd(second_client), 0);
  EXPECT_EQ(Next(), 1100);
  // foreign was opened through this client and is not used after this.
  DovekClientFree(second_client);
}

TEST_F(CursorTest, ASingleLockEndsWithTheNextRead) {
  CreateStandardRecords();
  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 1, 2), 0);
  dovek_file foreign = f_.Open(other);
  std::string buffer(kLength, '\0');
  // Takes the lock on the first record, serial 1, which is also where foreign goes.
  ASSERT_EQ(DovekFileRecordRetrieveFirst(f_.file(), DOVEK_INDEX_NONE, &buffer[0], kLength,
                                         DOVEK_LOCK_MODE_SINGLE_NO_WAIT),
            kLength);
  ASSERT_EQ(DovekFileRecordRetrieveFirst(foreign, DOVEK_INDEX_NONE, &buffer[0], kLength, 0),
            kLength);  // a plain read of a locked record is allowed
  // The plain read gave foreign a current record to delete, so the refusal comes from the lock
  // alone.
  EXPECT_EQ(DovekFileRecordDelete(foreign), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(DovekFileRecordRetrieveFirst(foreign, DOVEK_INDEX_NONE, &buffer[0], kLength,
                                         DOVEK_LOCK_MODE_SINGLE_NO_WAIT),
            0);
  // The retrieval returns a byte count, 0 here, so the reason has to be asked for separately.
  EXPECT_EQ(DovekFileGetLastStatusCode(foreign), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(Next(), 2);  // the next read, without a lock, ends the single lock
  // There is no new read before this delete: the refused one did not cost foreign its current
  // record.
  EXPECT_EQ(DovekFileRecordDelete(foreign), 0);
  DovekClientFree(other);
}

TEST(Cursor, NullKeysStayOutOfTheirIndex) {
  IndexForTest index = OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_STRING);
  index.segments[0].null_key_mode = DOVEK_NULL_KEY_MODE_ALL_SEGMENTS;
  // A key made up of blanks counts as null, so the first two records below have no entry in index
  // 0.
  index.segments[0].null_value = ' ';
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {index});
  ASSERT_NE(f.Create("    null"), 0);
  ASSERT_NE(f.Create("    also"), 0);  // null keys are never duplicates
  ASSERT_NE(f.Create("bbbbkept"), 0);
  std::string buffer(kLength, '\0');
  // Blanks sort before letters, so a null key that had been indexed would come first here.
  EXPECT_EQ(DovekFileRecordRetrieveFirst(f.file(), 0, &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(buffer, "bbbbkept");
  EXPECT_EQ(DovekFileRecordRetrieveNext(f.file(), &buffer[0], kLength, 0), 0);
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_END_OF_FILE);
  // Records with null keys can still be reached by cursor position. This read also makes the first
  // of them current for the update that follows.
  EXPECT_EQ(DovekFileRecordRetrieveFirst(f.file(), -1, &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(buffer, "    null");
  // Giving the record a key puts it into the index.
  ASSERT_EQ(DovekFileRecordUpdate(f.file(), "aaaanull", kLength), 0);
  // The new key aaaa sorts before bbbb, so the updated record is now the first in the index.
  EXPECT_EQ(DovekFileRecordRetrieveFirst(f.file(), 0, &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(buffer, "aaaanull");
}

}  // namespace
}  // namespace dovek::test
