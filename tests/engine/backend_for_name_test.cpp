// Every call that takes a file name asks the backend its name picks: a server's name reaches no
// file on this machine, whichever call names it, and leaves nothing behind in the current
// directory (without a session with the server, each such call refuses it).
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

int EntriesOf(const std::string& directory) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(listing);
  return count;
}

TEST(BackendForName, IntegrityCheckAndContinuousOperationRefuseAServersName) {
  TempDirectory directory;
  dovek_client client = nullptr;
  ASSERT_EQ(DovekClientAllocate(&client, 1, 1), 0);
  ASSERT_EQ(DovekClientSetCurrentDirectory(client, directory.path().c_str()), 0);
  const char* name = "dovek://user:pw@db.example/sales/orders";
  char report[256] = "";
  EXPECT_EQ(DovekClientFileCheckIntegrity(client, name, report, sizeof report),
            DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  EXPECT_EQ(std::string(report).rfind("not checked", 0), 0u) << report;
  EXPECT_EQ(DovekClientContinuousOperationBegin(client, name), DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  // Never begun, so not under continuous operation, as for a local file.
  EXPECT_EQ(DovekClientContinuousOperationEnd(client, name),
            DOVEK_STATUS_CODE_CONTINUOUS_OPERATION);
  EXPECT_EQ(EntriesOf(directory.path()), 0);
  DovekClientFree(client);
}

}  // namespace
}  // namespace dovek::test
