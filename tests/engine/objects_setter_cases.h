// A table of cases for the one-value setters of the engine's builder objects: every accepted
// value is kept exactly, every refused value gets its status and leaves the kept value alone.
#ifndef DOVEK_TESTS_ENGINE_OBJECTS_SETTER_CASES_H
#define DOVEK_TESTS_ENGINE_OBJECTS_SETTER_CASES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dovekC.h"
#include "engine_objects.h"

namespace dovek::test {

template <class Handle>
struct SetterCase {
  const char* name;
  int32_t (*set)(Handle, int32_t);
  int32_t (*read)(Handle);  // what the object now holds
  std::vector<int32_t> accepted;
  std::vector<int32_t> refused;
  int32_t refused_status;
};

template <class Handle>
void CheckSetterCases(Handle handle, const std::vector<SetterCase<Handle>>& cases) {
  for (const SetterCase<Handle>& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t value : c.accepted) {
      SCOPED_TRACE(value);
      EXPECT_EQ(c.set(handle, value), DOVEK_STATUS_CODE_SUCCESS);
      EXPECT_EQ(c.read(handle), value);
    }
    const int32_t kept = c.read(handle);
    for (int32_t value : c.refused) {
      SCOPED_TRACE(value);
      EXPECT_EQ(c.set(handle, value), c.refused_status);
      EXPECT_EQ(c.read(handle), kept);
    }
  }
}

// The engine object behind a handle, for reading what a builder keeps.
template <class Object>
Object& ObjectOf(const void* handle) {
  Object* object = dovek::engine::Lookup<Object>(handle);
  EXPECT_NE(object, nullptr);
  static Object nothing;  // keeps a failed lookup from crashing the test
  return object == nullptr ? nothing : *object;
}

}  // namespace dovek::test

#endif  // DOVEK_TESTS_ENGINE_OBJECTS_SETTER_CASES_H
