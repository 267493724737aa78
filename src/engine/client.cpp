// DovekClient: the application's connection to the engine. The client keeps nothing but its
// handle; login state, directories, transactions and open files live in the engine. Its
// transaction members, file close, delete and rename, Reset, Stop and destructor first end a
// read transaction that a walk over a collection holds on the client (walk_snapshot.h), so
// that it neither joins the caller's transaction nor keeps a file in use. The
// collection members are with the collections. Object arguments that the engine needs are
// tested for null here (2007, no engine call); everything else reaches the engine unchanged.
#include <stdint.h>
#if defined(_WIN32)
#include <windows.h>
// windows.h names these as macros; here they are the members of DovekClient.
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#else
#include <unistd.h>
#endif

#include "dovek.h"
#include "forwarding.h"
#include "qscore5.h"
#include "walk_snapshot.h"

using dovek::internal::AsStatus;
using dovek::internal::TextOnSuccess;

namespace {

// The calling thread's identifier as the operating system numbers it (on Linux the kernel's
// thread id, the number other tools show for the thread).
int32_t CurrentThreadIdentifier() {
#if defined(_WIN32)
  return static_cast<int32_t>(GetCurrentThreadId());
#else
  return static_cast<int32_t>(gettid());
#endif
}

// The buffer of GetCurrentDirectory without a caller buffer: zero at load, kept for the life of
// the library, shared by every client.
char current_directory_buffer[dovek::internal::kTextBufferSize];

}  // namespace

// The process identifier is asked for before the thread identifier. Arguments of one call are
// evaluated in no fixed order, so each identifier is read in a statement of its own.
DovekClient::DovekClient() {
  const int32_t process_identifier = QsProcessGetID();
  const int32_t thread_identifier = CurrentThreadIdentifier();
  DovekClientAllocate(&client_, process_identifier, thread_identifier);
}

DovekClient::DovekClient(int32_t process_identifier, int32_t thread_identifier) {
  DovekClientAllocate(&client_, process_identifier, thread_identifier);
}

DovekClient::~DovekClient() {
  dovek::collection::GiveUpWalkSnapshot(client_);
  DovekClientFree(client_);
}

DovekClient& DovekClient::operator=(const DovekClient& other) {
  client_ = other.client_;
  return *this;
}

Dovek::StatusCode DovekClient::Login(const char* uri) {
  return AsStatus(DovekClientLogin(client_, uri));
}

Dovek::StatusCode DovekClient::Login(const dovek_wchar* uri) {
  return AsStatus(DovekClientLoginW(client_, uri));
}

Dovek::StatusCode DovekClient::Logout(const char* uri) {
  return AsStatus(DovekClientLogout(client_, uri));
}

Dovek::StatusCode DovekClient::Logout(const dovek_wchar* uri) {
  return AsStatus(DovekClientLogoutW(client_, uri));
}

Dovek::StatusCode DovekClient::Reset() {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientReset(client_));
}

Dovek::StatusCode DovekClient::Stop() {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientStop(client_));
}

Dovek::StatusCode DovekClient::GetLastStatusCode() {
  return AsStatus(DovekClientGetLastStatusCode(client_));
}

int32_t DovekClient::GetClientIdentifier() { return DovekClientGetClientIdentifier(client_); }

int32_t DovekClient::GetServiceAgentIdentifier() {
  return DovekClientGetServiceAgentIdentifier(client_);
}

Dovek::StatusCode DovekClient::SetCurrentDirectory(const char* directory) {
  return AsStatus(DovekClientSetCurrentDirectory(client_, directory));
}

Dovek::StatusCode DovekClient::SetCurrentDirectory(const dovek_wchar* directory) {
  return AsStatus(DovekClientSetCurrentDirectoryW(client_, directory));
}

Dovek::StatusCode DovekClient::GetCurrentDirectory(Dovek::DiskDrive disk_drive, char* buffer,
                                                   int32_t size) {
  return AsStatus(DovekClientGetCurrentDirectory(client_, disk_drive, buffer, size));
}

Dovek::StatusCode DovekClient::GetCurrentDirectory(Dovek::DiskDrive disk_drive, dovek_wchar* buffer,
                                                   int32_t size) {
  return AsStatus(DovekClientGetCurrentDirectoryW(client_, disk_drive, buffer, size));
}

Dovek::StatusCode DovekClient::ContinuousOperationBegin(const char* file_names) {
  return AsStatus(DovekClientContinuousOperationBegin(client_, file_names));
}

Dovek::StatusCode DovekClient::ContinuousOperationBegin(const dovek_wchar* file_names) {
  return AsStatus(DovekClientContinuousOperationBeginW(client_, file_names));
}

Dovek::StatusCode DovekClient::ContinuousOperationEnd(const char* file_names) {
  return AsStatus(DovekClientContinuousOperationEnd(client_, file_names));
}

Dovek::StatusCode DovekClient::ContinuousOperationEnd(const dovek_wchar* file_names) {
  return AsStatus(DovekClientContinuousOperationEndW(client_, file_names));
}

Dovek::StatusCode DovekClient::TransactionBegin(Dovek::TransactionMode transaction_mode,
                                                Dovek::LockMode lock_mode) {
  // A walk's read transaction on the client gives way to the caller's (walk_snapshot.h).
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientTransactionBegin(client_, transaction_mode, lock_mode));
}

Dovek::StatusCode DovekClient::TransactionEnd() {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientTransactionEnd(client_));
}

Dovek::StatusCode DovekClient::TransactionAbort() {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientTransactionAbort(client_));
}

Dovek::StatusCode DovekClient::FileList(const char* directory, std::vector<std::string>* names) {
  if (names == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  names->clear();
  // The engine fills a buffer with whole names: it grows until the listing fits.
  std::vector<char> buffer(1 << 12);
  int32_t status = Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT;
  while (status == Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT && buffer.size() <= (1u << 30)) {
    status =
        DovekClientFileList(client_, directory, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (status == Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT) buffer.resize(buffer.size() * 4);
  }
  if (status != Dovek::STATUS_CODE_SUCCESS) return AsStatus(status);
  std::string name;
  for (const char* c = buffer.data(); *c != '\0'; ++c) {
    if (*c == '\n') {
      names->push_back(name);
      name.clear();
    } else {
      name += *c;
    }
  }
  return Dovek::STATUS_CODE_SUCCESS;
}

Dovek::StatusCode DovekClient::FileDelete(const char* file_name) {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientFileDelete(client_, file_name));
}

Dovek::StatusCode DovekClient::FileDelete(const dovek_wchar* file_name) {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientFileDeleteW(client_, file_name));
}

Dovek::StatusCode DovekClient::FileRename(const char* old_name, const char* new_name) {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientFileRename(client_, old_name, new_name));
}

Dovek::StatusCode DovekClient::FileRename(const dovek_wchar* old_name,
                                          const dovek_wchar* new_name) {
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientFileRenameW(client_, old_name, new_name));
}

const char* DovekClient::GetCurrentDirectory(Dovek::DiskDrive disk_drive) {
  return TextOnSuccess(DovekClientGetCurrentDirectory(client_, disk_drive, current_directory_buffer,
                                                      dovek::internal::kTextBufferSize),
                       current_directory_buffer);
}

// A null file is passed as a null file handle. The version object is required and not tested
// for 2007; a null one reaches the engine as a null handle, which the engine answers.
Dovek::StatusCode DovekClient::GetVersion(DovekVersion* version, DovekFile* file) {
  dovek_version version_handle = version == nullptr ? nullptr : version->GetDovekVersion();
  dovek_file file_handle = file == nullptr ? nullptr : file->GetDovekFile();
  return AsStatus(DovekClientGetVersion(client_, version_handle, file_handle));
}

Dovek::StatusCode DovekClient::FileCreate(DovekFileAttributes* file_attributes,
                                          DovekIndexAttributes* index_attributes,
                                          const char* file_name, Dovek::CreateMode create_mode,
                                          Dovek::LocationMode location_mode) {
  if (file_attributes == nullptr || index_attributes == nullptr) {
    return Dovek::STATUS_CODE_NULL_OBJECT;
  }
  return AsStatus(DovekClientFileCreate(client_, file_attributes->GetDovekFileAttributes(),
                                        index_attributes->GetDovekIndexAttributes(), file_name,
                                        create_mode, location_mode));
}

Dovek::StatusCode DovekClient::FileCreate(DovekFileAttributes* file_attributes,
                                          DovekIndexAttributes* index_attributes,
                                          const dovek_wchar* file_name,
                                          Dovek::CreateMode create_mode,
                                          Dovek::LocationMode location_mode) {
  if (file_attributes == nullptr || index_attributes == nullptr) {
    return Dovek::STATUS_CODE_NULL_OBJECT;
  }
  return AsStatus(DovekClientFileCreateW(client_, file_attributes->GetDovekFileAttributes(),
                                         index_attributes->GetDovekIndexAttributes(), file_name,
                                         create_mode, location_mode));
}

// Without index attributes the same engine function receives a null index handle.
Dovek::StatusCode DovekClient::FileCreate(DovekFileAttributes* file_attributes,
                                          const char* file_name, Dovek::CreateMode create_mode,
                                          Dovek::LocationMode location_mode) {
  if (file_attributes == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(DovekClientFileCreate(client_, file_attributes->GetDovekFileAttributes(), nullptr,
                                        file_name, create_mode, location_mode));
}

Dovek::StatusCode DovekClient::FileCreate(DovekFileAttributes* file_attributes,
                                          const dovek_wchar* file_name,
                                          Dovek::CreateMode create_mode,
                                          Dovek::LocationMode location_mode) {
  if (file_attributes == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(DovekClientFileCreateW(client_, file_attributes->GetDovekFileAttributes(),
                                         nullptr, file_name, create_mode, location_mode));
}

// The engine writes the new handle straight into the file object; a handle the object held
// before is left to the application.
Dovek::StatusCode DovekClient::FileOpen(DovekFile* file, const char* file_name,
                                        const char* owner_name, Dovek::OpenMode open_mode,
                                        Dovek::LocationMode location_mode) {
  if (file == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(DovekClientFileOpen(client_, file->GetDovekFilePtr(), file_name, owner_name,
                                      open_mode, location_mode));
}

// Only the file name has a wide form; the owner name stays 8-bit text.
Dovek::StatusCode DovekClient::FileOpen(DovekFile* file, const dovek_wchar* file_name,
                                        const char* owner_name, Dovek::OpenMode open_mode,
                                        Dovek::LocationMode location_mode) {
  if (file == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(DovekClientFileOpenW(client_, file->GetDovekFilePtr(), file_name, owner_name,
                                       open_mode, location_mode));
}

// The object keeps the closed handle's value; the engine answers any later use of it.
Dovek::StatusCode DovekClient::FileClose(DovekFile* file) {
  if (file == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  dovek::collection::GiveUpWalkSnapshot(client_);
  return AsStatus(DovekClientFileClose(client_, file->GetDovekFile()));
}
