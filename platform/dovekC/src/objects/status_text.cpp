// DovekStatusCodeToString: a text for every status code of dovekC.h. An unknown code gets a text
// that says so, with its number; never a null pointer.
#include "dovekC.h"
#include "value_text.h"

namespace dovek::engine {
namespace {

// TextOf walks this table from the top and stops at the first equal value, so the order of the
// rows is free, but a second row with the same number would never be reached. A status code added
// to dovekC.h needs a row here; without one its callers get the "unknown status code" text. Some
// texts cover more than one cause: AllocateObject answers OUT_OF_MEMORY for a full handle table as
// well as for a failed allocation, and INVALID_HANDLE does not tell a null handle from a freed
// one.
const ValueText kStatusTexts[] = {
    {DOVEK_STATUS_CODE_SUCCESS, "success"},
    {DOVEK_STATUS_CODE_INVALID_OPERATION, "the operation is not valid in this state"},
    {DOVEK_STATUS_CODE_IO_ERROR, "the operating system reported an I/O error"},
    {DOVEK_STATUS_CODE_FILE_NOT_OPEN, "the file is not open"},
    {DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND, "no record has the key value asked for"},
    {DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE,
     "the key value is already in an index that forbids duplicates"},
    {DOVEK_STATUS_CODE_INVALID_INDEX, "the file has no index of that number"},
    {DOVEK_STATUS_CODE_NO_CURRENT_RECORD, "there is no current record"},
    {DOVEK_STATUS_CODE_END_OF_FILE, "end of file: no further record"},
    {DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE, "the update changes a key that may not change"},
    {DOVEK_STATUS_CODE_INVALID_FILE_NAME, "the file name is null, empty or too long"},
    {DOVEK_STATUS_CODE_FILE_NOT_FOUND, "no file of that name exists"},
    {DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE, "the file is not an engine file"},
    {DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS, "a file of that name already exists"},
    {DOVEK_STATUS_CODE_ACCESS_DENIED, "the operating system refused access"},
    {DOVEK_STATUS_CODE_DISK_FULL, "no space left on the device"},
    {DOVEK_STATUS_CODE_FILE_IN_USE, "the file is in use"},
    {DOVEK_STATUS_CODE_FILE_READ_ONLY, "the file is open read-only"},
    {DOVEK_STATUS_CODE_TRANSACTION_ACTIVE, "a transaction is already running"},
    {DOVEK_STATUS_CODE_NO_TRANSACTION, "no transaction is running"},
    {DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH,
     "the record length does not fit the file's definition"},
    {DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT, "the buffer is smaller than the data"},
    {DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION, "the key definition is invalid"},
    {DOVEK_STATUS_CODE_INVALID_DATA_TYPE, "the data type is not known, or cannot have that length"},
    {DOVEK_STATUS_CODE_INVALID_PAGE_SIZE, "the page size is not a valid page size"},
    {DOVEK_STATUS_CODE_INVALID_ATTRIBUTE, "a value is outside its valid range"},
    {DOVEK_STATUS_CODE_INVALID_KEY_LENGTH, "the key has the wrong length"},
    {DOVEK_STATUS_CODE_RECORD_LOCKED, "another client holds a lock on the record"},
    {DOVEK_STATUS_CODE_FILE_LOCKED, "another client is writing the file"},
    {DOVEK_STATUS_CODE_WRONG_OWNER, "the owner name is missing or wrong"},
    {DOVEK_STATUS_CODE_OWNER_ALREADY_SET, "the file already has an owner"},
    {DOVEK_STATUS_CODE_NOT_SUPPORTED, "not supported by the embedded engine"},
    {DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE, "the chunk lies outside the record"},
    {DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED,
     "the file does not allow data beyond the fixed part"},
    {DOVEK_STATUS_CODE_INDEX_ALREADY_EXISTS, "an index of that number already exists"},
    {DOVEK_STATUS_CODE_REJECT_LIMIT_REACHED, "the bulk retrieval reached its reject limit"},
    {DOVEK_STATUS_CODE_INVALID_FILTER, "a filter lies outside the record or is incomplete"},
    {DOVEK_STATUS_CODE_FILE_DAMAGED, "the file is damaged"},
    {DOVEK_STATUS_CODE_CONTINUOUS_OPERATION,
     "not allowed while the file is in continuous operation"},
    {DOVEK_STATUS_CODE_NOT_LOGGED_IN, "not logged in to that database"},
    {DOVEK_STATUS_CODE_INVALID_URI, "the database URI is not valid"},
    {DOVEK_STATUS_CODE_INVALID_COMPARISON, "the comparison cannot be used here"},
    {DOVEK_STATUS_CODE_INVALID_HANDLE, "the handle is null, freed, closed or of another kind"},
    {DOVEK_STATUS_CODE_OUT_OF_MEMORY, "out of memory"},
    {DOVEK_STATUS_CODE_INVALID_ARGUMENT, "a required argument is null or unusable"},
    {DOVEK_STATUS_CODE_DOCUMENT_OR_QUERY_ERROR, "the document or query cannot be used"},
    {DOVEK_STATUS_CODE_NULL_OBJECT, "a required object is null"},
};

}  // namespace
}  // namespace dovek::engine

// Needs no handle and changes no object's last status, so it can be called between a failed call
// and GetLastStatusCode. The caller must not free or change the text. A known code is answered
// from the constant table without a lock; an unknown one takes the store's mutex and may allocate.
// If 123456 had no row, the answer would be "unknown status code 123456", and asking again would
// give the same pointer as long as the text could be stored.
extern "C" DOVEKC_API const char* DovekStatusCodeToString(int32_t status_code) {
  // "status code" becomes the middle of the unknown text and keeps it apart from texts made for
  // other kinds of value. The store's limit is shared by these kinds, so once it is full a new
  // unknown code loses its number while one stored earlier keeps it.
  return dovek::engine::TextOf(dovek::engine::kStatusTexts, "status code", status_code);
}
