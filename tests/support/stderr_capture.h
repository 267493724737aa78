// Captures what a piece of code writes to the standard error stream, at the file descriptor
// level, so that both stdio and direct write(2) calls are seen.
#ifndef DOVEK_TESTS_SUPPORT_STDERR_CAPTURE_H_
#define DOVEK_TESTS_SUPPORT_STDERR_CAPTURE_H_

#include <functional>
#include <string>

namespace dovek::test {

// Runs `action` with descriptor 2 redirected to a temporary file and returns every byte written
// to it meanwhile. The stream is restored even when `action` throws. Captures do not nest.
std::string CaptureStandardError(const std::function<void()>& action);

}  // namespace dovek::test

#endif  // DOVEK_TESTS_SUPPORT_STDERR_CAPTURE_H_
