// DovekClientGetVersion: the flat interface library and the embedded engine are one library, so
// both report its version; the remote engine is the one that keeps the given file, as its
// backend tells (type NONE with version and revision 0 for a file this library keeps itself,
// and without a file).
#include "clients.h"
#include "storage_backend.h"

namespace dovek::engine {
namespace {

constexpr int32_t kVersion = 1;
constexpr int32_t kRevision = 0;

}  // namespace
}  // namespace dovek::engine

extern "C" {

DOVEKC_API int32_t DovekClientGetVersion(dovek_client client, dovek_version version,
                                         dovek_file file) {
  namespace engine = dovek::engine;
  int32_t status = 0;
  engine::ClientObject* client_object = engine::LookupClient(client, &status);
  if (client_object == nullptr) return status;
  auto* target = engine::Lookup<engine::VersionObject>(version);
  if (target == nullptr) return client_object->last_status = DOVEK_STATUS_CODE_INVALID_HANDLE;
  int32_t remote_version = 0;
  int32_t remote_revision = 0;
  int32_t remote_type = DOVEK_VERSION_TYPE_NONE;
  if (file != nullptr) {
    const engine::FileObject* file_object = engine::Lookup<engine::FileObject>(file);
    if (file_object == nullptr || file_object->client != client_object) {
      return client_object->last_status = DOVEK_STATUS_CODE_INVALID_HANDLE;
    }
    const engine::FileConnection& connection = *file_object->connection;
    connection.backend->RemoteEngineVersion(connection, &remote_version, &remote_revision,
                                            &remote_type);
  }
  target->client_version = engine::kVersion;
  target->client_revision = engine::kRevision;
  target->client_type = DOVEK_VERSION_TYPE_CLIENT_LIBRARY;
  target->local_version = engine::kVersion;
  target->local_revision = engine::kRevision;
  target->local_type = DOVEK_VERSION_TYPE_EMBEDDED_ENGINE;
  target->remote_version = remote_version;
  target->remote_revision = remote_revision;
  target->remote_type = remote_type;
  target->filled = true;
  target->last_status = 0;
  return client_object->last_status = 0;
}

}  // extern "C"
