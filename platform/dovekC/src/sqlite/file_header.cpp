// Reading engine files without writing (see file_header.h for why it goes this way).
#include "file_header.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dovekC.h"
#include "engine_core.h"

namespace dovek::engine {
namespace {

uint32_t BigEndian32(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

int32_t StatusOfOpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return DOVEK_STATUS_CODE_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return DOVEK_STATUS_CODE_ACCESS_DENIED;
    default:
      return DOVEK_STATUS_CODE_IO_ERROR;
  }
}

// Reads `size` bytes from the start of the file with the default VFS. SQLite's file layer shares
// one record of locks per file among all its connections in the process, so closing this handle
// leaves their locks in place.
int32_t ReadFileStart(const std::string& path, unsigned char* bytes, int size, bool* short_file) {
  *short_file = false;
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return DOVEK_STATUS_CODE_IO_ERROR;
  // SQLite's file layer opens no symbolic link; the engine's own connections are opened by the
  // path that SQLite resolves, so the test reads the file the link leads to as well.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return StatusOfOpenFailure(errno);
  const std::string full(resolved);
  std::free(resolved);
  // The file layer keeps the name for the life of the handle and may look for parameters after
  // it, so it gets a name made the way SQLite makes one.
  const char* name = sqlite3_create_filename(full.c_str(), "", "", 0, nullptr);
  if (name == nullptr) return DOVEK_STATUS_CODE_OUT_OF_MEMORY;
  std::unique_ptr<char[]> storage(new char[static_cast<size_t>(vfs->szOsFile)]());
  auto* file = reinterpret_cast<sqlite3_file*>(storage.get());
  int flags = 0;
  errno = 0;
  int rc = vfs->xOpen(vfs, name, file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &flags);
  int32_t status = 0;
  if (rc != SQLITE_OK) {
    status = StatusOfOpenFailure(errno);
  } else {
    rc = file->pMethods->xRead(file, bytes, size, 0);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      *short_file = true;
    } else if (rc != SQLITE_OK) {
      status = DOVEK_STATUS_CODE_IO_ERROR;
    }
  }
  // A failed open may still have set pMethods; the handle must be closed then as well.
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  sqlite3_free_filename(name);
  return status;
}

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path as the path of a file: URI: the characters that would end or escape it are
// percent-encoded.
std::string UriPath(const std::string& path) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c == 0x7F) {
      encoded += '%';
      encoded += kDigits[c >> 4];
      encoded += kDigits[c & 15];
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return encoded;
}

}  // namespace

bool MayWriteFile(const std::string& path) {
  return access(path.c_str(), W_OK) == 0 && access(DirectoryOf(path).c_str(), W_OK) == 0;
}

bool IsCutShort(const std::string& path) {
  unsigned char header[100];
  bool short_file = false;
  struct stat info;
  if (ReadFileStart(path, header, sizeof header, &short_file) != 0 || short_file ||
      stat(path.c_str(), &info) != 0) {
    return false;
  }
  // The page count at 28 holds only while the change counter at 24 matches the copy at 92; a
  // page size of 1 stands for 65536.
  if (std::memcmp(header + 24, header + 92, 4) != 0) return false;
  const uint32_t page_size = (uint32_t{header[16]} << 8 | header[17]) == 1
                                 ? 65536
                                 : (uint32_t{header[16]} << 8 | header[17]);
  const uint64_t pages = BigEndian32(header + 28);
  return pages * page_size > static_cast<uint64_t>(info.st_size);
}

std::string ReadOnlyUri(const std::string& path) {
  const bool log_present = Exists(path + "-wal") || Exists(path + "-shm");
  return "file:" + UriPath(path) + (log_present ? "?mode=ro" : "?mode=ro&immutable=1");
}

int32_t CheckEngineHeader(const std::string& path) {
  unsigned char header[100];
  bool short_file = false;
  const int32_t status = ReadFileStart(path, header, sizeof header, &short_file);
  if (status != 0) return status;
  if (short_file) return DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE;
  const uint32_t version = BigEndian32(header + 60);
  if (BigEndian32(header + 68) != static_cast<uint32_t>(kApplicationId) ||
      version < static_cast<uint32_t>(kOldestStorageVersion) ||
      version > static_cast<uint32_t>(kStorageVersion)) {
    return DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE;
  }
  return 0;
}

}  // namespace dovek::engine
