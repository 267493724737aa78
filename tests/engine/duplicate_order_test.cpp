// Duplicates along an index come in the order they were created, whatever bytes make them equal
// (a case-insensitive string, a boolean's nonzero byte, the bytes after a string's end, the two
// zeros of a float): by a walk in both directions, by an EQUAL lookup and by key-only reads,
// which give each record's own raw key back. Files of the earlier storage versions, which kept
// the raw key in the index column, are upgraded when opened and then order duplicates alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "old_storage_support.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

// 16-byte records: the key field at 0 (up to 8 bytes), a serial at 12.
constexpr int32_t kLength = 16;

struct DuplicateCase {
  const char* name;
  int32_t data_type;
  int32_t length;
  int32_t acs_mode;
  int32_t descending;
  std::string first;          // created first
  std::string second;         // a duplicate of `first` by the index, created after it
  std::string other;          // a key of another record, after both along the index
  bool other_before = false;  // ... or before them, where nothing lies after (BOOLEAN)
};

std::string Record(const std::string& key, int32_t serial) {
  std::string record(kLength, '\0');
  record.replace(0, key.size(), key);
  record.replace(12, 4, Le(serial));
  return record;
}

std::string Bytes(const char* text, size_t length) { return std::string(text, length); }

std::vector<int32_t> Walk(dovek_file file, bool forward) {
  std::vector<int32_t> serials;
  std::string buffer(kLength, '\0');
  int32_t length = forward ? DovekFileRecordRetrieveFirst(file, 0, &buffer[0], kLength, 0)
                           : DovekFileRecordRetrieveLast(file, 0, &buffer[0], kLength, 0);
  while (length == kLength) {
    serials.push_back(FromLe<int32_t>(buffer, 12));
    length = forward ? DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0)
                     : DovekFileRecordRetrievePrevious(file, &buffer[0], kLength, 0);
  }
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_END_OF_FILE);
  return serials;
}

IndexForTest IndexOf(const DuplicateCase& c) {
  IndexForTest index = OneSegmentIndex(0, c.length, c.data_type, DOVEK_DUPLICATE_MODE_ALLOWED);
  index.segments[0].descending = c.descending;
  index.acs_mode = c.acs_mode;
  return index;
}

class DuplicateOrderTest : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateOrderTest, DuplicatesComeInCreationOrder) {
  const DuplicateCase& c = GetParam();
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {IndexOf(c)});
  ASSERT_NE(f.Create(Record(c.other, 3)), 0);
  ASSERT_NE(f.Create(Record(c.first, 1)), 0);
  ASSERT_NE(f.Create(Record(c.second, 2)), 0);
  const std::vector<int32_t> order =
      c.other_before ? std::vector<int32_t>{3, 1, 2} : std::vector<int32_t>{1, 2, 3};
  EXPECT_EQ(Walk(f.file(), true), order);
  EXPECT_EQ(Walk(f.file(), false), std::vector<int32_t>(order.rbegin(), order.rend()));

  // An EQUAL lookup by either duplicate finds the first created, and Next the second.
  std::string buffer(kLength, '\0');
  for (const std::string& key : {c.second, c.first}) {
    ASSERT_EQ(DovekFileRecordRetrieve(f.file(), DOVEK_COMPARISON_EQUAL, 0, key.data(), c.length,
                                      &buffer[0], kLength, 0),
              kLength);
    EXPECT_EQ(FromLe<int32_t>(buffer, 12), 1);
    ASSERT_EQ(DovekFileRecordRetrieveNext(f.file(), &buffer[0], kLength, 0), kLength);
    EXPECT_EQ(FromLe<int32_t>(buffer, 12), 2);
  }

  // Key-only reads deliver each record's own bytes, in the same order.
  const std::string by_serial[] = {c.first, c.second, c.other};
  std::string key(static_cast<size_t>(c.length), '\0');
  ASSERT_EQ(DovekFileKeyRetrieveFirst(f.file(), 0, &key[0], c.length), 0);
  EXPECT_EQ(key, by_serial[order[0] - 1]);
  for (size_t i = 1; i < order.size(); ++i) {
    ASSERT_EQ(DovekFileKeyRetrieveNext(f.file(), &key[0], c.length), 0);
    EXPECT_EQ(key, by_serial[order[i] - 1]);
  }
}

// An index without duplicates refuses a duplicate under another spelling while the first is not
// committed yet: the second writer must wait for the first and is refused (on local disk by the
// file's write lock, on a server by the index, which waits for the other transaction's key), and
// once the first commits the duplicate is refused as such.
TEST_P(DuplicateOrderTest, AnUncommittedKeyRefusesItsDuplicateToAnotherClient) {
  const DuplicateCase& c = GetParam();
  IndexForTest index = IndexOf(c);
  index.duplicate_mode = DOVEK_DUPLICATE_MODE_NOT_ALLOWED;
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {index});
  dovek_client other = nullptr;
  ASSERT_EQ(f.AllocateClient(&other, 2, 2), 0);
  dovek_file theirs = f.Open(other);
  ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_NE(f.Create(Record(c.first, 1)), 0);
  std::string second = Record(c.second, 2);
  EXPECT_EQ(
      DovekFileRecordCreate(theirs, &second[0], kLength),
      f.location().on_server() ? DOVEK_STATUS_CODE_RECORD_LOCKED : DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(DovekClientTransactionEnd(f.client()), 0);
  EXPECT_EQ(DovekFileRecordCreate(theirs, &second[0], kLength),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(Walk(theirs, true), std::vector<int32_t>{1});
  DovekClientFree(other);
}

const double kMinusZero = -0.0;
const double kPlusZero = 0.0;
const double kOne = 1.0;

INSTANTIATE_TEST_SUITE_P(
    Types, DuplicateOrderTest,
    ::testing::Values(DuplicateCase{"CaseInsensitiveString", DOVEK_DATA_TYPE_STRING, 4,
                                    DOVEK_ACS_MODE_CASE_INSENSITIVE, 0, "abcd", "ABCD", "abce"},
                      DuplicateCase{"DescendingCaseInsensitiveString", DOVEK_DATA_TYPE_STRING, 4,
                                    DOVEK_ACS_MODE_CASE_INSENSITIVE, 1, "abcd", "ABCD", "abcc"},
                      DuplicateCase{"Boolean", DOVEK_DATA_TYPE_BOOLEAN, 1, DOVEK_ACS_MODE_NONE, 0,
                                    "\x02", "\x01", Bytes("\0", 1), true},
                      DuplicateCase{"ZString", DOVEK_DATA_TYPE_ZSTRING, 4, DOVEK_ACS_MODE_NONE, 0,
                                    Bytes("a\0z!", 4), Bytes("a\0b!", 4), Bytes("b\0\0\0", 4)},
                      DuplicateCase{"LString", DOVEK_DATA_TYPE_LSTRING, 4, DOVEK_ACS_MODE_NONE, 0,
                                    Bytes("\x01"
                                          "az!",
                                          4),
                                    Bytes("\x01"
                                          "ab!",
                                          4),
                                    Bytes("\x01"
                                          "b\0\0",
                                          4)},
                      DuplicateCase{"FloatZeros", DOVEK_DATA_TYPE_FLOAT, 8, DOVEK_ACS_MODE_NONE, 0,
                                    Le(kMinusZero), Le(kPlusZero), Le(kOne)},
                      DuplicateCase{"Integer", DOVEK_DATA_TYPE_INTEGER, 4, DOVEK_ACS_MODE_NONE, 0,
                                    Le(7), Le(7), Le(8)},
                      DuplicateCase{"DescendingInteger", DOVEK_DATA_TYPE_INTEGER, 4,
                                    DOVEK_ACS_MODE_NONE, 1, Le(-7), Le(-7), Le(-8)}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return info.param.name; });

// A file written by storage version 100 or 101 ordered "ABCD" before "abcd" by their raw bytes;
// once opened it is upgraded in place and its duplicates come in creation order.
TEST(DuplicateOrder, FilesOfEarlierStorageVersionsAreUpgradedWhenOpened) {
  DOVEK_LOCAL_ONLY("rewrites a local file into an older storage version");
  const DuplicateCase c{
      "", DOVEK_DATA_TYPE_STRING, 4, DOVEK_ACS_MODE_CASE_INSENSITIVE, 0, "abcd", "ABCD", "abce"};
  for (const int version : {100, 101}) {
    SCOPED_TRACE("version " + std::to_string(version));
    // A second index over the serials: every index of the file is upgraded.
    RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                 {IndexOf(c), OneSegmentIndex(12, 4, DOVEK_DATA_TYPE_INTEGER)});
    ASSERT_NE(f.Create(Record(c.first, 1)), 0);
    ASSERT_NE(f.Create(Record(c.second, 2)), 0);
    ASSERT_NE(f.Create(Record(c.other, 3)), 0);
    ASSERT_EQ(DovekClientFileClose(f.client(), f.file()), 0);
    MakeOldStorage(f.path(), version);
    char report[512] = {};
    // The check reads an old file as it is, without upgrading it.
    EXPECT_EQ(DovekClientFileCheckIntegrity(f.client(), f.path().c_str(), report, sizeof report), 0)
        << report;
    ASSERT_EQ(StorageVersion(f.path()), version);

    dovek_file file = f.Open(f.client());
    EXPECT_EQ(StorageVersion(f.path()), 102);
    EXPECT_EQ(Walk(file, true), (std::vector<int32_t>{1, 2, 3}));
    std::string record = Record("AbCd", 4);
    ASSERT_EQ(DovekFileRecordCreate(file, &record[0], kLength), 0);
    EXPECT_EQ(Walk(file, true), (std::vector<int32_t>{1, 2, 4, 3}));
    std::string key(4, '\0');
    ASSERT_EQ(DovekFileKeyRetrieveFirst(file, 0, &key[0], 4), 0);
    EXPECT_EQ(key, c.first);
    EXPECT_EQ(DovekClientFileCheckIntegrity(f.client(), f.path().c_str(), report, sizeof report), 0)
        << report;
    // A second client opens the upgraded file as it is.
    dovek_client other = nullptr;
    ASSERT_EQ(f.AllocateClient(&other, 2, 2), 0);
    EXPECT_EQ(Walk(f.Open(other), true), (std::vector<int32_t>{1, 2, 4, 3}));
    DovekClientFree(other);
  }
}

}  // namespace
}  // namespace dovek::test
