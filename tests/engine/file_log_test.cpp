// A file and its write-ahead log travel together: a rename or delete that cannot take the log
// along changes nothing (on a server as well: there the file is whole in the server's care), and
// a new local file never starts out beside a log it did not write.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

constexpr int32_t kRecords = 50;

class FileLogTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeOldFile(); }

  // old.dvk with record 1.
  void MakeOldFile() {
    ASSERT_EQ(CreateTestFile(writer_.get(), "old.dvk"), 0);
    dovek_file file = OpenTestFile(writer_.get(), "old.dvk");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(CreateTestRecord(file, 1, "first"), 0);
    ASSERT_EQ(DovekClientFileClose(writer_.get(), file), 0);
  }

  // Writes records 2..kRecords into old.dvk and closes it again.
  void WriteTheRest() {
    dovek_file file = OpenTestFile(writer_.get(), "old.dvk");
    ASSERT_NE(file, nullptr);
    for (int32_t key = 2; key <= kRecords; ++key) ASSERT_EQ(CreateTestRecord(file, key, "r"), 0);
    ASSERT_EQ(DovekClientFileClose(writer_.get(), file), 0);
  }

  // The number of records of `name` as a fresh client sees it, -1 when it does not open.
  int64_t RecordsOf(const std::string& name) {
    Client fresh(location_);
    dovek_file file = OpenTestFile(fresh.get(), name);
    if (file == nullptr) return -1;
    const int64_t count = CountRecords(file);
    DovekClientFileClose(fresh.get(), file);
    return count;
  }

  // While another connection holds old.dvk: rename and delete are refused and change nothing.
  void ExpectRefusedWhileHeld() {
    EXPECT_EQ(DovekClientFileRename(writer_.get(), "old.dvk", "new.dvk"),
              DOVEK_STATUS_CODE_FILE_IN_USE);
    EXPECT_EQ(DovekClientFileDelete(writer_.get(), "old.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
    EXPECT_FALSE(FileExistsIn(location_, reader_.get(), "new.dvk"));
    if (!location_.on_server()) {
      EXPECT_FALSE(PathExists(location_.File("new.dvk-wal")));
    }
    EXPECT_EQ(RecordsOf("old.dvk"), kRecords);
  }

  // Once nobody holds old.dvk: the rename takes every record along, and a new file under the
  // old name starts empty.
  void ExpectRenameTakesEverything() {
    ASSERT_EQ(DovekClientFileRename(writer_.get(), "old.dvk", "new.dvk"), 0);
    EXPECT_EQ(RecordsOf("new.dvk"), kRecords);
    EXPECT_FALSE(FileExistsIn(location_, reader_.get(), "old.dvk"));
    ASSERT_EQ(CreateTestFile(writer_.get(), "old.dvk"), 0);
    EXPECT_EQ(RecordsOf("old.dvk"), 0);
  }

  TestLocation location_;
  Client writer_{location_};
  Client reader_{location_};
};

TEST_F(FileLogTest, ClientHoldingASnapshotKeepsRenameAndDeleteOut) {
  // The reader's transaction keeps its connection (and its snapshot) after its handle closes.
  ASSERT_EQ(DovekClientTransactionBegin(reader_.get(), DOVEK_TRANSACTION_MODE_CONCURRENT,
                                        DOVEK_LOCK_MODE_NONE),
            0);
  dovek_file file = OpenTestFile(reader_.get(), "old.dvk");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(FindTestRecord(file, 1), TestRecord(1, "first"));
  ASSERT_EQ(DovekClientFileClose(reader_.get(), file), 0);
  WriteTheRest();
  ExpectRefusedWhileHeld();
  ASSERT_EQ(DovekClientTransactionEnd(reader_.get()), 0);
  ExpectRenameTakesEverything();
}

// A second process opens old.dvk and, with `snapshot`, holds a read transaction begun before
// the parent's writes; it lets go when the parent writes a byte into its pipe.
TEST_F(FileLogTest, ProcessHoldingTheFileKeepsRenameAndDeleteOut) {
  for (const bool snapshot : {true, false}) {
    SCOPED_TRACE(snapshot ? "read snapshot" : "open, no transaction");
    if (!FileExistsIn(location_, writer_.get(), "old.dvk")) MakeOldFile();
    if (HasFatalFailure()) return;
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dovek_client client = nullptr;
      DovekClientAllocate(&client, 300, 300);
      if (EnterLocation(client, location_) != 0) _exit(4);
      if (snapshot) DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0);
      dovek_file held = OpenTestFile(client, "old.dvk");
      const bool seen = held != nullptr && FindTestRecord(held, 1) == TestRecord(1, "first");
      char byte = seen ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      if (read(release[0], &byte, 1) != 1) _exit(3);
      if (snapshot) DovekClientTransactionEnd(client);
      DovekClientFileClose(client, held);
      DovekClientFree(client);
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    WriteTheRest();
    ExpectRefusedWhileHeld();
    ASSERT_EQ(write(release[1], &byte, 1), 1);
    int child_status = 0;
    ASSERT_EQ(waitpid(child, &child_status, 0), child);
    EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);
    for (int descriptor : {ready[0], ready[1], release[0], release[1]}) close(descriptor);
    ExpectRenameTakesEverything();
    for (const char* name : {"old.dvk", "new.dvk"}) {
      ASSERT_EQ(DovekClientFileDelete(writer_.get(), name), 0);
    }
  }
}

// A log and shared-memory index of another file (a copy of old.dvk's, taken while an outside
// connection kept them) lie beside a name that is free: as left by a delete that stopped
// between the main file and its companions, or by any program.
TEST_F(FileLogTest, NewFileNeverAdoptsALogItDidNotWrite) {
  DOVEK_LOCAL_ONLY("the write-ahead log beside a local file");
  sqlite3* keeper = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(location_.File("old.dvk").c_str(), &keeper, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(keeper, "SELECT count(*) FROM dovek_records", nullptr, nullptr, nullptr),
            SQLITE_OK);
  WriteTheRest();  // stays in the log, which the keeper holds open
  ASSERT_GT(std::filesystem::file_size(location_.File("old.dvk-wal")), 0u);
  const auto plant_stale_companions = [&](const std::string& name) {
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::copy_file(location_.File(std::string("old.dvk") + suffix),
                                 location_.File(name + suffix),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  };
  struct Case {
    const char* how;
    int32_t (*place)(dovek_client, const char* name);
  };
  const Case cases[] = {
      {"create, no overwrite",
       [](dovek_client c, const char* name) { return CreateTestFile(c, name); }},
      {"create, overwrite",
       [](dovek_client c, const char* name) {
         return CreateTestFile(c, name, true, DOVEK_CREATE_MODE_OVERWRITE);
       }},
      {"rename onto the name",
       [](dovek_client c, const char* name) {
         const int32_t status = CreateTestFile(c, "empty.dvk");
         return status != 0 ? status : DovekClientFileRename(c, "empty.dvk", name);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    plant_stale_companions("fresh.dvk");
    ASSERT_EQ(c.place(writer_.get(), "fresh.dvk"), 0);
    EXPECT_EQ(RecordsOf("fresh.dvk"), 0);
    char report[512] = {};
    EXPECT_EQ(DovekClientFileCheckIntegrity(writer_.get(), "fresh.dvk", report, sizeof report), 0)
        << report;
    ASSERT_EQ(DovekClientFileDelete(writer_.get(), "fresh.dvk"), 0);
    EXPECT_FALSE(PathExists(location_.File("fresh.dvk-wal")));
    EXPECT_FALSE(PathExists(location_.File("fresh.dvk-shm")));
  }
  sqlite3_close(keeper);
}

}  // namespace
}  // namespace dovek::test
