// DovekFileInformation: what the engine reports about one open file. Every getter is one engine
// call; nothing is cached. Each of the nine name getters without a caller buffer has a buffer of
// its own (zero at load, kept for the life of the library, shared by every object), so a text
// returned by one of them is changed only by the next call of the same getter.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;
using dovek::internal::TextOnSuccess;

namespace {

// One constant sets both the length of the arrays below and the size told to the engine. Keep it
// that way: a size larger than the array would let the engine write past its end.
constexpr int32_t kNameBufferSize = dovek::internal::kTextBufferSize;

// Written only by the GetSegmentFileName form without a buffer. The segment number does not select
// a buffer, so the name of one segment replaces that of another.
char segment_file_name_buffer[kNameBufferSize];
char lock_owner_name_buffer[kNameBufferSize];
char gateway_name_buffer[kNameBufferSize];
char referential_integrity_file_name_buffer[kNameBufferSize];
// The names for the security handle and for the current database have separate buffers, so a
// caller can hold both database names at once and compare them.
char security_handle_database_name_buffer[kNameBufferSize];
char security_handle_table_name_buffer[kNameBufferSize];
char security_handle_user_name_buffer[kNameBufferSize];
char security_current_database_name_buffer[kNameBufferSize];
char security_current_user_name_buffer[kNameBufferSize];

}  // namespace

// The engine writes the new handle into the member. No file is named here:
// DovekFile::GetInformation later passes this handle together with a file's handle, so call it
// before relying on the getters.
DovekFileInformation::DovekFileInformation() { DovekFileInformationAllocate(&information_); }

DovekFileInformation::~DovekFileInformation() { DovekFileInformationFree(information_); }

DovekFileInformation& DovekFileInformation::operator=(const DovekFileInformation& other) {
  information_ = other.information_;
  return *this;
}

// DovekFile::GetInformation uses this to reach the engine object. The handle is only lent and must
// not be used once this object is destroyed.
dovek_file_information DovekFileInformation::GetDovekFileInformation() { return information_; }

// Most getters return a bare number or an enumeration value with no room for a status, so a
// doubtful result is followed up here. Ask right after that getter, before another call can
// replace the answer.
Dovek::StatusCode DovekFileInformation::GetLastStatusCode() {
  return AsStatus(DovekFileInformationGetLastStatusCode(information_));
}

// The cast does not test the number, here or in the other enumeration getters: a value without a
// named enumerator is not caught, so a switch over the result needs a default branch.
Dovek::FileVersion DovekFileInformation::GetFileVersion() {
  return static_cast<Dovek::FileVersion>(DovekFileInformationGetFileVersion(information_));
}

int32_t DovekFileInformation::GetFixedRecordLength() {
  return DovekFileInformationGetFixedRecordLength(information_);
}

Dovek::VariableLengthRecordsMode DovekFileInformation::GetVariableLengthRecordsMode() {
  return static_cast<Dovek::VariableLengthRecordsMode>(
      DovekFileInformationGetVariableLengthRecordsMode(information_));
}

// The result is an enumeration value and not promised to be a number of bytes;
// Dovek::PageSizeToString gives its text.
Dovek::PageSize DovekFileInformation::GetPageSize() {
  return static_cast<Dovek::PageSize>(DovekFileInformationGetPageSize(information_));
}

// Returned as the engine's int32_t and not narrowed to bool, so an answer other than 0 or 1 is not
// lost. The other yes-or-no getters keep to the same rule; test for the exact value instead of for
// nonzero.
int32_t DovekFileInformation::GetPageCompression() {
  return DovekFileInformationGetPageCompression(information_);
}

int32_t DovekFileInformation::GetPagePreallocation() {
  return DovekFileInformationGetPagePreallocation(information_);
}

Dovek::RecordCompressionMode DovekFileInformation::GetRecordCompressionMode() {
  return static_cast<Dovek::RecordCompressionMode>(
      DovekFileInformationGetRecordCompressionMode(information_));
}

Dovek::FreeSpaceThreshold DovekFileInformation::GetFreeSpaceThreshold() {
  return static_cast<Dovek::FreeSpaceThreshold>(
      DovekFileInformationGetFreeSpaceThreshold(information_));
}

Dovek::SystemDataMode DovekFileInformation::GetSystemDataMode() {
  return static_cast<Dovek::SystemDataMode>(DovekFileInformationGetSystemDataMode(information_));
}

int32_t DovekFileInformation::GetKeyOnly() { return DovekFileInformationGetKeyOnly(information_); }

int32_t DovekFileInformation::GetBalancedIndexes() {
  return DovekFileInformationGetBalancedIndexes(information_);
}

int32_t DovekFileInformation::GetUnusedDuplicatePointerCount() {
  return DovekFileInformationGetUnusedDuplicatePointerCount(information_);
}

// Record counts are 64 bits wide, unlike the page, index and segment counts; storing the result in
// an int32_t could cut it short.
int64_t DovekFileInformation::GetRecordCount() {
  return DovekFileInformationGetRecordCount(information_);
}

int32_t DovekFileInformation::GetUnusedPageCount() {
  return DovekFileInformationGetUnusedPageCount(information_);
}

int32_t DovekFileInformation::GetIdentifier() {
  return DovekFileInformationGetIdentifier(information_);
}

// A 32-bit value, while the conversions in Dovek take 64-bit timestamps. It is handed back without
// any conversion, so do not assume that the two use the same unit.
int32_t DovekFileInformation::GetOpenTimestamp() {
  return DovekFileInformationGetOpenTimestamp(information_);
}

int32_t DovekFileInformation::GetUsageCount() {
  return DovekFileInformationGetUsageCount(information_);
}

int32_t DovekFileInformation::GetHandleCount() {
  return DovekFileInformationGetHandleCount(information_);
}

int32_t DovekFileInformation::GetReadOnly() {
  return DovekFileInformationGetReadOnly(information_);
}

// The same enumeration type that DovekFile::SetOwner takes, so a mode read here can be compared
// with one that was set.
Dovek::OwnerMode DovekFileInformation::GetOwnerMode() {
  return static_cast<Dovek::OwnerMode>(DovekFileInformationGetOwnerMode(information_));
}

int32_t DovekFileInformation::GetWrongOwner() {
  return DovekFileInformationGetWrongOwner(information_);
}

int32_t DovekFileInformation::GetLoggable() {
  return DovekFileInformationGetLoggable(information_);
}

// Cast to Dovek::Index, so the answer is an index name and not a count or a flag like the getters
// around it.
Dovek::Index DovekFileInformation::GetLogIndex() {
  return static_cast<Dovek::Index>(DovekFileInformationGetLogIndex(information_));
}

int32_t DovekFileInformation::GetIndexCount() {
  return DovekFileInformationGetIndexCount(information_);
}

int32_t DovekFileInformation::GetSegmentCount() {
  return DovekFileInformationGetSegmentCount(information_);
}

// The key segment is required and not tested for 2007; a null one reaches the engine as a null
// handle, which the engine answers with a status.
Dovek::StatusCode DovekFileInformation::GetKeySegment(DovekKeySegment* key_segment,
                                                      int32_t number) {
  // The handle is fetched before the engine call because the result goes into the caller's key
  // segment object; the return value carries only the status.
  dovek_key_segment segment_handle =
      key_segment == nullptr ? nullptr : key_segment->GetDovekKeySegment();
  // The number is passed on without being shifted or checked against GetSegmentCount, so one out
  // of range is answered by the engine's status.
  return AsStatus(DovekFileInformationGetKeySegment(information_, segment_handle, number));
}

// Gives one half of the conflict; GetDuplicateRecordConflictCursorPosition gives the other.
// Together they have the types that DovekFile::RecordRetrieveByCursorPosition takes for its index
// and position.
Dovek::Index DovekFileInformation::GetDuplicateRecordConflictIndex() {
  return static_cast<Dovek::Index>(
      DovekFileInformationGetDuplicateRecordConflictIndex(information_));
}

int64_t DovekFileInformation::GetDuplicateRecordConflictCursorPosition() {
  return DovekFileInformationGetDuplicateRecordConflictCursorPosition(information_);
}

int32_t DovekFileInformation::GetSegmented() {
  return DovekFileInformationGetSegmented(information_);
}

// The caller owns the buffer, so the name lasts as long as the caller wants and the status is
// returned directly. Use this form when several names are needed at the same time.
Dovek::StatusCode DovekFileInformation::GetSegmentFileName(int32_t segment_number, char* buffer,
                                                           int32_t size) {
  return AsStatus(
      DovekFileInformationGetSegmentFileName(information_, segment_number, buffer, size));
}

// Calls the engine directly instead of the form above, so TextOnSuccess gets the engine's own
// return value. Take a copy before asking for the next segment: after a call for segment 1 and one
// for segment 2, the first pointer also shows the second name.
const char* DovekFileInformation::GetSegmentFileName(int32_t segment_number) {
  return TextOnSuccess(DovekFileInformationGetSegmentFileName(
                           information_, segment_number, segment_file_name_buffer, kNameBufferSize),
                       segment_file_name_buffer);
}

int32_t DovekFileInformation::GetClientTransactions() {
  return DovekFileInformationGetClientTransactions(information_);
}

int32_t DovekFileInformation::GetContinuousOperation() {
  return DovekFileInformationGetContinuousOperation(information_);
}

int32_t DovekFileInformation::GetExplicitLocks() {
  return DovekFileInformationGetExplicitLocks(information_);
}

// Starts the group of getters about the owner of a lock. Each is an engine call of its own on the
// same handle, so do not refresh this object through DovekFile::GetInformation between them, or
// the answers may describe different moments.
int32_t DovekFileInformation::GetLockOwnerClientIdentifier() {
  return DovekFileInformationGetLockOwnerClientIdentifier(information_);
}

int32_t DovekFileInformation::GetLockOwnerServiceAgentIdentifier() {
  return DovekFileInformationGetLockOwnerServiceAgentIdentifier(information_);
}

Dovek::StatusCode DovekFileInformation::GetLockOwnerName(char* buffer, int32_t size) {
  return AsStatus(DovekFileInformationGetLockOwnerName(information_, buffer, size));
}

// The engine call is an argument of TextOnSuccess, so it has finished and filled the buffer before
// TextOnSuccess looks at the outcome. The second argument is only an address, so the order in
// which the two are evaluated does not matter.
const char* DovekFileInformation::GetLockOwnerName() {
  return TextOnSuccess(
      DovekFileInformationGetLockOwnerName(information_, lock_owner_name_buffer, kNameBufferSize),
      lock_owner_name_buffer);
}

int32_t DovekFileInformation::GetLockOwnerSameProcess() {
  return DovekFileInformationGetLockOwnerSameProcess(information_);
}

// Shares its type with the lock_mode argument of the record retrieves, so Dovek::LockModeToString
// can give its text.
Dovek::LockMode DovekFileInformation::GetLockOwnerExplicitLockMode() {
  return static_cast<Dovek::LockMode>(
      DovekFileInformationGetLockOwnerExplicitLockMode(information_));
}

// File, record and implicit locks are separate questions to the engine. Nothing here makes one
// exclude another, so a caller that wants the whole picture asks all three.
int32_t DovekFileInformation::GetLockOwnerFileLock() {
  return DovekFileInformationGetLockOwnerFileLock(information_);
}

int32_t DovekFileInformation::GetLockOwnerRecordLock() {
  return DovekFileInformationGetLockOwnerRecordLock(information_);
}

int32_t DovekFileInformation::GetLockOwnerImplicitLock() {
  return DovekFileInformationGetLockOwnerImplicitLock(information_);
}

// A separate type from Dovek::LockMode, with its own text function, Dovek::PageLockTypeToString;
// the two must not be compared by number.
Dovek::PageLockType DovekFileInformation::GetLockOwnerPageLockType() {
  return static_cast<Dovek::PageLockType>(
      DovekFileInformationGetLockOwnerPageLockType(information_));
}

Dovek::Index DovekFileInformation::GetLockOwnerIndex() {
  return static_cast<Dovek::Index>(DovekFileInformationGetLockOwnerIndex(information_));
}

int32_t DovekFileInformation::GetLockOwnerTransactionLevel() {
  return DovekFileInformationGetLockOwnerTransactionLevel(information_);
}

int32_t DovekFileInformation::GetLockOwnerTimeInTransaction() {
  return DovekFileInformationGetLockOwnerTimeInTransaction(information_);
}

int32_t DovekFileInformation::GetLockOwnerWriteHold() {
  return DovekFileInformationGetLockOwnerWriteHold(information_);
}

int32_t DovekFileInformation::GetLockOwnerWriteNoWait() {
  return DovekFileInformationGetLockOwnerWriteNoWait(information_);
}

Dovek::StatusCode DovekFileInformation::GetGatewayName(char* buffer, int32_t size) {
  return AsStatus(DovekFileInformationGetGatewayName(information_, buffer, size));
}

// The buffer belongs to the library, not to this object: the caller must not free it, and a call
// on a different DovekFileInformation object overwrites the same text.
const char* DovekFileInformation::GetGatewayName() {
  return TextOnSuccess(
      DovekFileInformationGetGatewayName(information_, gateway_name_buffer, kNameBufferSize),
      gateway_name_buffer);
}

// The version comes in three parts from three calls. To compare versions, compare the major
// numbers first, then the minor ones, then the patch levels.
int32_t DovekFileInformation::GetGatewayMajorVersion() {
  return DovekFileInformationGetGatewayMajorVersion(information_);
}

int32_t DovekFileInformation::GetGatewayMinorVersion() {
  return DovekFileInformationGetGatewayMinorVersion(information_);
}

int32_t DovekFileInformation::GetGatewayPatchLevel() {
  return DovekFileInformationGetGatewayPatchLevel(information_);
}

// Returned as a plain number because no enumeration is applied to it; this class offers no text
// for it.
int32_t DovekFileInformation::GetGatewayPlatform() {
  return DovekFileInformationGetGatewayPlatform(information_);
}

int32_t DovekFileInformation::GetReferentialIntegrityConstraints() {
  return DovekFileInformationGetReferentialIntegrityConstraints(information_);
}

Dovek::StatusCode DovekFileInformation::GetReferentialIntegrityFileName(char* buffer,
                                                                        int32_t size) {
  return AsStatus(DovekFileInformationGetReferentialIntegrityFileName(information_, buffer, size));
}

// The text form gives up the status code. When the reason for a failure matters, use the form with
// a caller's buffer, which returns it.
const char* DovekFileInformation::GetReferentialIntegrityFileName() {
  return TextOnSuccess(DovekFileInformationGetReferentialIntegrityFileName(
                           information_, referential_integrity_file_name_buffer, kNameBufferSize),
                       referential_integrity_file_name_buffer);
}

// The engine's number is passed on undecoded. With the file name and the cursor position it makes
// up a report of three separate calls, so read all three before refreshing this object.
int32_t DovekFileInformation::GetReferentialIntegrityOperationCode() {
  return DovekFileInformationGetReferentialIntegrityOperationCode(information_);
}

int64_t DovekFileInformation::GetReferentialIntegrityCursorPosition() {
  return DovekFileInformationGetReferentialIntegrityCursorPosition(information_);
}

// First of twelve flags about the security handle. Each is fetched on its own, and no combination
// is ruled out here, so finding one set does not answer the others.
int32_t DovekFileInformation::GetSecurityHandleAuthenticationByDatabase() {
  return DovekFileInformationGetSecurityHandleAuthenticationByDatabase(information_);
}

int32_t DovekFileInformation::GetSecurityHandleAuthorizationByDatabase() {
  return DovekFileInformationGetSecurityHandleAuthorizationByDatabase(information_);
}

int32_t DovekFileInformation::GetSecurityHandleDkpasswd() {
  return DovekFileInformationGetSecurityHandleDkpasswd(information_);
}

int32_t DovekFileInformation::GetSecurityHandleExplicit() {
  return DovekFileInformationGetSecurityHandleExplicit(information_);
}

int32_t DovekFileInformation::GetSecurityHandleImplicit() {
  return DovekFileInformationGetSecurityHandleImplicit(information_);
}

int32_t DovekFileInformation::GetSecurityHandlePAM() {
  return DovekFileInformationGetSecurityHandlePAM(information_);
}

int32_t DovekFileInformation::GetSecurityHandleRTSSComplete() {
  return DovekFileInformationGetSecurityHandleRTSSComplete(information_);
}

int32_t DovekFileInformation::GetSecurityHandleRTSSDisabled() {
  return DovekFileInformationGetSecurityHandleRTSSDisabled(information_);
}

int32_t DovekFileInformation::GetSecurityHandleRTSSPreauthorized() {
  return DovekFileInformationGetSecurityHandleRTSSPreauthorized(information_);
}

int32_t DovekFileInformation::GetSecurityHandleTrusted() {
  return DovekFileInformationGetSecurityHandleTrusted(information_);
}

int32_t DovekFileInformation::GetSecurityHandleWindowsNamedPipe() {
  return DovekFileInformationGetSecurityHandleWindowsNamedPipe(information_);
}

int32_t DovekFileInformation::GetSecurityHandleWorkgroup() {
  return DovekFileInformationGetSecurityHandleWorkgroup(information_);
}

Dovek::StatusCode DovekFileInformation::GetSecurityHandleDatabaseName(char* buffer, int32_t size) {
  return AsStatus(DovekFileInformationGetSecurityHandleDatabaseName(information_, buffer, size));
}

// Callers on several threads share this buffer even when each has its own object, and no lock is
// taken here; they must take turns or use the form with their own buffer.
const char* DovekFileInformation::GetSecurityHandleDatabaseName() {
  return TextOnSuccess(DovekFileInformationGetSecurityHandleDatabaseName(
                           information_, security_handle_database_name_buffer, kNameBufferSize),
                       security_handle_database_name_buffer);
}

Dovek::StatusCode DovekFileInformation::GetSecurityHandleTableName(char* buffer, int32_t size) {
  return AsStatus(DovekFileInformationGetSecurityHandleTableName(information_, buffer, size));
}

// Only the security handle has a table name; the current database getters below offer just a
// database name and a user name.
const char* DovekFileInformation::GetSecurityHandleTableName() {
  return TextOnSuccess(DovekFileInformationGetSecurityHandleTableName(
                           information_, security_handle_table_name_buffer, kNameBufferSize),
                       security_handle_table_name_buffer);
}

Dovek::StatusCode DovekFileInformation::GetSecurityHandleUserName(char* buffer, int32_t size) {
  return AsStatus(DovekFileInformationGetSecurityHandleUserName(information_, buffer, size));
}

const char* DovekFileInformation::GetSecurityHandleUserName() {
  return TextOnSuccess(DovekFileInformationGetSecurityHandleUserName(
                           information_, security_handle_user_name_buffer, kNameBufferSize),
                       security_handle_user_name_buffer);
}

// Repeats the twelve flags of the security handle for the current database, in the same order and
// through separate engine functions. A flag added to one group probably belongs in the other as
// well.
int32_t DovekFileInformation::GetSecurityCurrentDatabaseAuthenticationByDatabase() {
  return DovekFileInformationGetSecurityCurrentDatabaseAuthenticationByDatabase(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseAuthorizationByDatabase() {
  return DovekFileInformationGetSecurityCurrentDatabaseAuthorizationByDatabase(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseDkpasswd() {
  return DovekFileInformationGetSecurityCurrentDatabaseDkpasswd(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseExplicit() {
  return DovekFileInformationGetSecurityCurrentDatabaseExplicit(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseImplicit() {
  return DovekFileInformationGetSecurityCurrentDatabaseImplicit(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabasePAM() {
  return DovekFileInformationGetSecurityCurrentDatabasePAM(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseRTSSComplete() {
  return DovekFileInformationGetSecurityCurrentDatabaseRTSSComplete(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseRTSSDisabled() {
  return DovekFileInformationGetSecurityCurrentDatabaseRTSSDisabled(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseRTSSPreauthorized() {
  return DovekFileInformationGetSecurityCurrentDatabaseRTSSPreauthorized(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseTrusted() {
  return DovekFileInformationGetSecurityCurrentDatabaseTrusted(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseWindowsNamedPipe() {
  return DovekFileInformationGetSecurityCurrentDatabaseWindowsNamedPipe(information_);
}

int32_t DovekFileInformation::GetSecurityCurrentDatabaseWorkgroup() {
  return DovekFileInformationGetSecurityCurrentDatabaseWorkgroup(information_);
}

Dovek::StatusCode DovekFileInformation::GetSecurityCurrentDatabaseName(char* buffer, int32_t size) {
  return AsStatus(DovekFileInformationGetSecurityCurrentDatabaseName(information_, buffer, size));
}

// Uses a different buffer from GetSecurityHandleDatabaseName, so calling one leaves the text
// returned by the other in place.
const char* DovekFileInformation::GetSecurityCurrentDatabaseName() {
  return TextOnSuccess(DovekFileInformationGetSecurityCurrentDatabaseName(
                           information_, security_current_database_name_buffer, kNameBufferSize),
                       security_current_database_name_buffer);
}

Dovek::StatusCode DovekFileInformation::GetSecurityCurrentUserName(char* buffer, int32_t size) {
  return AsStatus(DovekFileInformationGetSecurityCurrentUserName(information_, buffer, size));
}

// The pointer stays valid after this object is destroyed, because the buffer lives as long as the
// library; only the text in it can change.
const char* DovekFileInformation::GetSecurityCurrentUserName() {
  return TextOnSuccess(DovekFileInformationGetSecurityCurrentUserName(
                           information_, security_current_user_name_buffer, kNameBufferSize),
                       security_current_user_name_buffer);
}

// First of the permission getters. Each right is a separate engine call that returns an int32_t,
// so a full list of rights is built by the caller, one call at a time.
int32_t DovekFileInformation::GetSecurityPermissionAlter() {
  return DovekFileInformationGetSecurityPermissionAlter(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionCreateFile() {
  return DovekFileInformationGetSecurityPermissionCreateFile(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionCreateRecord() {
  return DovekFileInformationGetSecurityPermissionCreateRecord(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionCreateStoredProcedure() {
  return DovekFileInformationGetSecurityPermissionCreateStoredProcedure(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionCreateView() {
  return DovekFileInformationGetSecurityPermissionCreateView(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionDelete() {
  return DovekFileInformationGetSecurityPermissionDelete(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionExecute() {
  return DovekFileInformationGetSecurityPermissionExecute(information_);
}

// Asked of the engine directly and not worked out from the other permissions, so this class does
// not ensure that it agrees with them.
int32_t DovekFileInformation::GetSecurityPermissionNoRights() {
  return DovekFileInformationGetSecurityPermissionNoRights(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionOpen() {
  return DovekFileInformationGetSecurityPermissionOpen(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionRead() {
  return DovekFileInformationGetSecurityPermissionRead(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionRefer() {
  return DovekFileInformationGetSecurityPermissionRefer(information_);
}

int32_t DovekFileInformation::GetSecurityPermissionUpdate() {
  return DovekFileInformationGetSecurityPermissionUpdate(information_);
}

// The four system index getters do not consult one another: size, use and version are requested
// even when this one reports no system index, so check presence first.
int32_t DovekFileInformation::GetSystemIndexPresent() {
  return DovekFileInformationGetSystemIndexPresent(information_);
}

int32_t DovekFileInformation::GetSystemIndexSize() {
  return DovekFileInformationGetSystemIndexSize(information_);
}

int32_t DovekFileInformation::GetSystemIndexUsed() {
  return DovekFileInformationGetSystemIndexUsed(information_);
}

// A plain number, unlike GetFileVersion, whose result is cast to an enumeration;
// Dovek::FileVersionToString is not meant for it.
int32_t DovekFileInformation::GetSystemIndexVersion() {
  return DovekFileInformationGetSystemIndexVersion(information_);
}
