// Functions of this part of the engine that are not built yet. Each answers
// DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; the entry goes away when the function is built.
#include "dovekC.h"

extern "C" {

// The pointer parameter has no name and is never written, so the caller's variable still holds its
// earlier content after the call; only the status tells that no client handle was made. When the
// real function is built elsewhere in the library, this entry must be removed in the same change,
// because two definitions of one extern "C" name do not link together.
DOVEKC_API int32_t DovekClientAllocate(dovek_client*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The handle is not looked up, so a null, stale or invented one gets the same status as any other,
// not an invalid handle status.
DOVEKC_API int32_t DovekClientFree(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientLogin(dovek_client, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// C linkage does not encode parameter types, so the narrow and wide forms cannot be overloads of
// one name; each W form needs its own entry, here and when it is built.
DOVEKC_API int32_t DovekClientLoginW(dovek_client, const dovek_wchar*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientLogout(dovek_client, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientLogoutW(dovek_client, const dovek_wchar*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientReset(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientStop(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Nothing is recorded on a client by the functions here, so this answer is fixed and does not
// reflect the outcome of an earlier call.
DOVEKC_API int32_t DovekClientGetLastStatusCode(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The status code travels in the return value itself, so a caller must compare it with
// DOVEK_STATUS_CODE_NOT_AVAILABLE_YET before treating it as an identifier.
DOVEKC_API int32_t DovekClientGetClientIdentifier(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientGetServiceAgentIdentifier(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientSetCurrentDirectory(dovek_client, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientSetCurrentDirectoryW(dovek_client, const dovek_wchar*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The buffer is left untouched, without even a terminating zero, so a caller must not read it as a
// string after this status.
DOVEKC_API int32_t DovekClientGetCurrentDirectory(dovek_client, int32_t, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientGetCurrentDirectoryW(dovek_client, int32_t, dovek_wchar*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientContinuousOperationBegin(dovek_client, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientContinuousOperationBeginW(dovek_client, const dovek_wchar*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientContinuousOperationEnd(dovek_client, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientContinuousOperationEndW(dovek_client, const dovek_wchar*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// No transaction state changes: Begin, End and Abort give the same answer in whatever order they
// are called.
DOVEKC_API int32_t DovekClientTransactionBegin(dovek_client, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientTransactionEnd(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientTransactionAbort(dovek_client) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The version object is not filled: its `filled` flag and version numbers stay as they were.
DOVEKC_API int32_t DovekClientGetVersion(dovek_client, dovek_version, dovek_file) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The attribute handles are not read, so a fixed record length of 0 gets the same answer here as a
// complete definition.
DOVEKC_API int32_t DovekClientFileCreate(dovek_client, dovek_file_attributes, dovek_index_attributes, const char*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientFileCreateW(dovek_client, dovek_file_attributes, dovek_index_attributes, const dovek_wchar*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// As with DovekClientAllocate, the file handle pointer is not written; a caller that ignores the
// status goes on with whatever its variable held.
DOVEKC_API int32_t DovekClientFileOpen(dovek_client, dovek_file*, const char*, const char*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientFileOpenW(dovek_client, dovek_file*, const dovek_wchar*, const char*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientFileClose(dovek_client, dovek_file) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientFileDelete(dovek_client, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientFileDeleteW(dovek_client, const dovek_wchar*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientFileRename(dovek_client, const char*, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekClientFileRenameW(dovek_client, const dovek_wchar*, const dovek_wchar*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordUnlock(dovek_file, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileUnlockCursorPosition(dovek_file, int64_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// No picture is taken, so the information object keeps its earlier `filled` flag and contents.
DOVEKC_API int32_t DovekFileGetInformation(dovek_file, dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileSetOwner(dovek_file, int32_t, const char*, const char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// A constant too: it neither reads a status from the file handle nor tells whether that handle is
// open.
DOVEKC_API int32_t DovekFileGetLastStatusCode(dovek_file) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }

}  // extern "C"
