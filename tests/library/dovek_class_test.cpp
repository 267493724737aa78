// The Dovek class on the real engine: a text for every status and value, never null, and exact
// timestamp round trips.
#include <gtest/gtest.h>

#include <string>

#include "dovek.h"

namespace {

// Static conversions of the Dovek class are called directly, with no client or file. The text of a
// made-up status serves as the yardstick that the text of each listed status must differ from.
// Other values are checked for a non-null text, and timestamps are converted there and back.
TEST(DovekClassTest, EveryStatusTheLibraryUsesHasItsOwnText) {
  const Dovek::StatusCode codes[] = {Dovek::STATUS_CODE_SUCCESS,
                                     Dovek::STATUS_CODE_END_OF_FILE,
                                     Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT,
                                     Dovek::STATUS_CODE_INVALID_ARGUMENT,
                                     Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR,
                                     Dovek::STATUS_CODE_NULL_OBJECT};
  const std::string unknown = Dovek::StatusCodeToString(static_cast<Dovek::StatusCode>(-12345));
  EXPECT_FALSE(unknown.empty());
  for (Dovek::StatusCode code : codes) {
    SCOPED_TRACE(code);
    const char* text = Dovek::StatusCodeToString(code);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::string(text).size(), 0u);
    EXPECT_NE(text, unknown);
  }
}

TEST(DovekClassTest, ValueTextsAreNeverNull) {
  // 999 is cast in to stand for a value outside the known types; even that must give a text that
  // can be printed.
  EXPECT_NE(Dovek::DataTypeToString(static_cast<Dovek::DataType>(999)), nullptr);
  EXPECT_NE(Dovek::IndexToString(Dovek::INDEX_NONE), nullptr);
  EXPECT_NE(Dovek::PageSizeToString(Dovek::PAGE_SIZE_4096), nullptr);
  // STRNE compares the characters; a plain NE would compare only the two addresses.
  EXPECT_STRNE(Dovek::LockModeToString(Dovek::LOCK_MODE_NONE),
               Dovek::LockModeToString(Dovek::LOCK_MODE_SINGLE_WAIT));
}

TEST(DovekClassTest, TimestampsRoundTripAndTheEpochIsFixed) {
  EXPECT_EQ(Dovek::UnixEpochMicrosecondsToTimestamp(0), DOVEK_TIMESTAMP_UNIX_EPOCH);
  EXPECT_EQ(Dovek::TimestampToUnixEpochMicroseconds(DOVEK_TIMESTAMP_UNIX_EPOCH), 0);
  // The values lie far before the epoch, one microsecond before it, and after it with a fraction
  // of 123456 microseconds, which rounding to milliseconds would lose.
  for (int64_t microseconds :
       {INT64_C(-62135596800000000), INT64_C(-1), INT64_C(1707264000123456)}) {
    SCOPED_TRACE(microseconds);
    EXPECT_EQ(Dovek::TimestampToUnixEpochMicroseconds(
                  Dovek::UnixEpochMicrosecondsToTimestamp(microseconds)),
              microseconds);
  }
  // A negative timestamp is answered with the invalid marker and is not converted.
  EXPECT_EQ(Dovek::TimestampToUnixEpochMicroseconds(-1), DOVEK_TIMESTAMP_INVALID);
}

}  // namespace
