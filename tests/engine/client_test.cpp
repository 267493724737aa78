// Clients of the engine: identifiers, handle misuse, the current directory, database URIs,
// Reset and Stop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dovekC.h"
#include "storage_test_support.h"
#include "temp_directory.h"
#include "test_location.h"

namespace dovek::test {
namespace {

TEST(ClientTest, EachClientHasItsOwnIdentifierAndTheProcessAsAgent) {
  Client first;
  Client second;
  const int32_t a = DovekClientGetClientIdentifier(first.get());
  const int32_t b = DovekClientGetClientIdentifier(second.get());
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(DovekClientGetServiceAgentIdentifier(first.get()), static_cast<int32_t>(getpid()));
  EXPECT_EQ(DovekClientAllocate(nullptr, 1, 1), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

// Every client function answers a null, freed or foreign handle with INVALID_HANDLE.
TEST(ClientTest, BadHandlesGetAStatusFromEveryFunction) {
  char buffer[64];
  dovek_wchar wide_buffer[64];
  dovek_file file = nullptr;
  const dovek_wchar wide_name[] = {u'a', 0};
  const std::vector<std::pair<const char*, std::function<int32_t(dovek_client)>>> calls = {
      {"Free", [](dovek_client c) { return DovekClientFree(c); }},
      {"Login", [](dovek_client c) { return DovekClientLogin(c, "dovek:///db"); }},
      {"LoginW", [&](dovek_client c) { return DovekClientLoginW(c, wide_name); }},
      {"Logout", [](dovek_client c) { return DovekClientLogout(c, "dovek:///db"); }},
      {"LogoutW", [&](dovek_client c) { return DovekClientLogoutW(c, wide_name); }},
      {"Reset", [](dovek_client c) { return DovekClientReset(c); }},
      {"Stop", [](dovek_client c) { return DovekClientStop(c); }},
      {"GetLastStatusCode", [](dovek_client c) { return DovekClientGetLastStatusCode(c); }},
      {"SetCurrentDirectory",
       [](dovek_client c) { return DovekClientSetCurrentDirectory(c, "/"); }},
      {"SetCurrentDirectoryW",
       [&](dovek_client c) { return DovekClientSetCurrentDirectoryW(c, wide_name); }},
      {"GetCurrentDirectory",
       [&](dovek_client c) { return DovekClientGetCurrentDirectory(c, 0, buffer, 64); }},
      {"GetCurrentDirectoryW",
       [&](dovek_client c) { return DovekClientGetCurrentDirectoryW(c, 0, wide_buffer, 64); }},
      {"ContinuousOperationBegin",
       [](dovek_client c) { return DovekClientContinuousOperationBegin(c, "a"); }},
      {"ContinuousOperationBeginW",
       [&](dovek_client c) { return DovekClientContinuousOperationBeginW(c, wide_name); }},
      {"ContinuousOperationEnd",
       [](dovek_client c) { return DovekClientContinuousOperationEnd(c, ""); }},
      {"ContinuousOperationEndW",
       [&](dovek_client c) { return DovekClientContinuousOperationEndW(c, wide_name); }},
      {"TransactionBegin", [](dovek_client c) { return DovekClientTransactionBegin(c, 1, 0); }},
      {"TransactionEnd", [](dovek_client c) { return DovekClientTransactionEnd(c); }},
      {"TransactionAbort", [](dovek_client c) { return DovekClientTransactionAbort(c); }},
      {"GetVersion", [](dovek_client c) { return DovekClientGetVersion(c, nullptr, nullptr); }},
      {"FileCreate",
       [](dovek_client c) { return DovekClientFileCreate(c, nullptr, nullptr, "a", 1, 0); }},
      {"FileCreateW",
       [&](dovek_client c) {
         return DovekClientFileCreateW(c, nullptr, nullptr, wide_name, 1, 0);
       }},
      {"FileOpen",
       [&](dovek_client c) { return DovekClientFileOpen(c, &file, "a", nullptr, 0, 0); }},
      {"FileOpenW",
       [&](dovek_client c) { return DovekClientFileOpenW(c, &file, wide_name, nullptr, 0, 0); }},
      {"FileClose", [](dovek_client c) { return DovekClientFileClose(c, nullptr); }},
      {"FileDelete", [](dovek_client c) { return DovekClientFileDelete(c, "a"); }},
      {"FileDeleteW", [&](dovek_client c) { return DovekClientFileDeleteW(c, wide_name); }},
      {"FileRename", [](dovek_client c) { return DovekClientFileRename(c, "a", "b"); }},
      {"FileRenameW",
       [&](dovek_client c) { return DovekClientFileRenameW(c, wide_name, wide_name); }},
  };
  dovek_client freed = nullptr;
  ASSERT_EQ(DovekClientAllocate(&freed, 1, 1), 0);
  ASSERT_EQ(DovekClientFree(freed), 0);
  dovek_file_attributes foreign = nullptr;
  ASSERT_EQ(DovekFileAttributesAllocate(&foreign), 0);
  const std::vector<std::pair<const char*, dovek_client>> bad_handles = {
      {"null", nullptr}, {"freed", freed}, {"foreign", reinterpret_cast<dovek_client>(foreign)}};
  for (const auto& bad : bad_handles) {
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(bad.first) + " handle to " + call.first);
      EXPECT_EQ(call.second(bad.second), DOVEK_STATUS_CODE_INVALID_HANDLE);
    }
  }
  // The getters that return a value answer 0 for a bad handle.
  EXPECT_EQ(DovekClientGetClientIdentifier(freed), 0);
  EXPECT_EQ(DovekClientGetServiceAgentIdentifier(nullptr), 0);
  // The foreign object survived every call.
  EXPECT_EQ(DovekFileAttributesFree(foreign), 0);
}

TEST(ClientTest, RelativeNamesResolveAgainstTheCurrentDirectory) {
  DOVEK_LOCAL_ONLY("the directories of this machine and the process's own");
  TempDirectory directory;
  Client client;
  char buffer[4096];
  ASSERT_EQ(DovekClientGetCurrentDirectory(client.get(), 0, buffer, sizeof buffer), 0);
  char process_directory[4096];
  ASSERT_NE(getcwd(process_directory, sizeof process_directory), nullptr);
  EXPECT_STREQ(buffer, process_directory);

  ASSERT_EQ(DovekClientSetCurrentDirectory(client.get(), directory.path().c_str()), 0);
  ASSERT_EQ(mkdir(directory.File("sub").c_str(), 0700), 0);
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.get(), "sub"), 0);
  ASSERT_EQ(CreateTestFile(client.get(), "made.dvk"), 0);
  struct stat info;
  EXPECT_EQ(stat(directory.File("sub/made.dvk").c_str(), &info), 0);
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.get(), ".."), 0);
  ASSERT_EQ(DovekClientGetCurrentDirectory(client.get(), 0, buffer, sizeof buffer), 0);
  char real[4096];
  ASSERT_NE(realpath(directory.path().c_str(), real), nullptr);
  EXPECT_STREQ(buffer, real);
}

TEST(ClientTest, CurrentDirectoryRefusesWhatIsNotADirectory) {
  DOVEK_LOCAL_ONLY("the directories of this machine");
  TempDirectory directory;
  Client client;
  WriteWholeFile(directory.File("plain"), "x");
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.get(), directory.path().c_str()), 0);
  const struct {
    const char* name;
    int32_t status;
  } cases[] = {{"missing", DOVEK_STATUS_CODE_FILE_NOT_FOUND},
               {"plain", DOVEK_STATUS_CODE_FILE_NOT_FOUND},
               {"", DOVEK_STATUS_CODE_INVALID_FILE_NAME},
               {nullptr, DOVEK_STATUS_CODE_INVALID_ARGUMENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
    EXPECT_EQ(DovekClientSetCurrentDirectory(client.get(), c.name), c.status);
    EXPECT_EQ(DovekClientGetLastStatusCode(client.get()), c.status);
  }
  char buffer[4096];
  ASSERT_EQ(DovekClientGetCurrentDirectory(client.get(), 0, buffer, sizeof buffer), 0);
  char real[4096];
  ASSERT_NE(realpath(directory.path().c_str(), real), nullptr);
  EXPECT_STREQ(buffer, real) << "a refused change keeps the directory";
}

TEST(ClientTest, CurrentDirectoryBuffersAndDrives) {
  Client client;
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.get(), "/"), 0);
  char buffer[8];
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.get(), "/usr"), 0);
  EXPECT_EQ(DovekClientGetCurrentDirectory(client.get(), 0, buffer, 3),
            DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_STREQ(buffer, "/u");
  EXPECT_EQ(DovekClientGetCurrentDirectory(client.get(), 0, nullptr, 8),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekClientGetCurrentDirectory(client.get(), 0, buffer, 0),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekClientGetCurrentDirectory(client.get(), DOVEK_DISK_DRIVE_A, buffer, 8),
            DOVEK_STATUS_CODE_NOT_SUPPORTED);
}

TEST(ClientTest, WideCurrentDirectoryRoundTripsUtf16) {
  DOVEK_LOCAL_ONLY("the directories of this machine");
  TempDirectory directory;
  Client client;
  // "Zürich-日本" spelled in UTF-8 for the file system and in UTF-16 for the W functions.
  const std::string name = "Z\xC3\xBCrich-\xE6\x97\xA5\xE6\x9C\xAC";
  ASSERT_EQ(mkdir(directory.File(name).c_str(), 0700), 0);
  char real[4096];
  ASSERT_NE(realpath(directory.path().c_str(), real), nullptr);
  std::u16string wide;
  for (char c : std::string(real) + "/") wide.push_back(static_cast<char16_t>(c));
  wide += u"Z\u00FCrich-\u65E5\u672C";
  ASSERT_EQ(DovekClientSetCurrentDirectoryW(client.get(), wide.c_str()), 0);
  char narrow[4096];
  ASSERT_EQ(DovekClientGetCurrentDirectory(client.get(), 0, narrow, sizeof narrow), 0);
  EXPECT_EQ(std::string(narrow), std::string(real) + "/" + name);
  dovek_wchar back[4096];
  ASSERT_EQ(DovekClientGetCurrentDirectoryW(client.get(), 0, back, 4096), 0);
  EXPECT_EQ(std::u16string(back), wide);
  const dovek_wchar unpaired[] = {0xD800, u'x', 0};
  EXPECT_EQ(DovekClientSetCurrentDirectoryW(client.get(), unpaired),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

TEST(ClientTest, LoginValidatesDatabaseUris) {
  DOVEK_LOCAL_ONLY("a login to a directory of this machine");
  TempDirectory directory;
  Client client;
  const std::string path = directory.path();
  const struct {
    std::string uri;
    int32_t status;
  } cases[] = {
      {"dovek://" + path, 0},
      {"dovek://localhost" + path, 0},
      {"DOVEK://user:secret@localhost" + path, 0},
      {"dovek://user@" + path, 0},
      {"http://localhost" + path, DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://localhost", DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://localhost/", DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://@localhost" + path, DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://localhost:99" + path, DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://" + path + "/missing", DOVEK_STATUS_CODE_FILE_NOT_FOUND},
      {"", DOVEK_STATUS_CODE_INVALID_URI},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(DovekClientLogin(client.get(), c.uri.c_str()), c.status);
  }
  EXPECT_EQ(DovekClientLogin(client.get(), nullptr), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  // The database is known without its credentials: logging out needs no password.
  EXPECT_EQ(DovekClientLogout(client.get(), ("dovek://localhost" + path).c_str()), 0);
  EXPECT_EQ(DovekClientLogout(client.get(), ("dovek://" + path).c_str()), 0);
  EXPECT_EQ(DovekClientLogout(client.get(), ("dovek://" + path).c_str()),
            DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  EXPECT_EQ(DovekClientLogout(client.get(), "nonsense"), DOVEK_STATUS_CODE_INVALID_URI);
  std::u16string wide = u"dovek://";
  for (char c : path) wide.push_back(static_cast<char16_t>(c));
  EXPECT_EQ(DovekClientLoginW(client.get(), wide.c_str()), 0);
  EXPECT_EQ(DovekClientLogoutW(client.get(), wide.c_str()), 0);
}

TEST(ClientTest, ResetAbortsClosesAndUnlocks) {
  TestLocation location;
  Client client(location);
  Client other(location);
  ASSERT_EQ(CreateTestFile(client.get(), "reset.dvk"), 0);
  dovek_file file = OpenTestFile(client.get(), "reset.dvk");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(CreateTestRecord(file, 1, "kept"), 0);
  // Continuous operation is for local files; a server copies its files with its own tools.
  ASSERT_EQ(DovekClientContinuousOperationBegin(client.get(), "reset.dvk"),
            location.on_server() ? DOVEK_STATUS_CODE_NOT_SUPPORTED : 0);
  ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateTestRecord(file, 2, "undone"), 0);

  ASSERT_EQ(DovekClientReset(client.get()), 0);
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekClientTransactionEnd(client.get()), DOVEK_STATUS_CODE_NO_TRANSACTION);
  // The file is free again: no open handle, no continuous operation.
  dovek_file reopened = OpenTestFile(other.get(), "reset.dvk");
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(CountRecords(reopened), 1);
  ASSERT_EQ(DovekClientFileClose(other.get(), reopened), 0);
  EXPECT_EQ(DovekClientFileRename(other.get(), "reset.dvk", "renamed.dvk"), 0);
}

TEST(ClientTest, StopRefusesEverythingButFree) {
  Client client;
  ASSERT_EQ(DovekClientStop(client.get()), 0);
  EXPECT_EQ(DovekClientSetCurrentDirectory(client.get(), "/"), DOVEK_STATUS_CODE_INVALID_OPERATION);
  EXPECT_EQ(DovekClientTransactionBegin(client.get(), 1, 0), DOVEK_STATUS_CODE_INVALID_OPERATION);
  EXPECT_EQ(DovekClientGetLastStatusCode(client.get()), DOVEK_STATUS_CODE_INVALID_OPERATION);
  EXPECT_EQ(DovekClientStop(client.get()), DOVEK_STATUS_CODE_INVALID_OPERATION);
}

TEST(ClientTest, VersionReportsTheEmbeddedEngine) {
  Client client;
  dovek_version version = nullptr;
  ASSERT_EQ(DovekVersionAllocate(&version), 0);
  ASSERT_EQ(DovekClientGetVersion(client.get(), version, nullptr), 0);
  EXPECT_EQ(DovekVersionGetClientVersionNumber(version), 1);
  EXPECT_EQ(DovekVersionGetClientVersionType(version), DOVEK_VERSION_TYPE_CLIENT_LIBRARY);
  EXPECT_EQ(DovekVersionGetLocalVersionNumber(version), 1);
  EXPECT_EQ(DovekVersionGetLocalVersionType(version), DOVEK_VERSION_TYPE_EMBEDDED_ENGINE);
  EXPECT_EQ(DovekVersionGetRemoteVersionNumber(version), 0);
  EXPECT_EQ(DovekVersionGetRemoteVersionType(version), DOVEK_VERSION_TYPE_NONE);
  EXPECT_EQ(DovekClientGetVersion(client.get(), nullptr, nullptr),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  // A file handle that is not this client's open file is refused.
  EXPECT_EQ(DovekClientGetVersion(client.get(), version, reinterpret_cast<dovek_file>(version)),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  EXPECT_EQ(DovekVersionFree(version), 0);
}

}  // namespace
}  // namespace dovek::test
