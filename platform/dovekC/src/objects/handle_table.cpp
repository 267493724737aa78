// The engine-wide handle table: see handle_table.h for its invariants.
//
// A handle value is (generation << 24 | slot << 8 | kind) + 1, cast to a pointer: never null,
// never a real address, and a value that no lookup can mistake for another slot or kind.
#include "handle_table.h"

#include <mutex>
#include <vector>

namespace dovek::engine {
namespace {

constexpr uintptr_t kKindBits = 8;
constexpr uintptr_t kSlotBits = 16;
constexpr uintptr_t kMaximumSlots = uintptr_t{1} << kSlotBits;
constexpr uint32_t kGenerationMask = 0x7FFFFF;  // keeps the handle within 47 bits

struct Slot {
  std::unique_ptr<HandleObject> object;
  uint32_t generation = 1;
};

struct Table {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::vector<uint32_t> free_slots;
};

Table& TheTable() {
  // Never destroyed: handles may still be freed by static destructors of the application.
  static Table* table = new Table;
  return *table;
}

uintptr_t Encode(uint32_t generation, uint32_t slot, HandleKind kind) {
  return ((uintptr_t{generation} << (kKindBits + kSlotBits)) | (uintptr_t{slot} << kKindBits) |
          static_cast<uintptr_t>(kind)) +
         1;
}

// Finds the slot that `handle` names; null when the handle is not live or not of `kind`.
Slot* Find(Table& table, const void* handle, HandleKind kind) {
  if (handle == nullptr) return nullptr;
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle) - 1;
  if ((value & ((uintptr_t{1} << kKindBits) - 1)) != static_cast<uintptr_t>(kind)) return nullptr;
  const uintptr_t slot_number = (value >> kKindBits) & (kMaximumSlots - 1);
  const uintptr_t generation = value >> (kKindBits + kSlotBits);
  if (slot_number >= table.slots.size()) return nullptr;
  Slot& slot = table.slots[slot_number];
  if (slot.object == nullptr || slot.generation != generation) return nullptr;
  return &slot;
}

}  // namespace

void* RegisterHandle(std::unique_ptr<HandleObject> object) {
  if (object == nullptr) return nullptr;
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  uint32_t slot_number;
  if (!table.free_slots.empty()) {
    slot_number = table.free_slots.back();
    table.free_slots.pop_back();
  } else {
    if (table.slots.size() >= kMaximumSlots) return nullptr;
    slot_number = static_cast<uint32_t>(table.slots.size());
    table.slots.emplace_back();
  }
  Slot& slot = table.slots[slot_number];
  const HandleKind kind = object->kind();
  slot.object = std::move(object);
  return reinterpret_cast<void*>(Encode(slot.generation, slot_number, kind));
}

HandleObject* LookupHandle(const void* handle, HandleKind kind) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  Slot* slot = Find(table, handle, kind);
  return slot == nullptr ? nullptr : slot->object.get();
}

std::unique_ptr<HandleObject> ReleaseHandle(const void* handle, HandleKind kind) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  Slot* slot = Find(table, handle, kind);
  if (slot == nullptr) return nullptr;
  std::unique_ptr<HandleObject> object = std::move(slot->object);
  slot->generation = (slot->generation + 1) & kGenerationMask;
  if (slot->generation == 0) slot->generation = 1;
  table.free_slots.push_back(static_cast<uint32_t>(slot - table.slots.data()));
  return object;
}

}  // namespace dovek::engine
