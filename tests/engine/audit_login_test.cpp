// Login with a password in the URI: nothing is written (no file appears, nothing reaches the
// standard error stream), and the database is known without its credentials, so that a
// Logout with other user information still names it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "stderr_capture.h"
#include "temp_directory.h"
#include "test_location.h"

namespace dovek::test {
namespace {

int CountEntries(const std::string& directory) {
  int count = 0;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(dir);
  return count;
}

TEST(AuditLogin, APasswordLeavesNoTraceAndIsNotPartOfTheDatabase) {
  DOVEK_LOCAL_ONLY("a login to a directory of this machine (the server's: remote_login_test)");
  TempDirectory directory;
  dovek_client client = nullptr;
  ASSERT_EQ(DovekClientAllocate(&client, 4, 4), 0);
  ASSERT_EQ(DovekClientSetCurrentDirectory(client, directory.path().c_str()), 0);
  const std::string password = "Pw-9x7q-unique";
  const std::string with_password = "dovek://user:" + password + "@localhost" + directory.path();
  const std::string error_output = CaptureStandardError([&] {
    EXPECT_EQ(DovekClientLogin(client, with_password.c_str()), 0);
    // A server that is not there (a socket directory without one) and a malformed URI.
    EXPECT_EQ(
        DovekClientLogin(client,
                         ("dovek://user:" + password + "@" + "%2Fno-server-here/database").c_str()),
        DOVEK_STATUS_CODE_IO_ERROR);
    EXPECT_EQ(DovekClientLogin(
                  client, ("dovek://user:" + password + "@localhost:1" + directory.path()).c_str()),
              DOVEK_STATUS_CODE_INVALID_URI);
  });
  EXPECT_EQ(error_output.find(password), std::string::npos);
  EXPECT_EQ(CountEntries(directory.path()), 0) << "Login writes no file";
  EXPECT_EQ(
      DovekClientLogout(client, ("dovek://other:changed@localhost" + directory.path()).c_str()), 0);
  EXPECT_EQ(DovekClientLogout(client, with_password.c_str()), DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  DovekClientFree(client);
}

}  // namespace
}  // namespace dovek::test
