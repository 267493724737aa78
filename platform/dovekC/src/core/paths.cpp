/*
 * Turns a client's file name into one absolute path, and a path into the device and inode numbers
 * that tell files apart. ResolveFileName checks the text, lets ResolveServerName claim remote
 * names, then joins the rest to the current directory and resolves only the directory part on
 * disk. The lexical form serves to refuse the root and as the fallback when the disk gives no
 * answer.
 */
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "storage_backend.h"

namespace dovek::engine {

std::string NormalizeLexically(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." with nothing left to remove is dropped, so "/../a" gives "/a", and "/a/./b//../c"
      // gives "/a/c".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

namespace {

// Any failure of realpath gives `fallback`, not only a missing path; realpath allocates the
// buffer, so it is freed here.
std::string RealPathOr(const std::string& path, const std::string& fallback) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return fallback;
  std::string result(real);
  std::free(real);
  return result;
}

}  // namespace

std::string ProcessCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return std::string(buffer.data());
}

std::string ParentDirectory(const std::string& absolute) {
  const size_t slash = absolute.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return absolute.substr(0, slash);
}

void WipeText(std::string* text) {
  // Volatile keeps the compiler from dropping the zeroing as dead stores ahead of clear().
  volatile char* bytes = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; bytes != nullptr && i < text->size(); ++i) bytes[i] = 0;
  text->clear();
}

int32_t ResolveFileName(const std::string& current_directory, const char* name,
                        std::string* absolute) {
  if (name == nullptr || name[0] == '\0') return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  const std::string text(name);
  if (text.size() > kMaximumPathLength) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  }
  // Files on a server have no storage yet: their names resolve, and are refused.
  bool remote = false;
  const int32_t status = ResolveServerName(current_directory, name, false, &remote, absolute);
  if (status != 0) return status;
  if (remote) return DOVEK_STATUS_CODE_NOT_SUPPORTED;
  std::string joined = text[0] == '/' ? text : current_directory + "/" + text;
  std::string normal = NormalizeLexically(joined);
  if (normal == "/" || text.back() == '/') return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  // Resolve the directory as the system does, so that the name does not depend on the spelling:
  // a ".." after a symbolic link leaves the link's target, not the link. Only a directory that
  // does not exist is taken lexically.
  const size_t last_slash = joined.rfind('/');
  // With "/home/u/link" pointing to "/data/x", "link/../f" becomes "/data/f", where the lexical
  // form would be "/home/u/f". The last component itself is not followed if it is a link.
  std::string base = joined.substr(last_slash + 1);
  std::string real_parent;
  // Here the last component names a directory, so the whole path is resolved first and then split
  // again.
  if (base == "." || base == "..") {
    real_parent = RealPathOr(joined, normal);
    if (real_parent == "/") return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
    base = real_parent.substr(real_parent.rfind('/') + 1);
    real_parent = ParentDirectory(real_parent);
  } else {
    real_parent =
        RealPathOr(last_slash == 0 ? "/" : joined.substr(0, last_slash), ParentDirectory(normal));
  }
  // Avoids "//name" for a file at the root.
  if (real_parent == "/") real_parent.clear();
  *absolute = real_parent + "/" + base;
  // Checked again because joining and link resolution can lengthen the name.
  if (absolute->size() > kMaximumPathLength) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  return DOVEK_STATUS_CODE_SUCCESS;
}

std::string FileIdentity(const std::string& absolute) {
  struct stat info;
  if (stat(absolute.c_str(), &info) != 0) return "";
  return std::to_string(static_cast<uint64_t>(info.st_dev)) + ":" +
         std::to_string(static_cast<uint64_t>(info.st_ino));
}

PathKind KindOfPath(const std::string& absolute) {
  struct stat info;
  if (stat(absolute.c_str(), &info) != 0) {
    // stat needs search permission on the directories only, so kNoAccess concerns the way to the
    // file, not its own mode; a dangling link counts as missing.
    return errno == EACCES ? PathKind::kNoAccess : PathKind::kMissing;
  }
  if (S_ISREG(info.st_mode)) return PathKind::kRegularFile;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

}  // namespace dovek::engine
