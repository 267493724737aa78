// The engine-wide handle table.
//
// Every handle that the flat interface gives out is an entry of this table, never a bare
// pointer. A handle value encodes its kind, a slot number and the slot's generation; a lookup
// checks all three, so that a null, freed, closed or foreign handle is answered with a status
// instead of being followed.
//
// Invariants:
//   1. A slot holds at most one object; its generation grows every time the slot is freed, so a
//      stale handle never names the slot's next object.
//   2. A handle is valid from RegisterHandle until ReleaseHandle; after that every lookup of it
//      fails, and a second release of it fails harmlessly.
//   3. The table is guarded by one mutex. The objects themselves are not: a client, its files and
//      the builders it consumes are used by one thread at a time.
#ifndef DOVEK_ENGINE_HANDLE_TABLE_H
#define DOVEK_ENGINE_HANDLE_TABLE_H

#include <cstdint>
#include <memory>

namespace dovek::engine {

enum class HandleKind : uint8_t {
  kClient = 1,
  kFile,
  kFileAttributes,
  kFileInformation,
  kIndexAttributes,
  kKeySegment,
  kFilter,
  kVersion,
  kBulkCreatePayload,
  kBulkCreateResult,
  kBulkRetrieveAttributes,
  kBulkRetrieveResult,
};

// Base of every object behind a handle. `last_status` is what GetLastStatusCode reports.
class HandleObject {
 public:
  explicit HandleObject(HandleKind kind) : kind_(kind) {}
  virtual ~HandleObject() = default;
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;

  HandleKind kind() const { return kind_; }
  int32_t last_status = 0;

 private:
  HandleKind kind_;
};

// Puts the object into the table and returns its handle (null when the table is full).
void* RegisterHandle(std::unique_ptr<HandleObject> object);

// The object behind `handle` if it is a live handle of `kind`, else null.
HandleObject* LookupHandle(const void* handle, HandleKind kind);

// Removes the handle from the table and hands the object back to the caller (null when the
// handle is not a live handle of `kind`; nothing changes then).
std::unique_ptr<HandleObject> ReleaseHandle(const void* handle, HandleKind kind);

// Typed lookup: Lookup<FileAttributesObject>(handle).
template <class T>
T* Lookup(const void* handle) {
  return static_cast<T*>(LookupHandle(handle, T::kKind));
}

}  // namespace dovek::engine

#endif  // DOVEK_ENGINE_HANDLE_TABLE_H
