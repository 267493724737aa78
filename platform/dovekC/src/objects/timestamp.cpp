// The engine's timestamps: microseconds since 0001-01-01T00:00:00 UTC, valid from 0 to
// DOVEK_TIMESTAMP_MAXIMUM (see dovekC.h). Both conversions are a shift by the Unix epoch's
// timestamp, exact inside the valid range; outside it they answer DOVEK_TIMESTAMP_INVALID, and
// the bounds are tested before the shift so that no value can overflow.
#include "dovekC.h"

extern "C" {

DOVEKC_API int64_t DovekTimestampToUnixEpochMicroseconds(int64_t timestamp) {
  if (timestamp < 0 || timestamp > DOVEK_TIMESTAMP_MAXIMUM) return DOVEK_TIMESTAMP_INVALID;
  return timestamp - DOVEK_TIMESTAMP_UNIX_EPOCH;
}

DOVEKC_API int64_t DovekUnixEpochMicrosecondsToTimestamp(int64_t microseconds) {
  if (microseconds < -DOVEK_TIMESTAMP_UNIX_EPOCH ||
      microseconds > DOVEK_TIMESTAMP_MAXIMUM - DOVEK_TIMESTAMP_UNIX_EPOCH) {
    return DOVEK_TIMESTAMP_INVALID;
  }
  return microseconds + DOVEK_TIMESTAMP_UNIX_EPOCH;
}

}  // extern "C"
