/*
 * Gives Windows and POSIX process IDs one signed 32-bit form.
 */
#include "qscore5.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

int32_t QsProcessGetID(void) {
#if defined(_WIN32)
  // DWORD is unsigned, so values above INT32_MAX turn negative.
  return static_cast<int32_t>(GetCurrentProcessId());
#else
  return static_cast<int32_t>(getpid());
#endif
}
