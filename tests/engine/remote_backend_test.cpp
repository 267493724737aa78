// Engine files on a PostgreSQL server through the flat interface, on "dovek://..." names: the
// life of a file (create, open, write, read, close, rename, delete and their refusals), a
// client's transaction over two files of one database, and two clients in two processes that
// meet each other's record locks, opens and exclusive opens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dovekC.h"
#include "pg_test_server.h"
#include "processes_together.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kRecordLength = 8;

struct Client {
  Client() { EXPECT_EQ(DovekClientAllocate(&handle, 1, 1), 0); }
  ~Client() { DovekClientFree(handle); }
  dovek_client handle = nullptr;
};

// A record of the test files: a 4-byte integer key and 4 bytes of payload.
std::string Record(int32_t key, const char* payload) {
  std::string record = Le<int32_t>(key);
  record.append(payload, 4);
  return record;
}

int32_t Create(dovek_client client, const std::string& name, int32_t mode) {
  dovek_file_attributes attributes = nullptr;
  EXPECT_EQ(DovekFileAttributesAllocate(&attributes), 0);
  EXPECT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, kRecordLength), 0);
  dovek_index_attributes index =
      MakeIndexAttributes(OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER));
  const int32_t status = DovekClientFileCreate(client, attributes, index, name.c_str(), mode,
                                               DOVEK_LOCATION_MODE_DEFAULT);
  DovekIndexAttributesFree(index);
  DovekFileAttributesFree(attributes);
  return status;
}

int32_t Open(dovek_client client, const std::string& name, dovek_file* file,
             int32_t mode = DOVEK_OPEN_MODE_NORMAL) {
  return DovekClientFileOpen(client, file, name.c_str(), nullptr, mode,
                             DOVEK_LOCATION_MODE_DEFAULT);
}

int32_t Insert(dovek_file file, int32_t key, const char* payload) {
  std::string record = Record(key, payload);
  return DovekFileRecordCreate(file, &record[0], kRecordLength);
}

// The records along index 0, as "key:payload" in key order; "error N" when a read fails.
std::string ReadAll(dovek_file file) {
  std::string seen;
  char buffer[kRecordLength];
  // A read gives the record's length; its status is the handle's last.
  DovekFileRecordRetrieveFirst(file, 0, buffer, kRecordLength, 0);
  int32_t status = DovekFileGetLastStatusCode(file);
  while (status == 0) {
    seen += (seen.empty() ? "" : " ") + std::to_string(FromLe<int32_t>(std::string(buffer, 4))) +
            ":" + std::string(buffer + 4, 4);
    DovekFileRecordRetrieveNext(file, buffer, kRecordLength, 0);
    status = DovekFileGetLastStatusCode(file);
  }
  return status == DOVEK_STATUS_CODE_END_OF_FILE ? seen : "error " + std::to_string(status);
}

class RemoteBackend : public ::testing::Test {
 protected:
  void Login(const Client& client) {
    ASSERT_EQ(DovekClientLogin(client.handle, location_.c_str()), 0);
  }
  std::string Name(const std::string& file) const { return location_ + "/dir/" + file; }
  std::string location_;
};

#define DOVEK_REMOTE_SETUP()               \
  DOVEK_REQUIRE_PG_SERVER(server);         \
  ScratchDatabase database(server);        \
  location_ = server.Uri(database.name()); \
  (void)server

// A second Login to a database would replace the session that the client's open files use:
// while one is open it is refused, and the file goes on working.
TEST_F(RemoteBackend, LoginAgainIsRefusedWhileAFileOfTheDatabaseIsOpen) {
  DOVEK_REMOTE_SETUP();
  Client client;
  Login(client);
  ASSERT_EQ(Create(client.handle, Name("a"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  dovek_file file = nullptr;
  ASSERT_EQ(Open(client.handle, Name("a"), &file), 0);
  ASSERT_EQ(Insert(file, 1, "aaaa"), 0);
  EXPECT_EQ(DovekClientLogin(client.handle, location_.c_str()), DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(Insert(file, 2, "bbbb"), 0);
  EXPECT_EQ(ReadAll(file), "1:aaaa 2:bbbb");
  ASSERT_EQ(DovekClientFileClose(client.handle, file), 0);
  EXPECT_EQ(DovekClientLogin(client.handle, location_.c_str()), 0);
}

TEST_F(RemoteBackend, FileLifecycle) {
  DOVEK_REMOTE_SETUP();
  Client client;
  // Without a session the server cannot be asked.
  EXPECT_EQ(Create(client.handle, Name("a"), DOVEK_CREATE_MODE_NO_OVERWRITE),
            DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  Login(client);
  ASSERT_EQ(Create(client.handle, Name("a"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  EXPECT_EQ(Create(client.handle, Name("a"), DOVEK_CREATE_MODE_NO_OVERWRITE),
            DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
  dovek_file file = nullptr;
  ASSERT_EQ(Open(client.handle, Name("a"), &file), 0);
  ASSERT_EQ(Insert(file, 3, "cccc"), 0);
  ASSERT_EQ(Insert(file, 1, "aaaa"), 0);
  ASSERT_EQ(Insert(file, 2, "bbbb"), 0);
  EXPECT_EQ(Insert(file, 2, "dupl"), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(ReadAll(file), "1:aaaa 2:bbbb 3:cccc");
  // The client's own open keeps the file from going, and so does its session.
  EXPECT_EQ(DovekClientFileDelete(client.handle, Name("a").c_str()), DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(DovekClientFileRename(client.handle, Name("a").c_str(), Name("b").c_str()),
            DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(Create(client.handle, Name("a"), DOVEK_CREATE_MODE_OVERWRITE),
            DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(DovekClientLogout(client.handle, location_.c_str()), DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(DovekClientFileClose(client.handle, file), 0);

  // LocationMode: a server's file is refused locally only, and opened remotely only.
  EXPECT_EQ(DovekClientFileOpen(client.handle, &file, Name("a").c_str(), nullptr,
                                DOVEK_OPEN_MODE_NORMAL, DOVEK_LOCATION_MODE_LOCAL_ONLY),
            DOVEK_STATUS_CODE_NOT_SUPPORTED);
  ASSERT_EQ(DovekClientFileOpen(client.handle, &file, Name("a").c_str(), nullptr,
                                DOVEK_OPEN_MODE_NORMAL, DOVEK_LOCATION_MODE_REMOTE_ONLY),
            0);
  ASSERT_EQ(DovekClientFileClose(client.handle, file), 0);

  // A relative name under a remote current directory is the same file.
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.handle, (location_ + "/dir").c_str()), 0);
  ASSERT_EQ(Open(client.handle, "a", &file), 0);
  EXPECT_EQ(ReadAll(file), "1:aaaa 2:bbbb 3:cccc");
  ASSERT_EQ(DovekClientFileClose(client.handle, file), 0);

  ASSERT_EQ(Create(client.handle, Name("other"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  EXPECT_EQ(DovekClientFileRename(client.handle, Name("a").c_str(), Name("other").c_str()),
            DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
  ASSERT_EQ(DovekClientFileRename(client.handle, Name("a").c_str(), Name("b").c_str()), 0);
  EXPECT_EQ(Open(client.handle, Name("a"), &file), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  ASSERT_EQ(Open(client.handle, Name("b"), &file), 0);
  EXPECT_EQ(ReadAll(file), "1:aaaa 2:bbbb 3:cccc");
  ASSERT_EQ(DovekClientFileClose(client.handle, file), 0);

  // Overwrite replaces the file with an empty one.
  ASSERT_EQ(Create(client.handle, Name("b"), DOVEK_CREATE_MODE_OVERWRITE), 0);
  ASSERT_EQ(Open(client.handle, Name("b"), &file), 0);
  EXPECT_EQ(ReadAll(file), "");
  ASSERT_EQ(DovekClientFileClose(client.handle, file), 0);

  ASSERT_EQ(DovekClientFileDelete(client.handle, Name("b").c_str()), 0);
  EXPECT_EQ(DovekClientFileDelete(client.handle, Name("b").c_str()),
            DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(Open(client.handle, Name("b"), &file), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(server.Admin("SELECT string_agg(name, ',') FROM dovek.files", database.name()),
            "/dir/other");
  // Continuous operation has no meaning for a file that no one can copy (dovekC.h).
  EXPECT_EQ(DovekClientContinuousOperationBegin(client.handle, Name("other").c_str()),
            DOVEK_STATUS_CODE_NOT_SUPPORTED);
  EXPECT_EQ(DovekClientLogout(client.handle, location_.c_str()), 0);
}

TEST_F(RemoteBackend, TransactionOverTwoFilesIsOne) {
  DOVEK_REMOTE_SETUP();
  Client writer;
  Client reader;
  Login(writer);
  Login(reader);
  ASSERT_EQ(Create(writer.handle, Name("x"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  ASSERT_EQ(Create(writer.handle, Name("y"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  dovek_file x = nullptr, y = nullptr, seen_x = nullptr, seen_y = nullptr;
  ASSERT_EQ(Open(writer.handle, Name("x"), &x), 0);
  ASSERT_EQ(Open(writer.handle, Name("y"), &y), 0);
  ASSERT_EQ(Open(reader.handle, Name("x"), &seen_x), 0);
  ASSERT_EQ(Open(reader.handle, Name("y"), &seen_y), 0);
  for (int32_t mode : {DOVEK_TRANSACTION_MODE_EXCLUSIVE, DOVEK_TRANSACTION_MODE_CONCURRENT}) {
    SCOPED_TRACE(mode);
    const int32_t key = mode + 10;
    ASSERT_EQ(DovekClientTransactionBegin(writer.handle, mode, 0), 0);
    ASSERT_EQ(Insert(x, key, "xxxx"), 0);
    ASSERT_EQ(Insert(y, key, "yyyy"), 0);
    // The writer sees its own writes; nobody else does before the end.
    EXPECT_EQ(ReadAll(x), std::to_string(key) + ":xxxx");
    EXPECT_EQ(ReadAll(seen_x), "");
    ASSERT_EQ(DovekClientTransactionAbort(writer.handle), 0);
    EXPECT_EQ(ReadAll(x), "");
    EXPECT_EQ(ReadAll(y), "");

    ASSERT_EQ(DovekClientTransactionBegin(writer.handle, mode, 0), 0);
    ASSERT_EQ(Insert(x, key, "xxxx"), 0);
    ASSERT_EQ(Insert(y, key, "yyyy"), 0);
    // A file closed before the end keeps its part of the transaction.
    ASSERT_EQ(DovekClientFileClose(writer.handle, y), 0);
    EXPECT_EQ(DovekClientFileDelete(reader.handle, Name("y").c_str()),
              DOVEK_STATUS_CODE_FILE_IN_USE);
    ASSERT_EQ(DovekClientTransactionEnd(writer.handle), 0);
    EXPECT_EQ(ReadAll(seen_x), std::to_string(key) + ":xxxx");
    EXPECT_EQ(ReadAll(seen_y), std::to_string(key) + ":yyyy");
    ASSERT_EQ(Open(writer.handle, Name("y"), &y), 0);
    // Take the records away for the next mode, outside any transaction.
    char buffer[kRecordLength];
    for (dovek_file file : {x, y}) {
      ASSERT_EQ(DovekFileRecordRetrieveFirst(file, 0, buffer, kRecordLength, 0), kRecordLength);
      ASSERT_EQ(DovekFileRecordDelete(file), 0);
    }
  }
  for (auto [client, file] : {std::pair{writer.handle, x},
                              {writer.handle, y},
                              {reader.handle, seen_x},
                              {reader.handle, seen_y}}) {
    EXPECT_EQ(DovekClientFileClose(client, file), 0);
  }
}

// GetInformation counts, from the server's locks, the clients that have the file open (each
// client's handles count once there) and every client's record locks.
TEST_F(RemoteBackend, InformationCountsEveryClientsOpensAndLocks) {
  DOVEK_REMOTE_SETUP();
  Client first;
  Client second;
  Login(first);
  Login(second);
  ASSERT_EQ(Create(first.handle, Name("counted"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  dovek_file mine = nullptr, theirs = nullptr;
  ASSERT_EQ(Open(first.handle, Name("counted"), &mine), 0);
  ASSERT_EQ(Insert(mine, 1, "aaaa"), 0);
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  auto counts = [&]() {
    EXPECT_EQ(DovekFileGetInformation(mine, information), 0);
    return std::to_string(DovekFileInformationGetUsageCount(information)) + " " +
           std::to_string(DovekFileInformationGetExplicitLocks(information));
  };
  EXPECT_EQ(counts(), "1 0");
  // The remote version is the server's.
  dovek_version version = nullptr;
  ASSERT_EQ(DovekVersionAllocate(&version), 0);
  ASSERT_EQ(DovekClientGetVersion(first.handle, version, mine), 0);
  EXPECT_EQ(DovekVersionGetRemoteVersionType(version), DOVEK_VERSION_TYPE_SERVER_ENGINE);
  EXPECT_EQ(std::to_string(DovekVersionGetRemoteVersionNumber(version) * 10000 +
                           DovekVersionGetRemoteRevisionNumber(version)),
            server.Admin("SHOW server_version_num"));
  DovekVersionFree(version);
  ASSERT_EQ(Open(second.handle, Name("counted"), &theirs), 0);
  char buffer[kRecordLength];
  ASSERT_EQ(DovekFileRecordRetrieveFirst(theirs, 0, buffer, kRecordLength,
                                         DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT),
            kRecordLength);
  EXPECT_EQ(counts(), "2 1");
  ASSERT_EQ(DovekClientFileClose(second.handle, theirs), 0);
  EXPECT_EQ(counts(), "1 0");
  DovekFileInformationFree(information);
  EXPECT_EQ(DovekClientFileClose(first.handle, mine), 0);
}

// A session the server ends takes its client's locks and opens with it; the client learns it
// from its next call.
TEST_F(RemoteBackend, AKilledSessionsLocksAndOpensGoWithIt) {
  DOVEK_REMOTE_SETUP();
  Client lost;
  Client other;
  Login(lost);
  Login(other);
  ASSERT_EQ(Create(lost.handle, Name("k"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  dovek_file held = nullptr, mine = nullptr;
  ASSERT_EQ(Open(lost.handle, Name("k"), &held, DOVEK_OPEN_MODE_EXCLUSIVE), 0);
  ASSERT_EQ(Insert(held, 1, "aaaa"), 0);
  EXPECT_EQ(Open(other.handle, Name("k"), &mine), DOVEK_STATUS_CODE_FILE_IN_USE);
  server.Admin(
      "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
      " WHERE application_name LIKE 'dovek client " +
      std::to_string(DovekClientGetClientIdentifier(lost.handle)) + " pid " +
      std::to_string(getpid()) + " host %'");
  int32_t status = DOVEK_STATUS_CODE_FILE_IN_USE;
  for (int round = 0; round < 200 && status == DOVEK_STATUS_CODE_FILE_IN_USE; ++round) {
    status = Open(other.handle, Name("k"), &mine);
    if (status != 0) usleep(10000);
  }
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadAll(mine), "1:aaaa");
  EXPECT_EQ(Insert(held, 2, "bbbb"), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(DovekClientFileClose(lost.handle, held), 0);
  EXPECT_EQ(DovekClientFileClose(other.handle, mine), 0);
}

// A child process, with a client and session of its own, meets the parent's holds.
TEST_F(RemoteBackend, LocksAndOpensHoldAcrossProcesses) {
  DOVEK_REMOTE_SETUP();
  Client parent;
  Login(parent);
  ASSERT_EQ(Create(parent.handle, Name("shared"), DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  dovek_file file = nullptr;
  ASSERT_EQ(Open(parent.handle, Name("shared"), &file), 0);
  ASSERT_EQ(Insert(file, 1, "aaaa"), 0);
  ASSERT_EQ(Insert(file, 2, "bbbb"), 0);
  char buffer[kRecordLength];
  // The parent holds record 1 (a multiple lock stays until it unlocks).
  ASSERT_EQ(DovekFileRecordRetrieveFirst(file, 0, buffer, kRecordLength,
                                         DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT),
            kRecordLength);
  const std::string location = location_;
  const std::string name = Name("shared");
  // Each child checks the statuses it meets and exits with the number of the first that is not
  // what it should be (0 when all are).
  auto child = [&](const std::vector<std::pair<const char*, int32_t>>& expected) {
    return RunInProcessesTogether(1, [&]() -> int {
      dovek_client client = nullptr;
      if (DovekClientAllocate(&client, 2, 2) != 0) return 90;
      if (DovekClientLogin(client, location.c_str()) != 0) return 91;
      int step = 0;
      for (const auto& [what, status] : expected) {
        ++step;
        const std::string action = what;
        int32_t got = -1;
        dovek_file own = nullptr;
        char data[kRecordLength];
        if (action == "delete") got = DovekClientFileDelete(client, name.c_str());
        if (action == "exclusive") {
          got = DovekClientFileOpen(client, &own, name.c_str(), nullptr, DOVEK_OPEN_MODE_EXCLUSIVE,
                                    DOVEK_LOCATION_MODE_DEFAULT);
        }
        if (action == "lock first" || action == "update first" || action == "wait first") {
          got = DovekClientFileOpen(client, &own, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                    DOVEK_LOCATION_MODE_DEFAULT);
          if (got == 0) {
            const int32_t lock = action == "lock first"   ? DOVEK_LOCK_MODE_SINGLE_NO_WAIT
                                 : action == "wait first" ? DOVEK_LOCK_MODE_SINGLE_WAIT
                                                          : DOVEK_LOCK_MODE_NONE;
            DovekFileRecordRetrieveFirst(own, 0, data, kRecordLength, lock);
            got = DovekFileGetLastStatusCode(own);
            if (got == 0 && action == "update first") {
              std::memcpy(data + 4, "zzzz", 4);
              got = DovekFileRecordUpdate(own, data, kRecordLength);
            }
          }
        }
        if (own != nullptr) DovekClientFileClose(client, own);
        if (got != status) return step;
      }
      return 0;
    })[0];
  };
  EXPECT_EQ(child({{"lock first", DOVEK_STATUS_CODE_RECORD_LOCKED},
                   {"wait first", DOVEK_STATUS_CODE_RECORD_LOCKED},
                   {"update first", DOVEK_STATUS_CODE_RECORD_LOCKED},
                   {"delete", DOVEK_STATUS_CODE_FILE_IN_USE},
                   {"exclusive", DOVEK_STATUS_CODE_FILE_IN_USE}}),
            0);
  ASSERT_EQ(DovekFileRecordUnlock(file, DOVEK_UNLOCK_MODE_ALL), 0);
  EXPECT_EQ(
      child({{"lock first", 0}, {"update first", 0}, {"delete", DOVEK_STATUS_CODE_FILE_IN_USE}}),
      0);
  EXPECT_EQ(ReadAll(file), "1:zzzz 2:bbbb");
  // The parent's exclusive open keeps the child out; once closed the child may delete.
  ASSERT_EQ(DovekClientFileClose(parent.handle, file), 0);
  ASSERT_EQ(Open(parent.handle, name, &file, DOVEK_OPEN_MODE_EXCLUSIVE), 0);
  EXPECT_EQ(child({{"lock first", DOVEK_STATUS_CODE_FILE_IN_USE}}), 0);
  ASSERT_EQ(DovekClientFileClose(parent.handle, file), 0);
  EXPECT_EQ(child({{"exclusive", 0}, {"delete", 0}}), 0);
  EXPECT_EQ(Open(parent.handle, name, &file), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace dovek::test
