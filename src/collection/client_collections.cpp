// The collection members of DovekClient: the fixed definition of a collection file, and the
// binding of a collection to the client that opens it.
#include "dovek.h"

namespace {

// The definition of every collection file: a 20-byte fixed part (the document header) followed
// by a variable part, and one index over the 4-byte identifier at offset 0 whose values the
// engine assigns and an update may not change.
constexpr int32_t kCollectionFixedRecordLength = 20;
constexpr int32_t kIdentifierOffset = 0;
constexpr int32_t kIdentifierLength = 4;

}  // namespace

Dovek::StatusCode DovekClient::CollectionCreate(const char* name) {
  // Builders are made in this order and, being locals, released in the reverse order on every
  // path: index attributes, key segment, file attributes.
  DovekFileAttributes file_attributes;
  DovekKeySegment key_segment;
  DovekIndexAttributes index_attributes;

  Dovek::StatusCode status = file_attributes.SetFixedRecordLength(kCollectionFixedRecordLength);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  status = file_attributes.SetVariableLengthRecordsMode(Dovek::VARIABLE_LENGTH_RECORDS_MODE_YES);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  status =
      key_segment.SetField(kIdentifierOffset, kIdentifierLength, Dovek::DATA_TYPE_AUTOINCREMENT);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  status = index_attributes.AddKeySegment(&key_segment);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  status = index_attributes.SetModifiable(false);
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  return FileCreate(&file_attributes, &index_attributes, name, Dovek::CREATE_MODE_NO_OVERWRITE,
                    Dovek::LOCATION_MODE_DEFAULT);
}

Dovek::StatusCode DovekClient::CollectionOpen(DovekCollection* collection, const char* name) {
  if (collection == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  // Bound before the file is opened, and still bound when the open fails.
  collection->SetDovekClient(this);
  DovekFile* file = collection->GetDovekFile();
  if (file == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  int32_t status = DovekClientFileOpen(client_, file->GetDovekFilePtr(), name, nullptr,
                                       Dovek::OPEN_MODE_NORMAL, Dovek::LOCATION_MODE_DEFAULT);
  // The engine refuses a writable open of a file it may only read; such a collection is read.
  if (status == Dovek::STATUS_CODE_ACCESS_DENIED) {
    status = DovekClientFileOpen(client_, file->GetDovekFilePtr(), name, nullptr,
                                 Dovek::OPEN_MODE_READ_ONLY, Dovek::LOCATION_MODE_DEFAULT);
  }
  return static_cast<Dovek::StatusCode>(status);
}

Dovek::StatusCode DovekClient::CollectionClose(DovekCollection* collection) {
  if (collection == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  // Unbound first, so that writes report a missing client even when the close fails.
  collection->SetDovekClient(nullptr);
  DovekFile* file = collection->GetDovekFile();
  if (file == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  return static_cast<Dovek::StatusCode>(DovekClientFileClose(client_, file->GetDovekFile()));
}

Dovek::StatusCode DovekClient::CollectionDelete(const char* name) { return FileDelete(name); }

Dovek::StatusCode DovekClient::CollectionRename(const char* old_name, const char* new_name) {
  return FileRename(old_name, new_name);
}
