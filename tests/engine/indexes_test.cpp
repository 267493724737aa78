// Indexes built over records already in a file, refused builds that leave the file as it was,
// drops, and collations and multi-segment keys through the whole engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "records_fixture.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 12;

// 12-byte records: a unique 4-byte identifier at 0, an 8-byte name at 4.
std::string Record(int32_t identifier, const std::string& name) {
  std::string record = Le(identifier) + name;
  record.resize(kLength, '\0');
  return record;
}

std::vector<int32_t> Identifiers(dovek_file file, int32_t index) {
  std::vector<int32_t> identifiers;
  std::string buffer(kLength, '\0');
  int32_t length = DovekFileRecordRetrieveFirst(file, index, &buffer[0], kLength, 0);
  while (length == kLength) {
    identifiers.push_back(FromLe<int32_t>(buffer));
    length = DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0);
  }
  return identifiers;
}

IndexForTest NameIndex(int32_t duplicate_mode, int32_t acs_mode = DOVEK_ACS_MODE_NONE) {
  IndexForTest index = OneSegmentIndex(4, 8, DOVEK_DATA_TYPE_ZSTRING, duplicate_mode);
  index.acs_mode = acs_mode;
  return index;
}

class IndexesTest : public ::testing::Test {
 protected:
  IndexesTest()
      : f_(kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)}) {
    for (const auto& [identifier, name] : std::vector<std::pair<int32_t, std::string>>{
             {1, "pear"}, {2, "Apple"}, {3, "fig"}, {4, "apple"}, {5, "date"}}) {
      f_.Create(Record(identifier, name));
    }
  }
  RecordFile f_;
};

TEST_F(IndexesTest, BuildOverExistingRecordsAndKeepItUpToDate) {
  ASSERT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_NOT_ALLOWED)), 0);
  EXPECT_EQ(Identifiers(f_.file(), 1), (std::vector<int32_t>{2, 4, 5, 3, 1}));
  ASSERT_NE(f_.Create(Record(6, "banana")), 0);
  EXPECT_EQ(Identifiers(f_.file(), 1), (std::vector<int32_t>{2, 4, 6, 5, 3, 1}));
  EXPECT_EQ(f_.Create(Record(7, "fig")), 0);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);

  // The index is part of the file: after a reopen it is there and in order.
  ASSERT_EQ(DovekClientFileClose(f_.client(), f_.file()), 0);
  dovek_file reopened = f_.Open(f_.client());
  EXPECT_EQ(Identifiers(reopened, 1), (std::vector<int32_t>{2, 4, 6, 5, 3, 1}));
  std::string key("date\0\0\0\0", 8);
  std::string buffer(kLength, '\0');
  EXPECT_EQ(DovekFileRecordRetrieve(reopened, DOVEK_COMPARISON_GREATER, 1, key.data(), 8,
                                    &buffer[0], kLength, 0),
            kLength);
  EXPECT_EQ(FromLe<int32_t>(buffer), 3);
}

TEST_F(IndexesTest, RefusedBuildLeavesTheFileAsItWas) {
  ASSERT_NE(f_.Create(Record(6, "fig")), 0);
  EXPECT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_NOT_ALLOWED)),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(f_.file(), information), 0);
  EXPECT_EQ(DovekFileInformationGetIndexCount(information), 1);
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictIndex(information), 1);
  EXPECT_EQ(DovekFileInformationGetDuplicateRecordConflictCursorPosition(information), 3);
  DovekFileInformationFree(information);
  std::string buffer(kLength, '\0');
  EXPECT_EQ(DovekFileRecordRetrieveFirst(f_.file(), 1, &buffer[0], kLength, 0), 0);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_INVALID_INDEX);
  // Writes go on as before, duplicates of the refused index included.
  EXPECT_NE(f_.Create(Record(7, "fig")), 0);
  EXPECT_EQ(Identifiers(f_.file(), 0), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  // With duplicates allowed the same index builds, duplicates in creation order.
  ASSERT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED)), 0);
  EXPECT_EQ(Identifiers(f_.file(), 1), (std::vector<int32_t>{2, 4, 5, 3, 6, 7, 1}));
}

TEST_F(IndexesTest, CaseInsensitiveIndexFoldsCase) {
  EXPECT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_NOT_ALLOWED,
                                             DOVEK_ACS_MODE_CASE_INSENSITIVE)),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);  // "Apple" and "apple"
  ASSERT_EQ(CreateIndex(f_.file(),
                        NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED, DOVEK_ACS_MODE_CASE_INSENSITIVE)),
            0);
  EXPECT_EQ(Identifiers(f_.file(), 1), (std::vector<int32_t>{2, 4, 5, 3, 1}));
  const std::string key("APPLE\0\0\0", 8);
  std::string buffer(kLength, '\0');
  ASSERT_EQ(DovekFileRecordRetrieve(f_.file(), DOVEK_COMPARISON_LESS_OR_EQUAL, 1, key.data(), 8,
                                    &buffer[0], kLength, 0),
            kLength);
  EXPECT_EQ(FromLe<int32_t>(buffer), 4);  // the last of the two duplicates
}

TEST_F(IndexesTest, MultiSegmentDescendingIndex) {
  IndexForTest index;
  SegmentForTest initial;  // first letter of the name, descending
  initial.offset = 4;
  initial.length = 1;
  initial.data_type = DOVEK_DATA_TYPE_STRING;
  initial.descending = 1;
  SegmentForTest identifier;
  identifier.offset = 0;
  identifier.length = 4;
  identifier.data_type = DOVEK_DATA_TYPE_INTEGER;
  index.segments = {initial, identifier};
  index.number = 5;
  ASSERT_EQ(CreateIndex(f_.file(), index), 0);
  EXPECT_EQ(Identifiers(f_.file(), 5), (std::vector<int32_t>{1, 3, 5, 4, 2}));
  const std::string key = std::string("f") + Le<int32_t>(0);
  std::string buffer(kLength, '\0');
  ASSERT_EQ(DovekFileRecordRetrieve(f_.file(), DOVEK_COMPARISON_GREATER_OR_EQUAL, 5, key.data(), 5,
                                    &buffer[0], kLength, 0),
            kLength);
  EXPECT_EQ(FromLe<int32_t>(buffer), 3);
  EXPECT_EQ(CreateIndex(f_.file(), index), DOVEK_STATUS_CODE_INDEX_ALREADY_EXISTS);
}

TEST_F(IndexesTest, DropKeepsRecordsAndTheOtherNumbers) {
  IndexForTest second = NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED);
  second.number = 3;
  ASSERT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED)), 0);  // number 1
  ASSERT_EQ(CreateIndex(f_.file(), second), 0);
  ASSERT_EQ(DovekFileIndexDrop(f_.file(), 1), 0);
  std::string buffer(kLength, '\0');
  EXPECT_EQ(DovekFileRecordRetrieveFirst(f_.file(), 1, &buffer[0], kLength, 0), 0);
  EXPECT_EQ(f_.status(), DOVEK_STATUS_CODE_INVALID_INDEX);
  EXPECT_EQ(Identifiers(f_.file(), 3), (std::vector<int32_t>{2, 4, 5, 3, 1}));
  EXPECT_EQ(Identifiers(f_.file(), 0), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  ASSERT_NE(f_.Create(Record(6, "kiwi")), 0);  // writes no longer touch the dropped index
  EXPECT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_NOT_ALLOWED)), 0);
  EXPECT_EQ(Identifiers(f_.file(), 1), (std::vector<int32_t>{2, 4, 5, 3, 6, 1}));
  EXPECT_EQ(DovekFileIndexDrop(f_.file(), 1), 0);
  EXPECT_EQ(DovekFileIndexDrop(f_.file(), 1), DOVEK_STATUS_CODE_INVALID_INDEX);
}

TEST_F(IndexesTest, IndexChangesWaitForATransactionAndOtherClients) {
  ASSERT_EQ(DovekClientTransactionBegin(f_.client(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  EXPECT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED)),
            DOVEK_STATUS_CODE_TRANSACTION_ACTIVE);
  EXPECT_EQ(DovekFileIndexDrop(f_.file(), 0), DOVEK_STATUS_CODE_TRANSACTION_ACTIVE);
  ASSERT_EQ(DovekClientTransactionEnd(f_.client()), 0);

  dovek_client other = nullptr;
  ASSERT_EQ(f_.AllocateClient(&other, 1, 2), 0);
  dovek_file foreign = f_.Open(other);
  EXPECT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED)),
            DOVEK_STATUS_CODE_FILE_IN_USE);
  ASSERT_EQ(DovekClientFileClose(other, foreign), 0);
  EXPECT_EQ(CreateIndex(f_.file(), NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED)), 0);
  DovekClientFree(other);
}

// Another process may not change the indexes while this one has the file open: its change is
// refused with FILE_IN_USE. Where it changed them all the same (its lock file was removed, so it
// did not see this process's hold), this process's next write follows the file's definition, not
// the one it loaded: here index 0 is dropped and made again over another key under the same
// number, and the write lands with the new key. On a server there is no lock file to remove:
// the server holds the open, so only the refusal is tried there.
TEST(Indexes, AnotherProcessesIndexChangeIsRefusedWhileOpenAndSeenBeforeTheNextWrite) {
  TestLocation location;
  const std::string path = location.File("shared.dvk");
  const int rounds = location.on_server() ? 1 : 2;
  int go[2];
  int done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  // The child is made before this process opens anything, so it inherits no engine state.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    close(done[0]);
    char byte = 0;
    for (int round = 0; round < rounds; ++round) {
      if (read(go[0], &byte, 1) != 1) _exit(2);
      dovek_client client = nullptr;
      dovek_file file = nullptr;
      if (AllocateClientIn(location, &client, static_cast<int32_t>(getpid()), 1) != 0 ||
          DovekClientFileOpen(client, &file, path.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                              DOVEK_LOCATION_MODE_DEFAULT) != 0) {
        _exit(3);
      }
      int32_t status = DovekFileIndexDrop(file, 0);
      if (status == 0) status = CreateIndex(file, NameIndex(DOVEK_DUPLICATE_MODE_ALLOWED, 0));
      DovekClientFree(client);
      const int32_t expected = round == 0 ? DOVEK_STATUS_CODE_FILE_IN_USE : 0;
      if (status != expected) _exit(4 + round);
      if (write(done[1], "x", 1) != 1) _exit(2);
    }
    _exit(0);
  }
  // A child that ends early closes the pipes for good: the reads below then end too.
  close(go[0]);
  close(done[1]);
  dovek_client client = nullptr;
  ASSERT_EQ(AllocateClientIn(location, &client, 1, 1), 0);
  CreateEngineFile(client, path, kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                   {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  dovek_file file = nullptr;
  ASSERT_EQ(DovekClientFileOpen(client, &file, path.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT),
            0);
  std::string record = Record(1, "pear");
  ASSERT_EQ(DovekFileRecordCreate(file, &record[0], kLength), 0);
  char byte = 0;
  ASSERT_EQ(write(go[1], "x", 1), 1);
  ASSERT_EQ(read(done[0], &byte, 1), 1) << "the change while open was not refused";
  EXPECT_EQ(Identifiers(file, 0), std::vector<int32_t>{1});

  if (!location.on_server()) {
    ASSERT_EQ(unlink((path + "-lock").c_str()), 0);
    ASSERT_EQ(write(go[1], "x", 1), 1);
  }
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  ASSERT_TRUE(WIFEXITED(child_status));
  ASSERT_EQ(WEXITSTATUS(child_status), 0);
  if (location.on_server()) {
    DovekClientFree(client);
    close(go[1]);
    close(done[0]);
    return;
  }

  record = Record(2, "kiwi");
  ASSERT_EQ(DovekFileRecordCreate(file, &record[0], kLength), 0);
  EXPECT_EQ(Identifiers(file, 0), (std::vector<int32_t>{2, 1})) << "index 0 is the name index";
  char report[512] = {0};
  EXPECT_EQ(DovekClientFileCheckIntegrity(client, path.c_str(), report, sizeof report), 0)
      << report;
  DovekClientFree(client);
  close(go[1]);
  close(done[0]);
}

}  // namespace
}  // namespace dovek::test
