// Stand-ins for every function of the flat interface, and for the two platform functions that
// the default DovekClient constructor asks. The frame test executable exports them, so the
// class library's calls bind to these instead of the real engine's (ELF symbol interposition).
// Each one records its name and arguments and answers what the test set with SetEngineResult;
// Allocate functions and FileOpen write a fresh fake handle first; functions with a text buffer
// copy the text set with SetEngineText into it; the ...ToString functions return that text.
#include <sys/syscall.h>
#include <unistd.h>

#include "dovekC.h"
#include "qscore5.h"
#include "recording_engine.h"

using dovek::test::DeliverText;
using dovek::test::NextFakeHandle;
using dovek::test::Record;
using dovek::test::RecordText;

// The kernel thread id the constructor asks for; the real one unless a test sets another.
extern "C" pid_t gettid(void) noexcept {
  // Recorded under the name gettid, which is also the name a test uses to set another id.
  const int64_t result = Record(__func__);
  // Zero counts as not set, so a test cannot make this function answer 0. The fallback uses the
  // raw system call because a call to gettid would come back to this definition.
  return result != 0 ? static_cast<pid_t>(result) : static_cast<pid_t>(syscall(SYS_gettid));
}

extern "C" {

// Has no fallback to a real process id, in contrast to gettid: whatever Record answers is
// returned, 0 included.
int32_t QsProcessGetID(void) { return static_cast<int32_t>(Record(__func__)); }

// With C linkage the exported symbol is the bare function name, the same string __func__ gives, so
// tests use the flat interface's names as keys. The text comes from the test and is not chosen by
// acs_mode.
const char* DovekACSModeToString(int32_t acs_mode) { return RecordText(__func__, acs_mode); }

const char* DovekDataTypeToString(int32_t data_type) { return RecordText(__func__, data_type); }

// The text is looked up by function name and the value goes into the log, so a test can check
// separately which value was passed and which text came back.
const char* DovekDuplicateModeToString(int32_t duplicate_mode) {
  return RecordText(__func__, duplicate_mode);
}

const char* DovekFileVersionToString(int32_t file_version) {
  return RecordText(__func__, file_version);
}

const char* DovekFreeSpaceThresholdToString(int32_t free_space_threshold) {
  return RecordText(__func__, free_space_threshold);
}

// Takes the index as a plain number, so the log shows the value behind an enumerator, such as 3
// for INDEX_3.
const char* DovekIndexToString(int32_t index) { return RecordText(__func__, index); }

const char* DovekLockModeToString(int32_t lock_mode) { return RecordText(__func__, lock_mode); }

const char* DovekNullKeyModeToString(int32_t null_key_mode) {
  return RecordText(__func__, null_key_mode);
}

const char* DovekOwnerModeToString(int32_t owner_mode) { return RecordText(__func__, owner_mode); }

const char* DovekPageLockTypeToString(int32_t page_lock_type) {
  return RecordText(__func__, page_lock_type);
}

const char* DovekPageSizeToString(int32_t page_size) { return RecordText(__func__, page_size); }

const char* DovekRecordCompressionModeToString(int32_t record_compression_mode) {
  return RecordText(__func__, record_compression_mode);
}

// No table of status texts is kept here; a known and an unknown code get the same treatment.
const char* DovekStatusCodeToString(int32_t status_code) {
  return RecordText(__func__, status_code);
}

const char* DovekSystemDataModeToString(int32_t system_data_mode) {
  return RecordText(__func__, system_data_mode);
}

const char* DovekVariableLengthRecordsModeToString(int32_t variable_length_records_mode) {
  return RecordText(__func__, variable_length_records_mode);
}

const char* DovekVersionTypeToString(int32_t version_type) {
  return RecordText(__func__, version_type);
}

// No conversion is calculated: the result is the answer set by the test. Argument and result stay
// 64 bits wide, since microseconds outgrow 32 bits after about 36 minutes (2147483647 / 1000000 =
// 2147 seconds).
int64_t DovekTimestampToUnixEpochMicroseconds(int64_t timestamp) {
  return static_cast<int64_t>(Record(__func__, timestamp));
}

// The opposite direction has the same signature, so the recorded name is what shows which of the
// two the library called.
int64_t DovekUnixEpochMicrosecondsToTimestamp(int64_t microseconds) {
  return static_cast<int64_t>(Record(__func__, microseconds));
}

// The handle is stored through the pointer before the call is recorded, as the argument list of
// Record reads it back. Turning the two steps round would log the old content of *client.
int32_t DovekClientAllocate(dovek_client* client, int32_t process_id, int32_t thread_id) {
  *client = NextFakeHandle<dovek_client>();
  // Logs four values: address, new handle, process id, thread id. The handle is written whatever
  // answer is set, so a test that sets a failure still finds one in the object. The cast keeps 32
  // bits: an answer of 4321 survives, 4294967296 would become 0.
  return static_cast<int32_t>(Record(__func__, client, *client, process_id, thread_id));
}

// Only logs the handle; there is no object behind a fake handle to release. Releasing the same
// handle twice simply gives two log entries.
int32_t DovekClientFree(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

// The URI is logged as the pointer received, so a test sees whether the caller's own string was
// passed on and not a copy of it.
int32_t DovekClientLogin(dovek_client client, const char* uri) {
  return static_cast<int32_t>(Record(__func__, client, uri));
}

// Logged under its own name with the W, which is how a test tells that the wide overload was
// taken.
int32_t DovekClientLoginW(dovek_client client, const dovek_wchar* uri) {
  return static_cast<int32_t>(Record(__func__, client, uri));
}

// Same shape as the login function; a mix-up of the two in the library shows in the recorded name
// alone.
int32_t DovekClientLogout(dovek_client client, const char* uri) {
  return static_cast<int32_t>(Record(__func__, client, uri));
}

int32_t DovekClientLogoutW(dovek_client client, const dovek_wchar* uri) {
  return static_cast<int32_t>(Record(__func__, client, uri));
}

// Passes nothing but the handle, which makes it useful for finding out which handle a client holds
// after an assignment.
int32_t DovekClientReset(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

int32_t DovekClientStop(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

// Answers what the test set for this name. It does not remember the status an earlier call
// returned.
int32_t DovekClientGetLastStatusCode(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

// The answer here is an identifier and not a status, but it travels the same way, through
// SetEngineResult.
int32_t DovekClientGetClientIdentifier(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

int32_t DovekClientGetServiceAgentIdentifier(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

// No directory is stored, so a later DovekClientGetCurrentDirectory is not affected by this call.
int32_t DovekClientSetCurrentDirectory(dovek_client client, const char* directory) {
  return static_cast<int32_t>(Record(__func__, client, directory));
}

int32_t DovekClientSetCurrentDirectoryW(dovek_client client, const dovek_wchar* directory) {
  return static_cast<int32_t>(Record(__func__, client, directory));
}

// Gives two independent answers: the text goes into the buffer and the status is returned. A test
// can therefore combine a filled buffer with a failure status, or the reverse.
int32_t DovekClientGetCurrentDirectory(dovek_client client, int32_t disk_drive, char* buffer,
                                       int32_t size) {
  // Uses the function's own name as key, so the text has to be set for exactly this name. The size
  // goes with the buffer because the caller's array may be shorter than the text.
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, client, disk_drive, buffer, size));
}

// Unlike the narrow variant this one delivers no text; the buffer keeps what the caller had in it
// and only its address is logged.
int32_t DovekClientGetCurrentDirectoryW(dovek_client client, int32_t disk_drive,
                                        dovek_wchar* buffer, int32_t size) {
  return static_cast<int32_t>(Record(__func__, client, disk_drive, buffer, size));
}

// The names arrive as one string and are not split up or looked at here.
int32_t DovekClientContinuousOperationBegin(dovek_client client, const char* file_names) {
  return static_cast<int32_t>(Record(__func__, client, file_names));
}

int32_t DovekClientContinuousOperationBeginW(dovek_client client, const dovek_wchar* file_names) {
  return static_cast<int32_t>(Record(__func__, client, file_names));
}

// Begin and End take the same arguments, so only the recorded name separates them.
int32_t DovekClientContinuousOperationEnd(dovek_client client, const char* file_names) {
  return static_cast<int32_t>(Record(__func__, client, file_names));
}

int32_t DovekClientContinuousOperationEndW(dovek_client client, const dovek_wchar* file_names) {
  return static_cast<int32_t>(Record(__func__, client, file_names));
}

// Two integers of the same type follow the handle, transaction mode before lock mode; a swap would
// compile, and shows only in the order of the log.
int32_t DovekClientTransactionBegin(dovek_client client, int32_t transaction_mode,
                                    int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, client, transaction_mode, lock_mode));
}

int32_t DovekClientTransactionEnd(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

// Nothing tracks whether a transaction is open, so an abort or an end without a begin is recorded
// like every other call.
int32_t DovekClientTransactionAbort(dovek_client client) {
  return static_cast<int32_t>(Record(__func__, client));
}

// Takes two object handles, and either may be null: GetVersion(nullptr, nullptr) is logged as the
// client's handle, 0, 0. The file comes as a handle here and not as a pointer to one.
int32_t DovekClientGetVersion(dovek_client client, dovek_version version, dovek_file file) {
  return static_cast<int32_t>(Record(__func__, client, version, file));
}

// The index attributes handle sits between the file attributes and the name.
int32_t DovekClientFileCreate(dovek_client client, dovek_file_attributes file_attributes,
                              dovek_index_attributes index_attributes, const char* file_name,
                              int32_t create_mode, int32_t location_mode) {
  // Six values are logged: client, file attributes, index attributes, name, create mode, location
  // mode. The two modes at the end are both integers, so their order matters to the tests.
  return static_cast<int32_t>(Record(__func__, client, file_attributes, index_attributes, file_name,
                                     create_mode, location_mode));
}

// Differs from the narrow function in the type of the name and in the recorded name; the six
// values have the same places.
int32_t DovekClientFileCreateW(dovek_client client, dovek_file_attributes file_attributes,
                               dovek_index_attributes index_attributes,
                               const dovek_wchar* file_name, int32_t create_mode,
                               int32_t location_mode) {
  return static_cast<int32_t>(Record(__func__, client, file_attributes, index_attributes, file_name,
                                     create_mode, location_mode));
}

// Second value in the log is the address that receives the file handle, not the handle. Tests that
// need the handle make a further call through the opened file and read it from there.
int32_t DovekClientFileOpen(dovek_client client, dovek_file* file, const char* file_name,
                            const char* owner_name, int32_t open_mode, int32_t location_mode) {
  // A null pointer is accepted and nothing is written. Otherwise the write comes before the answer
  // is looked up, so it takes place whatever status a test has set.
  if (file != nullptr) *file = NextFakeHandle<dovek_file>();  // written on success
  return static_cast<int32_t>(
      Record(__func__, client, file, file_name, owner_name, open_mode, location_mode));
}

// Only the file name is wide here; the owner name stays a plain char string in both variants.
int32_t DovekClientFileOpenW(dovek_client client, dovek_file* file, const dovek_wchar* file_name,
                             const char* owner_name, int32_t open_mode, int32_t location_mode) {
  if (file != nullptr) *file = NextFakeHandle<dovek_file>();  // written on success
  return static_cast<int32_t>(
      Record(__func__, client, file, file_name, owner_name, open_mode, location_mode));
}

// Receives the file handle by value, so the variable the caller keeps it in is not changed by this
// function.
int32_t DovekClientFileClose(dovek_client client, dovek_file file) {
  return static_cast<int32_t>(Record(__func__, client, file));
}

// No file is touched; the name is logged and the answer returned.
int32_t DovekClientFileDelete(dovek_client client, const char* file_name) {
  return static_cast<int32_t>(Record(__func__, client, file_name));
}

int32_t DovekClientFileDeleteW(dovek_client client, const dovek_wchar* file_name) {
  return static_cast<int32_t>(Record(__func__, client, file_name));
}

// Old name first, new name second. Both have the same type, so the compiler would not notice a
// swap.
int32_t DovekClientFileRename(dovek_client client, const char* old_name, const char* new_name) {
  return static_cast<int32_t>(Record(__func__, client, old_name, new_name));
}

int32_t DovekClientFileRenameW(dovek_client client, const dovek_wchar* old_name,
                               const dovek_wchar* new_name) {
  return static_cast<int32_t>(Record(__func__, client, old_name, new_name));
}

// The record pointer is not const, yet nothing is written through it here: the caller's bytes are
// the same after the call.
int32_t DovekFileRecordCreate(dovek_file file, void* record, int32_t length) {
  return static_cast<int32_t>(Record(__func__, file, record, length));
}

// Logs the address and the length and does not copy the bytes, so tests compare where the data
// lies and not what it contains.
int32_t DovekFileRecordUpdate(dovek_file file, const void* data, int32_t length) {
  return static_cast<int32_t>(Record(__func__, file, data, length));
}

// Needs no argument besides the handle, so it also serves to show a file's handle: 0 for a file
// that was never opened, equal values for a file and its copy.
int32_t DovekFileRecordDelete(dovek_file file) {
  return static_cast<int32_t>(Record(__func__, file));
}

int32_t DovekFileRecordAppendChunk(dovek_file file, const void* data, int32_t length) {
  return static_cast<int32_t>(Record(__func__, file, data, length));
}

// The offset stands before the data and the length after it, so the two integers are separated by
// the pointer.
int32_t DovekFileRecordUpdateChunk(dovek_file file, int32_t offset, const void* data,
                                   int32_t length) {
  return static_cast<int32_t>(Record(__func__, file, offset, data, length));
}

// One integer after the handle, an offset, where the unlock function below takes a mode in the
// same place.
int32_t DovekFileRecordTruncate(dovek_file file, int32_t offset) {
  return static_cast<int32_t>(Record(__func__, file, offset));
}

int32_t DovekFileRecordUnlock(dovek_file file, int32_t unlock_mode) {
  return static_cast<int32_t>(Record(__func__, file, unlock_mode));
}

// The position is a 64-bit argument, in contrast to the offsets of the chunk functions, and goes
// to Record without a narrowing cast.
int32_t DovekFileUnlockCursorPosition(dovek_file file, int64_t cursor_position) {
  return static_cast<int32_t>(Record(__func__, file, cursor_position));
}

// Key and buffer each come with an integer of their own, key_length and size. With the handle this
// makes eight values, the longest list in these functions.
int32_t DovekFileRecordRetrieve(dovek_file file, int32_t comparison, int32_t index, const void* key,
                                int32_t key_length, void* buffer, int32_t size, int32_t lock_mode) {
  return static_cast<int32_t>(
      Record(__func__, file, comparison, index, key, key_length, buffer, size, lock_mode));
}

// First and Last name an index because they start a traversal; Next and Previous below do without
// it and log four values instead of five.
int32_t DovekFileRecordRetrieveFirst(dovek_file file, int32_t index, void* buffer, int32_t size,
                                     int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, index, buffer, size, lock_mode));
}

int32_t DovekFileRecordRetrieveLast(dovek_file file, int32_t index, void* buffer, int32_t size,
                                    int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, index, buffer, size, lock_mode));
}

// Keeps no position between calls. A sequence of Next calls gives the same answer each time until
// the test sets another.
int32_t DovekFileRecordRetrieveNext(dovek_file file, void* buffer, int32_t size,
                                    int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, buffer, size, lock_mode));
}

int32_t DovekFileRecordRetrievePrevious(dovek_file file, void* buffer, int32_t size,
                                        int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, buffer, size, lock_mode));
}

// The 64-bit position lies between the 32-bit index and the buffer, so the log has index,
// position, buffer, size and lock mode after the handle.
int32_t DovekFileRecordRetrieveByCursorPosition(dovek_file file, int32_t index,
                                                int64_t cursor_position, void* buffer, int32_t size,
                                                int32_t lock_mode) {
  return static_cast<int32_t>(
      Record(__func__, file, index, cursor_position, buffer, size, lock_mode));
}

// Three integers in a row, index, numerator, denominator. A call with INDEX_1, 7 and 9 must be
// logged as 1, 7, 9; no fraction is worked out.
int32_t DovekFileRecordRetrieveByFraction(dovek_file file, int32_t index, int32_t numerator,
                                          int32_t denominator, void* buffer, int32_t size,
                                          int32_t lock_mode) {
  return static_cast<int32_t>(
      Record(__func__, file, index, numerator, denominator, buffer, size, lock_mode));
}

// The percentage is logged unscaled, so 5000 passed by the caller is 5000 in the log.
int32_t DovekFileRecordRetrieveByPercentage(dovek_file file, int32_t index, int32_t percentage,
                                            void* buffer, int32_t size, int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, index, percentage, buffer, size, lock_mode));
}

// Has both a length, which belongs to the offset before it, and a size, which belongs to the
// buffer.
int32_t DovekFileRecordRetrieveChunk(dovek_file file, int32_t offset, int32_t length, void* buffer,
                                     int32_t size, int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, offset, length, buffer, size, lock_mode));
}

// Follows the order of DovekFileRecordRetrieve up to the key length, but ends there: no buffer,
// size or lock mode.
int32_t DovekFileKeyRetrieve(dovek_file file, int32_t comparison, int32_t index, const void* key,
                             int32_t key_length) {
  return static_cast<int32_t>(Record(__func__, file, comparison, index, key, key_length));
}

// Does not fill the buffer; tests see its address and size in the log.
int32_t DovekFileKeyRetrieveFirst(dovek_file file, int32_t index, void* buffer, int32_t size) {
  return static_cast<int32_t>(Record(__func__, file, index, buffer, size));
}

int32_t DovekFileKeyRetrieveLast(dovek_file file, int32_t index, void* buffer, int32_t size) {
  return static_cast<int32_t>(Record(__func__, file, index, buffer, size));
}

// Without an index the buffer is the second value, where the First and Last functions have it as
// the third.
int32_t DovekFileKeyRetrieveNext(dovek_file file, void* buffer, int32_t size) {
  return static_cast<int32_t>(Record(__func__, file, buffer, size));
}

int32_t DovekFileKeyRetrievePrevious(dovek_file file, void* buffer, int32_t size) {
  return static_cast<int32_t>(Record(__func__, file, buffer, size));
}

// The return value itself is the position, so the answer is not cut to 32 bits and a test can set
// one above 2147483647.
int64_t DovekFileGetCursorPosition(dovek_file file) {
  return static_cast<int64_t>(Record(__func__, file));
}

// The position comes before the denominator. A caller that has only a key or only a position still
// has to fill every place, and the log shows with what.
int32_t DovekFileGetNumerator(dovek_file file, int32_t index, const void* key, int32_t key_length,
                              int64_t cursor_position, int32_t denominator) {
  return static_cast<int32_t>(
      Record(__func__, file, index, key, key_length, cursor_position, denominator));
}

// Same list as the numerator function without the denominator, five values in all.
int32_t DovekFileGetPercentage(dovek_file file, int32_t index, const void* key, int32_t key_length,
                               int64_t cursor_position) {
  return static_cast<int32_t>(Record(__func__, file, index, key, key_length, cursor_position));
}

// Receives the handle out of the attributes object. For a null object the library answers by
// itself and this function is not reached.
int32_t DovekFileIndexCreate(dovek_file file, dovek_index_attributes index_attributes) {
  return static_cast<int32_t>(Record(__func__, file, index_attributes));
}

// The index is logged as its number; IndexDrop(INDEX_8) must give 8.
int32_t DovekFileIndexDrop(dovek_file file, int32_t index) {
  return static_cast<int32_t>(Record(__func__, file, index));
}

// Leaves the information object empty. What its getters answer is set separately, by the name of
// each getter.
int32_t DovekFileGetInformation(dovek_file file, dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, file, information));
}

// Payload before result. Since the handle types may look alike in the log, a null in either place
// is recognised by where the 0 stands.
int32_t DovekFileBulkCreate(dovek_file file, dovek_bulk_create_payload payload,
                            dovek_bulk_create_result result) {
  return static_cast<int32_t>(Record(__func__, file, payload, result));
}

// A null result still gets here and is logged as 0 in the third place, while null attributes are
// turned away in the library before the call.
int32_t DovekFileBulkRetrieveNext(dovek_file file, dovek_bulk_retrieve_attributes attributes,
                                  dovek_bulk_retrieve_result result, int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, attributes, result, lock_mode));
}

// The visitor is logged as a value and not called in this body, so no record reaches the caller's
// function. The context pointer follows it directly.
int32_t DovekFileBulkVisitNext(dovek_file file, dovek_bulk_retrieve_attributes attributes,
                               dovek_record_visitor visitor, void* context, int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, attributes, visitor, context, lock_mode));
}

// Has the same parameters as the Next function, so the direction is visible in the recorded name
// only.
int32_t DovekFileBulkRetrievePrevious(dovek_file file, dovek_bulk_retrieve_attributes attributes,
                                      dovek_bulk_retrieve_result result, int32_t lock_mode) {
  return static_cast<int32_t>(Record(__func__, file, attributes, result, lock_mode));
}

// The two owner names are neighbours of the same type, current before new, and the mode and the
// flag stand around them. The order in the log is what proves the caller's order was kept.
int32_t DovekFileSetOwner(dovek_file file, int32_t owner_mode, const char* current_owner,
                          const char* new_owner, int32_t long_name) {
  return static_cast<int32_t>(
      Record(__func__, file, owner_mode, current_owner, new_owner, long_name));
}

// Used by the tests as a probe: its only argument is the handle that an open wrote into the file
// object.
int32_t DovekFileGetLastStatusCode(dovek_file file) {
  return static_cast<int32_t>(Record(__func__, file));
}

int32_t DovekFileAttributesAllocate(dovek_file_attributes* attributes) {
  *attributes = NextFakeHandle<dovek_file_attributes>();
  return static_cast<int32_t>(Record(__func__, attributes, *attributes));
}

// Takes the handle by value, so the wrapper's member still holds it after the release.
int32_t DovekFileAttributesFree(dovek_file_attributes attributes) {
  return static_cast<int32_t>(Record(__func__, attributes));
}

// The flag is an int32_t in the flat interface; the log keeps the number as it came and does not
// reduce it to true or false.
int32_t DovekFileAttributesSetBalancedIndexes(dovek_file_attributes attributes, int32_t balanced) {
  return static_cast<int32_t>(Record(__func__, attributes, balanced));
}

int32_t DovekFileAttributesSetFileVersion(dovek_file_attributes attributes, int32_t file_version) {
  return static_cast<int32_t>(Record(__func__, attributes, file_version));
}

// There is no range check, so a value such as 61440 is passed straight to the log and the status
// is whatever the test set.
int32_t DovekFileAttributesSetFixedRecordLength(dovek_file_attributes attributes,
                                                int32_t record_length) {
  return static_cast<int32_t>(Record(__func__, attributes, record_length));
}

// Receives the number behind the enumerator. The tests compare it with the DOVEK_ constant rather
// than with a literal.
int32_t DovekFileAttributesSetFreeSpaceThreshold(dovek_file_attributes attributes,
                                                 int32_t threshold) {
  return static_cast<int32_t>(Record(__func__, attributes, threshold));
}

int32_t DovekFileAttributesSetKeyOnly(dovek_file_attributes attributes, int32_t key_only) {
  return static_cast<int32_t>(Record(__func__, attributes, key_only));
}

// One call carries both the page size and the compression setting, in this order.
int32_t DovekFileAttributesSetPageSize(dovek_file_attributes attributes, int32_t page_size,
                                       int32_t page_compression) {
  return static_cast<int32_t>(Record(__func__, attributes, page_size, page_compression));
}

// A count is logged as given, 17 for 17, without turning it into a mode or flag.
int32_t DovekFileAttributesSetPreallocatedPageCount(dovek_file_attributes attributes,
                                                    int32_t page_count) {
  return static_cast<int32_t>(Record(__func__, attributes, page_count));
}

int32_t DovekFileAttributesSetRecordCompressionMode(dovek_file_attributes attributes,
                                                    int32_t mode) {
  return static_cast<int32_t>(Record(__func__, attributes, mode));
}

// The value is a number of pointers and not an enumerator, although the function has the same
// signature as the mode setters around it.
int32_t DovekFileAttributesSetReservedDuplicatePointerCount(dovek_file_attributes attributes,
                                                            int32_t pointer_count) {
  return static_cast<int32_t>(Record(__func__, attributes, pointer_count));
}

int32_t DovekFileAttributesSetSystemDataMode(dovek_file_attributes attributes, int32_t mode) {
  return static_cast<int32_t>(Record(__func__, attributes, mode));
}

// Shares its shape with the other mode setters, so calling the wrong one would show in the name
// and not in the argument list.
int32_t DovekFileAttributesSetVariableLengthRecordsMode(dovek_file_attributes attributes,
                                                        int32_t mode) {
  return static_cast<int32_t>(Record(__func__, attributes, mode));
}

// Gives each index attributes object a handle of its own, which lets a test tell several of them
// apart.
int32_t DovekIndexAttributesAllocate(dovek_index_attributes* attributes) {
  *attributes = NextFakeHandle<dovek_index_attributes>();
  return static_cast<int32_t>(Record(__func__, attributes, *attributes));
}

int32_t DovekIndexAttributesFree(dovek_index_attributes attributes) {
  return static_cast<int32_t>(Record(__func__, attributes));
}

// Takes the segment's handle by value. No list of segments is built: adding three leaves three log
// entries, in the order of the calls.
int32_t DovekIndexAttributesAddKeySegment(dovek_index_attributes attributes,
                                          dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, attributes, key_segment));
}

int32_t DovekIndexAttributesSetACSMode(dovek_index_attributes attributes, int32_t acs_mode) {
  return static_cast<int32_t>(Record(__func__, attributes, acs_mode));
}

// Logs the pointer to the name; the characters are not copied or checked.
int32_t DovekIndexAttributesSetACSName(dovek_index_attributes attributes, const char* name) {
  return static_cast<int32_t>(Record(__func__, attributes, name));
}

int32_t DovekIndexAttributesSetACSNumber(dovek_index_attributes attributes, int32_t number) {
  return static_cast<int32_t>(Record(__func__, attributes, number));
}

// Name and table are both const char*, so a swap would compile; the log must show name, table,
// length. The table is not read, which is why a length of 256 can go with a shorter array.
int32_t DovekIndexAttributesSetACSUserDefined(dovek_index_attributes attributes, const char* name,
                                              const char* table, int32_t length) {
  return static_cast<int32_t>(Record(__func__, attributes, name, table, length));
}

int32_t DovekIndexAttributesSetDuplicateMode(dovek_index_attributes attributes,
                                             int32_t duplicate_mode) {
  return static_cast<int32_t>(Record(__func__, attributes, duplicate_mode));
}

// INDEX_9 has to arrive as 9.
int32_t DovekIndexAttributesSetIndex(dovek_index_attributes attributes, int32_t index) {
  return static_cast<int32_t>(Record(__func__, attributes, index));
}

// A flag passed as an integer, kept in the log exactly as received.
int32_t DovekIndexAttributesSetModifiable(dovek_index_attributes attributes, int32_t modifiable) {
  return static_cast<int32_t>(Record(__func__, attributes, modifiable));
}

// The segment handle made here is the one later seen in DovekIndexAttributesAddKeySegment or
// DovekFileInformationGetKeySegment.
int32_t DovekKeySegmentAllocate(dovek_key_segment* key_segment) {
  *key_segment = NextFakeHandle<dovek_key_segment>();
  return static_cast<int32_t>(Record(__func__, key_segment, *key_segment));
}

int32_t DovekKeySegmentFree(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

// Offset, length and data type are three integers in succession; values that differ from each
// other are needed to see that none changed places.
int32_t DovekKeySegmentSetField(dovek_key_segment key_segment, int32_t offset, int32_t length,
                                int32_t data_type) {
  return static_cast<int32_t>(Record(__func__, key_segment, offset, length, data_type));
}

int32_t DovekKeySegmentSetDescendingSortOrder(dovek_key_segment key_segment, int32_t descending) {
  return static_cast<int32_t>(Record(__func__, key_segment, descending));
}

// The mode and the null value are set by two functions with the same signature, so the recorded
// name decides which one was meant.
int32_t DovekKeySegmentSetNullKeyMode(dovek_key_segment key_segment, int32_t null_key_mode) {
  return static_cast<int32_t>(Record(__func__, key_segment, null_key_mode));
}

// The value is passed as an int32_t: 0x20 is logged as 32.
int32_t DovekKeySegmentSetNullValue(dovek_key_segment key_segment, int32_t null_value) {
  return static_cast<int32_t>(Record(__func__, key_segment, null_value));
}

// The setters store nothing, so this does not return an offset set earlier with
// DovekKeySegmentSetField. A test has to set the answer for this name.
int32_t DovekKeySegmentGetOffset(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetLength(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetDataType(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

// Answers a plain int32_t even where the setter takes a flag; turning it into another type is left
// to the caller.
int32_t DovekKeySegmentGetDescendingSortOrder(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetNullKeyMode(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetNullValue(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetIndex(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

// A getter on the segment, while the matching setter belongs to the index attributes; the handle
// logged here is therefore a segment's.
int32_t DovekKeySegmentGetDuplicateMode(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetModifiable(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetACSMode(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetACSNumber(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

// Like its neighbours it logs just the handle, so a test that mixes up two getters notices it from
// the name.
int32_t DovekKeySegmentGetKeyContinues(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

// The one segment getter with a 64-bit result, so a count beyond 2147483647 comes back whole.
int64_t DovekKeySegmentGetUniqueValueCount(dovek_key_segment key_segment) {
  return static_cast<int64_t>(Record(__func__, key_segment));
}

int32_t DovekKeySegmentGetLastStatusCode(dovek_key_segment key_segment) {
  return static_cast<int32_t>(Record(__func__, key_segment));
}

// Filters are the objects used to show that copy assignment shares a handle: two calls here give
// two different handles, and later calls reveal which one is in use.
int32_t DovekFilterAllocate(dovek_filter* filter) {
  *filter = NextFakeHandle<dovek_filter>();
  return static_cast<int32_t>(Record(__func__, filter, *filter));
}

// Nothing is freed, so the log can be searched for this name to prove that an assignment released
// neither filter.
int32_t DovekFilterFree(dovek_filter filter) {
  return static_cast<int32_t>(Record(__func__, filter));
}

// Same order as the key segment's field function: offset, length, data type.
int32_t DovekFilterSetField(dovek_filter filter, int32_t offset, int32_t length,
                            int32_t data_type) {
  return static_cast<int32_t>(Record(__func__, filter, offset, length, data_type));
}

int32_t DovekFilterSetComparison(dovek_filter filter, int32_t comparison) {
  return static_cast<int32_t>(Record(__func__, filter, comparison));
}

// The constant is logged by address with its length; the bytes themselves are not looked at.
int32_t DovekFilterSetComparisonConstant(dovek_filter filter, const void* data, int32_t length) {
  return static_cast<int32_t>(Record(__func__, filter, data, length));
}

// Takes an offset alone, without a length. A call with 12 leaves the handle and 12 in the log.
int32_t DovekFilterSetComparisonField(dovek_filter filter, int32_t offset) {
  return static_cast<int32_t>(Record(__func__, filter, offset));
}

// The connector is recorded with this one filter; no chain of filters is kept here.
int32_t DovekFilterSetConnector(dovek_filter filter, int32_t connector) {
  return static_cast<int32_t>(Record(__func__, filter, connector));
}

int32_t DovekFilterSetACSMode(dovek_filter filter, int32_t acs_mode) {
  return static_cast<int32_t>(Record(__func__, filter, acs_mode));
}

int32_t DovekFilterSetACSName(dovek_filter filter, const char* name) {
  return static_cast<int32_t>(Record(__func__, filter, name));
}

// Takes the table alone, whereas the index attributes' function of similar name takes a name, a
// table and a length.
int32_t DovekFilterSetACSUserDefined(dovek_filter filter, const char* table) {
  return static_cast<int32_t>(Record(__func__, filter, table));
}

// The name is not checked against known code pages; its address is logged.
int32_t DovekFilterSetLikeCodePageName(dovek_filter filter, const char* code_page_name) {
  return static_cast<int32_t>(Record(__func__, filter, code_page_name));
}

// These attributes have a log entry of the usual two values, the address and then the handle
// written there.
int32_t DovekBulkRetrieveAttributesAllocate(dovek_bulk_retrieve_attributes* attributes) {
  *attributes = NextFakeHandle<dovek_bulk_retrieve_attributes>();
  return static_cast<int32_t>(Record(__func__, attributes, *attributes));
}

int32_t DovekBulkRetrieveAttributesFree(dovek_bulk_retrieve_attributes attributes) {
  return static_cast<int32_t>(Record(__func__, attributes));
}

// Offset before length, both integers; the test uses 6 and 2 so that a swap is seen.
int32_t DovekBulkRetrieveAttributesAddField(dovek_bulk_retrieve_attributes attributes,
                                            int32_t offset, int32_t length) {
  return static_cast<int32_t>(Record(__func__, attributes, offset, length));
}

// Logs the filter's handle next to the attributes' handle. A null filter object is answered in the
// library and does not arrive here.
int32_t DovekBulkRetrieveAttributesAddFilter(dovek_bulk_retrieve_attributes attributes,
                                             dovek_filter filter) {
  return static_cast<int32_t>(Record(__func__, attributes, filter));
}

// The record limit and the reject limit have the same signature. Tests use 100 for one and 50 for
// the other, and the name says which was called.
int32_t DovekBulkRetrieveAttributesSetMaximumRecordCount(dovek_bulk_retrieve_attributes attributes,
                                                         int32_t count) {
  return static_cast<int32_t>(Record(__func__, attributes, count));
}

int32_t DovekBulkRetrieveAttributesSetMaximumRejectCount(dovek_bulk_retrieve_attributes attributes,
                                                         int32_t count) {
  return static_cast<int32_t>(Record(__func__, attributes, count));
}

// The flag is logged as a number and has no effect on the retrieve functions above.
int32_t DovekBulkRetrieveAttributesSetSkipCurrentRecord(dovek_bulk_retrieve_attributes attributes,
                                                        int32_t skip) {
  return static_cast<int32_t>(Record(__func__, attributes, skip));
}

int32_t DovekBulkCreatePayloadAllocate(dovek_bulk_create_payload* payload) {
  *payload = NextFakeHandle<dovek_bulk_create_payload>();
  return static_cast<int32_t>(Record(__func__, payload, *payload));
}

int32_t DovekBulkCreatePayloadFree(dovek_bulk_create_payload payload) {
  return static_cast<int32_t>(Record(__func__, payload));
}

// Does not copy the record into a payload. Several records show as several calls, each with its
// own address and length.
int32_t DovekBulkCreatePayloadAddRecord(dovek_bulk_create_payload payload, const void* data,
                                        int32_t length) {
  return static_cast<int32_t>(Record(__func__, payload, data, length));
}

// A result object gets its handle at construction, before any bulk operation; DovekFileBulkCreate
// only receives that handle.
int32_t DovekBulkCreateResultAllocate(dovek_bulk_create_result* result) {
  *result = NextFakeHandle<dovek_bulk_create_result>();
  return static_cast<int32_t>(Record(__func__, result, *result));
}

int32_t DovekBulkCreateResultFree(dovek_bulk_create_result result) {
  return static_cast<int32_t>(Record(__func__, result));
}

// The count is the answer set by the test and does not follow from the calls to
// DovekBulkCreatePayloadAddRecord.
int32_t DovekBulkCreateResultGetRecordCount(dovek_bulk_create_result result) {
  return static_cast<int32_t>(Record(__func__, result));
}

// The record number is logged without a check against the record count. The position returned
// keeps all 64 bits.
int64_t DovekBulkCreateResultGetRecordCursorPosition(dovek_bulk_create_result result,
                                                     int32_t record_number) {
  return static_cast<int64_t>(Record(__func__, result, record_number));
}

// Independent of the status DovekFileBulkCreate returned; a test sets the two separately.
int32_t DovekBulkCreateResultGetLastStatusCode(dovek_bulk_create_result result) {
  return static_cast<int32_t>(Record(__func__, result));
}

// Separate from the create result's Allocate, so the handles of both kinds can be looked up by
// name in one test.
int32_t DovekBulkRetrieveResultAllocate(dovek_bulk_retrieve_result* result) {
  *result = NextFakeHandle<dovek_bulk_retrieve_result>();
  return static_cast<int32_t>(Record(__func__, result, *result));
}

int32_t DovekBulkRetrieveResultFree(dovek_bulk_retrieve_result result) {
  return static_cast<int32_t>(Record(__func__, result));
}

int32_t DovekBulkRetrieveResultGetRecordCount(dovek_bulk_retrieve_result result) {
  return static_cast<int32_t>(Record(__func__, result));
}

// The return value is a length for a valid record in this interface's terms, but here it is just
// the number set for this name, whichever record is asked for.
int32_t DovekBulkRetrieveResultGetRecordLength(dovek_bulk_retrieve_result result,
                                               int32_t record_number) {
  return static_cast<int32_t>(Record(__func__, result, record_number));
}

// The buffer is raw memory and not text, so nothing is delivered into it; only its address and the
// size are logged, after the record number.
int32_t DovekBulkRetrieveResultGetRecord(dovek_bulk_retrieve_result result, int32_t record_number,
                                         void* buffer, int32_t size) {
  return static_cast<int32_t>(Record(__func__, result, record_number, buffer, size));
}

// The retrieving counterpart of the create result's position function, again with a 64-bit answer
// and the record number as second value.
int64_t DovekBulkRetrieveResultGetRecordCursorPosition(dovek_bulk_retrieve_result result,
                                                       int32_t record_number) {
  return static_cast<int64_t>(Record(__func__, result, record_number));
}

int32_t DovekBulkRetrieveResultGetLastStatusCode(dovek_bulk_retrieve_result result) {
  return static_cast<int32_t>(Record(__func__, result));
}

// The version object is filled by no one here: DovekClientGetVersion logs its handle, and the
// getters below answer what is set for each name.
int32_t DovekVersionAllocate(dovek_version* version) {
  *version = NextFakeHandle<dovek_version>();
  return static_cast<int32_t>(Record(__func__, version, *version));
}

int32_t DovekVersionFree(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

// The nine getters for client, local and remote all take just the handle. Setting a different
// answer for each name shows when the library asks for the wrong one.
int32_t DovekVersionGetClientVersionNumber(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

int32_t DovekVersionGetClientRevisionNumber(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

// The type is a number here; its text comes from the separate DovekVersionTypeToString.
int32_t DovekVersionGetClientVersionType(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

int32_t DovekVersionGetLocalVersionNumber(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

int32_t DovekVersionGetLocalRevisionNumber(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

int32_t DovekVersionGetLocalVersionType(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

// Answers for the remote part without any connection; the number is the test's own.
int32_t DovekVersionGetRemoteVersionNumber(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

int32_t DovekVersionGetRemoteRevisionNumber(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

int32_t DovekVersionGetRemoteVersionType(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

int32_t DovekVersionGetLastStatusCode(dovek_version version) {
  return static_cast<int32_t>(Record(__func__, version));
}

// Many getters depend on this object, yet one handle is enough for all of them, since each looks
// up its answer by its own name.
int32_t DovekFileInformationAllocate(dovek_file_information* information) {
  *information = NextFakeHandle<dovek_file_information>();
  return static_cast<int32_t>(Record(__func__, information, *information));
}

int32_t DovekFileInformationFree(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Belongs to the information object; file, client and result objects have functions of their own
// for the last status.
int32_t DovekFileInformationGetLastStatusCode(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetFileVersion(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetFixedRecordLength(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetVariableLengthRecordsMode(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetPageSize(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// A separate question from the page size, although one setter of the file attributes takes both
// values.
int32_t DovekFileInformationGetPageCompression(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetPagePreallocation(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetRecordCompressionMode(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetFreeSpaceThreshold(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSystemDataMode(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetKeyOnly(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetBalancedIndexes(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Reports a count in the same int32_t form as the flags before it, so the tests have to know from
// the name how the number is meant.
int32_t DovekFileInformationGetUnusedDuplicatePointerCount(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// The record count is 64 bits wide, while the page count after it has 32. An answer of 5000000000
// is returned unchanged here but would be cut there.
int64_t DovekFileInformationGetRecordCount(dovek_file_information information) {
  return static_cast<int64_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetUnusedPageCount(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetIdentifier(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// The timestamp is an int32_t, unlike the 64-bit timestamps of the two conversion functions near
// the top.
int32_t DovekFileInformationGetOpenTimestamp(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetUsageCount(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetHandleCount(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetReadOnly(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Returns the number of the mode; the text for it is asked for separately through
// DovekOwnerModeToString.
int32_t DovekFileInformationGetOwnerMode(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetWrongOwner(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLoggable(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLogIndex(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetIndexCount(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSegmentCount(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetKeySegment(dovek_file_information information,
                                          dovek_key_segment key_segment, int32_t number) {
  return static_cast<int32_t>(Record(__func__, information, key_segment, number));
}

int32_t DovekFileInformationGetDuplicateRecordConflictIndex(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// A cursor position again, so the result has 64 bits, while the index of the same conflict has 32.
int64_t DovekFileInformationGetDuplicateRecordConflictCursorPosition(
    dovek_file_information information) {
  return static_cast<int64_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSegmented(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// The segment number stands between the handle and the buffer, which gives four values. The text
// does not depend on that number.
int32_t DovekFileInformationGetSegmentFileName(dovek_file_information information,
                                               int32_t segment_number, char* buffer, int32_t size) {
  // The buffer is filled before the call is logged; the log holds its address, so the order of
  // these two does not alter the recorded values.
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, segment_number, buffer, size));
}

int32_t DovekFileInformationGetClientTransactions(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetContinuousOperation(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetExplicitLocks(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Client and service agent identifiers are asked for by two functions of the same form, told apart
// in the log by name.
int32_t DovekFileInformationGetLockOwnerClientIdentifier(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerServiceAgentIdentifier(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Buffer and size follow the handle directly, as there is nothing to select. The status returned
// is separate from the text.
int32_t DovekFileInformationGetLockOwnerName(dovek_file_information information, char* buffer,
                                             int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

int32_t DovekFileInformationGetLockOwnerSameProcess(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerExplicitLockMode(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerFileLock(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerRecordLock(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerImplicitLock(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// The number returned here has its text form in DovekPageLockTypeToString; neither function knows
// of the other.
int32_t DovekFileInformationGetLockOwnerPageLockType(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerIndex(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerTransactionLevel(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerTimeInTransaction(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// The two write getters, hold and no wait, differ only in their names, so a test needs different
// answers to notice an exchange.
int32_t DovekFileInformationGetLockOwnerWriteHold(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetLockOwnerWriteNoWait(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Needs a text set for exactly this name; a text set for another text function is not used here.
int32_t DovekFileInformationGetGatewayName(dovek_file_information information, char* buffer,
                                           int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

// Major version, minor version and patch level are three separate calls with separate answers.
int32_t DovekFileInformationGetGatewayMajorVersion(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetGatewayMinorVersion(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetGatewayPatchLevel(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetGatewayPlatform(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetReferentialIntegrityConstraints(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Text and number getters of this group are independent: setting a file name here does not change
// the operation code or position returned below.
int32_t DovekFileInformationGetReferentialIntegrityFileName(dovek_file_information information,
                                                            char* buffer, int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

int32_t DovekFileInformationGetReferentialIntegrityOperationCode(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Returned as int64_t like the other cursor positions, without the cast to 32 bits that the
// operation code above goes through.
int64_t DovekFileInformationGetReferentialIntegrityCursorPosition(
    dovek_file_information information) {
  return static_cast<int64_t>(Record(__func__, information));
}

// From here on two groups repeat the same questions, first for the security handle and then for
// the current database. The group is part of the name, so asking the wrong one is seen in the log.
int32_t DovekFileInformationGetSecurityHandleAuthenticationByDatabase(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleAuthorizationByDatabase(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleDkpasswd(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleExplicit(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleImplicit(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandlePAM(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleRTSSComplete(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleRTSSDisabled(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleRTSSPreauthorized(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleTrusted(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleWindowsNamedPipe(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityHandleWorkgroup(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// The database, table and user name functions have identical parameters; each delivers the text
// set for its own name, so three different texts expose a mix-up.
int32_t DovekFileInformationGetSecurityHandleDatabaseName(dovek_file_information information,
                                                          char* buffer, int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

int32_t DovekFileInformationGetSecurityHandleTableName(dovek_file_information information,
                                                       char* buffer, int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

int32_t DovekFileInformationGetSecurityHandleUserName(dovek_file_information information,
                                                      char* buffer, int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

// Counterpart of the security handle's function with the same ending; both take the information
// handle alone.
int32_t DovekFileInformationGetSecurityCurrentDatabaseAuthenticationByDatabase(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseAuthorizationByDatabase(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseDkpasswd(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseExplicit(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseImplicit(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabasePAM(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSComplete(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSDisabled(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSPreauthorized(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseTrusted(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseWindowsNamedPipe(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityCurrentDatabaseWorkgroup(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// The text for the current database is set apart from the one for the security handle, even if a
// test wants the same name in both.
int32_t DovekFileInformationGetSecurityCurrentDatabaseName(dovek_file_information information,
                                                           char* buffer, int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

// Completes the text functions: as in the others, the text goes to the caller's buffer first and
// the handle, address and size are logged afterwards.
int32_t DovekFileInformationGetSecurityCurrentUserName(dovek_file_information information,
                                                       char* buffer, int32_t size) {
  DeliverText(__func__, buffer, size);
  return static_cast<int32_t>(Record(__func__, information, buffer, size));
}

// The permissions are one function each and not bits of one number, so a test sets them one by
// one. None is derived from another.
int32_t DovekFileInformationGetSecurityPermissionAlter(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionCreateFile(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionCreateRecord(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionCreateStoredProcedure(
    dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionCreateView(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionDelete(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionExecute(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Not connected with the other permissions: a test can set this one and a granted permission at
// once, and both are returned.
int32_t DovekFileInformationGetSecurityPermissionNoRights(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionOpen(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionRead(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionRefer(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSecurityPermissionUpdate(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

// Presence, size, use and version of the system index are answered separately, so a size can be
// set even when presence is answered with 0.
int32_t DovekFileInformationGetSystemIndexPresent(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSystemIndexSize(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSystemIndexUsed(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

int32_t DovekFileInformationGetSystemIndexVersion(dovek_file_information information) {
  return static_cast<int32_t>(Record(__func__, information));
}

}  // extern "C"
