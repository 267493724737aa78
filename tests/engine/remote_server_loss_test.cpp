// What only a server has: it can stop and start again, and a connection can be killed (by the
// server, or with its process), while a client has files open and a transaction running. The client
// gets IO_ERROR from every call that needs the server (never a hang or a crash), loses nothing
// committed and nothing of its open transaction lingers anywhere; once it has closed its files and
// logged in again it works again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "dovekC.h"
#include "pg_test_server.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 8;

// The files here: an 8-byte record, index 0 the 4-byte integer at 0, no duplicates.
void MakeFile(dovek_client client, const std::string& name) {
  CreateEngineFile(client, name, kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                   {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
}

dovek_file OpenFile(dovek_client client, const std::string& name, int32_t* status) {
  dovek_file file = nullptr;
  *status = DovekClientFileOpen(client, &file, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT);
  return file;
}

int32_t Put(dovek_file file, int32_t key, const char* text) {
  std::string record = Le<int32_t>(key) + std::string(text, 4);
  return DovekFileRecordCreate(file, &record[0], kLength);
}

// The keys along index 0 ("1 2 3"), or "status N" for the status that ended the walk early.
std::string Keys(dovek_file file) {
  std::string keys;
  char buffer[kLength];
  DovekFileRecordRetrieveFirst(file, 0, buffer, kLength, DOVEK_LOCK_MODE_NONE);
  int32_t status = DovekFileGetLastStatusCode(file);
  while (status == 0) {
    keys += (keys.empty() ? "" : " ") + std::to_string(FromLe<int32_t>(std::string(buffer, 4)));
    DovekFileRecordRetrieveNext(file, buffer, kLength, DOVEK_LOCK_MODE_NONE);
    status = DovekFileGetLastStatusCode(file);
  }
  return status == DOVEK_STATUS_CODE_END_OF_FILE ? keys : "status " + std::to_string(status);
}

struct Client {
  Client() { EXPECT_EQ(DovekClientAllocate(&handle, 1, 1), 0); }
  ~Client() { DovekClientFree(handle); }
  dovek_client handle = nullptr;
};

TEST(RemoteServerLoss, AServerStoppedAndStartedAgainIsAnIoErrorUntilTheClientLogsInAgain) {
  DOVEK_REQUIRE_PG_SERVER(shared);
  (void)shared;
  OwnPgServer server;  // of its own: the shared server stays up for the other tests
  ASSERT_TRUE(server.started());
  const std::string location = server.Uri();
  const std::string name = location + "/dir/kept";
  Client client;
  ASSERT_EQ(DovekClientLogin(client.handle, location.c_str()), 0);
  MakeFile(client.handle, name);
  int32_t status = -1;
  dovek_file file = OpenFile(client.handle, name, &status);
  ASSERT_EQ(status, 0);
  dovek_file second = OpenFile(client.handle, name, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Put(file, 1, "kept"), 0);
  ASSERT_EQ(DovekClientTransactionBegin(client.handle, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(Put(file, 2, "lost"), 0);

  ASSERT_TRUE(server.Halt());
  // Every call that needs the server says so, and the client's state stays sound.
  EXPECT_EQ(Put(file, 3, "none"), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(Keys(second), "status " + std::to_string(DOVEK_STATUS_CODE_IO_ERROR));
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  EXPECT_EQ(DovekFileGetInformation(file, information), DOVEK_STATUS_CODE_IO_ERROR);
  DovekFileInformationFree(information);
  EXPECT_EQ(DovekClientTransactionEnd(client.handle), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(DovekClientTransactionAbort(client.handle), DOVEK_STATUS_CODE_NO_TRANSACTION)
      << "a failed end leaves no transaction behind";
  dovek_file refused = OpenFile(client.handle, name, &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(refused, nullptr);
  // The open files hold the lost session: logging in again waits until they are closed.
  EXPECT_EQ(DovekClientLogin(client.handle, location.c_str()), DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(DovekClientFileClose(client.handle, file), 0);
  EXPECT_EQ(DovekClientFileClose(client.handle, second), 0);
  EXPECT_EQ(DovekClientLogin(client.handle, location.c_str()), DOVEK_STATUS_CODE_IO_ERROR)
      << "no server to log in to yet";

  ASSERT_TRUE(server.Resume());
  // The old session stays lost: the server is back, the client must log in again.
  OpenFile(client.handle, name, &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_IO_ERROR);
  ASSERT_EQ(DovekClientLogin(client.handle, location.c_str()), 0);
  file = OpenFile(client.handle, name, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Keys(file), "1") << "the commit stays, the open transaction is gone";
  ASSERT_EQ(DovekClientTransactionBegin(client.handle, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  ASSERT_EQ(Put(file, 2, "back"), 0);
  ASSERT_EQ(DovekClientTransactionEnd(client.handle), 0);
  EXPECT_EQ(Keys(file), "1 2");
  char report[256] = "";
  EXPECT_EQ(DovekClientFileCheckIntegrity(client.handle, name.c_str(), report, sizeof report), 0)
      << report;
  EXPECT_EQ(DovekClientFileClose(client.handle, file), 0);
}

// The server's sessions of `client` in this process, ended by the administrator.
void Terminate(const PgTestServer& server, dovek_client client) {
  server.Admin(
      "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE "
      "application_name LIKE 'dovek client " +
      std::to_string(DovekClientGetClientIdentifier(client)) + " pid " + std::to_string(getpid()) +
      " host %'");
}

TEST(RemoteServerLoss, AConnectionKilledMidTransactionTakesItsWritesAndLocksWithIt) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string location = server.Uri(database.name());
  const std::string name = location + "/dir/shared";
  const std::string other_name = location + "/dir/other";
  Client lost;
  Client other;
  ASSERT_EQ(DovekClientLogin(lost.handle, location.c_str()), 0);
  ASSERT_EQ(DovekClientLogin(other.handle, location.c_str()), 0);
  MakeFile(lost.handle, name);
  MakeFile(lost.handle, other_name);
  int32_t status = -1;
  dovek_file mine = OpenFile(lost.handle, name, &status);
  dovek_file mine_too = OpenFile(lost.handle, other_name, &status);
  dovek_file theirs = OpenFile(other.handle, name, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Put(mine, 1, "aaaa"), 0);
  ASSERT_EQ(Put(mine, 2, "bbbb"), 0);

  // The transaction writes both files and holds record 2 locked, and the file's write lock.
  ASSERT_EQ(DovekClientTransactionBegin(lost.handle, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  ASSERT_EQ(Put(mine, 3, "cccc"), 0);
  ASSERT_EQ(Put(mine_too, 1, "xxxx"), 0);
  char buffer[kLength];
  int32_t key = 2;
  ASSERT_EQ(DovekFileRecordRetrieve(mine, DOVEK_COMPARISON_EQUAL, 0, &key, 4, buffer, kLength,
                                    DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT),
            kLength);
  ASSERT_EQ(DovekFileRecordDelete(mine), 0);
  EXPECT_EQ(Put(theirs, 4, "dddd"), DOVEK_STATUS_CODE_FILE_LOCKED);

  Terminate(server, lost.handle);
  // The server took everything back: the other client writes, locks record 2 and sees the state
  // before the transaction.
  EXPECT_EQ(Put(theirs, 4, "dddd"), 0);
  EXPECT_EQ(DovekFileRecordRetrieve(theirs, DOVEK_COMPARISON_EQUAL, 0, &key, 4, buffer, kLength,
                                    DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT),
            kLength);
  EXPECT_EQ(DovekFileRecordUnlock(theirs, DOVEK_UNLOCK_MODE_ALL), 0);
  EXPECT_EQ(Keys(theirs), "1 2 4");

  // The client learns it from its next call, and its transaction ends with the session.
  EXPECT_EQ(Put(mine, 5, "eeee"), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(DovekClientTransactionEnd(lost.handle), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(DovekClientTransactionAbort(lost.handle), DOVEK_STATUS_CODE_NO_TRANSACTION);
  EXPECT_EQ(DovekClientFileClose(lost.handle, mine), 0);
  EXPECT_EQ(DovekClientFileClose(lost.handle, mine_too), 0);
  ASSERT_EQ(DovekClientLogin(lost.handle, location.c_str()), 0);
  mine_too = OpenFile(lost.handle, other_name, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Keys(mine_too), "") << "the transaction's write to the second file is gone too";
  // The killed client's exclusive hold is gone: a file it wrote can be deleted by another.
  EXPECT_EQ(DovekClientFileClose(lost.handle, mine_too), 0);
  EXPECT_EQ(DovekClientFileDelete(other.handle, other_name.c_str()), 0);
  EXPECT_EQ(DovekClientFileClose(other.handle, theirs), 0);
}

// A process killed with SIGKILL while it holds a record lock and an exclusive open: the server
// ends its session, and with it both holds.
TEST(RemoteServerLoss, AKilledProcesssLocksAndOpensGoWithIt) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string location = server.Uri(database.name());
  const std::string name = location + "/dir/held";
  const std::string exclusive_name = location + "/dir/alone";
  Client parent;
  ASSERT_EQ(DovekClientLogin(parent.handle, location.c_str()), 0);
  MakeFile(parent.handle, name);
  MakeFile(parent.handle, exclusive_name);
  int32_t status = -1;
  dovek_file file = OpenFile(parent.handle, name, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(Put(file, 1, "aaaa"), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Holds record 1 and the exclusive open, says so, and waits to be killed.
    dovek_client client = nullptr;
    dovek_file held = nullptr, alone = nullptr;
    char buffer[kLength];
    const bool holding =
        DovekClientAllocate(&client, 2, 2) == 0 &&
        DovekClientLogin(client, location.c_str()) == 0 &&
        DovekClientFileOpen(client, &held, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                            DOVEK_LOCATION_MODE_DEFAULT) == 0 &&
        DovekFileRecordRetrieveFirst(held, 0, buffer, kLength, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT) ==
            kLength &&
        DovekClientFileOpen(client, &alone, exclusive_name.c_str(), nullptr,
                            DOVEK_OPEN_MODE_EXCLUSIVE, DOVEK_LOCATION_MODE_DEFAULT) == 0;
    const char said = holding ? 'y' : 'n';
    if (write(ready[1], &said, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  close(ready[0]);
  char buffer[kLength];
  EXPECT_EQ(said, 'y');
  EXPECT_EQ(DovekFileRecordRetrieveFirst(file, 0, buffer, kLength, DOVEK_LOCK_MODE_SINGLE_NO_WAIT),
            0);
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_RECORD_LOCKED);
  OpenFile(parent.handle, exclusive_name, &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // The server notices the dead process at once, and lets its holds go soon after.
  status = DOVEK_STATUS_CODE_RECORD_LOCKED;
  for (int round = 0; round < 500 && status == DOVEK_STATUS_CODE_RECORD_LOCKED; ++round) {
    DovekFileRecordRetrieveFirst(file, 0, buffer, kLength, DOVEK_LOCK_MODE_SINGLE_NO_WAIT);
    status = DovekFileGetLastStatusCode(file);
    if (status != 0) usleep(10000);
  }
  EXPECT_EQ(status, 0);
  // The server lets the dead session's locks go one after another: the open may still be held
  // for a moment after the record lock went.
  dovek_file alone = nullptr;
  status = DOVEK_STATUS_CODE_FILE_IN_USE;
  for (int round = 0; round < 500 && status == DOVEK_STATUS_CODE_FILE_IN_USE; ++round) {
    alone = OpenFile(parent.handle, exclusive_name, &status);
    if (status != 0) usleep(10000);
  }
  EXPECT_EQ(status, 0);
  if (alone != nullptr) {
    EXPECT_EQ(DovekClientFileClose(parent.handle, alone), 0);
  }
  EXPECT_EQ(DovekClientFileClose(parent.handle, file), 0);
}

}  // namespace
}  // namespace dovek::test
