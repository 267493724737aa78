// Functions of this part of the engine that are not built yet. Each answers
// DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; the entry goes away when the function is built.
#include "dovekC.h"

extern "C" {

// Gives the record, key, position, index and bulk operations on an open file fixed answers, so
// callers link and get a status. No file is read or changed, no buffer is touched and no cursor
// moves, so the functions do not depend on each other or on call order. The one 64-bit function
// returns 0 instead of the status.
DOVEKC_API int32_t DovekFileRecordCreate(dovek_file, void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Takes its data as const, unlike DovekFileRecordCreate, whose buffer is writable. A definition
// that replaces either must keep that difference to match dovekC.h.
DOVEKC_API int32_t DovekFileRecordUpdate(dovek_file, const void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordDelete(dovek_file) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordAppendChunk(dovek_file, const void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordUpdateChunk(dovek_file, int32_t, const void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordTruncate(dovek_file, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Has a const key buffer and a writable record buffer, each with its own length. Swapping the
// lengths compiles, and neither buffer is read or written here.
DOVEKC_API int32_t DovekFileRecordRetrieve(dovek_file, int32_t, int32_t, const void*, int32_t, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordRetrieveFirst(dovek_file, int32_t, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordRetrieveLast(dovek_file, int32_t, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Takes no index number, unlike the first and last variants. A loop over records must stop on any
// failure status, because one that waits only for an end of file would not finish.
DOVEKC_API int32_t DovekFileRecordRetrieveNext(dovek_file, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordRetrievePrevious(dovek_file, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordRetrieveByCursorPosition(dovek_file, int32_t, int64_t, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordRetrieveByFraction(dovek_file, int32_t, int32_t, int32_t, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordRetrieveByPercentage(dovek_file, int32_t, int32_t, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileRecordRetrieveChunk(dovek_file, int32_t, int32_t, void*, int32_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Has only a const key buffer and no output buffer, unlike the other four key calls.
DOVEKC_API int32_t DovekFileKeyRetrieve(dovek_file, int32_t, int32_t, const void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileKeyRetrieveFirst(dovek_file, int32_t, void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileKeyRetrieveLast(dovek_file, int32_t, void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileKeyRetrieveNext(dovek_file, void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileKeyRetrievePrevious(dovek_file, void*, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// The 0 is no real position, so it must not be passed to DovekFileRecordRetrieveByCursorPosition
// as a bookmark.
DOVEKC_API int64_t DovekFileGetCursorPosition(dovek_file) { return 0; }
DOVEKC_API int32_t DovekFileGetNumerator(dovek_file, int32_t, const void*, int32_t, int64_t, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileGetPercentage(dovek_file, int32_t, const void*, int32_t, int64_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileIndexCreate(dovek_file, dovek_index_attributes) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileIndexDrop(dovek_file, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
// Neither payload nor result is looked up, so a result object keeps what it held before the call.
DOVEKC_API int32_t DovekFileBulkCreate(dovek_file, dovek_bulk_create_payload, dovek_bulk_create_result) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileBulkRetrieveNext(dovek_file, dovek_bulk_retrieve_attributes, dovek_bulk_retrieve_result, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }
DOVEKC_API int32_t DovekFileBulkRetrievePrevious(dovek_file, dovek_bulk_retrieve_attributes, dovek_bulk_retrieve_result, int32_t) { return DOVEK_STATUS_CODE_NOT_AVAILABLE_YET; }

}  // extern "C"
