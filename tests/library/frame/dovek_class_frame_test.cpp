// The Dovek class: exported limits, texts handed on from the engine, timestamp forwarding.
#include <gtest/gtest.h>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

// The recording engine is reached through free functions, so its state is shared between tests.
// Clearing it before a test lets that test count calls from zero; the timestamp test relies on
// this when it expects exactly two.
class DovekClassFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecordingEngine(); }
};

TEST_F(DovekClassFrameTest, LimitsAreExportedData) {
  // Reading through the address uses the exported definitions, not the values in the class.
  const int32_t* record_length = &Dovek::MAXIMUM_RECORD_LENGTH;
  // Taking an address needs a definition with storage, so a limit that is declared but not defined
  // normally shows up as a link error before a test can run.
  const int32_t* key_length = &Dovek::MAXIMUM_KEY_LENGTH;
  EXPECT_EQ(*record_length, 61440);
  EXPECT_EQ(*key_length, 255);
  // The literals above pin the numbers themselves, and these two checks tie the class to the C
  // names. A change to one side alone fails here.
  EXPECT_EQ(Dovek::MAXIMUM_RECORD_LENGTH, DOVEK_MAXIMUM_RECORD_LENGTH);
  EXPECT_EQ(Dovek::MAXIMUM_KEY_LENGTH, DOVEK_MAXIMUM_KEY_LENGTH);
}

TEST_F(DovekClassFrameTest, StatusCodeToStringHandsOnTheEnginesTextItself) {
  // The last code is cast from a plain number instead of being a named enumerator. It must arrive
  // as 987654, which shows that the class forwards the number without mapping it through a list of
  // its own.
  for (Dovek::StatusCode code : {Dovek::STATUS_CODE_NULL_OBJECT, Dovek::STATUS_CODE_END_OF_FILE,
                                 static_cast<Dovek::StatusCode>(987654)}) {
    SCOPED_TRACE(code);
    // Without this reset the second pass would find two recorded calls, and the size check below
    // would fail.
    ResetRecordingEngine();
    SetEngineText("DovekStatusCodeToString", "text of the engine");
    const char* text = Dovek::StatusCodeToString(code);
    EXPECT_EQ(text, EngineText("DovekStatusCodeToString"));  // the same pointer, not a copy
    // This is an ASSERT because the next lines index element 0, which would be out of bounds on an
    // empty log.
    ASSERT_EQ(EngineCalls().size(), 1u);
    EXPECT_EQ(EngineCalls()[0].function, "DovekStatusCodeToString");
    EXPECT_EQ(EngineCalls()[0].arguments, std::vector<int64_t>{code});
  }
}

// Every conversion to text calls its own engine function with the value unchanged.
TEST_F(DovekClassFrameTest, EachToStringCallsItsEngineFunction) {
  // The lambdas capture nothing, so they convert to plain function pointers. The value to convert
  // is fixed inside the lambda, and the number expected at the engine stands in a separate array
  // below.
  struct Case {
    const char* function;
    const char* (*convert)();
  };
  const Case cases[] = {
      {"DovekACSModeToString", [] { return Dovek::ACSModeToString(Dovek::ACS_MODE_NAMED); }},
      {"DovekDataTypeToString", [] { return Dovek::DataTypeToString(Dovek::DATA_TYPE_FLOAT); }},
      {"DovekDuplicateModeToString",
       [] { return Dovek::DuplicateModeToString(Dovek::DUPLICATE_MODE_ALLOWED); }},
      {"DovekFileVersionToString",
       [] { return Dovek::FileVersionToString(Dovek::FILE_VERSION_1_0); }},
      {"DovekFreeSpaceThresholdToString",
       [] { return Dovek::FreeSpaceThresholdToString(Dovek::FREE_SPACE_THRESHOLD_20_PERCENT); }},
      {"DovekIndexToString", [] { return Dovek::IndexToString(Dovek::INDEX_NONE); }},
      {"DovekLockModeToString",
       [] { return Dovek::LockModeToString(Dovek::LOCK_MODE_MULTIPLE_WAIT); }},
      {"DovekNullKeyModeToString",
       [] { return Dovek::NullKeyModeToString(Dovek::NULL_KEY_MODE_ANY_SEGMENT); }},
      {"DovekOwnerModeToString",
       [] { return Dovek::OwnerModeToString(Dovek::OWNER_MODE_REQUIRED); }},
      {"DovekPageLockTypeToString",
       [] { return Dovek::PageLockTypeToString(Dovek::PAGE_LOCK_TYPE_INDEX); }},
      {"DovekPageSizeToString", [] { return Dovek::PageSizeToString(Dovek::PAGE_SIZE_8192); }},
      {"DovekRecordCompressionModeToString",
       [] {
         return Dovek::RecordCompressionModeToString(Dovek::RECORD_COMPRESSION_MODE_RUN_LENGTH);
       }},
      {"DovekSystemDataModeToString",
       [] { return Dovek::SystemDataModeToString(Dovek::SYSTEM_DATA_MODE_NO); }},
      {"DovekVariableLengthRecordsModeToString",
       [] {
         return Dovek::VariableLengthRecordsModeToString(Dovek::VARIABLE_LENGTH_RECORDS_MODE_YES);
       }},
      {"DovekVersionTypeToString",
       [] { return Dovek::VersionTypeToString(Dovek::VERSION_TYPE_EMBEDDED_ENGINE); }},
  };
  // These come from the C constants, not from the class's enumerators, so a class enumerator with
  // a different number fails. Entries pair up by position: index 5 is DovekIndexToString in the
  // table above and DOVEK_INDEX_NONE here. A new case must be inserted at the same place in both
  // arrays.
  const int64_t values[] = {DOVEK_ACS_MODE_NAMED,
                            DOVEK_DATA_TYPE_FLOAT,
                            DOVEK_DUPLICATE_MODE_ALLOWED,
                            DOVEK_FILE_VERSION_1_0,
                            DOVEK_FREE_SPACE_THRESHOLD_20_PERCENT,
                            DOVEK_INDEX_NONE,
                            DOVEK_LOCK_MODE_MULTIPLE_WAIT,
                            DOVEK_NULL_KEY_MODE_ANY_SEGMENT,
                            DOVEK_OWNER_MODE_REQUIRED,
                            DOVEK_PAGE_LOCK_TYPE_INDEX,
                            DOVEK_PAGE_SIZE_8192,
                            DOVEK_RECORD_COMPRESSION_MODE_RUN_LENGTH,
                            DOVEK_SYSTEM_DATA_MODE_NO,
                            DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES,
                            DOVEK_VERSION_TYPE_EMBEDDED_ENGINE};
  // Stops before the loop could read past the shorter array. It compares lengths and does not
  // notice two swapped entries; the argument check in the loop does that when their values differ.
  ASSERT_EQ(std::size(cases), std::size(values));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].function);
    ResetRecordingEngine();
    // The function's own name serves as its text, so the texts differ from case to case.
    SetEngineText(cases[i].function, cases[i].function);
    // Both sides are const char pointers, so this compares addresses. Equal characters in a copied
    // buffer would not pass.
    EXPECT_EQ(cases[i].convert(), EngineText(cases[i].function));
    ASSERT_EQ(EngineCalls().size(), 1u);
    EXPECT_EQ(EngineCalls()[0].function, cases[i].function);
    EXPECT_EQ(EngineCalls()[0].arguments, std::vector<int64_t>{values[i]});
  }
}

TEST_F(DovekClassFrameTest, TimestampConversionsForwardBothWays) {
  // Values beyond 32 bits in both directions show that nothing is narrowed on the way.
  const int64_t timestamp = INT64_C(63842860800123456);
  const int64_t microseconds = INT64_C(1707264000123456);
  // The engine returns preset results, so no time arithmetic is tested here. The result of one
  // direction is the input of the other, which would expose a mix-up between the two functions.
  SetEngineResult("DovekTimestampToUnixEpochMicroseconds", microseconds);
  SetEngineResult("DovekUnixEpochMicrosecondsToTimestamp", timestamp);

  EXPECT_EQ(Dovek::TimestampToUnixEpochMicroseconds(timestamp), microseconds);
  EXPECT_EQ(Dovek::UnixEpochMicrosecondsToTimestamp(microseconds), timestamp);

  // The log keeps call order, so entry 0 belongs to the first conversion and entry 1 to the
  // second.
  ASSERT_EQ(EngineCalls().size(), 2u);
  EXPECT_EQ(EngineCalls()[0].function, "DovekTimestampToUnixEpochMicroseconds");
  EXPECT_EQ(EngineCalls()[0].arguments, std::vector<int64_t>{timestamp});
  EXPECT_EQ(EngineCalls()[1].function, "DovekUnixEpochMicrosecondsToTimestamp");
  EXPECT_EQ(EngineCalls()[1].arguments, std::vector<int64_t>{microseconds});
}

}  // namespace
}  // namespace dovek::test
