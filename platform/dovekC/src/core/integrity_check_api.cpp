// DovekClientFileCheckIntegrity: the integrity check offered to applications, with the file name
// resolved against the client's current directory like every other file name of the client.
#include <string>

#include "clients.h"
#include "dovekC.h"
#include "storage_backend.h"
#include "wide_text.h"

using dovek::engine::ClientObject;

DOVEKC_API int32_t DovekClientFileCheckIntegrity(dovek_client client, const char* file_name,
                                                 char* report, int32_t size) {
  return dovek::engine::WithClient(client, [&](ClientObject& object) -> int32_t {
    if (size < 0 || (report == nullptr && size != 0)) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
    dovek::engine::StorageBackend& backend =
        dovek::engine::BackendForName(object.current_directory, file_name);
    std::string path;
    int32_t status = backend.ResolveName(object.current_directory, file_name, &path);
    if (status != 0) return status;
    std::string findings;
    status = backend.CheckIntegrity(object, path, &findings);
    if (report != nullptr && size > 0) {
      const int32_t copied = dovek::engine::CopyTextOut(findings, report, size);
      if (status == 0) status = copied;
    }
    return status;
  });
}
