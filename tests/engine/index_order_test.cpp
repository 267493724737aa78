// Indexes that list their records in creation order are walked in table order: whatever the
// writes, a walk along the index must deliver exactly the key order, and the file's stored
// promise must say 0 as soon as it no longer holds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "old_storage_support.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 8;

// 8-byte records: the key at 0 (index 0, duplicates allowed, modifiable), a serial at 4.
std::string Record(int32_t key, int32_t serial) { return Le(key) + Le(serial); }

// The stored promise of index `number`: 1 or 0, -1 without a row, -2 without the table.
int StoredPromise(const std::string& path, int32_t number) {
  sqlite3* db = nullptr;
  int value = -2;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT in_cursor_order FROM dovek_index_order WHERE index_number = ?",
                           -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(statement, 1, number);
      value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return value;
}

// Checks the stored promise of index `number` of the file. A file on a server keeps no promise
// (its cursor positions are not handed out in commit order, so walks always go along the index):
// there only the walks themselves are checked.
void ExpectPromise(const RecordFile& f, int32_t number, int expected) {
  if (f.location().on_server()) return;
  EXPECT_EQ(StoredPromise(f.path(), number), expected) << "index " << number;
}

void ExecuteOnFile(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close_v2(db);
}

// The serials of a walk along `index` through `file`, from the first record forward or from
// the last one backward.
std::vector<int32_t> Walk(dovek_file file, int32_t index, bool forward) {
  std::vector<int32_t> serials;
  std::string buffer(kLength, '\0');
  int32_t length = forward ? DovekFileRecordRetrieveFirst(file, index, &buffer[0], kLength, 0)
                           : DovekFileRecordRetrieveLast(file, index, &buffer[0], kLength, 0);
  while (length == kLength) {
    serials.push_back(FromLe<int32_t>(buffer, 4));
    length = forward ? DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0)
                     : DovekFileRecordRetrievePrevious(file, &buffer[0], kLength, 0);
  }
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_END_OF_FILE);
  return serials;
}
std::vector<int32_t> WalkForward(dovek_file file, int32_t index) { return Walk(file, index, true); }

// Positions `file` on the record with `serial` (walking index 0) and returns true when found.
bool PositionOnSerial(dovek_file file, int32_t serial) {
  std::string buffer(kLength, '\0');
  int32_t length = DovekFileRecordRetrieveFirst(file, 0, &buffer[0], kLength, 0);
  while (length == kLength && FromLe<int32_t>(buffer, 4) != serial) {
    length = DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0);
  }
  return length == kLength;
}

struct Step {
  enum Kind { kCreate, kUpdate, kDelete } kind;
  int32_t serial;  // the record made, changed or deleted
  int32_t key;     // its new key (create, update)
};

struct OrderCase {
  const char* name;
  std::vector<Step> steps;
  int promise;  // what the file must say afterwards
};

// The key order of the records the steps leave: by key, then by creation.
std::vector<int32_t> ModelOrder(const std::vector<Step>& steps) {
  std::map<int32_t, std::pair<int32_t, int>> records;  // serial -> (key, creation)
  int creation = 0;
  for (const Step& step : steps) {
    if (step.kind == Step::kCreate) records[step.serial] = {step.key, creation++};
    if (step.kind == Step::kUpdate) records[step.serial].first = step.key;
    if (step.kind == Step::kDelete) records.erase(step.serial);
  }
  std::vector<int32_t> serials;
  for (const auto& entry : records) serials.push_back(entry.first);
  std::sort(serials.begin(), serials.end(),
            [&](int32_t a, int32_t b) { return records[a] < records[b]; });
  return serials;
}

class IndexOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(IndexOrderTest, WalksDeliverKeyOrderAndThePromiseTellsTheTruth) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED)});
  for (const Step& step : GetParam().steps) {
    if (step.kind == Step::kCreate) {
      ASSERT_NE(f.Create(Record(step.key, step.serial)), 0);
      continue;
    }
    ASSERT_TRUE(PositionOnSerial(f.file(), step.serial));
    if (step.kind == Step::kUpdate) {
      std::string record = Record(step.key, step.serial);
      ASSERT_EQ(DovekFileRecordUpdate(f.file(), &record[0], kLength), 0);
    } else {
      ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
    }
  }
  const std::vector<int32_t> expected = ModelOrder(GetParam().steps);
  EXPECT_EQ(WalkForward(f.file(), 0), expected);
  std::vector<int32_t> reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(Walk(f.file(), 0, /*forward=*/false), reversed);
  ExpectPromise(f, 0, GetParam().promise);
  // A second client reads the promise from the file, not from what the first one knows.
  dovek_client other = nullptr;
  ASSERT_EQ(f.AllocateClient(&other, 2, 2), 0);
  EXPECT_EQ(WalkForward(f.Open(other), 0), expected);
  DovekClientFree(other);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexOrderTest,
    ::testing::Values(
        OrderCase{"Ascending", {{S::kCreate, 1, 10}, {S::kCreate, 2, 20}, {S::kCreate, 3, 30}}, 1},
        OrderCase{"EqualKeys", {{S::kCreate, 1, 10}, {S::kCreate, 2, 10}, {S::kCreate, 3, 10}}, 1},
        OrderCase{"OneBelow", {{S::kCreate, 1, 10}, {S::kCreate, 2, 30}, {S::kCreate, 3, 20}}, 0},
        OrderCase{
            "DeletesKeepIt",
            {{S::kCreate, 1, 10}, {S::kCreate, 2, 20}, {S::kDelete, 2, 0}, {S::kCreate, 3, 15}},
            1},
        OrderCase{"KeyChanged", {{S::kCreate, 1, 10}, {S::kCreate, 2, 20}, {S::kUpdate, 1, 30}}, 0},
        OrderCase{
            "NegativeKeys", {{S::kCreate, 1, -30}, {S::kCreate, 2, -20}, {S::kCreate, 3, 5}}, 1},
        OrderCase{"BelowAfterMany",
                  {{S::kCreate, 1, 1},
                   {S::kCreate, 2, 2},
                   {S::kCreate, 3, 3},
                   {S::kCreate, 4, 4},
                   {S::kCreate, 5, 0}},
                  0}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

class IndexOrderFileTest : public ::testing::Test {
 protected:
  IndexOrderFileTest()
      : f_(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED)}) {}
  RecordFile f_;
};

// A handle whose record was deleted keeps its place; a record created afterwards with a key
// below that place lies before it, though its cursor position lies after it.
TEST_F(IndexOrderFileTest, StepsFromADeletedPlaceFollowKeysNotPositions) {
  ASSERT_NE(f_.Create(Record(10, 1)), 0);
  ASSERT_NE(f_.Create(Record(20, 2)), 0);
  ASSERT_NE(f_.Create(Record(30, 3)), 0);
  ASSERT_TRUE(PositionOnSerial(f_.file(), 3));
  ASSERT_EQ(DovekFileRecordDelete(f_.file()), 0);
  dovek_file writer = f_.Open(f_.client());
  std::string record = Record(25, 4);
  ASSERT_EQ(DovekFileRecordCreate(writer, &record[0], kLength), 0);
  ExpectPromise(f_, 0, 1);
  std::string buffer(kLength, '\0');
  EXPECT_EQ(DovekFileRecordRetrieveNext(f_.file(), &buffer[0], kLength, 0), 0);
  EXPECT_EQ(DovekFileGetLastStatusCode(f_.file()), DOVEK_STATUS_CODE_END_OF_FILE);
}

// The promise broken inside an aborted transaction still holds afterwards; the writer must
// watch its keys again, or a later key below the others would leave the promise standing.
TEST_F(IndexOrderFileTest, AnAbortedBreakLeavesTheWriterWatching) {
  ASSERT_NE(f_.Create(Record(10, 1)), 0);
  ASSERT_NE(f_.Create(Record(20, 2)), 0);
  ASSERT_EQ(DovekClientTransactionBegin(f_.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_NE(f_.Create(Record(5, 3)), 0);
  ASSERT_EQ(DovekClientTransactionAbort(f_.client()), 0);
  ExpectPromise(f_, 0, 1);
  ASSERT_NE(f_.Create(Record(15, 4)), 0);
  ExpectPromise(f_, 0, 0);
  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 2, 2), 0);
  EXPECT_EQ(WalkForward(f_.Open(other), 0), (std::vector<int32_t>{1, 4, 2}));
  DovekClientFree(other);
}

// A write that fails inside the transaction rolls back its own savepoint only: the break an
// earlier create of the transaction made still stands, and a walk that reads it must not leave
// the hint cleared once the abort has brought the promise back.
TEST(IndexOrder, AFailedWriteAfterABreakKeepsTheBreakUntilTheAbort) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  ASSERT_NE(f.Create(Record(10, 1)), 0);
  ASSERT_NE(f.Create(Record(20, 2)), 0);
  ASSERT_NE(f.Create(Record(30, 3)), 0);
  ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_NE(f.Create(Record(5, 4)), 0);
  ASSERT_EQ(f.Create(Record(20, 5)), 0);
  EXPECT_EQ(f.status(), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(WalkForward(f.file(), 0), (std::vector<int32_t>{4, 1, 2, 3}));
  ASSERT_EQ(DovekClientTransactionAbort(f.client()), 0);
  ASSERT_NE(f.Create(Record(1, 6)), 0);
  ExpectPromise(f, 0, 0);
  dovek_client other = nullptr;
  ASSERT_EQ(f.AllocateClient(&other, 2, 2), 0);
  EXPECT_EQ(WalkForward(f.Open(other), 0), (std::vector<int32_t>{6, 1, 2, 3}));
  DovekClientFree(other);
  char report[512] = {};
  EXPECT_EQ(DovekClientFileCheckIntegrity(f.client(), f.path().c_str(), report, sizeof report), 0)
      << report;
}

// A client that loaded the promise before another client broke it walks in key order all the
// same: each walk reads the promise together with the rows.
TEST_F(IndexOrderFileTest, APromiseBrokenByAnotherClientIsSeenByTheWalk) {
  ASSERT_NE(f_.Create(Record(10, 1)), 0);
  ASSERT_NE(f_.Create(Record(20, 2)), 0);
  EXPECT_EQ(WalkForward(f_.file(), 0), (std::vector<int32_t>{1, 2}));
  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 2, 2), 0);
  dovek_file writer = f_.Open(other);
  std::string record = Record(15, 3);
  ASSERT_EQ(DovekFileRecordCreate(writer, &record[0], kLength), 0);
  DovekClientFree(other);
  EXPECT_EQ(WalkForward(f_.file(), 0), (std::vector<int32_t>{1, 3, 2}));
}

TEST_F(IndexOrderFileTest, AnIndexBuiltLaterStartsFromTheRecordsItFinds) {
  // Serials at offset 4 ascend with creation, keys at 0 do not.
  ASSERT_NE(f_.Create(Record(30, 1)), 0);
  ASSERT_NE(f_.Create(Record(10, 2)), 0);
  ASSERT_NE(f_.Create(Record(20, 3)), 0);
  IndexForTest serial_index = OneSegmentIndex(4, 4, DOVEK_DATA_TYPE_INTEGER);
  serial_index.number = 1;
  ASSERT_EQ(CreateIndex(f_.file(), serial_index), 0);
  ExpectPromise(f_, 0, 0);
  ExpectPromise(f_, 1, 1);
  EXPECT_EQ(WalkForward(f_.file(), 1), (std::vector<int32_t>{1, 2, 3}));
  // A client opening the file now watches both indexes: a serial below the others breaks the
  // promise of index 1.
  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 2, 2), 0);
  dovek_file writer = f_.Open(other);
  std::string record = Record(40, 0);
  ASSERT_EQ(DovekFileRecordCreate(writer, &record[0], kLength), 0);
  DovekClientFree(other);
  ExpectPromise(f_, 1, 0);
  EXPECT_EQ(WalkForward(f_.file(), 1), (std::vector<int32_t>{0, 1, 2, 3}));
  ASSERT_EQ(DovekFileIndexDrop(f_.file(), 1), 0);
  ExpectPromise(f_, 1, -1);
}

TEST(IndexOrder, AssignedAutoincrementValuesKeepThePromiseGivenOnesAreChecked) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT)});
  for (int32_t serial = 1; serial <= 3; ++serial) ASSERT_NE(f.Create(Record(0, serial)), 0);
  ExpectPromise(f, 0, 1);
  ASSERT_NE(f.Create(Record(100, 4)), 0);
  ExpectPromise(f, 0, 1);
  ASSERT_NE(f.Create(Record(50, 5)), 0);  // given, and below 100
  ExpectPromise(f, 0, 0);
  EXPECT_EQ(WalkForward(f.file(), 0), (std::vector<int32_t>{1, 2, 3, 5, 4}));
}

TEST(IndexOrder, ADescendingIndexOfAscendingValuesIsOutOfOrder) {
  IndexForTest index = OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT);
  index.segments[0].descending = 1;
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {index});
  for (int32_t serial = 1; serial <= 3; ++serial) ASSERT_NE(f.Create(Record(0, serial)), 0);
  ExpectPromise(f, 0, 0);
  EXPECT_EQ(WalkForward(f.file(), 0), (std::vector<int32_t>{3, 2, 1}));
}

TEST(IndexOrder, AnIndexThatLeavesRecordsOutIsNotTracked) {
  IndexForTest index = OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED);
  index.segments[0].null_key_mode = DOVEK_NULL_KEY_MODE_ALL_SEGMENTS;
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {index});
  ASSERT_NE(f.Create(Record(10, 1)), 0);
  ASSERT_NE(f.Create(Record(0, 2)), 0);  // a null key: left out of the index
  ASSERT_NE(f.Create(Record(20, 3)), 0);
  ExpectPromise(f, 0, -1);
  EXPECT_EQ(WalkForward(f.file(), 0), (std::vector<int32_t>{1, 3}));
}

// Files of storage version 100 have no promises: they open, walk and take records as before.
TEST(IndexOrder, AFileOfTheEarlierStorageVersionWorksWithoutPromises) {
  DOVEK_LOCAL_ONLY("rewrites a local file into an older storage version");
  std::string path;
  {
    RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                 {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED)},
                 "old.dvk");
    ASSERT_NE(f.Create(Record(20, 1)), 0);
    ASSERT_EQ(DovekClientFileClose(f.client(), f.file()), 0);
    MakeOldStorage(f.path(), 100);
    char before[512] = {};
    EXPECT_EQ(DovekClientFileCheckIntegrity(f.client(), f.path().c_str(), before, sizeof before), 0)
        << before;
    ExpectPromise(f, 0, -2);
    dovek_file file = f.Open(f.client());
    std::string record = Record(10, 2);
    ASSERT_EQ(DovekFileRecordCreate(file, &record[0], kLength), 0);
    record = Record(30, 3);
    ASSERT_EQ(DovekFileRecordCreate(file, &record[0], kLength), 0);
    EXPECT_EQ(WalkForward(file, 0), (std::vector<int32_t>{2, 1, 3}));
    char report[512] = {};
    EXPECT_EQ(DovekClientFileCheckIntegrity(f.client(), f.path().c_str(), report, sizeof report), 0)
        << report;
  }
}

TEST(IndexOrder, TheIntegrityCheckRefusesAFalsePromise) {
  DOVEK_LOCAL_ONLY("forges a promise in a local file; a file on a server keeps none");
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED)});
  ASSERT_NE(f.Create(Record(20, 1)), 0);
  ASSERT_NE(f.Create(Record(10, 2)), 0);
  char report[512] = {};
  ASSERT_EQ(DovekClientFileCheckIntegrity(f.client(), f.path().c_str(), report, sizeof report), 0)
      << report;
  ExecuteOnFile(f.path(), "UPDATE dovek_index_order SET in_cursor_order = 1");
  EXPECT_EQ(DovekClientFileCheckIntegrity(f.client(), f.path().c_str(), report, sizeof report),
            DOVEK_STATUS_CODE_FILE_DAMAGED);
  EXPECT_NE(std::string(report).find("order: index 0"), std::string::npos) << report;
}

}  // namespace
}  // namespace dovek::test
