/* Compiled as C: the flat interface header must stay plain C, so that C applications can use it.
 * The function below is called by objects_c_header_test.cpp so that what it does is checked,
 * not only that it compiles. */
#include <stddef.h>

#include "dovekC.h"

int dovek_c_header_check(void);

int dovek_c_header_check(void) {
  dovek_key_segment segment = NULL;
  const dovek_wchar wide_name[] = {'d', 'o', 'v', 'e', 'k', 0};
  if (DovekKeySegmentAllocate(&segment) != DOVEK_STATUS_CODE_SUCCESS) return 1;
  if (DovekKeySegmentSetField(segment, 0, 4, DOVEK_DATA_TYPE_INTEGER) !=
      DOVEK_STATUS_CODE_SUCCESS) {
    return 2;
  }
  if (DovekKeySegmentGetLength(segment) != 4) return 3;
  if (DovekKeySegmentFree(segment) != DOVEK_STATUS_CODE_SUCCESS) return 4;
  if (DovekKeySegmentFree(segment) != DOVEK_STATUS_CODE_INVALID_HANDLE) return 5;
  if (DovekStatusCodeToString(DOVEK_STATUS_CODE_END_OF_FILE) == NULL) return 6;
  if (DovekTimestampToUnixEpochMicroseconds(DOVEK_TIMESTAMP_UNIX_EPOCH) != 0) return 7;
  if (sizeof wide_name[0] != 2) return 8;
  return 0;
}
