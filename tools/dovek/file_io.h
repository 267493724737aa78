// Whole-file reads and writes for the tool's arguments; "-" names the standard input.
#ifndef DOVEK_TOOLS_DOVEK_FILE_IO_H_
#define DOVEK_TOOLS_DOVEK_FILE_IO_H_

#include <string>

namespace dovek::tool {

// Reads all of `path` (or the standard input for "-") into `content`. On failure returns
// false and says why in `why`.
bool ReadWholeFile(const std::string& path, std::string* content, std::string* why);

// Writes `content` to `path` through a temporary file beside it, renamed over `path` only when
// everything was written, so that a failed write leaves an existing file as it was.
bool WriteWholeFile(const std::string& path, const std::string& content, std::string* why);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_FILE_IO_H_
