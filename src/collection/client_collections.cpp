// The collection members of DovekClient: the fixed definition of a collection file, and the
// binding of a collection to the client that opens it.
#include "dovek.h"
#include "field_index_file.h"
#include "walk_snapshot.h"

namespace {

// The definition of every collection file: a 20-byte fixed part (the document header) followed
// by a variable part, and one index over the 4-byte identifier at offset 0 whose values the
// engine assigns and an update may not change.
constexpr int32_t kCollectionFixedRecordLength = 20;
constexpr int32_t kIdentifierOffset = 0;
constexpr int32_t kIdentifierLength = 4;

}  // namespace

namespace {

Dovek::StatusCode CreateCollectionFile(DovekClient* client, const char* name) {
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
  return client->FileCreate(&file_attributes, &index_attributes, name,
                            Dovek::CREATE_MODE_NO_OVERWRITE, Dovek::LOCATION_MODE_DEFAULT);
}

}  // namespace

Dovek::StatusCode DovekClient::CollectionCreate(const char* name) {
  Dovek::StatusCode status = CreateCollectionFile(this, name);
  // Index entries left by an earlier collection of this name describe none of this one's
  // documents.
  if (status == Dovek::STATUS_CODE_SUCCESS) {
    const std::string index_path = dovek::collection::FieldIndexFile::PathFor(name);
    if (dovek::collection::FieldIndexFile::Exists(this, index_path)) {
      status = FileDelete(index_path.c_str());
      if (status != Dovek::STATUS_CODE_SUCCESS) FileDelete(name);
    }
  }
  return status;
}

Dovek::StatusCode DovekClient::CollectionOpen(DovekCollection* collection, const char* name) {
  if (collection == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  // Bound before the file is opened, and still bound when the open fails.
  collection->SetDovekClient(this);
  // Kept with the client's current directory, so that finding the index file later asks the
  // engine nothing.
  collection->name_ =
      name != nullptr ? dovek::collection::FieldIndexFile::Absolute(this, name) : "";
  collection->index_file_.reset();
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
  if (collection->index_file_ != nullptr) {
    collection->index_file_->Close(this);
    collection->index_file_.reset();
  }
  DovekFile* file = collection->GetDovekFile();
  if (file == nullptr) return Dovek::STATUS_CODE_NULL_OBJECT;
  // A walk's read transaction would keep the closed file in use (walk_snapshot.h).
  dovek::collection::GiveUpWalkSnapshot(client_);
  return static_cast<Dovek::StatusCode>(DovekClientFileClose(client_, file->GetDovekFile()));
}

// The index file goes first: when another client keeps the collection in use it keeps that
// file in use too, and the refusal then leaves both.
Dovek::StatusCode DovekClient::CollectionDelete(const char* name) {
  if (name != nullptr) {
    const std::string index_path = dovek::collection::FieldIndexFile::PathFor(name);
    if (dovek::collection::FieldIndexFile::Exists(this, index_path)) {
      const Dovek::StatusCode status = FileDelete(index_path.c_str());
      if (status != Dovek::STATUS_CODE_SUCCESS) return status;
    }
  }
  return FileDelete(name);
}

// The index file is renamed first and back again when the collection's rename fails.
Dovek::StatusCode DovekClient::CollectionRename(const char* old_name, const char* new_name) {
  if (old_name == nullptr || new_name == nullptr) return FileRename(old_name, new_name);
  const std::string old_index = dovek::collection::FieldIndexFile::PathFor(old_name);
  const std::string new_index = dovek::collection::FieldIndexFile::PathFor(new_name);
  const bool indexed = dovek::collection::FieldIndexFile::Exists(this, old_index);
  if (indexed) {
    const Dovek::StatusCode status = FileRename(old_index.c_str(), new_index.c_str());
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  }
  const Dovek::StatusCode status = FileRename(old_name, new_name);
  if (status != Dovek::STATUS_CODE_SUCCESS && indexed) {
    FileRename(new_index.c_str(), old_index.c_str());
  }
  // Index entries left under the new name by an earlier collection describe none of these.
  if (status == Dovek::STATUS_CODE_SUCCESS && !indexed &&
      dovek::collection::FieldIndexFile::Exists(this, new_index)) {
    return FileDelete(new_index.c_str());
  }
  return status;
}
