// Creating, opening, closing, deleting and renaming engine files.
//
// Create modes: OVERWRITE (0) replaces an existing engine file that no client has open;
// NO_OVERWRITE (1) refuses any existing file with FILE_ALREADY_EXISTS, which is what lets the
// document layer create a collection without ever destroying one. A file that exists and is not
// an engine file (or a directory) is never replaced: NOT_AN_ENGINE_FILE.
//
// Open modes: NORMAL and ACCELERATED open for reading and writing (ACCELERATED commits without
// waiting for the disk); READ_ONLY refuses writes with FILE_READ_ONLY; EXCLUSIVE fails with
// FILE_IN_USE while another client has the file open, and keeps others out while it is open.
// Rename takes the existing name first and the new name second.
//
// The file's name picks its backend (storage_backend.h), which makes, opens, deletes and renames
// the file and knows who else uses it; the checks of attributes, modes and owners are made here,
// alike for every backend.
#include <ctime>

#include "clients.h"
#include "owner.h"
#include "storage_backend.h"
#include "wide_text.h"

namespace dovek::engine {

// The store goes first: it works through what the backend keeps for the connection.
FileConnection::~FileConnection() {
  store.reset();
  backend_state.reset();
}

namespace {

bool IsPageSize(int32_t size) {
  for (int32_t allowed : {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536}) {
    if (size == allowed) return true;
  }
  return false;
}

// DEFAULT follows the name; LOCAL_ONLY refuses a file on a server, REMOTE_ONLY one on this
// machine.
int32_t CheckLocationMode(int32_t location_mode, const StorageBackend& backend) {
  switch (location_mode) {
    case DOVEK_LOCATION_MODE_DEFAULT:
      return 0;
    case DOVEK_LOCATION_MODE_LOCAL_ONLY:
      return backend.KeepsFilesOnServer() ? DOVEK_STATUS_CODE_NOT_SUPPORTED : 0;
    case DOVEK_LOCATION_MODE_REMOTE_ONLY:
      return backend.KeepsFilesOnServer() ? 0 : DOVEK_STATUS_CODE_NOT_SUPPORTED;
    default:
      return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
}

int32_t InRange(int32_t value, int32_t low, int32_t high) {
  return value >= low && value <= high ? 0 : DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
}

// The definition a new file gets from its attributes, with every value checked.
int32_t DefinitionFromAttributes(const FileAttributesObject& a, FileDefinition* d) {
  if (a.fixed_record_length < 1 || a.fixed_record_length > DOVEK_MAXIMUM_RECORD_LENGTH) {
    return DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH;
  }
  d->fixed_record_length = a.fixed_record_length;
  // DEFAULT is 4096 bytes for every kind of record. Larger pages keep records of several
  // kilobytes off overflow pages, but every commit then writes each page it touches whole:
  // measured on documents, 16384-byte pages made a small write cost three times as much.
  d->page_size = a.page_size != DOVEK_PAGE_SIZE_DEFAULT ? a.page_size : DOVEK_PAGE_SIZE_4096;
  if (!IsPageSize(d->page_size)) return DOVEK_STATUS_CODE_INVALID_PAGE_SIZE;
  d->file_version =
      a.file_version == DOVEK_FILE_VERSION_DEFAULT ? DOVEK_FILE_VERSION_1_0 : a.file_version;
  if (d->file_version != DOVEK_FILE_VERSION_1_0) return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  const int32_t threshold = a.free_space_threshold;
  if (threshold != 0 && threshold != 10 && threshold != 20 && threshold != 30) {
    return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  int32_t status = 0;
  for (int32_t check :
       {InRange(a.variable_length_records_mode, 0, 2), InRange(a.record_compression_mode, 0, 2),
        InRange(a.preallocated_page_count, 0, 65535),
        InRange(a.reserved_duplicate_pointer_count, 0, 119), InRange(a.system_data_mode, 0, 2)}) {
    if (status == 0) status = check;
  }
  if (status != 0) return status;
  d->variable_length_records_mode = a.variable_length_records_mode;
  d->page_compression = a.page_compression != 0 ? 1 : 0;
  d->record_compression_mode = a.record_compression_mode;
  d->free_space_threshold = threshold;
  d->preallocated_page_count = a.preallocated_page_count;
  d->reserved_duplicate_pointer_count = a.reserved_duplicate_pointer_count;
  d->system_data_mode = a.system_data_mode;
  d->key_only = a.key_only != 0 ? 1 : 0;
  d->balanced_indexes = a.balanced_indexes != 0 ? 1 : 0;
  return 0;
}

int32_t FileCreate(ClientObject& client, dovek_file_attributes file_attributes,
                   dovek_index_attributes index_attributes, const char* file_name,
                   int32_t create_mode, int32_t location_mode) {
  const auto* attributes = Lookup<FileAttributesObject>(file_attributes);
  if (attributes == nullptr) return DOVEK_STATUS_CODE_INVALID_HANDLE;
  const IndexAttributesObject* index_object = nullptr;
  if (index_attributes != nullptr) {
    index_object = Lookup<IndexAttributesObject>(index_attributes);
    if (index_object == nullptr) return DOVEK_STATUS_CODE_INVALID_HANDLE;
  }
  if (create_mode != DOVEK_CREATE_MODE_OVERWRITE && create_mode != DOVEK_CREATE_MODE_NO_OVERWRITE) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  StorageBackend& backend = BackendForName(client.current_directory, file_name);
  int32_t status = CheckLocationMode(location_mode, backend);
  std::string path;
  if (status == 0) status = backend.ResolveName(client.current_directory, file_name, &path);
  FileDefinition definition;
  if (status == 0) status = DefinitionFromAttributes(*attributes, &definition);
  if (status != 0) return status;
  IndexDefinition index;
  if (index_object != nullptr) {
    const int32_t number = index_object->index == -1 ? 0 : index_object->index;
    status = IndexDefinitionFromAttributes(*index_object, number, definition.fixed_record_length,
                                           &index);
    if (status != 0) return status;
  } else if (definition.key_only != 0) {
    return DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION;  // a key-only file is its one index
  }
  return backend.CreateFile(client, path, definition, index_object != nullptr ? &index : nullptr,
                            create_mode);
}

// Makes the handle once the file's connection is there and the owner rule has been applied.
int32_t MakeFileHandle(ClientObject& client, const std::shared_ptr<FileConnection>& connection,
                       int32_t open_mode, bool read_only, bool wrong_owner, dovek_file* file) {
  // The safer setting wins when handles of one client open a file in different modes. Inside
  // a transaction the backend makes it once the transaction has ended.
  if (connection->handle_count == 0 || open_mode != DOVEK_OPEN_MODE_ACCELERATED) {
    const bool accelerated =
        open_mode == DOVEK_OPEN_MODE_ACCELERATED &&
        (connection->handle_count == 0 || connection->open_mode == DOVEK_OPEN_MODE_ACCELERATED);
    const int32_t status = connection->backend->SetCommitsDurable(*connection, !accelerated);
    if (status != 0) return status;
    connection->open_mode = accelerated ? DOVEK_OPEN_MODE_ACCELERATED : DOVEK_OPEN_MODE_NORMAL;
  }
  auto object = std::make_unique<FileObject>();
  FileObject* raw = object.get();
  raw->client = &client;
  raw->connection = connection;
  raw->open_timestamp = static_cast<int32_t>(std::time(nullptr));
  raw->read_only = read_only;
  raw->wrong_owner = wrong_owner;
  raw->exclusive = open_mode == DOVEK_OPEN_MODE_EXCLUSIVE;
  void* handle = RegisterHandle(std::move(object));
  if (handle == nullptr) return DOVEK_STATUS_CODE_OUT_OF_MEMORY;
  ++connection->handle_count;
  client.open_files.insert(handle);
  *file = static_cast<dovek_file>(handle);
  return 0;
}

int32_t FileOpen(ClientObject& client, dovek_file* file, const char* file_name,
                 const char* owner_name, int32_t open_mode, int32_t location_mode) {
  if (file == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  *file = nullptr;
  if (open_mode < DOVEK_OPEN_MODE_NORMAL || open_mode > DOVEK_OPEN_MODE_EXCLUSIVE) {
    return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  }
  StorageBackend& backend = BackendForName(client.current_directory, file_name);
  int32_t status = CheckLocationMode(location_mode, backend);
  std::string path;
  if (status == 0) status = backend.ResolveName(client.current_directory, file_name, &path);
  if (status == 0) status = backend.CheckFile(client, path);
  if (status != 0) return status;
  const bool exclusive = open_mode == DOVEK_OPEN_MODE_EXCLUSIVE;
  bool read_only = open_mode == DOVEK_OPEN_MODE_READ_ONLY;
  std::shared_ptr<FileConnection> connection;
  status = backend.OpenHandle(client, path, exclusive, read_only, &connection);
  if (status != 0) return status;
  bool wrong_owner = false;
  if (connection->read_only && !read_only) status = DOVEK_STATUS_CODE_ACCESS_DENIED;
  if (status == 0) status = ReloadOwner(*connection);
  if (status == 0) status = CheckOwnerAtOpen(connection->definition, owner_name, &wrong_owner);
  bool confirmed = false;
  if (status == 0) confirmed = (status = backend.ConfirmHandle(*connection, exclusive)) == 0;
  if (status == 0) {
    status =
        MakeFileHandle(client, connection, open_mode, read_only || wrong_owner, wrong_owner, file);
  }
  if (status != 0) backend.CloseHandle(client, std::move(connection), exclusive, confirmed);
  return status;
}

int32_t FileDelete(ClientObject& client, const char* file_name) {
  StorageBackend& backend = BackendForName(client.current_directory, file_name);
  std::string path;
  int32_t status = backend.ResolveName(client.current_directory, file_name, &path);
  if (status == 0) status = backend.CheckFile(client, path);
  if (status != 0) return status;
  return backend.DeleteFile(client, path);
}

int32_t FileRename(ClientObject& client, const char* old_name, const char* new_name) {
  StorageBackend& backend = BackendForName(client.current_directory, old_name);
  std::string from;
  std::string to;
  int32_t status = backend.ResolveName(client.current_directory, old_name, &from);
  if (status == 0) status = backend.ResolveName(client.current_directory, new_name, &to);
  if (status == 0) status = backend.CheckFile(client, from);
  if (status != 0) return status;
  return backend.RenameFile(client, from, to);
}

// Runs `action` with the UTF-8 form of a wide name (null stays null, so the action reports it).
template <class Action>
int32_t WithWideName(const dovek_wchar* wide, std::string* utf8, Action action) {
  if (wide == nullptr) return action(nullptr);
  if (!WideToUtf8(wide, utf8)) return DOVEK_STATUS_CODE_INVALID_FILE_NAME;
  return action(utf8->c_str());
}

}  // namespace

int32_t IndexDefinitionFromAttributes(const IndexAttributesObject& attributes, int32_t number,
                                      int32_t fixed_record_length, IndexDefinition* index) {
  if (number < 0 || number > DOVEK_INDEX_MAXIMUM) return DOVEK_STATUS_CODE_INVALID_INDEX;
  if (attributes.duplicate_mode != DOVEK_DUPLICATE_MODE_NOT_ALLOWED &&
      attributes.duplicate_mode != DOVEK_DUPLICATE_MODE_ALLOWED) {
    return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  IndexDefinition made;
  made.number = number;
  made.column = "key_" + std::to_string(number);
  made.acs_name = attributes.acs_name;
  made.acs_number = attributes.acs_number;
  made.spec.acs_mode = attributes.acs_mode;
  made.spec.duplicates_allowed = attributes.duplicate_mode == DOVEK_DUPLICATE_MODE_ALLOWED;
  made.spec.modifiable = attributes.modifiable != 0;
  for (const KeySegmentDefinition& field : attributes.segments) {
    KeySegmentSpec segment;
    segment.offset = field.offset;
    segment.length = field.length;
    segment.data_type = field.data_type;
    segment.descending = field.descending != 0;
    segment.null_key_mode = field.null_key_mode;
    if (field.null_value < 0 || field.null_value > 255) return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
    segment.null_value = static_cast<uint8_t>(field.null_value);
    made.spec.segments.push_back(segment);
  }
  const bool user_defined = attributes.acs_mode == DOVEK_ACS_MODE_USER_DEFINED;
  if (user_defined && attributes.acs_user_table.size() != 256) {
    return DOVEK_STATUS_CODE_INVALID_ATTRIBUTE;
  }
  int32_t status = AcsTableFor(
      attributes.acs_mode, attributes.acs_name.c_str(), attributes.acs_number,
      user_defined ? reinterpret_cast<const uint8_t*>(attributes.acs_user_table.data()) : nullptr,
      &made.spec.acs_table);
  if (status == 0) status = ValidateIndex(made.spec, fixed_record_length);
  if (status != 0) return status;
  *index = made;
  return 0;
}

int32_t LowestFreeIndexNumber(const FileDefinition& definition) {
  for (int32_t number = 0; number <= DOVEK_INDEX_MAXIMUM; ++number) {
    if (definition.indexes.count(number) == 0) return number;
  }
  return -1;
}

FileObject* LookupFile(dovek_file file, int32_t* status) {
  FileObject* object = Lookup<FileObject>(file);
  if (object == nullptr && status != nullptr) *status = DOVEK_STATUS_CODE_INVALID_HANDLE;
  return object;
}

int32_t CloseFileHandle(ClientObject& client, void* handle) {
  FileObject* file = Lookup<FileObject>(handle);
  if (file == nullptr || file->client != &client) return DOVEK_STATUS_CODE_INVALID_HANDLE;
  ReleaseAllLocks(*file);
  InvalidateCursorCache(*file);
  const bool exclusive = file->exclusive;
  std::shared_ptr<FileConnection> connection = std::move(file->connection);
  --connection->handle_count;
  client.open_files.erase(handle);
  ReleaseHandle(handle, HandleKind::kFile);
  // The backend drops the handle's share of the connection; the client's transaction keeps the
  // connection alive until it ends.
  StorageBackend& backend = *connection->backend;
  backend.CloseHandle(client, std::move(connection), exclusive, /*confirmed=*/true);
  return 0;
}

}  // namespace dovek::engine

extern "C" {

using dovek::engine::ClientObject;
namespace engine = dovek::engine;

DOVEKC_API int32_t DovekClientFileCreate(dovek_client client, dovek_file_attributes file_attributes,
                                         dovek_index_attributes index_attributes,
                                         const char* file_name, int32_t create_mode,
                                         int32_t location_mode) {
  return engine::WithClient(client, [&](ClientObject& c) {
    return engine::FileCreate(c, file_attributes, index_attributes, file_name, create_mode,
                              location_mode);
  });
}

DOVEKC_API int32_t DovekClientFileCreateW(dovek_client client,
                                          dovek_file_attributes file_attributes,
                                          dovek_index_attributes index_attributes,
                                          const dovek_wchar* file_name, int32_t create_mode,
                                          int32_t location_mode) {
  return engine::WithClient(client, [&](ClientObject& c) {
    std::string name;
    return engine::WithWideName(file_name, &name, [&](const char* text) {
      return engine::FileCreate(c, file_attributes, index_attributes, text, create_mode,
                                location_mode);
    });
  });
}

DOVEKC_API int32_t DovekClientFileOpen(dovek_client client, dovek_file* file, const char* file_name,
                                       const char* owner_name, int32_t open_mode,
                                       int32_t location_mode) {
  if (file != nullptr && engine::Lookup<ClientObject>(client) == nullptr) *file = nullptr;
  return engine::WithClient(client, [&](ClientObject& c) {
    return engine::FileOpen(c, file, file_name, owner_name, open_mode, location_mode);
  });
}

DOVEKC_API int32_t DovekClientFileOpenW(dovek_client client, dovek_file* file,
                                        const dovek_wchar* file_name, const char* owner_name,
                                        int32_t open_mode, int32_t location_mode) {
  if (file != nullptr && engine::Lookup<ClientObject>(client) == nullptr) *file = nullptr;
  return engine::WithClient(client, [&](ClientObject& c) {
    std::string name;
    return engine::WithWideName(file_name, &name, [&](const char* text) {
      return engine::FileOpen(c, file, text, owner_name, open_mode, location_mode);
    });
  });
}

DOVEKC_API int32_t DovekClientFileClose(dovek_client client, dovek_file file) {
  return engine::WithClient(client,
                            [&](ClientObject& c) { return engine::CloseFileHandle(c, file); });
}

DOVEKC_API int32_t DovekClientFileDelete(dovek_client client, const char* file_name) {
  return engine::WithClient(client,
                            [&](ClientObject& c) { return engine::FileDelete(c, file_name); });
}

DOVEKC_API int32_t DovekClientFileDeleteW(dovek_client client, const dovek_wchar* file_name) {
  return engine::WithClient(client, [&](ClientObject& c) {
    std::string name;
    return engine::WithWideName(file_name, &name,
                                [&](const char* text) { return engine::FileDelete(c, text); });
  });
}

DOVEKC_API int32_t DovekClientFileRename(dovek_client client, const char* old_name,
                                         const char* new_name) {
  return engine::WithClient(
      client, [&](ClientObject& c) { return engine::FileRename(c, old_name, new_name); });
}

DOVEKC_API int32_t DovekClientFileRenameW(dovek_client client, const dovek_wchar* old_name,
                                          const dovek_wchar* new_name) {
  return engine::WithClient(client, [&](ClientObject& c) {
    std::string from;
    std::string to;
    return engine::WithWideName(old_name, &from, [&](const char* old_text) {
      return engine::WithWideName(new_name, &to, [&](const char* new_text) {
        return engine::FileRename(c, old_text, new_text);
      });
    });
  });
}

DOVEKC_API int32_t DovekFileGetLastStatusCode(dovek_file file) {
  const engine::FileObject* object = engine::Lookup<engine::FileObject>(file);
  return object == nullptr ? DOVEK_STATUS_CODE_INVALID_HANDLE : object->last_status;
}

}  // extern "C"
