// DovekFile: one open engine file. The object owns no engine object: DovekClient::FileOpen
// writes its handle and DovekClient::FileClose ends it, so neither constructor nor destructor
// calls the engine. Every member passes the handle it holds, whatever its state, to the engine
// and hands back the engine's result. Overloads that drop an argument call the full form's
// engine function with a fixed value in its place: offset -1 (where this handle's last chunk
// ended), cursor position 0 for a place by key, and index -1 with a null key of length 0 for a
// place by cursor position.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;
using dovek::internal::EngineFlag;

namespace {

// The fixed values of the dropped-argument overloads.
constexpr int32_t kContinueChunk = -1;
// Fills the cursor position argument when GetNumerator or GetPercentage names a place by key: both
// forms share one engine function, and its parameter has to be given something.
constexpr int64_t kNoCursorPosition = 0;
// Goes with the null key, so that the length claims no bytes behind a null pointer.
constexpr int32_t kNoKeyLength = 0;

}  // namespace

// The handle starts as null, so a file object can be declared before anything is open;
// GetDovekFilePtr lets the handle be filled in later.
DovekFile::DovekFile() : file_(nullptr) {}

// Takes the value of a handle without opening or testing it; the file behind it still has to be
// closed separately.
DovekFile::DovekFile(dovek_file file) : file_(file) {}

// Clears this object's own copy of the handle and nothing more. A file that is still open stays
// open in the engine, so close it before the last object holding its handle goes.
DovekFile::~DovekFile() { file_ = nullptr; }

// Copies the handle, not the open file: afterwards both objects act on the same engine file. The
// handle held before is overwritten without being closed, and once the file is closed through one
// object, the other must not be used until it gets a new handle.
DovekFile& DovekFile::operator=(const DovekFile& other) {
  file_ = other.file_;
  return *this;
}

dovek_file DovekFile::GetDovekFile() { return file_; }

// Gives the address of the member itself, so a write through it changes the handle that later
// calls pass. The pointer is good only while this object lives.
dovek_file* DovekFile::GetDovekFilePtr() { return &file_; }

// The record pointer is not const, unlike the data of RecordUpdate and RecordAppendChunk, so the
// engine may write to it; pass writable storage.
Dovek::StatusCode DovekFile::RecordCreate(void* record, int32_t length) {
  return AsStatus(DovekFileRecordCreate(file_, record, length));
}

Dovek::StatusCode DovekFile::RecordUpdate(const void* data, int32_t length) {
  return AsStatus(DovekFileRecordUpdate(file_, data, length));
}

// No argument names the record. It is the one at the position the engine keeps for this handle, so
// the handle must be positioned before the call.
Dovek::StatusCode DovekFile::RecordDelete() { return AsStatus(DovekFileRecordDelete(file_)); }

Dovek::StatusCode DovekFile::RecordAppendChunk(const void* data, int32_t length) {
  return AsStatus(DovekFileRecordAppendChunk(file_, data, length));
}

Dovek::StatusCode DovekFile::RecordUpdateChunk(int32_t offset, const void* data, int32_t length) {
  return AsStatus(DovekFileRecordUpdateChunk(file_, offset, data, length));
}

Dovek::StatusCode DovekFile::RecordTruncate(int32_t offset) {
  return AsStatus(DovekFileRecordTruncate(file_, offset));
}

Dovek::StatusCode DovekFile::RecordUnlock(Dovek::UnlockMode unlock_mode) {
  return AsStatus(DovekFileRecordUnlock(file_, unlock_mode));
}

Dovek::StatusCode DovekFile::UnlockCursorPosition(int64_t cursor_position) {
  return AsStatus(DovekFileUnlockCursorPosition(file_, cursor_position));
}

// The engine's number comes back raw instead of going through AsStatus, as in the other record
// retrieves here; a caller that needs a status code asks GetLastStatusCode. Nothing compares size
// with the real buffer, so it must not be larger than the storage behind it.
int32_t DovekFile::RecordRetrieve(Dovek::Comparison comparison, Dovek::Index index, const void* key,
                                  int32_t key_length, void* buffer, int32_t size,
                                  Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieve(file_, comparison, index, key, key_length, buffer, size,
                                 lock_mode);
}

int32_t DovekFile::RecordRetrieveFirst(Dovek::Index index, void* buffer, int32_t size,
                                       Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveFirst(file_, index, buffer, size, lock_mode);
}

int32_t DovekFile::RecordRetrieveLast(Dovek::Index index, void* buffer, int32_t size,
                                      Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveLast(file_, index, buffer, size, lock_mode);
}

// Takes neither index nor key: the starting place is the engine's own position for this handle,
// set by an earlier call. This object stores no position, so copies holding the same handle move
// together.
int32_t DovekFile::RecordRetrieveNext(void* buffer, int32_t size, Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveNext(file_, buffer, size, lock_mode);
}

int32_t DovekFile::RecordRetrievePrevious(void* buffer, int32_t size, Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrievePrevious(file_, buffer, size, lock_mode);
}

int32_t DovekFile::RecordRetrieveByCursorPosition(Dovek::Index index, int64_t cursor_position,
                                                  void* buffer, int32_t size,
                                                  Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveByCursorPosition(file_, index, cursor_position, buffer, size,
                                                 lock_mode);
}

// The place is given as two whole numbers, for example 1 and 4 for a quarter of the way along the
// index. Nothing is divided here, so a denominator of 0 reaches the engine as it is.
int32_t DovekFile::RecordRetrieveByFraction(Dovek::Index index, int32_t numerator,
                                            int32_t denominator, void* buffer, int32_t size,
                                            Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveByFraction(file_, index, numerator, denominator, buffer, size,
                                           lock_mode);
}

// The percentage is on the engine's own scale; neither this method nor GetPercentage rescales it.
int32_t DovekFile::RecordRetrieveByPercentage(Dovek::Index index, int32_t percentage, void* buffer,
                                              int32_t size, Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveByPercentage(file_, index, percentage, buffer, size, lock_mode);
}

int32_t DovekFile::RecordRetrieveChunk(int32_t offset, int32_t length, void* buffer, int32_t size,
                                       Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveChunk(file_, offset, length, buffer, size, lock_mode);
}

// The key is const and there is no output buffer, so the caller gets a status and no key bytes.
// The other key retrieves do take a buffer, but also return only a status, not a length.
Dovek::StatusCode DovekFile::KeyRetrieve(Dovek::Comparison comparison, Dovek::Index index,
                                         const void* key, int32_t key_length) {
  return AsStatus(DovekFileKeyRetrieve(file_, comparison, index, key, key_length));
}

Dovek::StatusCode DovekFile::KeyRetrieveFirst(Dovek::Index index, void* buffer, int32_t size) {
  return AsStatus(DovekFileKeyRetrieveFirst(file_, index, buffer, size));
}

Dovek::StatusCode DovekFile::KeyRetrieveLast(Dovek::Index index, void* buffer, int32_t size) {
  return AsStatus(DovekFileKeyRetrieveLast(file_, index, buffer, size));
}

Dovek::StatusCode DovekFile::KeyRetrieveNext(void* buffer, int32_t size) {
  return AsStatus(DovekFileKeyRetrieveNext(file_, buffer, size));
}

Dovek::StatusCode DovekFile::KeyRetrievePrevious(void* buffer, int32_t size) {
  return AsStatus(DovekFileKeyRetrievePrevious(file_, buffer, size));
}

// The full 64 bits are kept, matching the int64_t that UnlockCursorPosition,
// RecordRetrieveByCursorPosition and the position forms of GetNumerator and GetPercentage take.
int64_t DovekFile::GetCursorPosition() { return DovekFileGetCursorPosition(file_); }

// The counter comes back through the pointer and the outcome through the return value, so read the
// counter only after checking the status.
Dovek::StatusCode DovekFile::GetChangeCounter(int64_t* counter) {
  return AsStatus(DovekFileGetChangeCounter(file_, counter));
}

Dovek::StatusCode DovekFile::SetRebuildable(bool rebuildable) {
  return AsStatus(DovekFileSetRebuildable(file_, rebuildable ? 1 : 0));
}

Dovek::StatusCode DovekFile::IndexDrop(Dovek::Index index) {
  return AsStatus(DovekFileIndexDrop(file_, index));
}

// Both names are plain const char pointers, so the compiler accepts them in the wrong order: the
// current owner comes first, the new one second.
Dovek::StatusCode DovekFile::SetOwner(Dovek::OwnerMode owner_mode, const char* current_owner,
                                      const char* new_owner, bool long_name) {
  return AsStatus(
      DovekFileSetOwner(file_, owner_mode, current_owner, new_owner, EngineFlag(long_name)));
}

// The way to a status code for methods that return a bare number. Call it straight after the call
// in question, before another engine call on this handle can replace the answer.
Dovek::StatusCode DovekFile::GetLastStatusCode() {
  return AsStatus(DovekFileGetLastStatusCode(file_));
}

// Continues a run of chunks: after RecordUpdateChunk(0, a, 100), the call RecordUpdateChunk(b, 50)
// passes -1 and so covers bytes 100 to 149.
Dovek::StatusCode DovekFile::RecordUpdateChunk(const void* data, int32_t length) {
  return AsStatus(DovekFileRecordUpdateChunk(file_, kContinueChunk, data, length));
}

Dovek::StatusCode DovekFile::RecordTruncate() {
  return AsStatus(DovekFileRecordTruncate(file_, kContinueChunk));
}

// The first number here is the length, while in the five-argument form it is the offset. Adding or
// dropping an argument therefore changes what the first one means.
int32_t DovekFile::RecordRetrieveChunk(int32_t length, void* buffer, int32_t size,
                                       Dovek::LockMode lock_mode) {
  return DovekFileRecordRetrieveChunk(file_, kContinueChunk, length, buffer, size, lock_mode);
}

int32_t DovekFile::GetNumerator(Dovek::Index index, const void* key, int32_t key_length,
                                int32_t denominator) {
  return DovekFileGetNumerator(file_, index, key, key_length, kNoCursorPosition, denominator);
}

// GetNumerator(500, 1000) reaches the engine as no index, null key, length 0, position 500 and
// denominator 1000. INDEX_NONE and the null key leave the cursor position as the only place named.
int32_t DovekFile::GetNumerator(int64_t cursor_position, int32_t denominator) {
  return DovekFileGetNumerator(file_, Dovek::INDEX_NONE, nullptr, kNoKeyLength, cursor_position,
                               denominator);
}

int32_t DovekFile::GetPercentage(Dovek::Index index, const void* key, int32_t key_length) {
  return DovekFileGetPercentage(file_, index, key, key_length, kNoCursorPosition);
}

int32_t DovekFile::GetPercentage(int64_t cursor_position) {
  return DovekFileGetPercentage(file_, Dovek::INDEX_NONE, nullptr, kNoKeyLength, cursor_position);
}

Dovek::StatusCode DovekFile::IndexCreate(DovekIndexAttributes* index_attributes) {
  // The handle is read out of the object, so a null pointer has to be stopped first. The engine is
  // not called in that case, so GetLastStatusCode will not know of this status.
  if (index_attributes == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(DovekFileIndexCreate(file_, index_attributes->GetDovekIndexAttributes()));
}

// The information object, the payload and the results are required and not tested for 2007.
// A null one still reaches the engine, as a null handle, so that the engine answers it with a
// status instead of the library reading through a null pointer.
Dovek::StatusCode DovekFile::GetInformation(DovekFileInformation* information) {
  dovek_file_information information_handle =
      information == nullptr ? nullptr : information->GetDovekFileInformation();
  return AsStatus(DovekFileGetInformation(file_, information_handle));
}

Dovek::StatusCode DovekFile::BulkCreate(DovekBulkCreatePayload* payload,
                                        DovekBulkCreateResult* result) {
  // The two pointers are tested separately, so a null payload with a valid result still passes the
  // real result handle on, and the other way round.
  dovek_bulk_create_payload payload_handle =
      payload == nullptr ? nullptr : payload->GetDovekBulkCreatePayload();
  dovek_bulk_create_result result_handle =
      result == nullptr ? nullptr : result->GetDovekBulkCreateResult();
  return AsStatus(DovekFileBulkCreate(file_, payload_handle, result_handle));
}

Dovek::StatusCode DovekFile::BulkRetrieveNext(DovekBulkRetrieveAttributes* attributes,
                                              DovekBulkRetrieveResult* result,
                                              Dovek::LockMode lock_mode) {
  // Tested before the result: with both pointers null the answer is STATUS_CODE_NULL_OBJECT from
  // here, and the engine is not called.
  if (attributes == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  dovek_bulk_retrieve_result result_handle =
      result == nullptr ? nullptr : result->GetDovekBulkRetrieveResult();
  return AsStatus(DovekFileBulkRetrieveNext(file_, attributes->GetDovekBulkRetrieveAttributes(),
                                            result_handle, lock_mode));
}

// Hands over a visitor and its context where BulkRetrieveNext hands over a result object. Both go
// on untested and are not kept here; whatever context points to must stay valid for the whole
// call.
Dovek::StatusCode DovekFile::BulkVisitNext(DovekBulkRetrieveAttributes* attributes,
                                           dovek_record_visitor visitor, void* context,
                                           Dovek::LockMode lock_mode) {
  if (attributes == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return AsStatus(DovekFileBulkVisitNext(file_, attributes->GetDovekBulkRetrieveAttributes(),
                                         visitor, context, lock_mode));
}

Dovek::StatusCode DovekFile::BulkRetrievePrevious(DovekBulkRetrieveAttributes* attributes,
                                                  DovekBulkRetrieveResult* result,
                                                  Dovek::LockMode lock_mode) {
  if (attributes == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  dovek_bulk_retrieve_result result_handle =
      result == nullptr ? nullptr : result->GetDovekBulkRetrieveResult();
  return AsStatus(DovekFileBulkRetrievePrevious(file_, attributes->GetDovekBulkRetrieveAttributes(),
                                                result_handle, lock_mode));
}
