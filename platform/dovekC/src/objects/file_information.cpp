// DovekFileInformation: getters over the picture that DovekFileGetInformation takes of an open
// file (FileInformation in engine_objects.h).
//
// Rules:
//   1. Before the first fill every getter answers 0 (name getters: no text) with
//      INVALID_OPERATION: a picture of nothing would look like a real, empty file.
//   2. What the embedded engine has no such thing for (gateway, referential integrity, segment
//      files, security, permissions, system index) answers 0, and its names are empty texts,
//      with status 0 once the picture is filled.
//   3. Name getters copy a zero-terminated text into the caller's buffer: 22 when it does not
//      fit (as much as fits is delivered, terminated), INVALID_ARGUMENT for a null buffer or a
//      negative size.
#include <algorithm>
#include <cstring>
#include <string>

#include "dovekC.h"
#include "engine_objects.h"
#include "object_handles.h"

namespace dovek::engine {

int32_t CopyTextToBuffer(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 0) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  if (size == 0) return DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT;
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t copied = std::min(text.size(), room);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return copied == text.size() ? DOVEK_STATUS_CODE_SUCCESS
                               : DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT;
}

namespace {

using Information = FileInformationObject;

// The filled picture behind `handle`, or null with the reason: INVALID_HANDLE for a dead handle,
// INVALID_OPERATION (recorded on the object) before the first fill.
Information* FilledInformation(dovek_file_information handle, int32_t* status) {
  Information* object = Lookup<Information>(handle);
  if (object == nullptr) {
    *status = DOVEK_STATUS_CODE_INVALID_HANDLE;
    return nullptr;
  }
  if (!object->filled) {
    *status = object->last_status = DOVEK_STATUS_CODE_INVALID_OPERATION;
    return nullptr;
  }
  *status = object->last_status = DOVEK_STATUS_CODE_SUCCESS;
  return object;
}

template <class Read>
auto ReadPicture(dovek_file_information handle, Read read)
    -> decltype(read(std::declval<const FileInformation&>())) {
  int32_t status;
  const Information* object = FilledInformation(handle, &status);
  if (object == nullptr) return {};
  return read(object->info);
}

// A name getter: the text that `read` takes from the picture, into the caller's buffer.
template <class Read>
int32_t ReadName(dovek_file_information handle, char* buffer, int32_t size, Read read) {
  int32_t status;
  Information* object = FilledInformation(handle, &status);
  if (object == nullptr) return status;
  return object->last_status = CopyTextToBuffer(read(object->info), buffer, size);
}

const std::string& NoName(const FileInformation&) {
  static const std::string* empty = new std::string;
  return *empty;
}

}  // namespace
}  // namespace dovek::engine

using dovek::engine::FileInformation;
using dovek::engine::ReadName;
using dovek::engine::ReadPicture;

// A getter of one value of the picture.
#define DOVEK_INFORMATION_VALUE(type, name, field)                                             \
  DOVEKC_API type DovekFileInformation##name(dovek_file_information information) {             \
    return ReadPicture(information, [](const FileInformation& i) -> type { return i.field; }); \
  }

// A getter of something the embedded engine does not have: 0 once the picture is filled.
#define DOVEK_INFORMATION_ABSENT(name)                                                    \
  DOVEKC_API int32_t DovekFileInformation##name(dovek_file_information information) {     \
    return ReadPicture(information, [](const FileInformation&) -> int32_t { return 0; }); \
  }

// A name getter of something the embedded engine does not have: an empty text.
#define DOVEK_INFORMATION_ABSENT_NAME(name)                                                       \
  DOVEKC_API int32_t DovekFileInformation##name(dovek_file_information information, char* buffer, \
                                                int32_t size) {                                   \
    return ReadName(information, buffer, size, dovek::engine::NoName);                            \
  }

extern "C" {

DOVEKC_API int32_t DovekFileInformationAllocate(dovek_file_information* information) {
  return dovek::engine::AllocateObject<dovek::engine::Information>(information);
}

DOVEKC_API int32_t DovekFileInformationFree(dovek_file_information information) {
  return dovek::engine::FreeObject<dovek::engine::Information>(information);
}

DOVEKC_API int32_t DovekFileInformationGetLastStatusCode(dovek_file_information information) {
  return dovek::engine::LastStatusOf<dovek::engine::Information>(information);
}

// Definition.
DOVEK_INFORMATION_VALUE(int32_t, GetFileVersion, file_version)
DOVEK_INFORMATION_VALUE(int32_t, GetFixedRecordLength, fixed_record_length)
DOVEK_INFORMATION_VALUE(int32_t, GetVariableLengthRecordsMode, variable_length_records_mode)
DOVEK_INFORMATION_VALUE(int32_t, GetPageSize, page_size)
DOVEK_INFORMATION_VALUE(int32_t, GetPageCompression, page_compression)
DOVEK_INFORMATION_VALUE(int32_t, GetPagePreallocation, page_preallocation)
DOVEK_INFORMATION_VALUE(int32_t, GetRecordCompressionMode, record_compression_mode)
DOVEK_INFORMATION_VALUE(int32_t, GetFreeSpaceThreshold, free_space_threshold)
DOVEK_INFORMATION_VALUE(int32_t, GetSystemDataMode, system_data_mode)
DOVEK_INFORMATION_VALUE(int32_t, GetKeyOnly, key_only)
DOVEK_INFORMATION_VALUE(int32_t, GetBalancedIndexes, balanced_indexes)
DOVEK_INFORMATION_VALUE(int32_t, GetUnusedDuplicatePointerCount, unused_duplicate_pointer_count)

// State and use.
DOVEKC_API int64_t DovekFileInformationGetRecordCount(dovek_file_information information) {
  int32_t status;
  dovek::engine::Information* object = dovek::engine::FilledInformation(information, &status);
  if (object == nullptr) return 0;
  int64_t count = object->info.record_count;
  if (object->info.records.file == nullptr) return count;
  object->last_status = dovek::engine::CountNow(object->info.records, &count);
  return object->last_status == DOVEK_STATUS_CODE_SUCCESS ? count : 0;
}
DOVEK_INFORMATION_VALUE(int32_t, GetUnusedPageCount, unused_page_count)
DOVEK_INFORMATION_VALUE(int32_t, GetIdentifier, identifier)
DOVEK_INFORMATION_VALUE(int32_t, GetOpenTimestamp, open_timestamp)
DOVEK_INFORMATION_VALUE(int32_t, GetUsageCount, usage_count)
DOVEK_INFORMATION_VALUE(int32_t, GetHandleCount, handle_count)
DOVEK_INFORMATION_VALUE(int32_t, GetReadOnly, read_only)
DOVEK_INFORMATION_VALUE(int32_t, GetOwnerMode, owner_mode)
DOVEK_INFORMATION_VALUE(int32_t, GetWrongOwner, wrong_owner)
DOVEK_INFORMATION_VALUE(int32_t, GetLoggable, loggable)
DOVEK_INFORMATION_VALUE(int32_t, GetLogIndex, log_index)

// Indexes, key segments and duplicate conflicts.
DOVEK_INFORMATION_VALUE(int32_t, GetIndexCount, index_count)
DOVEK_INFORMATION_VALUE(int32_t, GetDuplicateRecordConflictIndex, duplicate_record_conflict_index)
DOVEK_INFORMATION_VALUE(int64_t, GetDuplicateRecordConflictCursorPosition,
                        duplicate_record_conflict_cursor_position)

DOVEKC_API int32_t DovekFileInformationGetSegmentCount(dovek_file_information information) {
  return ReadPicture(information, [](const FileInformation& i) {
    return static_cast<int32_t>(i.segments.size());
  });
}

// Writes the description of segment `number` into the key segment object, which then reports it
// through its getters. The status is recorded on both objects.
DOVEKC_API int32_t DovekFileInformationGetKeySegment(dovek_file_information information,
                                                     dovek_key_segment key_segment,
                                                     int32_t number) {
  auto* segment = dovek::engine::Lookup<dovek::engine::KeySegmentObject>(key_segment);
  if (segment == nullptr) {
    auto* object = dovek::engine::Lookup<dovek::engine::Information>(information);
    if (object != nullptr) object->last_status = DOVEK_STATUS_CODE_INVALID_HANDLE;
    return DOVEK_STATUS_CODE_INVALID_HANDLE;
  }
  int32_t status;
  dovek::engine::Information* object = dovek::engine::FilledInformation(information, &status);
  if (object == nullptr) return segment->last_status = status;
  if (number < 0 || static_cast<size_t>(number) >= object->info.segments.size()) {
    return object->last_status = segment->last_status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  segment->description = object->info.segments[static_cast<size_t>(number)];
  segment->definition = segment->description.field;
  return object->last_status = segment->last_status = DOVEK_STATUS_CODE_SUCCESS;
}

// Segment files: an engine file is one file.
DOVEK_INFORMATION_ABSENT(GetSegmented)

DOVEKC_API int32_t DovekFileInformationGetSegmentFileName(dovek_file_information information,
                                                          int32_t segment_number, char* buffer,
                                                          int32_t size) {
  int32_t status;
  dovek::engine::Information* object = dovek::engine::FilledInformation(information, &status);
  if (object == nullptr) return status;
  if (segment_number < 0) return object->last_status = DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  return ReadName(information, buffer, size, dovek::engine::NoName);
}

// Activity.
DOVEK_INFORMATION_VALUE(int32_t, GetClientTransactions, client_transactions)
DOVEK_INFORMATION_VALUE(int32_t, GetContinuousOperation, continuous_operation)
DOVEK_INFORMATION_VALUE(int32_t, GetExplicitLocks, explicit_locks)

// Lock owner of the handle's last lock conflict.
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerClientIdentifier, lock_owner_client_identifier)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerServiceAgentIdentifier,
                        lock_owner_service_agent_identifier)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerSameProcess, lock_owner_same_process)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerExplicitLockMode, lock_owner_explicit_lock_mode)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerFileLock, lock_owner_file_lock)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerRecordLock, lock_owner_record_lock)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerImplicitLock, lock_owner_implicit_lock)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerPageLockType, lock_owner_page_lock_type)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerIndex, lock_owner_index)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerTransactionLevel, lock_owner_transaction_level)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerTimeInTransaction, lock_owner_time_in_transaction)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerWriteHold, lock_owner_write_hold)
DOVEK_INFORMATION_VALUE(int32_t, GetLockOwnerWriteNoWait, lock_owner_write_no_wait)

DOVEKC_API int32_t DovekFileInformationGetLockOwnerName(dovek_file_information information,
                                                        char* buffer, int32_t size) {
  return ReadName(information, buffer, size,
                  [](const FileInformation& i) -> const std::string& { return i.lock_owner_name; });
}

// Gateway: none in an embedded engine.
DOVEK_INFORMATION_ABSENT_NAME(GetGatewayName)
DOVEK_INFORMATION_ABSENT(GetGatewayMajorVersion)
DOVEK_INFORMATION_ABSENT(GetGatewayMinorVersion)
DOVEK_INFORMATION_ABSENT(GetGatewayPatchLevel)
DOVEK_INFORMATION_ABSENT(GetGatewayPlatform)

// Referential integrity: none.
DOVEK_INFORMATION_ABSENT(GetReferentialIntegrityConstraints)
DOVEK_INFORMATION_ABSENT_NAME(GetReferentialIntegrityFileName)
DOVEK_INFORMATION_ABSENT(GetReferentialIntegrityOperationCode)

DOVEKC_API int64_t
DovekFileInformationGetReferentialIntegrityCursorPosition(dovek_file_information information) {
  return ReadPicture(information, [](const FileInformation&) -> int64_t { return 0; });
}

// Security: the embedded engine relies on the operating system's file rights.
DOVEK_INFORMATION_ABSENT(GetSecurityHandleAuthenticationByDatabase)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleAuthorizationByDatabase)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleDkpasswd)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleExplicit)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleImplicit)
DOVEK_INFORMATION_ABSENT(GetSecurityHandlePAM)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleRTSSComplete)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleRTSSDisabled)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleRTSSPreauthorized)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleTrusted)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleWindowsNamedPipe)
DOVEK_INFORMATION_ABSENT(GetSecurityHandleWorkgroup)
DOVEK_INFORMATION_ABSENT_NAME(GetSecurityHandleDatabaseName)
DOVEK_INFORMATION_ABSENT_NAME(GetSecurityHandleTableName)
DOVEK_INFORMATION_ABSENT_NAME(GetSecurityHandleUserName)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseAuthenticationByDatabase)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseAuthorizationByDatabase)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseDkpasswd)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseExplicit)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseImplicit)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabasePAM)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseRTSSComplete)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseRTSSDisabled)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseRTSSPreauthorized)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseTrusted)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseWindowsNamedPipe)
DOVEK_INFORMATION_ABSENT(GetSecurityCurrentDatabaseWorkgroup)
DOVEK_INFORMATION_ABSENT_NAME(GetSecurityCurrentDatabaseName)
DOVEK_INFORMATION_ABSENT_NAME(GetSecurityCurrentUserName)

// Permissions: the operating system's.
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionAlter)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionCreateFile)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionCreateRecord)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionCreateStoredProcedure)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionCreateView)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionDelete)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionExecute)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionNoRights)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionOpen)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionRead)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionRefer)
DOVEK_INFORMATION_ABSENT(GetSecurityPermissionUpdate)

// System index: none.
DOVEK_INFORMATION_ABSENT(GetSystemIndexPresent)
DOVEK_INFORMATION_ABSENT(GetSystemIndexSize)
DOVEK_INFORMATION_ABSENT(GetSystemIndexUsed)
DOVEK_INFORMATION_ABSENT(GetSystemIndexVersion)

}  // extern "C"
