// chunks.cpp: reading and writing parts of the current record.
//
// Every chunk operation acts on the handle's current record and leaves the handle's chunk offset
// where it ended (behind the bytes read or written, at the cut of a truncate, at the end after an
// append); offset -1 means that chunk offset, so a record can be read or written piece by piece
// without the caller counting. Positioning on another record sets the chunk offset to 0.
// Reads are served from the record as the handle last read or wrote it, also after other
// clients have committed changes to it, so that the header a positioning read delivered and the
// chunks read behind it always come from one version of the record.
// Writes go through the same checks as an update (keys, duplicates, another client's lock) and
// build on the record as the file holds it inside the write, never on the bytes read before.
#include <cstring>
#include <functional>

#include "record_store.h"

namespace {

using dovek::engine::FileObject;
using dovek::engine::Finish;

// Records INVALID_ARGUMENT on the handle (when it is one) and returns it.
int32_t RecordArgumentError(dovek_file handle) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  return Finish(file, DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

// Gets the current record's bytes (held by the handle) and the offset the call means.
int32_t BeginChunk(FileObject& file, int32_t offset, const std::string** record,
                   int32_t* effective_offset) {
  if (offset < -1) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  int32_t status = dovek::engine::JoinTransactionForRead(file);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  status = dovek::engine::CurrentRecordBytes(file, record);
  if (status != DOVEK_STATUS_CODE_SUCCESS) return status;
  *effective_offset = offset == -1 ? file.cursor.chunk_offset : offset;
  if (static_cast<size_t>(*effective_offset) > (*record)->size()) {
    return DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Makes the new bytes of a chunk write from the stored record (already holding it) and the
// offset the call means; `*end` receives where the chunk offset goes.
using ChunkChange = std::function<int32_t(int32_t start, std::string* record, int32_t* end)>;

// Runs a chunk write on the record as the file holds it inside the write (see
// ReplaceCurrentRecord), and moves the chunk offset when it lands.
int32_t WriteChunk(dovek_file handle, int32_t offset, const ChunkChange& change) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return status;
  if (offset < -1) return Finish(file, DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  const dovek::engine::FileDefinition& definition = file->connection->definition;
  int32_t end = 0;
  status = dovek::engine::ReplaceCurrentRecord(
      *file, [&](const std::string& stored, std::string* updated) {
        const int32_t start = offset == -1 ? file->cursor.chunk_offset : offset;
        if (static_cast<size_t>(start) > stored.size()) {
          return int32_t{DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE};
        }
        *updated = stored;
        const int32_t changed = change(start, updated, &end);
        if (changed != DOVEK_STATUS_CODE_SUCCESS) return changed;
        return dovek::engine::CheckRecordLength(definition, updated->data(),
                                                static_cast<int64_t>(updated->size()), false);
      });
  if (status == DOVEK_STATUS_CODE_SUCCESS) file->cursor.chunk_offset = end;
  return Finish(file, status);
}

}  // namespace

extern "C" {

DOVEKC_API int32_t DovekFileRecordRetrieveChunk(dovek_file handle, int32_t offset, int32_t length,
                                                void* buffer, int32_t size, int32_t lock_mode) {
  int32_t status = DOVEK_STATUS_CODE_SUCCESS;
  FileObject* file = dovek::engine::LookupFile(handle, &status);
  if (file == nullptr) return 0;
  if (length < 0 || !dovek::engine::LockModeValid(lock_mode)) {
    Finish(file, DOVEK_STATUS_CODE_INVALID_ARGUMENT);
    return 0;
  }
  status = dovek::engine::CheckBuffer(buffer, size);
  // The bytes are copied straight from the record the handle holds: a chunk read allocates
  // nothing.
  const std::string* record = nullptr;
  int32_t start = 0;
  if (status == DOVEK_STATUS_CODE_SUCCESS) status = BeginChunk(*file, offset, &record, &start);
  if (status == DOVEK_STATUS_CODE_SUCCESS && lock_mode != DOVEK_LOCK_MODE_NONE) {
    status = dovek::engine::LockRecord(*file, file->cursor.cursor_position, lock_mode,
                                       file->cursor.index);
  }
  if (status != DOVEK_STATUS_CODE_SUCCESS) {
    Finish(file, status);
    return 0;
  }
  const size_t available_bytes = record->size() - static_cast<size_t>(start);
  const auto available = static_cast<int32_t>(available_bytes < static_cast<size_t>(length)
                                                  ? available_bytes
                                                  : static_cast<size_t>(length));
  const int32_t delivered = available < size ? available : size;
  if (delivered > 0) std::memcpy(buffer, record->data() + start, static_cast<size_t>(delivered));
  file->cursor.chunk_offset = start + delivered;
  if (available < length) {
    status = DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE;  // the record ends before the chunk does
  } else if (size < length) {
    status = DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT;
  }
  Finish(file, status);
  return delivered;
}

DOVEKC_API int32_t DovekFileRecordUpdateChunk(dovek_file handle, int32_t offset, const void* data,
                                              int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) {
    return RecordArgumentError(handle);
  }
  return WriteChunk(handle, offset, [&](int32_t start, std::string* record, int32_t* end) {
    const size_t stop = static_cast<size_t>(start) + static_cast<size_t>(length);
    if (stop > record->size()) record->resize(stop);
    if (length > 0)
      std::memcpy(&(*record)[static_cast<size_t>(start)], data, static_cast<size_t>(length));
    *end = static_cast<int32_t>(stop);
    return int32_t{DOVEK_STATUS_CODE_SUCCESS};
  });
}

DOVEKC_API int32_t DovekFileRecordAppendChunk(dovek_file handle, const void* data, int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) {
    return RecordArgumentError(handle);
  }
  if (length == 0) {  // nothing to write: only check that there is a record, and move the offset
    int32_t status = DOVEK_STATUS_CODE_SUCCESS;
    FileObject* file = dovek::engine::LookupFile(handle, &status);
    if (file == nullptr) return status;
    const std::string* record = nullptr;
    int32_t start = 0;
    status = BeginChunk(*file, 0, &record, &start);
    if (status == DOVEK_STATUS_CODE_SUCCESS) {
      file->cursor.chunk_offset = static_cast<int32_t>(record->size());
    }
    return Finish(file, status);
  }
  return WriteChunk(handle, 0, [&](int32_t, std::string* record, int32_t* end) {
    record->append(static_cast<const char*>(data), static_cast<size_t>(length));
    *end = static_cast<int32_t>(record->size());
    return int32_t{DOVEK_STATUS_CODE_SUCCESS};
  });
}

DOVEKC_API int32_t DovekFileRecordTruncate(dovek_file handle, int32_t offset) {
  return WriteChunk(handle, offset, [](int32_t start, std::string* record, int32_t* end) {
    record->resize(static_cast<size_t>(start));
    *end = start;
    return int32_t{DOVEK_STATUS_CODE_SUCCESS};
  });
}

}  // extern "C"
