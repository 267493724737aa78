// DovekFile against the recording engine: the fixed values of the overloads that drop an
// argument, bool and 64-bit arguments, and results that are lengths rather than statuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

// An arbitrary lock mode for tests that just need one. In the expected argument lists it converts
// to its integer value.
constexpr auto kLock = Dovek::LOCK_MODE_MULTIPLE_NO_WAIT;
// This is 1099511627781. Its low 32 bits are just 5, so a position cut to 32 bits anywhere on the
// way would arrive as 5 and fail the comparison.
constexpr int64_t kBigCursorPosition = (INT64_C(1) << 40) + 5;

// Opens a file object through the recording engine and learns the handle it got.
class FileFrameTest : public ::testing::Test {
 protected:
  // A DovekFile does not hand out its engine handle here, so the handle is read from the log: any
  // member call on the open file records it as the first argument, and GetLastStatusCode takes no
  // others.
  void SetUp() override {
    ResetRecordingEngine();
    client_.FileOpen(&file_, "file", nullptr, Dovek::OPEN_MODE_NORMAL,
                     Dovek::LOCATION_MODE_DEFAULT);
    file_.GetLastStatusCode();
    handle_ = OnlyCallOf("DovekFileGetLastStatusCode").at(0);
    // A fatal failure in SetUp makes the test framework skip the test body, so no test compares
    // against a zero handle.
    ASSERT_NE(handle_, 0);
    // Drops the open and the status call from the log. The file object keeps its handle, while
    // tests that look up a single call, including one of DovekFileGetLastStatusCode, start with an
    // empty record.
    ResetRecordingEngine();
  }

  // Arguments of the one engine call that happened, with the file handle first.
  std::vector<int64_t> With(std::vector<int64_t> arguments) const {
    // The list is taken by value, so inserting at the front does not touch the caller's list.
    // With({44}) gives the handle followed by 44, and With({}) gives the handle alone.
    arguments.insert(arguments.begin(), handle_);
    return arguments;
  }

  // Members are destroyed in reverse order, so the file goes before the client that opened it.
  // Keep this order of declaration.
  DovekClient client_{1, 2};
  DovekFile file_;
  int64_t handle_ = 0;
};

TEST_F(FileFrameTest, DroppedArgumentsReachTheEngineAsFixedValues) {
  const char data[] = "chunk";
  char buffer[16];
  const char key[] = "key";
  // The member text labels the overload in failure output. The calls are held in std::function
  // because the lambdas capture the fixture and local buffers, which a plain function pointer
  // cannot do. The arguments leave out the file handle, which With adds.
  struct Case {
    const char* member;
    const char* function;
    std::function<void()> call;
    std::vector<int64_t> arguments;
  };
  // A dropped offset arrives as -1, while a given one such as 30 passes unchanged. The two ways to
  // address GetNumerator and GetPercentage share one engine function: by key, the cursor position
  // is filled with 0; by cursor position, the index becomes -1 and the key and its length become
  // 0. INDEX_2 with a 3-byte key and 1000 thus gives 2, key address, 3, 0, 1000.
  const Case cases[] = {
      {"RecordUpdateChunk without offset",
       "DovekFileRecordUpdateChunk",
       [&] { file_.RecordUpdateChunk(data, 5); },
       {-1, AsArgument(data), 5}},
      {"RecordUpdateChunk with offset",
       "DovekFileRecordUpdateChunk",
       [&] { file_.RecordUpdateChunk(30, data, 5); },
       {30, AsArgument(data), 5}},
      {"RecordTruncate without offset",
       "DovekFileRecordTruncate",
       [&] { file_.RecordTruncate(); },
       {-1}},
      {"RecordTruncate with offset",
       "DovekFileRecordTruncate",
       [&] { file_.RecordTruncate(44); },
       {44}},
      {"RecordRetrieveChunk with a length only",
       "DovekFileRecordRetrieveChunk",
       [&] { file_.RecordRetrieveChunk(9, buffer, 16, kLock); },
       {-1, 9, AsArgument(buffer), 16, kLock}},
      {"RecordRetrieveChunk with offset and length",
       "DovekFileRecordRetrieveChunk",
       [&] { file_.RecordRetrieveChunk(3, 9, buffer, 16, kLock); },
       {3, 9, AsArgument(buffer), 16, kLock}},
      {"GetNumerator by key",
       "DovekFileGetNumerator",
       [&] { file_.GetNumerator(Dovek::INDEX_2, key, 3, 1000); },
       {2, AsArgument(key), 3, 0, 1000}},
      {"GetNumerator by cursor position",
       "DovekFileGetNumerator",
       [&] { file_.GetNumerator(kBigCursorPosition, 1000); },
       {-1, 0, 0, kBigCursorPosition, 1000}},
      {"GetPercentage by key",
       "DovekFileGetPercentage",
       [&] { file_.GetPercentage(Dovek::INDEX_1, key, 3); },
       {1, AsArgument(key), 3, 0}},
      {"GetPercentage by cursor position",
       "DovekFileGetPercentage",
       [&] { file_.GetPercentage(kBigCursorPosition); },
       {-1, 0, 0, kBigCursorPosition}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ResetRecordingEngine();
    c.call();
    // The whole list of called functions is compared, so an overload that made an additional
    // engine call would fail even if its main call were right.
    EXPECT_EQ(EngineFunctionsCalled(), std::vector<std::string>{c.function});
    EXPECT_EQ(OnlyCallOf(c.function), With(c.arguments));
  }
}

TEST_F(FileFrameTest, SetOwnerPassesItsBoolAsZeroOrOne) {
  const char current[] = "old";
  const char next[] = "new";
  file_.SetOwner(Dovek::OWNER_MODE_REQUIRED, current, next, true);
  file_.SetOwner(Dovek::OWNER_MODE_READ_ONLY_WITHOUT, nullptr, next, false);
  // Both calls go to the same engine function, so they are fetched as a list and told apart by
  // order.
  std::vector<EngineCall> calls = EngineCallsOf("DovekFileSetOwner");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments,
            With({DOVEK_OWNER_MODE_REQUIRED, AsArgument(current), AsArgument(next), 1}));
  // The null current owner name arrives as 0, and false arrives as 0 in the last position.
  EXPECT_EQ(calls[1].arguments, With({DOVEK_OWNER_MODE_READ_ONLY_WITHOUT, 0, AsArgument(next), 0}));
}

TEST_F(FileFrameTest, RetrievalsReturnTheLengthAndTheStatusComesFromGetLastStatusCode) {
  char buffer[20];
  // The length and the status are preset to different things: 7 from the retrieval, a failure code
  // from the status call. Getting 7 back shows that the retrieval does not replace its length with
  // the status, even when the status reports an error.
  SetEngineResult("DovekFileRecordRetrieveFirst", 7);
  SetEngineResult("DovekFileGetLastStatusCode", Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(file_.RecordRetrieveFirst(Dovek::INDEX_0, buffer, 20, kLock), 7);
  EXPECT_EQ(file_.GetLastStatusCode(), Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(OnlyCallOf("DovekFileRecordRetrieveFirst"), With({0, AsArgument(buffer), 20, kLock}));
  EXPECT_EQ(OnlyCallOf("DovekFileGetLastStatusCode"), With({}));
}

TEST_F(FileFrameTest, CursorPositionsTravelWhole) {
  char buffer[4];
  // The position is tested in both directions, first as a result and then as an argument of two
  // calls.
  SetEngineResult("DovekFileGetCursorPosition", kBigCursorPosition);
  EXPECT_EQ(file_.GetCursorPosition(), kBigCursorPosition);
  file_.UnlockCursorPosition(kBigCursorPosition);
  file_.RecordRetrieveByCursorPosition(Dovek::INDEX_NONE, kBigCursorPosition, buffer, 4, kLock);
  EXPECT_EQ(OnlyCallOf("DovekFileUnlockCursorPosition"), With({kBigCursorPosition}));
  // INDEX_NONE reaches the engine as -1, ahead of the position.
  EXPECT_EQ(OnlyCallOf("DovekFileRecordRetrieveByCursorPosition"),
            With({-1, kBigCursorPosition, AsArgument(buffer), 4, kLock}));
}

TEST_F(FileFrameTest, ObjectArgumentsReachTheEngineAsTheirHandles) {
  // These objects are built after the reset in SetUp, so their allocations are in the log and
  // their handles can be looked up by the name of the allocating function. One object of a kind
  // keeps that lookup unambiguous.
  DovekIndexAttributes index_attributes;
  DovekFileInformation information;
  DovekBulkCreatePayload payload;
  DovekBulkCreateResult create_result;
  DovekBulkRetrieveAttributes retrieve_attributes;
  DovekBulkRetrieveResult retrieve_result;
  SetEngineResult("DovekFileBulkRetrievePrevious", Dovek::STATUS_CODE_END_OF_FILE);

  file_.IndexCreate(&index_attributes);
  file_.GetInformation(&information);
  file_.BulkCreate(&payload, &create_result);
  file_.BulkRetrieveNext(&retrieve_attributes, &retrieve_result, kLock);
  EXPECT_EQ(file_.BulkRetrievePrevious(&retrieve_attributes, &retrieve_result, kLock),
            Dovek::STATUS_CODE_END_OF_FILE);
  // A lambda without captures converts to the C function pointer type. It is kept in a variable so
  // that the same pointer is passed to the call and to the comparison below.
  const dovek_record_visitor visitor = [](void*, const void*, int32_t, int64_t) { return 0; };
  int context = 0;
  file_.BulkVisitNext(&retrieve_attributes, visitor, &context, kLock);

  // The same two objects are used for next and previous, so their handles are looked up once. The
  // visiting call takes the attributes handle too, but a callback and its context in place of a
  // result object.
  const int64_t attributes = HandleAllocatedBy("DovekBulkRetrieveAttributesAllocate");
  const int64_t result = HandleAllocatedBy("DovekBulkRetrieveResultAllocate");
  EXPECT_EQ(OnlyCallOf("DovekFileIndexCreate"),
            With({HandleAllocatedBy("DovekIndexAttributesAllocate")}));
  EXPECT_EQ(OnlyCallOf("DovekFileGetInformation"),
            With({HandleAllocatedBy("DovekFileInformationAllocate")}));
  EXPECT_EQ(OnlyCallOf("DovekFileBulkCreate"),
            With({HandleAllocatedBy("DovekBulkCreatePayloadAllocate"),
                  HandleAllocatedBy("DovekBulkCreateResultAllocate")}));
  EXPECT_EQ(OnlyCallOf("DovekFileBulkRetrieveNext"), With({attributes, result, kLock}));
  EXPECT_EQ(OnlyCallOf("DovekFileBulkRetrievePrevious"), With({attributes, result, kLock}));
  EXPECT_EQ(OnlyCallOf("DovekFileBulkVisitNext"),
            With({attributes, AsArgument(visitor), AsArgument(&context), kLock}));
}

TEST_F(FileFrameTest, RecordCreateHandsTheEngineTheCallersWritableBuffer) {
  unsigned char record[8] = {0};
  file_.RecordCreate(record, 8);
  // Equal addresses show that no copy is made in between, so anything the engine wrote to the
  // record would land in the caller's array.
  EXPECT_EQ(OnlyCallOf("DovekFileRecordCreate"), With({AsArgument(record), 8}));
}

}  // namespace
}  // namespace dovek::test
