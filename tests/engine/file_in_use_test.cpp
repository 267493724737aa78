// When a file is in use, between the clients of one process: a transaction that wrote to a file
// holds it past the close of its handle (in a local directory and on a server), and every name
// of one local file (a symbolic link, a second hard link, a path through ".." after a link) is
// that one file for locks, opens and the checks of delete and rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

class FileInUseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateTestFile(a_.get(), "real.dvk"), 0); }

  int32_t Delete(dovek_client client, const char* name) {
    return DovekClientFileDelete(client, name);
  }
  int32_t Rename(dovek_client client, const char* from) {
    return DovekClientFileRename(client, from, "moved.dvk");
  }
  int32_t Overwrite(dovek_client client, const char* name) {
    return CreateTestFile(client, name, true, DOVEK_CREATE_MODE_OVERWRITE);
  }

  TestLocation location_;
  Client a_{location_};
  Client b_{location_};
};

TEST_F(FileInUseTest, AFileWrittenByAnOpenTransactionStaysInUseUntilTheTransactionEnds) {
  struct Ending {
    const char* name;
    int32_t (*end)(dovek_client);
    bool record_kept;
  };
  const Ending endings[] = {{"end", DovekClientTransactionEnd, true},
                            {"abort", DovekClientTransactionAbort, false}};
  int32_t key = 1;
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    ASSERT_EQ(DovekClientTransactionBegin(a_.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
    dovek_file file = OpenTestFile(a_.get(), "real.dvk");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(CreateTestRecord(file, key, "pending"), 0);
    ASSERT_EQ(DovekClientFileClose(a_.get(), file), 0);
    EXPECT_EQ(Delete(b_.get(), "real.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
    EXPECT_EQ(Rename(b_.get(), "real.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
    EXPECT_EQ(Overwrite(b_.get(), "real.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
    int32_t status = -1;
    EXPECT_EQ(OpenTestFile(b_.get(), "real.dvk", DOVEK_OPEN_MODE_EXCLUSIVE, nullptr, &status),
              nullptr);
    EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
    ASSERT_EQ(ending.end(a_.get()), 0);
    dovek_file theirs = OpenTestFile(b_.get(), "real.dvk");
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(FindTestRecord(theirs, key) == TestRecord(key, "pending"), ending.record_kept);
    ASSERT_EQ(DovekClientFileClose(b_.get(), theirs), 0);
    ++key;
  }
  EXPECT_EQ(Delete(b_.get(), "real.dvk"), 0) << "free once the transaction is over";
}

// Each alias is made beside real.dvk; the file is one file by every name.
class FileNamesTest : public FileInUseTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DOVEK_LOCAL_ONLY("aliases of a file in a local file system");
    FileInUseTest::SetUp();
    const std::string kind = GetParam();
    if (kind == "symbolic link") {
      ASSERT_EQ(symlink(location_.File("real.dvk").c_str(), location_.File("alias.dvk").c_str()),
                0);
      alias_ = "alias.dvk";
    } else if (kind == "hard link") {
      ASSERT_EQ(link(location_.File("real.dvk").c_str(), location_.File("alias.dvk").c_str()), 0);
      alias_ = "alias.dvk";
    } else {
      // "up/../../real.dvk": "up" leads two levels down, so ".." walks back from its target.
      ASSERT_EQ(mkdir(location_.File("one").c_str(), 0700), 0);
      ASSERT_EQ(mkdir(location_.File("one/two").c_str(), 0700), 0);
      ASSERT_EQ(symlink(location_.File("one/two").c_str(), location_.File("up").c_str()), 0);
      alias_ = "up/../../real.dvk";
    }
  }
  std::string alias_;
};

TEST_P(FileNamesTest, ALockOpenOrExclusiveOpenByOneNameHoldsForEveryName) {
  dovek_file mine = OpenTestFile(a_.get(), "real.dvk");
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(CreateTestRecord(mine, 1, "r"), 0);
  int32_t status = -1;
  dovek_file theirs = OpenTestFile(b_.get(), alias_, DOVEK_OPEN_MODE_NORMAL, nullptr, &status);
  ASSERT_NE(theirs, nullptr) << "status " << status;

  // A record lock taken through one name refuses a write through the other.
  int32_t key = 1;
  std::string buffer(kRecordLength, '\0');
  DovekFileRecordRetrieve(mine, DOVEK_COMPARISON_EQUAL, 0, &key, 4, &buffer[0], kRecordLength,
                          DOVEK_LOCK_MODE_SINGLE_NO_WAIT);
  ASSERT_EQ(DovekFileGetLastStatusCode(mine), 0);
  ASSERT_EQ(FindTestRecord(theirs, 1), TestRecord(1, "r"));
  const std::string changed = TestRecord(1, "theirs");
  EXPECT_EQ(DovekFileRecordUpdate(theirs, changed.data(), kRecordLength),
            DOVEK_STATUS_CODE_RECORD_LOCKED);
  ASSERT_EQ(DovekFileRecordUnlock(mine, DOVEK_UNLOCK_MODE_ALL), 0);

  // Both handles count as the one file's.
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(theirs, information), 0);
  EXPECT_EQ(DovekFileInformationGetUsageCount(information), 2);
  DovekFileInformationFree(information);

  // Open by the other name: delete and rename of the real name are refused.
  ASSERT_EQ(DovekClientFileClose(a_.get(), mine), 0);
  EXPECT_EQ(Delete(a_.get(), "real.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(Rename(a_.get(), "real.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(Overwrite(a_.get(), "real.dvk"), DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(DovekClientFileClose(b_.get(), theirs), 0);

  // An exclusive open by one name keeps the other name out.
  mine = OpenTestFile(a_.get(), "real.dvk", DOVEK_OPEN_MODE_EXCLUSIVE);
  ASSERT_NE(mine, nullptr);
  status = -1;
  EXPECT_EQ(OpenTestFile(b_.get(), alias_, DOVEK_OPEN_MODE_NORMAL, nullptr, &status), nullptr);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(DovekClientFileClose(a_.get(), mine), 0);
  EXPECT_EQ(FindTestRecord(OpenTestFile(b_.get(), alias_), 1), TestRecord(1, "r"));
}

INSTANTIATE_TEST_SUITE_P(Aliases, FileNamesTest,
                         ::testing::Values("symbolic link", "hard link", "dot-dot after a link"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == ' ' || c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace dovek::test
