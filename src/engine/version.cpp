// DovekVersion: the versions that DovekClient::GetVersion has the engine write behind the handle.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;

// Gives access to a version number, a revision number and a type for the client, the local and the
// remote side, all kept in one engine object. Each getter asks the engine again through the
// handle, so the values are those of the last DovekClient::GetVersion on this object.
DovekVersion::DovekVersion() { DovekVersionAllocate(&version_); }

DovekVersion::~DovekVersion() { DovekVersionFree(version_); }

DovekVersion& DovekVersion::operator=(const DovekVersion& other) {
  version_ = other.version_;
  return *this;
}

dovek_version DovekVersion::GetDovekVersion() { return version_; }

int32_t DovekVersion::GetClientVersionNumber() {
  return DovekVersionGetClientVersionNumber(version_);
}

int32_t DovekVersion::GetClientRevisionNumber() {
  return DovekVersionGetClientRevisionNumber(version_);
}

// An unchecked cast, as for the local and remote types: a number without an enumerator comes
// through unchanged.
Dovek::VersionType DovekVersion::GetClientVersionType() {
  return static_cast<Dovek::VersionType>(DovekVersionGetClientVersionType(version_));
}

int32_t DovekVersion::GetLocalVersionNumber() {
  return DovekVersionGetLocalVersionNumber(version_);
}

int32_t DovekVersion::GetLocalRevisionNumber() {
  return DovekVersionGetLocalRevisionNumber(version_);
}

Dovek::VersionType DovekVersion::GetLocalVersionType() {
  return static_cast<Dovek::VersionType>(DovekVersionGetLocalVersionType(version_));
}

int32_t DovekVersion::GetRemoteVersionNumber() {
  return DovekVersionGetRemoteVersionNumber(version_);
}

int32_t DovekVersion::GetRemoteRevisionNumber() {
  return DovekVersionGetRemoteRevisionNumber(version_);
}

Dovek::VersionType DovekVersion::GetRemoteVersionType() {
  return static_cast<Dovek::VersionType>(DovekVersionGetRemoteVersionType(version_));
}

// The other getters have no room for a status beside their value, so it is fetched here.
Dovek::StatusCode DovekVersion::GetLastStatusCode() {
  return AsStatus(DovekVersionGetLastStatusCode(version_));
}
