// Misuse of the handles of builder, information and result objects: a null, freed, stale,
// made-up or other-kind handle gets INVALID_HANDLE, a second Free is harmless, and the misuse
// never disturbs a live object.
#include <gtest/gtest.h>

#include <vector>

#include "dovekC.h"
#include "engine_objects.h"

namespace {

// One object kind, seen through untyped handles. `probe` is a call that answers
// INVALID_HANDLE for a dead handle and something else for a live one.
struct Kind {
  const char* name;
  // Receives the address of a handle variable; the tests also pass null here, to see the
  // allocation refused.
  int32_t (*allocate)(void** out);
  int32_t (*release)(void* handle);
  // Must not disturb the object, because the tests probe a live handle and then still expect its
  // Free to succeed.
  int32_t (*probe)(void* handle);
};

// The API function is a template argument, so each instantiation is an ordinary function with the
// untyped signature that Kind stores. Casting the API's function pointer to that signature and
// calling it would be undefined behaviour.
template <class Handle, int32_t (*Allocate)(Handle*)>
int32_t AllocateAs(void** out) {
  Handle handle = nullptr;
  // A null `out` is passed on as null, so that the API function itself has to refuse it. Otherwise
  // the typed local takes the handle, since a `void**` cannot stand in for a `Handle*`.
  const int32_t status = Allocate(out == nullptr ? nullptr : &handle);
  // The local starts as null, so an allocation that fails without writing a handle hands null back
  // to the caller.
  if (out != nullptr) *out = handle;
  return status;
}

// The counterpart of AllocateAs: it gives the pointer its static handle type back without changing
// its value, so null, stale and made-up values reach the Free function as they are.
template <class Handle, int32_t (*Free)(Handle)>
int32_t FreeAs(void* handle) {
  return Free(static_cast<Handle>(handle));
}

// Pastes `Class` into the function names: `Filter` gives DovekFilterAllocate and DovekFilterFree.
// `probe_body` is expanded inside the lambda and refers to its local `h`. The lambda captures
// nothing, so it converts to the plain function pointer in Kind. A probe made of two calls needs
// its own parentheses, or the preprocessor would take its comma for one between macro arguments.
#define DOVEK_KIND(label, Class, handle_type, probe_body)                       \
  Kind {                                                                        \
    label, AllocateAs<handle_type, Dovek##Class##Allocate>,                     \
        FreeAs<handle_type, Dovek##Class##Free>, [](void* untyped) -> int32_t { \
          handle_type h = static_cast<handle_type>(untyped);                    \
          return probe_body;                                                    \
        }                                                                       \
  }

// Built once and shared by the tests, so an element keeps its address, which the test of other
// kinds relies on when it compares pointers. Where a getter returns a value instead of a status,
// the probe calls the getter first and then reads the status recorded for that handle; the comma
// operator yields the second result.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      DOVEK_KIND("file attributes", FileAttributes, dovek_file_attributes,
                 DovekFileAttributesSetKeyOnly(h, 1)),
      DOVEK_KIND("index attributes", IndexAttributes, dovek_index_attributes,
                 DovekIndexAttributesSetModifiable(h, 0)),
      DOVEK_KIND("key segment", KeySegment, dovek_key_segment, DovekKeySegmentSetNullValue(h, 3)),
      DOVEK_KIND("filter", Filter, dovek_filter, DovekFilterSetConnector(h, 1)),
      DOVEK_KIND("bulk retrieve attributes", BulkRetrieveAttributes, dovek_bulk_retrieve_attributes,
                 DovekBulkRetrieveAttributesSetSkipCurrentRecord(h, 0)),
      DOVEK_KIND("bulk create payload", BulkCreatePayload, dovek_bulk_create_payload,
                 DovekBulkCreatePayloadAddRecord(h, "x", 1)),
      DOVEK_KIND("version", Version, dovek_version,
                 (DovekVersionGetLocalVersionNumber(h), DovekVersionGetLastStatusCode(h))),
      DOVEK_KIND("file information", FileInformation, dovek_file_information,
                 (DovekFileInformationGetPageSize(h), DovekFileInformationGetLastStatusCode(h))),
      DOVEK_KIND(
          "bulk create result", BulkCreateResult, dovek_bulk_create_result,
          (DovekBulkCreateResultGetRecordCount(h), DovekBulkCreateResultGetLastStatusCode(h))),
      DOVEK_KIND(
          "bulk retrieve result", BulkRetrieveResult, dovek_bulk_retrieve_result,
          (DovekBulkRetrieveResultGetRecordCount(h), DovekBulkRetrieveResultGetLastStatusCode(h))),
  };
  return kinds;
}

// Uses EXPECT, not ASSERT, because ASSERT macros return without a value and so do not compile in a
// function that returns a pointer. After a failed allocation the caller goes on with a null
// handle, and its own checks fail too.
void* AllocateLive(const Kind& kind) {
  void* handle = nullptr;
  EXPECT_EQ(kind.allocate(&handle), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_NE(handle, nullptr);
  return handle;
}

TEST(ObjectsHandleMisuseTest, AllocateIntoNullIsRefused) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(kind.allocate(nullptr), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  }
}

TEST(ObjectsHandleMisuseTest, NullFreedAndDoublyFreedHandlesAreAnswered) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(kind.probe(nullptr), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(kind.release(nullptr), DOVEK_STATUS_CODE_INVALID_HANDLE);
    void* handle = AllocateLive(kind);
    // Asks just for something other than INVALID_HANDLE, since a probe may answer a live but empty
    // object with another status than success.
    EXPECT_NE(kind.probe(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(kind.release(handle), DOVEK_STATUS_CODE_SUCCESS);
    EXPECT_EQ(kind.probe(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
    // The second Free has to be answered with a status; if it touched the released memory again,
    // the whole test program could crash.
    EXPECT_EQ(kind.release(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
  }
}

// A freed slot is given to the next object; the old handle must not reach it.
TEST(ObjectsHandleMisuseTest, StaleHandleNeverNamesTheNextObject) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    void* stale = AllocateLive(kind);
    // The release has to come before the next allocation, or the freed slot could not be reused
    // and the test would prove nothing. It is an ASSERT because the rest makes no sense while the
    // first object is still alive.
    ASSERT_EQ(kind.release(stale), DOVEK_STATUS_CODE_SUCCESS);
    void* fresh = AllocateLive(kind);
    EXPECT_EQ(kind.probe(stale), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(kind.release(stale), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_NE(kind.probe(fresh), DOVEK_STATUS_CODE_INVALID_HANDLE);
    // Succeeds just if the refused release of `stale` above did not free the new object in its
    // place.
    EXPECT_EQ(kind.release(fresh), DOVEK_STATUS_CODE_SUCCESS);
  }
}

// Tries each ordered pair of different kinds: with ten kinds, each handle goes to the nine other
// probes and the nine other Free functions, 90 pairs in all.
TEST(ObjectsHandleMisuseTest, HandleOfAnotherKindIsRefusedAndLeftAlive) {
  for (const Kind& owner : Kinds()) {
    void* handle = AllocateLive(owner);
    for (const Kind& other : Kinds()) {
      // Both loops walk the same static vector, so equal addresses mean the same kind.
      if (&other == &owner) continue;
      SCOPED_TRACE(std::string(owner.name) + " handle to a " + other.name + " function");
      EXPECT_EQ(other.probe(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
      EXPECT_EQ(other.release(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
    }
    SCOPED_TRACE(owner.name);
    // After nine foreign probes and nine foreign releases, the object must still answer to its own
    // functions, and its own Free must be the one that ends it.
    EXPECT_NE(owner.probe(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(owner.release(handle), DOVEK_STATUS_CODE_SUCCESS);
  }
}

TEST(ObjectsHandleMisuseTest, MadeUpHandleValuesAreRefused) {
  // Small, middling and all-ones values, none of which came from an Allocate call. Following such
  // a value as an address would most likely crash, so the library has to check it before it reads
  // through it.
  const uintptr_t made_up[] = {1, 0x1234567, 0xFFFFFFFF, ~uintptr_t{0}};
  for (const Kind& kind : Kinds()) {
    for (uintptr_t value : made_up) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(value));
      void* handle = reinterpret_cast<void*>(value);
      EXPECT_EQ(kind.probe(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
      EXPECT_EQ(kind.release(handle), DOVEK_STATUS_CODE_INVALID_HANDLE);
    }
  }
}

// Handles given as arguments are checked as well as the object's own.
TEST(ObjectsHandleMisuseTest, ObjectArgumentsOfTheWrongKindAreRefused) {
  dovek_index_attributes index = nullptr;
  dovek_bulk_retrieve_attributes retrieval = nullptr;
  dovek_file_information information = nullptr;
  dovek_filter filter = nullptr;
  dovek_key_segment segment = nullptr;
  ASSERT_EQ(DovekIndexAttributesAllocate(&index), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekBulkRetrieveAttributesAllocate(&retrieval), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekFileInformationAllocate(&information), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekFilterAllocate(&filter), DOVEK_STATUS_CODE_SUCCESS);
  ASSERT_EQ(DovekKeySegmentAllocate(&segment), DOVEK_STATUS_CODE_SUCCESS);

  // The filter is alive, so the refusal must come from its kind and not from a dead handle. The
  // cast is needed because the handle types are distinct to the compiler.
  EXPECT_EQ(DovekIndexAttributesAddKeySegment(index, reinterpret_cast<dovek_key_segment>(filter)),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekIndexAttributesAddKeySegment(index, nullptr), DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(
      DovekBulkRetrieveAttributesAddFilter(retrieval, reinterpret_cast<dovek_filter>(segment)),
      DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekBulkRetrieveAttributesAddFilter(retrieval, nullptr),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  // The information handle is live and of the right kind, so INVALID_HANDLE can come just from the
  // segment argument.
  EXPECT_EQ(DovekFileInformationGetKeySegment(information,
                                              reinterpret_cast<dovek_key_segment>(filter), 0),
            DOVEK_STATUS_CODE_INVALID_HANDLE);

  // The refused calls added nothing, and the argument objects still work as themselves.
  using dovek::engine::BulkRetrieveAttributesObject;
  using dovek::engine::IndexAttributesObject;
  using dovek::engine::Lookup;
  // The Lookup result is dereferenced unchecked, which relies on the ASSERT on the allocation
  // above and on the object not being freed yet.
  EXPECT_TRUE(Lookup<IndexAttributesObject>(index)->segments.empty());
  EXPECT_TRUE(Lookup<BulkRetrieveAttributesObject>(retrieval)->filters.empty());
  EXPECT_EQ(DovekKeySegmentSetNullValue(segment, 1), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekFilterSetConnector(filter, 2), DOVEK_STATUS_CODE_SUCCESS);

  // Each Free must succeed, which shows that none of the refused calls released one of the five
  // objects.
  EXPECT_EQ(DovekKeySegmentFree(segment), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekFilterFree(filter), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekFileInformationFree(information), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekBulkRetrieveAttributesFree(retrieval), DOVEK_STATUS_CODE_SUCCESS);
  EXPECT_EQ(DovekIndexAttributesFree(index), DOVEK_STATUS_CODE_SUCCESS);
}

}  // namespace
