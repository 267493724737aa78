// DovekClientFileList: the engine files of a directory, of this machine or of a server, with the
// directory resolved against the client's current directory as SetCurrentDirectory resolves it.
#include <algorithm>
#include <string>
#include <vector>

#include "clients.h"
#include "dovekC.h"
#include "paths.h"
#include "storage_backend.h"
#include "wide_text.h"

using dovek::engine::ClientObject;

namespace dovek::engine {
namespace {

// The full name of `directory` for the backend that keeps it.
int32_t ResolveDirectory(const ClientObject& client, const char* directory, std::string* full) {
  bool remote = false;
  int32_t status = ResolveServerName(client.current_directory, directory, true, &remote, full);
  if (status != 0 || remote) return status;
  std::string name(directory);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  *full = "/";
  if (name != "/") status = ResolveFileName(client.current_directory, name.c_str(), full);
  if (status != 0) return status;
  return KindOfPath(*full) == PathKind::kDirectory ? 0 : DOVEK_STATUS_CODE_FILE_NOT_FOUND;
}

}  // namespace
}  // namespace dovek::engine

DOVEKC_API int32_t DovekClientFileList(dovek_client client, const char* directory, char* buffer,
                                       int32_t size) {
  return dovek::engine::WithClient(client, [&](ClientObject& object) -> int32_t {
    if (directory == nullptr || buffer == nullptr || size < 1) {
      return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    }
    buffer[0] = '\0';
    std::string full;
    int32_t status = dovek::engine::ResolveDirectory(object, directory, &full);
    if (status != 0) return status;
    std::vector<std::string> names;
    status =
        dovek::engine::BackendForName(std::string(), full.c_str()).ListFiles(object, full, &names);
    if (status != 0) return status;
    std::sort(names.begin(), names.end());
    // Whole names only: a listing cut inside a name would show a file that is not there.
    std::string text;
    for (const std::string& name : names) {
      if (text.size() + name.size() + 1 >= static_cast<size_t>(size)) {
        dovek::engine::CopyTextOut(text, buffer, size);
        return DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT;
      }
      text += name + "\n";
    }
    return dovek::engine::CopyTextOut(text, buffer, size);
  });
}
