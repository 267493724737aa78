/*
 * Moves whole files between C streams and strings, opening named files in binary mode so that
 * their bytes pass unchanged, and reports a failure as text built from errno.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dovek::tool {
namespace {

std::string Describe(const std::string& action, const std::string& path) {
  return action + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* content, std::string* why) {
  bool from_stdin = path == "-";
  std::FILE* stream = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    *why = Describe("cannot open", path);
    return false;
  }
  content->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) content->append(buffer, n);
  // fread returns 0 at the end of the file as well as on an error; ferror tells the two apart.
  bool failed = std::ferror(stream) != 0;
  // Described before fclose, which may change errno.
  if (failed) *why = Describe("cannot read", from_stdin ? "standard input" : path);
  if (!from_stdin) std::fclose(stream);
  return !failed;
}

bool WriteWholeFile(const std::string& path, const std::string& content, std::string* why) {
  std::string temporary = path + ".dovek-partial";
  std::FILE* stream = std::fopen(temporary.c_str(), "wb");
  if (stream == nullptr) {
    *why = Describe("cannot create", temporary);
    return false;
  }
  bool written = std::fwrite(content.data(), 1, content.size(), stream) == content.size();
  // Buffered bytes may fail to go out only here or in fclose, so both results count before the
  // rename.
  written = std::fflush(stream) == 0 && written;
  if (std::fclose(stream) != 0) written = false;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  *why = Describe("cannot write", path);
  std::remove(temporary.c_str());
  return false;
}

}  // namespace dovek::tool
