// The frame every wrapper class shares: one handle member that the constructor has the engine
// write, a destructor that releases it, shallow copy assignment, and 2007 for a null object
// argument with no engine call at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

// Takes const void* so that a pointer to a wrapper of whatever class is turned into the same plain
// address value the log is compared with.
int64_t Address(const void* object) { return AsArgument(object); }

class ObjectFrameTest : public ::testing::Test {
 protected:
  // Empties the log once per test. Helpers and loops that check several classes or rows in one
  // test body have to reset again themselves.
  void SetUp() override { ResetRecordingEngine(); }
};

// Allocate receives the address of the only member, which is the object's own address; the
// destructor hands the same handle to Free. Typed so that each class is checked the same way.
template <typename Wrapper>
void CheckConstructionAndRelease(const std::string& class_name) {
  // Ten classes go through the same lines, so without the class name a failure would not tell
  // which one it belongs to.
  SCOPED_TRACE(class_name);
  ResetRecordingEngine();
  // Declared outside the inner block because it is compared after the wrapper has been destroyed.
  int64_t handle = 0;
  {
    // Lives in a block of its own, so its destructor has run by the time Free is looked up.
    Wrapper wrapper;
    // Checked at compile time: a second data member or a virtual function would make the object
    // larger than one pointer.
    static_assert(sizeof(Wrapper) == sizeof(void*), "a wrapper holds exactly its handle");
    std::vector<int64_t> allocate = OnlyCallOf(class_name + "Allocate");
    // Guards the indexing below. A failed ASSERT returns from this helper only, so the classes
    // after it are still checked.
    ASSERT_FALSE(allocate.empty());
    EXPECT_EQ(allocate[0], Address(&wrapper));
    // The handle as it stood after the write, kept for the comparison with what the destructor
    // passes on.
    handle = allocate[1];
    // Looked up while the object is alive, so a release that comes too early is not mistaken for
    // the destructor's.
    EXPECT_TRUE(EngineCallsOf(class_name + "Free").empty());
  }
  // The braces build a list with one element, the handle; Free takes nothing else.
  EXPECT_EQ(OnlyCallOf(class_name + "Free"), std::vector<int64_t>{handle});
}

// Covers the ten wrappers that are built without arguments. The client, which takes identifiers,
// and the file, which allocates nothing, have tests of their own.
TEST_F(ObjectFrameTest, ConstructorAllocatesIntoTheObjectAndDestructorFrees) {
  CheckConstructionAndRelease<DovekFileAttributes>("DovekFileAttributes");
  CheckConstructionAndRelease<DovekIndexAttributes>("DovekIndexAttributes");
  CheckConstructionAndRelease<DovekKeySegment>("DovekKeySegment");
  CheckConstructionAndRelease<DovekFilter>("DovekFilter");
  CheckConstructionAndRelease<DovekBulkRetrieveAttributes>("DovekBulkRetrieveAttributes");
  CheckConstructionAndRelease<DovekBulkCreatePayload>("DovekBulkCreatePayload");
  CheckConstructionAndRelease<DovekFileInformation>("DovekFileInformation");
  CheckConstructionAndRelease<DovekVersion>("DovekVersion");
  CheckConstructionAndRelease<DovekBulkCreateResult>("DovekBulkCreateResult");
  CheckConstructionAndRelease<DovekBulkRetrieveResult>("DovekBulkRetrieveResult");
}

TEST_F(ObjectFrameTest, ClientAllocatesIntoTheObjectWithTheIdentifiersGiven) {
  int64_t handle = 0;
  {
    // Two different values, one negative, so that a swap of process and thread identifier or a
    // lost sign shows.
    DovekClient client(-7, 123456);
    std::vector<int64_t> allocate = OnlyCallOf("DovekClientAllocate");
    // The four values are address, handle, process identifier and thread identifier. ASSERT stops
    // the test before the indexing if the list is shorter.
    ASSERT_EQ(allocate.size(), 4u);
    EXPECT_EQ(allocate[0], Address(&client));
    EXPECT_EQ(allocate[2], -7);
    EXPECT_EQ(allocate[3], 123456);
    handle = allocate[1];
  }
  EXPECT_EQ(OnlyCallOf("DovekClientFree"), std::vector<int64_t>{handle});
}

TEST_F(ObjectFrameTest, FileObjectCallsNoEngineFunctionToBeMadeOrDestroyed) {
  {
    // The block ends this object before the log is compared, so a call made by its destructor
    // would be in the log as well.
    DovekFile file;
    // A member of a file that was never opened passes its null handle on.
    file.RecordDelete();
    EXPECT_EQ(OnlyCallOf("DovekFileRecordDelete"), std::vector<int64_t>{0});
  }
  // The single entry is the deliberate RecordDelete; constructing and destroying the file added
  // nothing on either side of it.
  EXPECT_EQ(EngineFunctionsCalled(), std::vector<std::string>{"DovekFileRecordDelete"});
}

TEST_F(ObjectFrameTest, DestroyingAnOpenFileObjectLeavesTheFileOpen) {
  // Declared outside the block so that it is still alive at the final check; its own Free would
  // otherwise appear in the log.
  DovekClient client(1, 2);
  {
    DovekFile file;
    ASSERT_EQ(
        client.FileOpen(&file, "a", nullptr, Dovek::OPEN_MODE_NORMAL, Dovek::LOCATION_MODE_DEFAULT),
        Dovek::STATUS_CODE_SUCCESS);
  }
  // The exact list shows that no DovekClientFileClose followed the end of the file object. The
  // extra parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"DovekClientAllocate", "DovekClientFileOpen"}));
}

TEST_F(ObjectFrameTest, CopyAssignmentSharesTheEngineObjectAndReleasesNothing) {
  DovekFilter target;
  DovekFilter source;
  // The number picks the call: 0 is the first Allocate, made by target, and 1 the second, made by
  // source. It depends on the order of the two declarations.
  const int64_t target_handle = HandleAllocatedBy("DovekFilterAllocate", 0);
  const int64_t source_handle = HandleAllocatedBy("DovekFilterAllocate", 1);
  // If both handles were equal, the last check could not tell whose handle the target uses.
  ASSERT_NE(target_handle, source_handle);

  DovekFilter& result = (target = source);
  EXPECT_EQ(&result, &target);
  // Checked straight after the assignment, while both objects are alive, so a Free found here
  // could only come from the assignment itself.
  EXPECT_TRUE(EngineCallsOf("DovekFilterFree").empty());

  // The wrapper's handle cannot be read directly, so a call through the target is used to show
  // which one it passes.
  target.SetComparisonField(12);
  std::vector<int64_t> set = OnlyCallOf("DovekFilterSetComparisonField");
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0], source_handle);
}

TEST_F(ObjectFrameTest, CopyAssignmentOfClientAndFileNamesTheSourcesHandle) {
  DovekClient client(1, 2);
  DovekClient other_client(3, 4);
  // Index 1 is the second client constructed, other_client.
  const int64_t other_handle = HandleAllocatedBy("DovekClientAllocate", 1);
  client = other_client;
  client.Reset();
  EXPECT_EQ(OnlyCallOf("DovekClientReset"), std::vector<int64_t>{other_handle});

  DovekFile opened;
  ASSERT_EQ(
      client.FileOpen(&opened, "a", nullptr, Dovek::OPEN_MODE_NORMAL, Dovek::LOCATION_MODE_DEFAULT),
      Dovek::STATUS_CODE_SUCCESS);
  DovekFile copy;
  copy = opened;
  opened.RecordDelete();
  copy.RecordDelete();
  // The two deletes share one name, so the list of calls is used here and not OnlyCallOf, which is
  // for a single call.
  std::vector<EngineCall> deletes = EngineCallsOf("DovekFileRecordDelete");
  ASSERT_EQ(deletes.size(), 2u);
  // Two files that were never opened would both pass 0 and compare equal, so the shared handle
  // must be shown to be a real one.
  EXPECT_NE(deletes[0].arguments[0], 0);
  EXPECT_EQ(deletes[0].arguments, deletes[1].arguments);
  EXPECT_TRUE(EngineCallsOf("DovekClientFileClose").empty());
  EXPECT_TRUE(EngineCallsOf("DovekClientFree").empty());
}

// Dovek itself has no engine object behind it, so building and assigning it must leave the log
// empty.
TEST_F(ObjectFrameTest, DovekClassCopyAssignmentReturnsTheTarget) {
  Dovek a;
  Dovek b;
  EXPECT_EQ(&(a = b), &a);
  EXPECT_TRUE(EngineCalls().empty());
}

// Each member that needs an object returns 2007 for a null one and calls no engine function,
// whatever else it was given.
TEST_F(ObjectFrameTest, NullObjectArgumentsGive2007WithoutAnEngineCall) {
  DovekClient client(1, 2);
  DovekFile file;
  DovekFileAttributes file_attributes;
  DovekIndexAttributes index_attributes;
  DovekBulkRetrieveAttributes retrieve_attributes;
  DovekBulkRetrieveResult retrieve_result;
  // The u prefix makes a char16_t literal, which is what selects the wide overloads in the table.
  const dovek_wchar wide_name[] = u"wide";
  // Ordinary modes for the other arguments, so that the null object is what a row is about.
  const auto kCreate = Dovek::CREATE_MODE_OVERWRITE;
  const auto kOpen = Dovek::OPEN_MODE_NORMAL;
  const auto kWhere = Dovek::LOCATION_MODE_DEFAULT;
  const auto kLock = Dovek::LOCK_MODE_NONE;
  // The first field is a label for the trace and not an engine function name, since these calls
  // must not reach the engine at all.
  struct Case {
    const char* member;
    std::function<Dovek::StatusCode()> call;
  };
  const Case cases[] = {
      {"FileCreate, null file attributes",
       [&] { return client.FileCreate(nullptr, &index_attributes, "f", kCreate, kWhere); }},
      {"FileCreate, null index attributes",
       [&] { return client.FileCreate(&file_attributes, nullptr, "f", kCreate, kWhere); }},
      {"FileCreate, both null",
       [&] {
         // With both objects missing the answer is still the one 2007. The cast gives the second
         // null the type of an index attributes pointer.
         return client.FileCreate(nullptr, static_cast<DovekIndexAttributes*>(nullptr), "f",
                                  kCreate, kWhere);
       }},
      {"FileCreate wide, null file attributes",
       [&] { return client.FileCreate(nullptr, &index_attributes, wide_name, kCreate, kWhere); }},
      {"FileCreate wide, null index attributes",
       [&] { return client.FileCreate(&file_attributes, nullptr, wide_name, kCreate, kWhere); }},
      {"FileCreate without index, null file attributes",
       [&] { return client.FileCreate(nullptr, "f", kCreate, kWhere); }},
      {"FileCreate wide without index, null file attributes",
       [&] { return client.FileCreate(nullptr, wide_name, kCreate, kWhere); }},
      {"FileOpen", [&] { return client.FileOpen(nullptr, "f", "owner", kOpen, kWhere); }},
      {"FileOpen wide",
       [&] { return client.FileOpen(nullptr, wide_name, "owner", kOpen, kWhere); }},
      {"FileClose", [&] { return client.FileClose(nullptr); }},
      {"IndexCreate", [&] { return file.IndexCreate(nullptr); }},
      {"BulkRetrieveNext", [&] { return file.BulkRetrieveNext(nullptr, &retrieve_result, kLock); }},
      {"BulkVisitNext", [&] { return file.BulkVisitNext(nullptr, nullptr, nullptr, kLock); }},
      {"BulkRetrievePrevious",
       [&] { return file.BulkRetrievePrevious(nullptr, &retrieve_result, kLock); }},
      {"AddFilter", [&] { return retrieve_attributes.AddFilter(nullptr); }},
      {"AddKeySegment", [&] { return index_attributes.AddKeySegment(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Removes the Allocate calls of the wrappers above, or of the previous row, so that an empty
    // log means this call made none.
    ResetRecordingEngine();
    // An engine that answered would answer 0: 2007 can only come from the library.
    EXPECT_EQ(c.call(), Dovek::STATUS_CODE_NULL_OBJECT);
    EXPECT_TRUE(EngineCalls().empty());
  }
}

// The object arguments that are required but not checked: a null one is no 2007 and no crash;
// the member still makes its one engine call, with a null handle in that place, and hands on
// the engine's answer.
TEST_F(ObjectFrameTest, UncheckedNullObjectsReachTheEngineAsNullHandles) {
  DovekClient client(1, 2);
  DovekFile file;
  client.FileOpen(&file, "f", nullptr, Dovek::OPEN_MODE_NORMAL, Dovek::LOCATION_MODE_DEFAULT);
  DovekFileInformation information;
  DovekBulkCreatePayload payload;
  DovekBulkCreateResult create_result;
  DovekBulkRetrieveAttributes retrieve_attributes;
  const int64_t client_handle = HandleAllocatedBy("DovekClientAllocate");
  // Not part of the check; it has to run before the loop, because the reset there removes it from
  // the log.
  file.GetLastStatusCode();  // learns the handle the open wrote
  const int64_t file_handle = OnlyCallOf("DovekFileGetLastStatusCode").at(0);
  // A zero in an expected list is meant to stand for the null object, so the file's own handle
  // must not be zero.
  ASSERT_NE(file_handle, 0);
  const int64_t information_handle = HandleAllocatedBy("DovekFileInformationAllocate");
  const int64_t payload_handle = HandleAllocatedBy("DovekBulkCreatePayloadAllocate");
  const int64_t create_result_handle = HandleAllocatedBy("DovekBulkCreateResultAllocate");
  const int64_t attributes_handle = HandleAllocatedBy("DovekBulkRetrieveAttributesAllocate");
  const auto kLock = Dovek::LOCK_MODE_SINGLE_WAIT;
  // The expected list is complete here, with the object's handle as its first value.
  struct Case {
    const char* function;
    std::function<Dovek::StatusCode()> call;
    std::vector<int64_t> arguments;
  };
  // BulkCreate has two rows, each with the other object null, which shows that the 0 lands in the
  // place of the missing one and the present object keeps its own.
  const Case cases[] = {
      {"DovekClientGetVersion",
       [&] { return client.GetVersion(nullptr, nullptr); },
       {client_handle, 0, 0}},
      {"DovekFileGetInformation", [&] { return file.GetInformation(nullptr); }, {file_handle, 0}},
      {"DovekFileBulkCreate",
       [&] { return file.BulkCreate(nullptr, &create_result); },
       {file_handle, 0, create_result_handle}},
      {"DovekFileBulkCreate",
       [&] { return file.BulkCreate(&payload, nullptr); },
       {file_handle, payload_handle, 0}},
      {"DovekFileBulkRetrieveNext",
       [&] { return file.BulkRetrieveNext(&retrieve_attributes, nullptr, kLock); },
       {file_handle, attributes_handle, 0, kLock}},
      {"DovekFileBulkRetrievePrevious",
       [&] { return file.BulkRetrievePrevious(&retrieve_attributes, nullptr, kLock); },
       {file_handle, attributes_handle, 0, kLock}},
      {"DovekFileInformationGetKeySegment",
       [&] { return information.GetKeySegment(nullptr, 4); },
       {information_handle, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ResetRecordingEngine();
    // A failure status other than 2007, so neither the library's own null check nor a default
    // answer of 0 could produce it.
    SetEngineResult(c.function, Dovek::STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(c.call(), Dovek::STATUS_CODE_INVALID_HANDLE);
    EXPECT_EQ(EngineFunctionsCalled(), std::vector<std::string>{c.function});
    EXPECT_EQ(OnlyCallOf(c.function), c.arguments);
  }
}

}  // namespace
}  // namespace dovek::test
