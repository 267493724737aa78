// Auto-assigned keys are never given twice: not after the record holding the greatest value is
// deleted, not after that value is changed, and not after the file is closed and reopened.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dovekC.h"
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
