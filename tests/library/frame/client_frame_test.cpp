// DovekClient against the recording engine: the order of the default constructor's calls, the
// handles and fixed values that reach the engine, the wide forms, and the buffer of
// GetCurrentDirectory without a caller buffer.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "dovek.h"
#include "recording_engine.h"

namespace dovek::test {
namespace {

// Checks how DovekClient turns its methods into engine calls. Each test makes a client, calls it
// and compares the recorded functions and arguments, where objects appear as the handles their
// allocations gave and texts as the addresses of the caller's arrays. Results set beforehand show
// that statuses are returned unchanged. Handles must be read before a reset of the recording,
// which clears the calls but leaves the objects as they are. The three constants here are the mode
// arguments shared by the create and open tests.
constexpr auto kCreate = Dovek::CREATE_MODE_NO_OVERWRITE;
constexpr auto kOpen = Dovek::OPEN_MODE_READ_ONLY;
constexpr auto kWhere = Dovek::LOCATION_MODE_LOCAL_ONLY;

class ClientFrameTest : public ::testing::Test {
 protected:
  // Clears the results set earlier as well as the calls, so no test depends on the one before it.
  void SetUp() override { ResetRecordingEngine(); }
};

TEST_F(ClientFrameTest, DefaultConstructorAsksProcessThenThreadThenAllocates) {
  // Two different values, so exchanged process and thread identifiers would show at arguments 2
  // and 3.
  SetEngineResult("QsProcessGetID", 4242);
  SetEngineResult("gettid", 777);
  DovekClient client;
  ASSERT_EQ(EngineFunctionsCalled(),
            (std::vector<std::string>{"QsProcessGetID", "gettid", "DovekClientAllocate"}));
  std::vector<int64_t> allocate = EngineCallsOf("DovekClientAllocate")[0].arguments;
  // The engine gets the address of the client object itself, not that of a temporary handle.
  EXPECT_EQ(allocate[0], AsArgument(&client));
  EXPECT_EQ(allocate[2], 4242);
  EXPECT_EQ(allocate[3], 777);
}

TEST_F(ClientFrameTest, DefaultConstructorPassesTheKernelThreadIdentifier) {
  SetEngineResult("QsProcessGetID", 1);
  DovekClient client;  // gettid answers the real kernel identifier when no result is set
  // The direct system call runs on the same thread, so it must give the same number the
  // constructor passed on.
  EXPECT_EQ(EngineCallsOf("DovekClientAllocate")[0].arguments[3], syscall(SYS_gettid));
}

TEST_F(ClientFrameTest, FileCreateWithoutIndexAttributesPassesANullHandle) {
  DovekClient client(1, 2);
  DovekFileAttributes file_attributes;
  DovekIndexAttributes index_attributes;
  const int64_t client_handle = HandleAllocatedBy("DovekClientAllocate");
  const int64_t file_attributes_handle = HandleAllocatedBy("DovekFileAttributesAllocate");
  const int64_t index_attributes_handle = HandleAllocatedBy("DovekIndexAttributesAllocate");
  const char name[] = "file.dvk";
  const dovek_wchar wide_name[] = u"file.dvk";
  // Different results for the narrow and the wide function, so the return value already tells
  // which one answered.
  SetEngineResult("DovekClientFileCreate", 14);
  SetEngineResult("DovekClientFileCreateW", 15);

  EXPECT_EQ(client.FileCreate(&file_attributes, &index_attributes, name, kCreate, kWhere), 14);
  EXPECT_EQ(client.FileCreate(&file_attributes, name, kCreate, kWhere), 14);
  EXPECT_EQ(client.FileCreate(&file_attributes, &index_attributes, wide_name, kCreate, kWhere), 15);
  EXPECT_EQ(client.FileCreate(&file_attributes, wide_name, kCreate, kWhere), 15);

  std::vector<EngineCall> narrow = EngineCallsOf("DovekClientFileCreate");
  std::vector<EngineCall> wide = EngineCallsOf("DovekClientFileCreateW");
  ASSERT_EQ(narrow.size(), 2u);
  ASSERT_EQ(wide.size(), 2u);
  // Names are compared by address: a converted or copied text would fail even with equal
  // characters.
  const std::vector<int64_t> with_index = {
      client_handle, file_attributes_handle, index_attributes_handle, AsArgument(name), kCreate,
      kWhere};
  std::vector<int64_t> without_index = with_index;
  // Without index attributes the argument keeps its place and is 0; the arguments after it do not
  // move up.
  without_index[2] = 0;
  EXPECT_EQ(narrow[0].arguments, with_index);
  EXPECT_EQ(narrow[1].arguments, without_index);
  std::vector<int64_t> wide_with_index = with_index;
  wide_with_index[3] = AsArgument(wide_name);
  std::vector<int64_t> wide_without_index = wide_with_index;
  wide_without_index[2] = 0;
  EXPECT_EQ(wide[0].arguments, wide_with_index);
  EXPECT_EQ(wide[1].arguments, wide_without_index);
}

TEST_F(ClientFrameTest, FileOpenHasTheEngineWriteIntoTheFileObject) {
  DovekClient client(1, 2);
  DovekFile file;
  const char name[] = "file.dvk";
  const char owner[] = "owner";
  ASSERT_EQ(client.FileOpen(&file, name, owner, kOpen, kWhere), Dovek::STATUS_CODE_SUCCESS);
  std::vector<int64_t> open = OnlyCallOf("DovekClientFileOpen");
  ASSERT_EQ(open.size(), 6u);
  EXPECT_EQ(open[1], AsArgument(&file));  // the address of the only member
  EXPECT_EQ(open[2], AsArgument(name));
  EXPECT_EQ(open[3], AsArgument(owner));
  EXPECT_EQ(open[4], kOpen);
  EXPECT_EQ(open[5], kWhere);
}

TEST_F(ClientFrameTest, WideFileOpenPassesTheOwnerNameAsEightBitText) {
  DovekClient client(1, 2);
  DovekFile file;
  const dovek_wchar name[] = u"file.dvk";
  const char owner[] = "owner";
  client.FileOpen(&file, name, owner, kOpen, kWhere);
  client.FileOpen(&file, name, nullptr, kOpen, kWhere);
  std::vector<EngineCall> opens = EngineCallsOf("DovekClientFileOpenW");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].arguments[2], AsArgument(name));
  EXPECT_EQ(opens[0].arguments[3], AsArgument(owner));  // the caller's 8-bit text itself
  EXPECT_EQ(opens[1].arguments[3], 0);                  // a null owner name stays null
  // Rules out a detour through the 8-bit function for a wide name.
  EXPECT_TRUE(EngineCallsOf("DovekClientFileOpen").empty());
}

TEST_F(ClientFrameTest, FileCloseKeepsTheHandleUntilTheNextOpen) {
  DovekClient client(1, 2);
  DovekFile file;
  client.FileOpen(&file, "a", nullptr, kOpen, kWhere);
  // RecordDelete serves only as a probe: its first recorded argument is the handle the file object
  // holds at that moment.
  file.RecordDelete();
  const int64_t first_handle = EngineCallsOf("DovekFileRecordDelete")[0].arguments[0];

  SetEngineResult("DovekClientFileClose", 3);
  EXPECT_EQ(client.FileClose(&file), 3);
  EXPECT_EQ(OnlyCallOf("DovekClientFileClose")[1], first_handle);
  // The close does not clear the object, so a call after it still reaches the engine with the old
  // handle; the library does not stop it.
  file.RecordDelete();
  EXPECT_EQ(EngineCallsOf("DovekFileRecordDelete")[1].arguments[0], first_handle);

  // Opening again overwrites the handle with the new one; without an earlier close, the old handle
  // would be lost to the object.
  client.FileOpen(&file, "a", nullptr, kOpen, kWhere);
  file.RecordDelete();
  const int64_t second_handle = EngineCallsOf("DovekFileRecordDelete")[2].arguments[0];
  EXPECT_NE(second_handle, first_handle);
  EXPECT_EQ(EngineCallsOf("DovekClientFileClose").size(), 1u);  // the open closed nothing
}

TEST_F(ClientFrameTest, GetVersionPassesTheFileHandleOrNull) {
  DovekClient client(1, 2);
  DovekVersion version;
  DovekFile file;
  client.FileOpen(&file, "a", nullptr, kOpen, kWhere);
  file.RecordDelete();
  const int64_t file_handle = EngineCallsOf("DovekFileRecordDelete")[0].arguments[0];
  const int64_t client_handle = HandleAllocatedBy("DovekClientAllocate");
  const int64_t version_handle = HandleAllocatedBy("DovekVersionAllocate");
  SetEngineResult("DovekClientGetVersion", 32);

  // A null file is allowed and reaches the engine as handle 0.
  EXPECT_EQ(client.GetVersion(&version, nullptr), 32);
  EXPECT_EQ(client.GetVersion(&version, &file), 32);
  std::vector<EngineCall> calls = EngineCallsOf("DovekClientGetVersion");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments, (std::vector<int64_t>{client_handle, version_handle, 0}));
  EXPECT_EQ(calls[1].arguments, (std::vector<int64_t>{client_handle, version_handle, file_handle}));
}

TEST_F(ClientFrameTest, CurrentDirectoryWithoutBufferUsesOneLibraryBuffer) {
  DovekClient client(1, 2);
  SetEngineText("DovekClientGetCurrentDirectory", "/first");
  const char* first = client.GetCurrentDirectory(Dovek::DISK_DRIVE_DEFAULT);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "/first");
  SetEngineText("DovekClientGetCurrentDirectory", "/second/one");
  const char* second = client.GetCurrentDirectory(Dovek::DISK_DRIVE_A);
  // Both results point to the same library buffer, so the second call replaces the text behind the
  // first pointer; a caller that needs the older directory must copy it before.
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "/second/one");

  std::vector<EngineCall> calls = EngineCallsOf("DovekClientGetCurrentDirectory");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments[1], Dovek::DISK_DRIVE_DEFAULT);
  EXPECT_EQ(calls[1].arguments[1], Dovek::DISK_DRIVE_A);
  // The returned pointer is the very buffer the engine was given, so nothing is copied in between.
  EXPECT_EQ(calls[0].arguments[2], AsArgument(first));
  EXPECT_EQ(calls[0].arguments[3], 57000);
  EXPECT_EQ(calls[1].arguments[3], 57000);
}

TEST_F(ClientFrameTest, CurrentDirectoryWithoutBufferIsNullOnFailureWithTheStatusReadable) {
  DovekClient client(1, 2);
  SetEngineText("DovekClientGetCurrentDirectory", "/kept");
  // A success first fills the library buffer, so the null below shows that old text is not handed
  // out after a failure.
  ASSERT_NE(client.GetCurrentDirectory(Dovek::DISK_DRIVE_DEFAULT), nullptr);
  // The recording engine answers each function from its own setting, so the failure and the status
  // asked for later are set separately.
  SetEngineResult("DovekClientGetCurrentDirectory", Dovek::STATUS_CODE_NOT_SUPPORTED);
  SetEngineResult("DovekClientGetLastStatusCode", Dovek::STATUS_CODE_NOT_SUPPORTED);
  EXPECT_EQ(client.GetCurrentDirectory(Dovek::DISK_DRIVE_Z), nullptr);
  EXPECT_EQ(client.GetLastStatusCode(), Dovek::STATUS_CODE_NOT_SUPPORTED);
  EXPECT_EQ(OnlyCallOf("DovekClientGetLastStatusCode"),
            std::vector<int64_t>{HandleAllocatedBy("DovekClientAllocate")});
}

// The ten wide-text overloads call the W functions with the caller's pointers; the 8-bit ones
// never do.
TEST_F(ClientFrameTest, WideOverloadsCallTheWideFunctions) {
  DovekClient client(1, 2);
  DovekFileAttributes file_attributes;
  DovekFile file;
  const dovek_wchar text[] = u"x";
  const dovek_wchar other[] = u"y";
  // The size passed with it is 8 characters, which for 16-bit text is 16 bytes.
  dovek_wchar buffer[8];
  struct Case {
    const char* function;
    std::function<void()> call;
    std::vector<int64_t> arguments_after_client;
  };
  const Case cases[] = {
      {"DovekClientLoginW", [&] { client.Login(text); }, {AsArgument(text)}},
      {"DovekClientLogoutW", [&] { client.Logout(text); }, {AsArgument(text)}},
      {"DovekClientSetCurrentDirectoryW",
       [&] { client.SetCurrentDirectory(text); },
       {AsArgument(text)}},
      {"DovekClientGetCurrentDirectoryW",
       [&] { client.GetCurrentDirectory(Dovek::DISK_DRIVE_DEFAULT, buffer, 8); },
       {Dovek::DISK_DRIVE_DEFAULT, AsArgument(buffer), 8}},
      {"DovekClientContinuousOperationBeginW",
       [&] { client.ContinuousOperationBegin(text); },
       {AsArgument(text)}},
      {"DovekClientContinuousOperationEndW",
       [&] { client.ContinuousOperationEnd(text); },
       {AsArgument(text)}},
      {"DovekClientFileDeleteW", [&] { client.FileDelete(text); }, {AsArgument(text)}},
      {"DovekClientFileRenameW",
       [&] { client.FileRename(text, other); },
       {AsArgument(text), AsArgument(other)}},
  };
  // Read before the loop, because the reset in it drops the recorded allocation while the client
  // keeps its handle.
  const int64_t client_handle = HandleAllocatedBy("DovekClientAllocate");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ResetRecordingEngine();
    c.call();
    // The client handle comes first in each list, followed by the case's own arguments; for the
    // rename this gives {handle, text, other}.
    std::vector<int64_t> expected = {client_handle};
    expected.insert(expected.end(), c.arguments_after_client.begin(),
                    c.arguments_after_client.end());
    // The list must hold this one name, so an additional call or the 8-bit function would fail.
    EXPECT_EQ(EngineFunctionsCalled(), std::vector<std::string>{c.function});
    EXPECT_EQ(OnlyCallOf(c.function), expected);
  }
  // FileCreate and FileOpen, the other two, are checked with their handles above.
}

TEST_F(ClientFrameTest, TransactionBeginPassesModeAndLockMode) {
  DovekClient client(1, 2);
  SetEngineResult("DovekClientTransactionBegin", 19);
  EXPECT_EQ(
      client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_SINGLE_NO_WAIT),
      19);
  // The class constants passed in must equal the C constants expected here, and the mode must come
  // before the lock mode.
  EXPECT_EQ(
      OnlyCallOf("DovekClientTransactionBegin"),
      (std::vector<int64_t>{HandleAllocatedBy("DovekClientAllocate"),
                            DOVEK_TRANSACTION_MODE_CONCURRENT, DOVEK_LOCK_MODE_SINGLE_NO_WAIT}));
}

}  // namespace
}  // namespace dovek::test
