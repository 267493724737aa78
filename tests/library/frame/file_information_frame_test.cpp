// DovekFileInformation against the recording engine: the nine name getters without a caller
// buffer, each with a 57000-byte library buffer of its own, null on failure; GetKeySegment's
// argument order; 64-bit results whole.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

// Pairs an engine function with the member expected to call it. The name is used both to preset
// the engine's text and to find the recorded calls; the object is passed in, so the table can
// serve fixtures with different objects.
struct NameGetter {
  const char* function;
  std::function<const char*(DovekFileInformation&)> get;
};

// Segment number 3 for GetSegmentFileName; the others take no argument.
const NameGetter kNameGetters[] = {
    {"DovekFileInformationGetSegmentFileName",
     [](DovekFileInformation& i) { return i.GetSegmentFileName(3); }},
    {"DovekFileInformationGetLockOwnerName",
     [](DovekFileInformation& i) { return i.GetLockOwnerName(); }},
    {"DovekFileInformationGetGatewayName",
     [](DovekFileInformation& i) { return i.GetGatewayName(); }},
    {"DovekFileInformationGetReferentialIntegrityFileName",
     [](DovekFileInformation& i) { return i.GetReferentialIntegrityFileName(); }},
    {"DovekFileInformationGetSecurityHandleDatabaseName",
     [](DovekFileInformation& i) { return i.GetSecurityHandleDatabaseName(); }},
    {"DovekFileInformationGetSecurityHandleTableName",
     [](DovekFileInformation& i) { return i.GetSecurityHandleTableName(); }},
    {"DovekFileInformationGetSecurityHandleUserName",
     [](DovekFileInformation& i) { return i.GetSecurityHandleUserName(); }},
    {"DovekFileInformationGetSecurityCurrentDatabaseName",
     [](DovekFileInformation& i) { return i.GetSecurityCurrentDatabaseName(); }},
    {"DovekFileInformationGetSecurityCurrentUserName",
     [](DovekFileInformation& i) { return i.GetSecurityCurrentUserName(); }},
};

// The object is held by pointer so that it can be built inside SetUp, after the reset. A plain
// member would be constructed earlier, and its allocation would be wiped from the log before the
// handle could be read.
class FileInformationFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecordingEngine();
    information_ = std::make_unique<DovekFileInformation>();
    // Read now and kept, because some tests reset the engine again while they go on using the same
    // object.
    handle_ = HandleAllocatedBy("DovekFileInformationAllocate");
  }

  std::unique_ptr<DovekFileInformation> information_;
  int64_t handle_ = 0;
};

TEST_F(FileInformationFrameTest, EachNameGetterReusesItsOwnBufferOf57000Bytes) {
  for (const NameGetter& getter : kNameGetters) {
    SCOPED_TRACE(getter.function);
    ResetRecordingEngine();
    SetEngineText(getter.function, "first");
    const char* first = getter.get(*information_);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "first");
    // Changing the text between two calls of one getter shows what a caller has to expect: the
    // returned pointer stays the same, and the text behind it is replaced. A caller that needs the
    // earlier name must copy it before calling the getter again.
    SetEngineText(getter.function, "second");
    const char* second = getter.get(*information_);
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first, "second");

    std::vector<EngineCall> calls = EngineCallsOf(getter.function);
    // Guards the access to calls[0] below.
    ASSERT_EQ(calls.size(), 2u);
    const std::vector<int64_t>& arguments = calls[0].arguments;
    EXPECT_EQ(arguments.front(), handle_);
    // Buffer and size are the last two arguments whether or not a segment number comes before
    // them, so they are located from the end. For the segment getter the list is handle, 3,
    // buffer, 57000; for the others it is handle, buffer, 57000.
    EXPECT_EQ(arguments[arguments.size() - 2], AsArgument(first));
    EXPECT_EQ(arguments.back(), 57000);
    if (arguments.size() == 4) {
      EXPECT_EQ(arguments[1], 3);  // the segment number
    }
  }
}

TEST_F(FileInformationFrameTest, NameGettersDoNotShareBuffers) {
  std::vector<const char*> texts;
  for (const NameGetter& getter : kNameGetters) {
    // Giving every function its own name as text makes it visible whose text a buffer holds.
    SetEngineText(getter.function, getter.function);
    texts.push_back(getter.get(*information_));
  }
  // A set drops duplicate addresses, so two getters sharing a buffer would make it smaller than
  // the table.
  EXPECT_EQ(std::set<const char*>(texts.begin(), texts.end()).size(), std::size(kNameGetters));
  // Each text is still its own getter's after every other getter was called.
  for (size_t i = 0; i < std::size(kNameGetters); ++i) {
    EXPECT_STREQ(texts[i], kNameGetters[i].function);
  }
}

// The two names differ in one word, Handle against Current, so a getter wired to the wrong
// function or buffer is easy to miss. Different texts and different addresses rule out both.
TEST_F(FileInformationFrameTest, UserNameGettersOfTheTwoFamiliesAreIndependent) {
  SetEngineText("DovekFileInformationGetSecurityHandleUserName", "handle user");
  SetEngineText("DovekFileInformationGetSecurityCurrentUserName", "current user");
  const char* handle_user = information_->GetSecurityHandleUserName();
  const char* current_user = information_->GetSecurityCurrentUserName();
  EXPECT_NE(handle_user, current_user);
  EXPECT_STREQ(handle_user, "handle user");
  EXPECT_STREQ(current_user, "current user");
}

// The buffer belongs to the getter, not to the segment number. Asking for segment 1 overwrites the
// name of segment 0, so the first pointer now reads "segment 1".
TEST_F(FileInformationFrameTest, SegmentFileNameHasOneBufferForAllSegments) {
  SetEngineText("DovekFileInformationGetSegmentFileName", "segment 0");
  const char* first = information_->GetSegmentFileName(0);
  SetEngineText("DovekFileInformationGetSegmentFileName", "segment 1");
  const char* second = information_->GetSegmentFileName(1);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "segment 1");
  std::vector<EngineCall> calls = EngineCallsOf("DovekFileInformationGetSegmentFileName");
  ASSERT_EQ(calls.size(), 2u);
  // Argument 0 is the information handle, so the segment number is at index 1.
  EXPECT_EQ(calls[0].arguments[1], 0);
  EXPECT_EQ(calls[1].arguments[1], 1);
}

TEST_F(FileInformationFrameTest, FailedNameGetterReturnsNullThoughItsBufferHoldsText) {
  for (const NameGetter& getter : kNameGetters) {
    SCOPED_TRACE(getter.function);
    ResetRecordingEngine();
    SetEngineText(getter.function, "earlier");
    // A successful call first, so that the getter's buffer holds a valid-looking text when the
    // failure comes. A getter that returned its buffer regardless would hand out this old name.
    ASSERT_NE(getter.get(*information_), nullptr);
    // The failure is preset both as the function's own result and as the last status, so the two
    // agree as the getter fails.
    SetEngineResult(getter.function, Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
    SetEngineResult("DovekFileInformationGetLastStatusCode",
                    Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
    EXPECT_EQ(getter.get(*information_), nullptr);
    // Null says just that the call failed; the reason is still available from the object
    // afterwards.
    EXPECT_EQ(information_->GetLastStatusCode(), Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  }
}

TEST_F(FileInformationFrameTest, BufferOverloadsPassTheCallersBuffer) {
  char buffer[32];
  // With a caller's buffer the member returns the engine's number, here 22, instead of a pointer.
  SetEngineResult("DovekFileInformationGetSegmentFileName", 22);
  EXPECT_EQ(information_->GetSegmentFileName(2, buffer, 32), 22);
  // The size differs by one from the call above, so a size fixed in the library or carried over
  // from the other overload would not match.
  information_->GetGatewayName(buffer, 31);
  EXPECT_EQ(OnlyCallOf("DovekFileInformationGetSegmentFileName"),
            (std::vector<int64_t>{handle_, 2, AsArgument(buffer), 32}));
  EXPECT_EQ(OnlyCallOf("DovekFileInformationGetGatewayName"),
            (std::vector<int64_t>{handle_, AsArgument(buffer), 31}));
}

TEST_F(FileInformationFrameTest, GetKeySegmentPassesInformationSegmentAndNumberInOrder) {
  DovekKeySegment key_segment;
  SetEngineResult("DovekFileInformationGetKeySegment", Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(information_->GetKeySegment(&key_segment, 2), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  // The member takes the key segment first, but the engine expects the information handle ahead of
  // it: handle, key segment handle, 2. Both handles are plain 64-bit numbers in the log, so a swap
  // shows up just by their values.
  EXPECT_EQ(OnlyCallOf("DovekFileInformationGetKeySegment"),
            (std::vector<int64_t>{handle_, HandleAllocatedBy("DovekKeySegmentAllocate"), 2}));
}

TEST_F(FileInformationFrameTest, SixtyFourBitResultsComeBackWhole) {
  // This is 2147483657, ten above the largest signed 32-bit value. Cut to 32 bits it would
  // typically turn into -2147483639. The offsets from +1 to +4 below give every getter a different
  // result, so one that called a neighbour's function would fail too.
  const int64_t big = INT64_C(2147483647) + 10;
  SetEngineResult("DovekFileInformationGetRecordCount", big);
  SetEngineResult("DovekFileInformationGetDuplicateRecordConflictCursorPosition", big + 1);
  SetEngineResult("DovekFileInformationGetReferentialIntegrityCursorPosition", big + 2);
  EXPECT_EQ(information_->GetRecordCount(), big);
  EXPECT_EQ(information_->GetDuplicateRecordConflictCursorPosition(), big + 1);
  EXPECT_EQ(information_->GetReferentialIntegrityCursorPosition(), big + 2);

  DovekBulkCreateResult created;
  DovekBulkRetrieveResult retrieved;
  SetEngineResult("DovekBulkCreateResultGetRecordCursorPosition", big + 3);
  SetEngineResult("DovekBulkRetrieveResultGetRecordCursorPosition", big + 4);
  // The record numbers 6 and 7 are forwarded unchanged after the handle of the result object, as
  // the last two checks show.
  EXPECT_EQ(created.GetRecordCursorPosition(6), big + 3);
  EXPECT_EQ(retrieved.GetRecordCursorPosition(7), big + 4);
  EXPECT_EQ(OnlyCallOf("DovekBulkCreateResultGetRecordCursorPosition"),
            (std::vector<int64_t>{HandleAllocatedBy("DovekBulkCreateResultAllocate"), 6}));
  EXPECT_EQ(OnlyCallOf("DovekBulkRetrieveResultGetRecordCursorPosition"),
            (std::vector<int64_t>{HandleAllocatedBy("DovekBulkRetrieveResultAllocate"), 7}));
}

TEST_F(FileInformationFrameTest, EveryGetterAsksTheEngineEachTime) {
  SetEngineResult("DovekFileInformationGetFixedRecordLength", 20);
  EXPECT_EQ(information_->GetFixedRecordLength(), 20);
  // Changing the preset between two identical calls exposes caching: a stored value would give 20
  // again and leave one call in the log instead of two.
  SetEngineResult("DovekFileInformationGetFixedRecordLength", 40);
  EXPECT_EQ(information_->GetFixedRecordLength(), 40);
  EXPECT_EQ(EngineCallsOf("DovekFileInformationGetFixedRecordLength").size(), 2u);
}

}  // namespace
}  // namespace dovek::test
