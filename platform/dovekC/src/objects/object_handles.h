// Shared plumbing of the builder, information and result objects: Allocate, Free, setters and
// getters all follow one pattern, written once here.
//
// Rules every object function keeps:
//   1. A handle that is null, freed or of another kind is answered with INVALID_HANDLE (getters:
//      a zero value) and nothing else happens.
//   2. A setter checks its value first; a refused value leaves the object as it was.
//   3. Every call on a live handle records its status on the object for GetLastStatusCode.
//   4. Nothing throws across the flat interface: an allocation failure becomes OUT_OF_MEMORY.
#ifndef DOVEK_ENGINE_OBJECT_HANDLES_H
#define DOVEK_ENGINE_OBJECT_HANDLES_H

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "dovekC.h"
#include "handle_table.h"

namespace dovek::engine {

inline bool IsFlag(int32_t value) { return value == 0 || value == 1; }

inline bool InRange(int32_t value, int32_t lowest, int32_t highest) {
  return value >= lowest && value <= highest;
}

// Makes a fresh T and writes its handle to *out (a null handle when that fails).
template <class T, class Handle>
int32_t AllocateObject(Handle* out) {
  if (out == nullptr) return DOVEK_STATUS_CODE_INVALID_ARGUMENT;
  *out = nullptr;
  try {
    void* handle = RegisterHandle(std::make_unique<T>());
    if (handle == nullptr) return DOVEK_STATUS_CODE_OUT_OF_MEMORY;  // the table is full
    *out = static_cast<Handle>(handle);
  } catch (const std::bad_alloc&) {
    return DOVEK_STATUS_CODE_OUT_OF_MEMORY;
  }
  return DOVEK_STATUS_CODE_SUCCESS;
}

// Releases the handle; a second Free of it finds nothing and says so.
template <class T>
int32_t FreeObject(const void* handle) {
  return ReleaseHandle(handle, T::kKind) == nullptr ? DOVEK_STATUS_CODE_INVALID_HANDLE
                                                    : DOVEK_STATUS_CODE_SUCCESS;
}

// A setter: `check` is the status of the caller's range check of the new value; `change` runs
// only when it is 0.
template <class T, class Change>
int32_t UpdateObject(const void* handle, int32_t check, Change change) {
  T* object = Lookup<T>(handle);
  if (object == nullptr) return DOVEK_STATUS_CODE_INVALID_HANDLE;
  if (check == DOVEK_STATUS_CODE_SUCCESS) {
    try {
      change(*object);
    } catch (const std::bad_alloc&) {
      check = DOVEK_STATUS_CODE_OUT_OF_MEMORY;
    }
  }
  object->last_status = check;
  return check;
}

// A getter that cannot fail on a live handle.
template <class T, class Read>
auto ReadObject(const void* handle, Read read) -> decltype(read(std::declval<T&>())) {
  T* object = Lookup<T>(handle);
  if (object == nullptr) return {};
  object->last_status = DOVEK_STATUS_CODE_SUCCESS;
  return read(*object);
}

// GetLastStatusCode of any object kind.
template <class T>
int32_t LastStatusOf(const void* handle) {
  const T* object = Lookup<T>(handle);
  return object == nullptr ? DOVEK_STATUS_CODE_INVALID_HANDLE : object->last_status;
}

// Copies `text` into a caller's buffer of `size` bytes, always zero-terminated: 0 when it fits,
// DATA_BUFFER_TOO_SHORT with as much as fits when it does not, INVALID_ARGUMENT for a null
// buffer or a negative size.
int32_t CopyTextToBuffer(const std::string& text, char* buffer, int32_t size);

// The check of a field (key segment or filter): a known data type with a length it can have,
// inside the longest record. INVALID_DATA_TYPE or INVALID_KEY_DEFINITION otherwise.
int32_t CheckFieldDefinition(int32_t offset, int32_t length, int32_t data_type);

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_OBJECT_HANDLES_H
