// Functions of this part of the engine that are not built yet. Each answers
// DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; the entry goes away when the function is built.
#include "dovekC.h"

extern "C" {

// Gives the flat C interface fixed answers for text and timestamp conversion, attribute, filter,
// bulk, version and file information calls, so programs that use them still link. No function
// reads its arguments, which is why they are unnamed, and none keeps state, so any handle and any
// order of calls gives the same outcome. The answer follows from the return type alone: text
// functions give one literal, 64-bit functions give 0 and 32-bit functions give the status code.
// An entry must leave when its function is defined elsewhere in the library, since two definitions
// of one C symbol clash at link time.
DOVEKC_API const char* DovekACSModeToString(int32_t) { return "not available yet"; }
// The literal has static storage, so the pointer stays valid for as long as the library is loaded.
// The caller must neither free it nor write to it.
DOVEKC_API const char* DovekDataTypeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekDuplicateModeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekFileVersionToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekFreeSpaceThresholdToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekIndexToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekLockModeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekNullKeyModeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekOwnerModeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekPageLockTypeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekPageSizeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekRecordCompressionModeToString(int32_t) { return "not available yet"; }
// Status 0 and DOVEK_STATUS_CODE_NOT_AVAILABLE_YET itself both give the same text, so a message
// built from this function needs the number beside it to tell one failure from another.
DOVEKC_API const char* DovekStatusCodeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekSystemDataModeToString(int32_t) { return "not available yet"; }
DOVEKC_API const char* DovekVariableLengthRecordsModeToString(int32_t) { return "not available yet"; }
// The three types that DovekClientGetVersion names, DOVEK_VERSION_TYPE_NONE,
// DOVEK_VERSION_TYPE_CLIENT_LIBRARY and DOVEK_VERSION_TYPE_EMBEDDED_ENGINE, are not told apart
// here.
DOVEKC_API const char* DovekVersionTypeToString(int32_t) { return "not available yet"; }
// The converted value is the whole return, which leaves no channel for a status, so the answer is
// 0 for every input. For example, 1000000 becomes 0, and a caller cannot tell that from a real
// result of 0.
DOVEKC_API int64_t DovekTimestampToUnixEpochMicroseconds(int64_t) { return 0; }
// A round trip through the two conversions does not keep its input: 1000000 goes to 0 here and
// stays 0 on the way back. Only 0 comes back unchanged.
DOVEKC_API int64_t DovekUnixEpochMicrosecondsToTimestamp(int64_t) { return 0; }
// The handle would come back through the pointer, but nothing is stored there, so the caller's
// variable keeps whatever it held before. Callers must go by the status and not by the handle, and
// an uninitialized variable is still uninitialized after the call.
DOVEKC_API int32_t DovekFileAttributesAllocate(dovek_file_attributes*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The handle arrives by value, so the caller's variable cannot be cleared from here, and nothing
// is released. Cleanup code that checks the result of this call sees the same status that the
// allocation gave.
DOVEKC_API int32_t DovekFileAttributesFree(dovek_file_attributes) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The setters from here to DovekFileAttributesSetVariableLengthRecordsMode check no range and
// store no value. An accepted setting and an impossible one get the same status, so the answer
// says nothing about whether the value was valid.
DOVEKC_API int32_t DovekFileAttributesSetBalancedIndexes(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetFileVersion(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetFixedRecordLength(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetFreeSpaceThreshold(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetKeyOnly(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Takes two numbers where the neighbouring setters take one. Both are plain int32_t, so the
// compiler does not notice when a caller swaps them, and no check here does either.
DOVEKC_API int32_t DovekFileAttributesSetPageSize(dovek_file_attributes, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetPreallocatedPageCount(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetRecordCompressionMode(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetReservedDuplicatePointerCount(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetSystemDataMode(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileAttributesSetVariableLengthRecordsMode(dovek_file_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Index attributes have a handle type of their own, apart from file attributes, and are what
// DovekFileIndexCreate takes as its second argument. No object is made here to pass on to it.
DOVEKC_API int32_t DovekIndexAttributesAllocate(dovek_index_attributes*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekIndexAttributesFree(dovek_index_attributes) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Joins two handles, yet neither is looked up and no reference to the segment is kept. The segment
// therefore stays entirely with the caller, and the status does not show which of the two handles
// was bad, if one was.
DOVEKC_API int32_t DovekIndexAttributesAddKeySegment(dovek_index_attributes, dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekIndexAttributesSetACSMode(dovek_index_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The text is not read and its pointer is not kept, so the caller's buffer may be changed or
// released as soon as the call returns. A null pointer gets the same status as a name.
DOVEKC_API int32_t DovekIndexAttributesSetACSName(dovek_index_attributes, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekIndexAttributesSetACSNumber(dovek_index_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Carries two text pointers and one length. The length is not applied to either pointer, so a
// negative or too large number causes no read past a buffer here.
DOVEKC_API int32_t DovekIndexAttributesSetACSUserDefined(dovek_index_attributes, const char*, const char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekIndexAttributesSetDuplicateMode(dovek_index_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// No index number is recorded, so giving two attribute objects the same number is not noticed as a
// duplicate at this point.
DOVEKC_API int32_t DovekIndexAttributesSetIndex(dovek_index_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekIndexAttributesSetModifiable(dovek_index_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The key segment handle is shared by two groups: DovekIndexAttributesAddKeySegment takes one as
// input, and DovekFileInformationGetKeySegment takes one beside the file information. A change to
// the handle type touches both.
DOVEKC_API int32_t DovekKeySegmentAllocate(dovek_key_segment*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentFree(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The three numbers have the same type, so their order is held only by the declaration in
// dovekC.h. A definition that replaces this one must keep that order, because a mix-up compiles
// without complaint.
DOVEKC_API int32_t DovekKeySegmentSetField(dovek_key_segment, int32_t, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentSetDescendingSortOrder(dovek_key_segment, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentSetNullKeyMode(dovek_key_segment, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentSetNullValue(dovek_key_segment, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The getters from here to DovekKeySegmentGetKeyContinues return the status in the place where the
// value would be. Offset and length thus come back as the same number, and adding them to find the
// end of a segment gives twice the status code and not a position.
DOVEKC_API int32_t DovekKeySegmentGetOffset(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetLength(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetDataType(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// As with the other flag getters of this group, a plain truth test on the result tests the status
// code and says nothing about the segment. The test gives the same branch for every segment.
DOVEKC_API int32_t DovekKeySegmentGetDescendingSortOrder(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetNullKeyMode(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetNullValue(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetIndex(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetDuplicateMode(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetModifiable(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetACSMode(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekKeySegmentGetACSNumber(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Returns the same number for every segment, so a loop that groups segments into keys by this
// value sees no boundary between them. Such a loop needs a bound of its own.
DOVEKC_API int32_t DovekKeySegmentGetKeyContinues(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The 64-bit return carries 0 and not the status, so the result looks the same as a segment
// without values. DovekKeySegmentGetLastStatusCode is the call that tells the two apart.
DOVEKC_API int64_t DovekKeySegmentGetUniqueValueCount(dovek_key_segment) { return 0; }
// The code is a constant and is not read from the handle, so it does not reflect an earlier call
// on the segment, and a null handle gives it too.
DOVEKC_API int32_t DovekKeySegmentGetLastStatusCode(dovek_key_segment) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// As with the other allocation entries, the pointer is not dereferenced, so even a null pointer
// leads to the status and not to a crash.
DOVEKC_API int32_t DovekFilterAllocate(dovek_filter*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFilterFree(dovek_filter) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Has the same three int32_t parameters as DovekKeySegmentSetField, but on a filter handle. The
// two need separate names because C linkage does not allow overloads.
DOVEKC_API int32_t DovekFilterSetField(dovek_filter, int32_t, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFilterSetComparison(dovek_filter, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The constant is passed as untyped bytes with a length, so nothing in the signature ties it to a
// data type. No byte is read or copied here, and a length that does not fit the data goes
// unnoticed.
DOVEKC_API int32_t DovekFilterSetComparisonConstant(dovek_filter, const void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Neither this call nor DovekFilterSetComparisonConstant replaces what the other set, since
// neither stores anything. The order of the two has no effect here.
DOVEKC_API int32_t DovekFilterSetComparisonField(dovek_filter, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFilterSetConnector(dovek_filter, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFilterSetACSMode(dovek_filter, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFilterSetACSName(dovek_filter, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Takes one text pointer, where DovekIndexAttributesSetACSUserDefined takes two and a length. Code
// that serves both handle types cannot use one argument list for them.
DOVEKC_API int32_t DovekFilterSetACSUserDefined(dovek_filter, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFilterSetLikeCodePageName(dovek_filter, const char*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The attributes are the request side of a bulk read: DovekFileBulkRetrieveNext and
// DovekFileBulkRetrievePrevious take this handle together with a separate result handle. The two
// handles have their own allocation and release calls.
DOVEKC_API int32_t DovekBulkRetrieveAttributesAllocate(dovek_bulk_retrieve_attributes*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkRetrieveAttributesFree(dovek_bulk_retrieve_attributes) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// No list grows with repeated calls. Adding ten fields or none leaves the same state, and a
// duplicate field is not noticed.
DOVEKC_API int32_t DovekBulkRetrieveAttributesAddField(dovek_bulk_retrieve_attributes, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The filter is neither looked up nor taken over, so releasing it stays the caller's task whatever
// order the filter and the attributes are freed in.
DOVEKC_API int32_t DovekBulkRetrieveAttributesAddFilter(dovek_bulk_retrieve_attributes, dovek_filter) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Zero and negative limits are not rejected here and get the same status as a usable limit, which
// also holds for the reject count below.
DOVEKC_API int32_t DovekBulkRetrieveAttributesSetMaximumRecordCount(dovek_bulk_retrieve_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkRetrieveAttributesSetMaximumRejectCount(dovek_bulk_retrieve_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkRetrieveAttributesSetSkipCurrentRecord(dovek_bulk_retrieve_attributes, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The payload is the input side of a bulk insert and is passed to DovekFileBulkCreate along with a
// result handle. Its lifetime is separate from that of the result.
DOVEKC_API int32_t DovekBulkCreatePayloadAllocate(dovek_bulk_create_payload*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkCreatePayloadFree(dovek_bulk_create_payload) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Nothing is copied from the record and no running size is kept, so the caller may reuse one
// buffer for the next record at once. A payload that would be too large is not detected here.
DOVEKC_API int32_t DovekBulkCreatePayloadAddRecord(dovek_bulk_create_payload, const void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkCreateResultAllocate(dovek_bulk_create_result*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkCreateResultFree(dovek_bulk_create_result) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The number is the status and not a count, so it must not serve as a loop bound. A loop from 0 up
// to it would run as many times as the status code is high.
DOVEKC_API int32_t DovekBulkCreateResultGetRecordCount(dovek_bulk_create_result) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The record index is ignored, so index 0, index 5 and index -1 all give position 0. That 0 is not
// a position to seek to.
DOVEKC_API int64_t DovekBulkCreateResultGetRecordCursorPosition(dovek_bulk_create_result, int32_t) { return 0; }
DOVEKC_API int32_t DovekBulkCreateResultGetLastStatusCode(dovek_bulk_create_result) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkRetrieveResultAllocate(dovek_bulk_retrieve_result*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkRetrieveResultFree(dovek_bulk_retrieve_result) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecordCount(dovek_bulk_retrieve_result) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// A caller that sizes a buffer from this result would allocate as many bytes as the status code is
// high, whatever the record holds. The status has to be ruled out before the number is used as a
// length.
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecordLength(dovek_bulk_retrieve_result, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The output buffer is left exactly as it was, neither filled nor zeroed. Old contents of a reused
// buffer can therefore pass for a record if the return value is not checked first.
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecord(dovek_bulk_retrieve_result, int32_t, void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Answers 0 for each record index, so positions cannot serve to tell two records apart or to find
// duplicates.
DOVEKC_API int64_t DovekBulkRetrieveResultGetRecordCursorPosition(dovek_bulk_retrieve_result, int32_t) { return 0; }
DOVEKC_API int32_t DovekBulkRetrieveResultGetLastStatusCode(dovek_bulk_retrieve_result) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Creates no version object, so this call cannot supply the handle that DovekClientGetVersion
// looks up before it fills in anything.
DOVEKC_API int32_t DovekVersionAllocate(dovek_version*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekVersionFree(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The getters from here to DovekVersionGetRemoteVersionType do not read the fields that
// DovekClientGetVersion fills. That function stores 1 as the client version, but this call returns
// the status code for the same handle.
DOVEKC_API int32_t DovekVersionGetClientVersionNumber(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The revision that DovekClientGetVersion stores is 0, so the status code must not be shown as a
// revision: it would differ from the stored number whenever the code is not 0.
DOVEKC_API int32_t DovekVersionGetClientRevisionNumber(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekVersionGetClientVersionType(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekVersionGetLocalVersionNumber(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekVersionGetLocalRevisionNumber(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekVersionGetLocalVersionType(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// DovekClientGetVersion stores 0, 0 and DOVEK_VERSION_TYPE_NONE for the remote part when no file
// is given. That case cannot be recognized through the three remote getters, as their answer is
// the same with and without a file.
DOVEKC_API int32_t DovekVersionGetRemoteVersionNumber(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekVersionGetRemoteRevisionNumber(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekVersionGetRemoteVersionType(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// DovekClientGetVersion sets the last status of the object to 0 when it succeeds, but that field
// is not read here. Its own return value is what tells whether the fill worked.
DOVEKC_API int32_t DovekVersionGetLastStatusCode(dovek_version) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// File information is the widest group here, and its getters all take this handle. As no object is
// made, a caller that stops at this status need not call any of them.
DOVEKC_API int32_t DovekFileInformationAllocate(dovek_file_information*) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationFree(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Gives the constant for every handle. It is what separates a 0 from the 64-bit getters, such as
// DovekFileInformationGetRecordCount, from a true zero.
DOVEKC_API int32_t DovekFileInformationGetLastStatusCode(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetFileVersion(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetFixedRecordLength(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetVariableLengthRecordsMode(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetPageSize(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetPageCompression(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetPagePreallocation(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetRecordCompressionMode(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetFreeSpaceThreshold(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSystemDataMode(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetKeyOnly(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetBalancedIndexes(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetUnusedDuplicatePointerCount(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// A 0 here does not mean an empty file. Code that skips work or recreates a file when the count is
// 0 must check DovekFileInformationGetLastStatusCode first.
DOVEKC_API int64_t DovekFileInformationGetRecordCount(dovek_file_information) { return 0; }
DOVEKC_API int32_t DovekFileInformationGetUnusedPageCount(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetIdentifier(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Returns 32 bits, while DovekTimestampToUnixEpochMicroseconds takes 64. The number widens without
// a cast, so passing the status on as a timestamp compiles and then yields 0.
DOVEKC_API int32_t DovekFileInformationGetOpenTimestamp(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetUsageCount(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetHandleCount(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetReadOnly(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetOwnerMode(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetWrongOwner(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLoggable(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLogIndex(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetIndexCount(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The status stands in for the count, so a loop that calls DovekFileInformationGetKeySegment for
// each segment must not take its end from this number.
DOVEKC_API int32_t DovekFileInformationGetSegmentCount(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Neither the segment nor the file information is changed. A segment handle reused across a loop
// keeps its earlier state, and the index is not checked against a segment count.
DOVEKC_API int32_t DovekFileInformationGetKeySegment(dovek_file_information, dovek_key_segment, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetDuplicateRecordConflictIndex(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The companion DovekFileInformationGetDuplicateRecordConflictIndex answers with the status while
// this one answers 0, so the pair does not name a conflicting record.
DOVEKC_API int64_t DovekFileInformationGetDuplicateRecordConflictCursorPosition(dovek_file_information) { return 0; }
DOVEKC_API int32_t DovekFileInformationGetSegmented(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The text buffer is not touched, and not even a terminator is written. A caller that prints the
// buffer regardless of the status should set its first byte to 0 beforehand. The same holds for
// the other getters here that take a char buffer and a length.
DOVEKC_API int32_t DovekFileInformationGetSegmentFileName(dovek_file_information, int32_t, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetClientTransactions(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetContinuousOperation(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetExplicitLocks(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The lock owner getters from here to DovekFileInformationGetLockOwnerWriteNoWait describe no
// client. Equal identifiers from two calls do not mean the same owner, since every call returns
// the same number.
DOVEKC_API int32_t DovekFileInformationGetLockOwnerClientIdentifier(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerServiceAgentIdentifier(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerSameProcess(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerExplicitLockMode(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerFileLock(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerRecordLock(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerImplicitLock(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerPageLockType(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerIndex(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerTransactionLevel(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerTimeInTransaction(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerWriteHold(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetLockOwnerWriteNoWait(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetGatewayName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Major version, minor version and patch level come back as one and the same number, so a version
// text put together from the three repeats the status code three times.
DOVEKC_API int32_t DovekFileInformationGetGatewayMajorVersion(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetGatewayMinorVersion(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetGatewayPatchLevel(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetGatewayPlatform(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetReferentialIntegrityConstraints(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetReferentialIntegrityFileName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetReferentialIntegrityOperationCode(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int64_t DovekFileInformationGetReferentialIntegrityCursorPosition(dovek_file_information) { return 0; }
// The twelve flags from here to DovekFileInformationGetSecurityHandleWorkgroup have the same
// answer, even where names exclude each other, as with Explicit and Implicit. No security mode can
// be derived from them.
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleAuthenticationByDatabase(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleAuthorizationByDatabase(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleDkpasswd(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleExplicit(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleImplicit(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandlePAM(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleRTSSComplete(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleRTSSDisabled(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleRTSSPreauthorized(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleTrusted(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleWindowsNamedPipe(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleWorkgroup(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleDatabaseName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleTableName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleUserName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Repeats the twelve flags of the handle group for the current database. Comparing the two groups
// finds them equal every time, which says nothing about whether the handle and the database agree.
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseAuthenticationByDatabase(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseAuthorizationByDatabase(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseDkpasswd(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseExplicit(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseImplicit(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabasePAM(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSComplete(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSDisabled(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSPreauthorized(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseTrusted(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseWindowsNamedPipe(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseWorkgroup(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentUserName(dovek_file_information, char*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The result is a status and not a grant, so access decisions must not rest on its truth value.
// DovekFileInformationGetSecurityPermissionNoRights returns the same number as the permissions it
// would contradict.
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionAlter(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateFile(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateRecord(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateStoredProcedure(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateView(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionDelete(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionExecute(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionNoRights(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionOpen(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionRead(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionRefer(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionUpdate(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Presence, size, use and version of the system index share one answer, so this call cannot guard
// the three that follow it.
DOVEKC_API int32_t DovekFileInformationGetSystemIndexPresent(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSystemIndexSize(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSystemIndexUsed(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileInformationGetSystemIndexVersion(dovek_file_information) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }

}  // extern "C"
