// Auto-assigned keys are never given twice: not after the record holding the greatest value is
// deleted, not after that value is changed, and not after the file is closed and reopened.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dovekC.h"
#include "old_storage_support.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 8;

std::string Record(int32_t key, int32_t payload) { return Le(key) + Le(payload); }

// Creates a record with a key to be assigned and returns the key it got (0 on failure).
int32_t CreateAssigned(dovek_file file, int32_t payload) {
  std::string record = Record(0, payload);
  if (DovekFileRecordCreate(file, &record[0], kLength) != 0) return 0;
  return FromLe<int32_t>(record);
}

int32_t PositionOn(dovek_file file, int32_t key) {
  std::string wanted = Le(key);
  std::string buffer(kLength, '\0');
  return DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, &wanted[0], 4, &buffer[0],
                                 kLength, DOVEK_LOCK_MODE_NONE) == kLength
             ? 0
             : DovekFileGetLastStatusCode(file);
}

TEST(AutoincrementTest, AValueThatLeftIsNeverGivenAgain) {
  struct Case {
    const char* what;
    // Makes the record with key 3 (the greatest of 1, 2, 3) leave or change.
    std::function<void(RecordFile&)> leave;
    int32_t next;
  } cases[] = {
      {"the greatest deleted",
       [](RecordFile& f) {
         ASSERT_EQ(PositionOn(f.file(), 3), 0);
         ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
       },
       4},
      {"the greatest changed to a smaller value",
       [](RecordFile& f) {
         ASSERT_EQ(PositionOn(f.file(), 3), 0);
         const std::string changed = Record(-5, 3);
         ASSERT_EQ(DovekFileRecordUpdate(f.file(), changed.data(), kLength), 0);
       },
       4},
      {"the greatest deleted, then the file reopened",
       [](RecordFile& f) {
         ASSERT_EQ(PositionOn(f.file(), 3), 0);
         ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
         ASSERT_EQ(DovekClientFileClose(f.client(), f.file()), 0);
       },
       4},
      {"a delete of the greatest aborted",
       [](RecordFile& f) {
         ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0),
                   0);
         ASSERT_EQ(PositionOn(f.file(), 3), 0);
         ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
         ASSERT_EQ(DovekClientTransactionAbort(f.client()), 0);
       },
       4},
      {"a smaller one deleted",
       [](RecordFile& f) {
         ASSERT_EQ(PositionOn(f.file(), 2), 0);
         ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                 {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT)});
    for (int32_t expected = 1; expected <= 3; ++expected) {
      ASSERT_EQ(CreateAssigned(f.file(), expected), expected);
    }
    c.leave(f);
    if (testing::Test::HasFatalFailure()) return;
    dovek_file file = f.file();
    dovek_file reopened = nullptr;
    if (DovekFileGetLastStatusCode(file) == DOVEK_STATUS_CODE_INVALID_HANDLE) {
      reopened = f.Open(f.client());
      file = reopened;
    }
    EXPECT_EQ(CreateAssigned(file, 9), c.next);
    EXPECT_EQ(CreateAssigned(file, 10), c.next + 1);
    if (reopened != nullptr) DovekClientFileClose(f.client(), reopened);
  }
}

}  // namespace
}  // namespace dovek::test

namespace dovek::test {
namespace {

TEST(CursorPositionTest, APositionThatLeftIsNeverGivenAgain) {
  RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
               {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  int64_t last = 0;
  for (int32_t key = 1; key <= 3; ++key) last = f.Create(Record(key, 0));
  ASSERT_NE(last, 0);
  // The record created last is current: deleting it frees the greatest position.
  ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
  const int64_t next = f.Create(Record(4, 0));
  EXPECT_GT(next, last);
  ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);

  // Kept in the file: a new handle after a close does not give it either.
  ASSERT_EQ(DovekClientFileClose(f.client(), f.file()), 0);
  dovek_file reopened = f.Open(f.client());
  std::string record = Record(5, 0);
  ASSERT_EQ(DovekFileRecordCreate(reopened, &record[0], kLength), 0);
  EXPECT_GT(DovekFileGetCursorPosition(reopened), next);
  DovekClientFileClose(f.client(), reopened);
}

}  // namespace
}  // namespace dovek::test

namespace dovek::test {
namespace {

// An AUTOINCREMENT segment whose index does not hold every record (null keys left out) or that
// does not lead its index cannot take the greatest value from the index's end; the file keeps
// its high-water mark all the same.
struct HiddenValueCase {
  const char* what;
  IndexForTest index;
  int32_t offset;  // of the AUTOINCREMENT field in the 8-byte record
};

std::vector<HiddenValueCase> HiddenValueCases() {
  // The layout: the value, then a string; a string of spaces makes the key null.
  IndexForTest null_keys;
  null_keys.segments = {
      {0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT, 0, DOVEK_NULL_KEY_MODE_ANY_SEGMENT, ' '},
      {4, 4, DOVEK_DATA_TYPE_STRING, 0, DOVEK_NULL_KEY_MODE_ANY_SEGMENT, ' '}};
  IndexForTest second;
  second.segments = {{0, 4, DOVEK_DATA_TYPE_STRING}, {4, 4, DOVEK_DATA_TYPE_AUTOINCREMENT}};
  return {{"null keys left out of the index", null_keys, 0},
          {"the value after a string", second, 4}};
}

// A record with `value` in the AUTOINCREMENT field and spaces in the string.
std::string HiddenRecord(const HiddenValueCase& c, int32_t value) {
  std::string record(8, ' ');
  record.replace(static_cast<size_t>(c.offset), 4, Le(value));
  return record;
}

int32_t CreateHidden(dovek_file file, const HiddenValueCase& c, int32_t value = 0) {
  std::string record = HiddenRecord(c, value);
  if (DovekFileRecordCreate(file, &record[0], 8) != 0) return -DovekFileGetLastStatusCode(file);
  return FromLe<int32_t>(record, static_cast<size_t>(c.offset));
}

TEST(AutoincrementTest, AValueTheIndexDoesNotShowIsNeverGivenAgain) {
  for (const HiddenValueCase& c : HiddenValueCases()) {
    SCOPED_TRACE(c.what);
    RecordFile f(8, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {c.index});
    EXPECT_EQ(CreateHidden(f.file(), c), 1);
    EXPECT_EQ(CreateHidden(f.file(), c), 2);
    EXPECT_EQ(CreateHidden(f.file(), c), 3);
    // The record holding the greatest value leaves: its value is not given again.
    ASSERT_EQ(DovekFileRecordDelete(f.file()), 0);
    EXPECT_EQ(CreateHidden(f.file(), c), 4);
    // A value given by the application counts too, and an update that raises one.
    EXPECT_EQ(CreateHidden(f.file(), c, 10), 10);
    EXPECT_EQ(CreateHidden(f.file(), c), 11);
    const std::string raised = HiddenRecord(c, 20);
    ASSERT_EQ(DovekFileRecordUpdate(f.file(), raised.data(), 8), 0);
    // A create inside an aborted transaction leaves the mark where it was on disk; on a server,
    // where creators do not hold the file alone, its value is not given again (a gap).
    ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
    EXPECT_EQ(CreateHidden(f.file(), c), 21);
    ASSERT_EQ(DovekClientTransactionAbort(f.client()), 0);
    const int32_t gap = TestLocation::SuiteOnServer() ? 1 : 0;
    // Another client, and the file reopened, go on from the mark.
    dovek_client other = nullptr;
    ASSERT_EQ(f.AllocateClient(&other, 2, 2), 0);
    EXPECT_EQ(CreateHidden(f.Open(other), c), 21 + gap);
    DovekClientFree(other);
    ASSERT_EQ(DovekClientFileClose(f.client(), f.file()), 0);
    EXPECT_EQ(CreateHidden(f.Open(f.client()), c), 22 + gap);
  }
}

// Files of the earlier storage versions kept no mark for such segments; opening one for writing
// takes it from the records.
TEST(AutoincrementTest, AnUpgradedFileTakesTheMarkFromItsRecords) {
  DOVEK_LOCAL_ONLY("rewrites a local file into an older storage version");
  for (const HiddenValueCase& c : HiddenValueCases()) {
    SCOPED_TRACE(c.what);
    RecordFile f(8, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO, {c.index});
    for (int32_t value = 1; value <= 3; ++value) ASSERT_EQ(CreateHidden(f.file(), c), value);
    ASSERT_EQ(DovekClientFileClose(f.client(), f.file()), 0);
    MakeOldStorage(f.path(), 101);
    ForgetKeptValues(f.path());  // nothing left the file: the old layout kept nothing
    EXPECT_EQ(CreateHidden(f.Open(f.client()), c), 4);
  }
}

}  // namespace
}  // namespace dovek::test

namespace dovek::test {
namespace {

// A bulk creation gives AUTOINCREMENT values as that many single creates would, across the
// groups of records it inserts together, and stops at exactly the record that fails.
TEST(AutoincrementTest, ABulkCreationGivesTheValuesOfSingleCreates) {
  struct Case {
    const char* what;
    std::vector<std::string> records;  // each 8 bytes unless the case says otherwise
    int32_t status;
    std::vector<int32_t> keys;  // of the records made, in order
  };
  auto assigned = [](size_t count) { return std::vector<std::string>(count, Record(0, 7)); };
  auto range = [](int32_t from, int32_t to) {
    std::vector<int32_t> keys;
    for (int32_t key = from; key <= to; ++key) keys.push_back(key);
    return keys;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto join_keys = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"every value given", assigned(120), 0, range(4, 123)},
      {"a value of the application's in the middle",
       join(join(assigned(60), {Record(500, 7)}), assigned(59)), 0,
       join_keys(join_keys(range(4, 63), {500}), range(501, 559))},
      {"a duplicate after a full group", join(join(assigned(70), {Record(2, 7)}), assigned(5)),
       DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE, range(4, 73)},
      {"a record too short inside the second group",
       join(join(assigned(55), {std::string(4, '\0')}), assigned(5)),
       DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH, range(4, 58)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordFile f(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                 {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_AUTOINCREMENT)});
    for (int32_t expected = 1; expected <= 3; ++expected) {
      ASSERT_EQ(CreateAssigned(f.file(), expected), expected);
    }
    dovek_bulk_create_payload payload = nullptr;
    dovek_bulk_create_result made = nullptr;
    ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), 0);
    ASSERT_EQ(DovekBulkCreateResultAllocate(&made), 0);
    for (const std::string& record : c.records) {
      ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(),
                                                static_cast<int32_t>(record.size())),
                0);
    }
    ASSERT_EQ(DovekClientTransactionBegin(f.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
    EXPECT_EQ(DovekFileBulkCreate(f.file(), payload, made), c.status);
    ASSERT_EQ(DovekClientTransactionEnd(f.client()), 0);
    const int32_t count = DovekBulkCreateResultGetRecordCount(made);
    ASSERT_EQ(count, static_cast<int32_t>(c.keys.size()));
    int64_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int64_t position = DovekBulkCreateResultGetRecordCursorPosition(made, i);
      EXPECT_GT(position, previous);
      previous = position;
      std::string buffer(kLength, '\0');
      ASSERT_EQ(DovekFileRecordRetrieveByCursorPosition(f.file(), 0, position, &buffer[0], kLength,
                                                        DOVEK_LOCK_MODE_NONE),
                kLength);
      EXPECT_EQ(FromLe<int32_t>(buffer), c.keys[static_cast<size_t>(i)]) << "record " << i;
    }
    dovek_file_information information = nullptr;
    ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
    ASSERT_EQ(DovekFileGetInformation(f.file(), information), 0);
    EXPECT_EQ(DovekFileInformationGetRecordCount(information), 3 + count);
    DovekFileInformationFree(information);
    // A single create goes on above the greatest value made.
    EXPECT_EQ(CreateAssigned(f.file(), 8), c.keys.back() + 1);
    DovekBulkCreatePayloadFree(payload);
    DovekBulkCreateResultFree(made);
  }
}

}  // namespace
}  // namespace dovek::test
