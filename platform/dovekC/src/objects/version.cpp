// DovekVersion: the engine's versions, filled by DovekClientGetVersion. Before the first fill
// every getter answers 0 with INVALID_OPERATION: there is nothing to report yet.
#include "dovekC.h"
#include "engine_objects.h"
#include "object_handles.h"

namespace dovek::engine {
namespace {

// Stands in for ReadObject because a live version object has two states. Both a dead handle and an
// unfilled object answer 0, and a filled one may hold a 0 too; the last status tells the three
// apart.
template <class Read>
int32_t ReadVersion(dovek_version handle, Read read) {
  VersionObject* version = Lookup<VersionObject>(handle);
  // With no object there is nowhere to record a status; DovekVersionGetLastStatusCode finds the
  // handle dead by itself and answers INVALID_HANDLE.
  if (version == nullptr) return 0;
  if (!version->filled) {
    // This replaces whatever status was there before, and `read` is not run, so values of an
    // unfilled object never reach the caller.
    version->last_status = DOVEK_STATUS_CODE_INVALID_OPERATION;
    return 0;
  }
  version->last_status = DOVEK_STATUS_CODE_SUCCESS;
  return read(*version);
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::ReadVersion;
using dovek::engine::VersionObject;

extern "C" {

DOVEKC_API int32_t DovekVersionAllocate(dovek_version* version) {
  return dovek::engine::AllocateObject<VersionObject>(version);
}

DOVEKC_API int32_t DovekVersionFree(dovek_version version) {
  return dovek::engine::FreeObject<VersionObject>(version);
}

// This getter and the ones below differ only in the member they pick; the filled test and the
// status stay in ReadVersion, and a new getter should go through it as well.
DOVEKC_API int32_t DovekVersionGetClientVersionNumber(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.client_version; });
}

DOVEKC_API int32_t DovekVersionGetClientRevisionNumber(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.client_revision; });
}

DOVEKC_API int32_t DovekVersionGetClientVersionType(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.client_type; });
}

DOVEKC_API int32_t DovekVersionGetLocalVersionNumber(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.local_version; });
}

DOVEKC_API int32_t DovekVersionGetLocalRevisionNumber(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.local_revision; });
}

DOVEKC_API int32_t DovekVersionGetLocalVersionType(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.local_type; });
}

DOVEKC_API int32_t DovekVersionGetRemoteVersionNumber(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.remote_version; });
}

DOVEKC_API int32_t DovekVersionGetRemoteRevisionNumber(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.remote_revision; });
}

DOVEKC_API int32_t DovekVersionGetRemoteVersionType(dovek_version version) {
  return ReadVersion(version, [](const VersionObject& v) { return v.remote_type; });
}

// Ask right after the getter in question, since the next getter on the same handle overwrites the
// status. Asking does not change it.
DOVEKC_API int32_t DovekVersionGetLastStatusCode(dovek_version version) {
  return dovek::engine::LastStatusOf<VersionObject>(version);
}

}  // extern "C"
