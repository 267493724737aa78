// The engine's timestamps: microseconds since 0001-01-01T00:00:00 UTC, converted exactly to and
// from Unix epoch microseconds inside 0001-01-01 .. 9999-12-31, and DOVEK_TIMESTAMP_INVALID
// outside.
#include <gtest/gtest.h>

#include <cstdint>

#include "dovekC.h"

namespace {

struct KnownInstant {
  const char* when;
  // Negative before 1970, down to -62135596800000000 for the first instant.
  int64_t unix_microseconds;
  int64_t timestamp;
};

// Days from 0001-01-01 to 1970-01-01: 719162; to 10000-01-01: 3652059.
const KnownInstant kKnownInstants[] = {
    {"0001-01-01T00:00:00Z", -62135596800000000, 0},
    {"1970-01-01T00:00:00Z", 0, 62135596800000000},
    {"1970-01-01T00:00:00.000001Z", 1, 62135596800000001},
    {"1969-12-31T23:59:59.999999Z", -1, 62135596799999999},
    {"2000-01-01T00:00:00Z", 946684800000000, 63082281600000000},
    {"2038-01-19T03:14:08Z", 2147483648000000, 64283080448000000},
    {"9999-12-31T23:59:59.999999Z", 253402300799999999, 315537897599999999},
};

// The first row shows the offset between the two scales: 719162 days * 86400 seconds * 1000000 =
// 62135596800000000 microseconds.
TEST(ObjectsTimestampTest, KnownInstantsGiveKnownNumbersBothWays) {
  for (const KnownInstant& k : kKnownInstants) {
    SCOPED_TRACE(k.when);
    EXPECT_EQ(DovekUnixEpochMicrosecondsToTimestamp(k.unix_microseconds), k.timestamp);
    EXPECT_EQ(DovekTimestampToUnixEpochMicroseconds(k.timestamp), k.unix_microseconds);
  }
  EXPECT_EQ(DovekUnixEpochMicrosecondsToTimestamp(0), DOVEK_TIMESTAMP_UNIX_EPOCH);
}

TEST(ObjectsTimestampTest, RoundTripsAreExactAcrossTheRange) {
  // Gives about a thousand samples starting at 0. The last addition goes past the maximum by less
  // than one step, far from the limit of int64_t, so the loop ends without overflow.
  const int64_t step = DOVEK_TIMESTAMP_MAXIMUM / 997;  // uneven steps touch odd microseconds
  for (int64_t timestamp = 0; timestamp <= DOVEK_TIMESTAMP_MAXIMUM; timestamp += step) {
    const int64_t unix_microseconds = DovekTimestampToUnixEpochMicroseconds(timestamp);
    // Checked before converting back, so that a refused value is reported as such and not as a
    // failed round trip.
    ASSERT_NE(unix_microseconds, DOVEK_TIMESTAMP_INVALID) << timestamp;
    ASSERT_EQ(DovekUnixEpochMicrosecondsToTimestamp(unix_microseconds), timestamp);
  }
}

TEST(ObjectsTimestampTest, OutOfRangeGivesInvalidAndNeverOverflows) {
  // The greatest Unix value that still fits: 315537897599999999 - 62135596800000000 =
  // 253402300799999999.
  const int64_t last_unix = DOVEK_TIMESTAMP_MAXIMUM - DOVEK_TIMESTAMP_UNIX_EPOCH;
  // One step outside each end, then the extremes of the type. Subtracting the epoch offset from
  // INT64_MIN would overflow, so the range has to be checked before the arithmetic.
  const int64_t bad_timestamps[] = {-1, DOVEK_TIMESTAMP_MAXIMUM + 1, INT64_MIN, INT64_MAX};
  for (int64_t timestamp : bad_timestamps) {
    SCOPED_TRACE(timestamp);
    EXPECT_EQ(DovekTimestampToUnixEpochMicroseconds(timestamp), DOVEK_TIMESTAMP_INVALID);
  }
  // Here the danger is at the other end: adding the offset to INT64_MAX would overflow.
  const int64_t bad_unix[] = {-DOVEK_TIMESTAMP_UNIX_EPOCH - 1, last_unix + 1, INT64_MIN, INT64_MAX};
  for (int64_t microseconds : bad_unix) {
    SCOPED_TRACE(microseconds);
    EXPECT_EQ(DovekUnixEpochMicrosecondsToTimestamp(microseconds), DOVEK_TIMESTAMP_INVALID);
  }
  // The bound itself is still valid, so the refusal above starts exactly one microsecond later.
  EXPECT_EQ(DovekUnixEpochMicrosecondsToTimestamp(last_unix), DOVEK_TIMESTAMP_MAXIMUM);
}

}  // namespace
