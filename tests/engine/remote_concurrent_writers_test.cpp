// Writers of one file on a server that do not hold it alone: creators in several processes at
// once get AUTOINCREMENT values that are unique and grow for each creator, every create counts in
// the change counter, and a write beside another client's open write transaction goes on, while
// an EXCLUSIVE transaction and a write on a snapshot still keep other writers out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dovekC.h"
#include "pg_test_server.h"
#include "processes_together.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

// A record: an 8-byte AUTOINCREMENT field (index 0, duplicates allowed, so that no unique index
// hides a value given twice) and 8 bytes naming the creator.
constexpr int32_t kRecordLength = 16;

class RemoteConcurrentWriters : public ::testing::Test {
 protected:
  // A client logged in to the scratch database; null when it could not be.
  dovek_client NewClient() {
    dovek_client client = nullptr;
    if (DovekClientAllocate(&client, 1, 1) != 0) return nullptr;
    if (DovekClientLogin(client, location_.c_str()) != 0) {
      DovekClientFree(client);
      return nullptr;
    }
    clients_.push_back(client);
    return client;
  }
  void TearDown() override {
    for (dovek_client client : clients_) DovekClientFree(client);
  }
  void MakeFile(dovek_client client) {
    dovek_file_attributes attributes = nullptr;
    ASSERT_EQ(DovekFileAttributesAllocate(&attributes), 0);
    ASSERT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, kRecordLength), 0);
    dovek_index_attributes index = MakeIndexAttributes(
        OneSegmentIndex(0, 8, DOVEK_DATA_TYPE_AUTOINCREMENT, DOVEK_DUPLICATE_MODE_ALLOWED));
    ASSERT_EQ(DovekClientFileCreate(client, attributes, index, name_.c_str(),
                                    DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT),
              0);
    DovekIndexAttributesFree(index);
    DovekFileAttributesFree(attributes);
  }
  dovek_file OpenFile(dovek_client client) {
    dovek_file file = nullptr;
    EXPECT_EQ(DovekClientFileOpen(client, &file, name_.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                  DOVEK_LOCATION_MODE_DEFAULT),
              0);
    return file;
  }
  // Creates a record with 0 in its AUTOINCREMENT field; *value gets the value it was given.
  static int32_t CreateNext(dovek_file file, int64_t creator, int64_t* value) {
    char record[kRecordLength] = {};
    std::memcpy(record + 8, &creator, 8);
    const int32_t status = DovekFileRecordCreate(file, record, kRecordLength);
    std::memcpy(value, record, 8);
    return status;
  }

  std::string location_;
  std::string name_;
  std::vector<dovek_client> clients_;
};

#define DOVEK_REMOTE_SETUP()               \
  DOVEK_REQUIRE_PG_SERVER(server);         \
  ScratchDatabase database(server);        \
  location_ = server.Uri(database.name()); \
  name_ = location_ + "/dir/together";     \
  (void)server

TEST_F(RemoteConcurrentWriters, CreatorsInSeveralProcessesGetUniqueGrowingValues) {
  DOVEK_REMOTE_SETUP();
  dovek_client parent = NewClient();
  ASSERT_NE(parent, nullptr);
  MakeFile(parent);
  dovek_file file = OpenFile(parent);
  int64_t counter_before = 0;
  ASSERT_EQ(DovekFileGetChangeCounter(file, &counter_before), 0);
  constexpr int kProcesses = 6;
  constexpr int kCreates = 60;  // each; every third one inside a CONCURRENT transaction
  const std::string location = location_;
  const std::string name = name_;
  // Each child exits with 0, or with the step that went wrong.
  const std::vector<int> exits = RunInProcessesTogether(kProcesses, [&]() -> int {
    const int64_t creator = getpid();
    dovek_client client = nullptr;
    if (DovekClientAllocate(&client, 2, 2) != 0) return 90;
    if (DovekClientLogin(client, location.c_str()) != 0) return 91;
    dovek_file own = nullptr;
    if (DovekClientFileOpen(client, &own, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                            DOVEK_LOCATION_MODE_DEFAULT) != 0) {
      return 92;
    }
    int64_t last = 0;
    for (int i = 0; i < kCreates; ++i) {
      const bool in_transaction = i % 3 == 0;
      if (in_transaction &&
          DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0) != 0) {
        return 93;
      }
      int64_t value = 0;
      const int32_t created = CreateNext(own, creator, &value);
      if (created != 0) {
        fprintf(stderr, "create %d status %d\n", i, created);
        return 94;
      }
      if (in_transaction && DovekClientTransactionEnd(client) != 0) return 95;
      if (value <= last) return 96;  // a creator's values grow
      last = value;
    }
    return 0;
  });
  EXPECT_EQ(exits, std::vector<int>(kProcesses, 0));
  // Every value once, along the index in the order each creator was given its values.
  std::set<int64_t> values;
  std::map<int64_t, int64_t> last_of_creator;
  char record[kRecordLength];
  DovekFileRecordRetrieveFirst(file, 0, record, kRecordLength, DOVEK_LOCK_MODE_NONE);
  int32_t status = DovekFileGetLastStatusCode(file);
  int64_t records = 0;
  while (status == 0) {
    ++records;
    int64_t value = 0;
    int64_t creator = 0;
    std::memcpy(&value, record, 8);
    std::memcpy(&creator, record + 8, 8);
    EXPECT_TRUE(values.insert(value).second) << "value " << value << " given twice";
    EXPECT_GT(value, last_of_creator[creator]);
    last_of_creator[creator] = value;
    DovekFileRecordRetrieveNext(file, record, kRecordLength, DOVEK_LOCK_MODE_NONE);
    status = DovekFileGetLastStatusCode(file);
  }
  EXPECT_EQ(status, DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(records, kProcesses * kCreates);
  EXPECT_EQ(last_of_creator.size(), static_cast<size_t>(kProcesses));
  int64_t counter_after = 0;
  ASSERT_EQ(DovekFileGetChangeCounter(file, &counter_after), 0);
  EXPECT_EQ(counter_after - counter_before, kProcesses * kCreates) << "one count per create";
  // The next create goes on above every value given, and a rolled-back one leaves a gap.
  ASSERT_EQ(DovekClientTransactionBegin(parent, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  int64_t taken_back = 0;
  ASSERT_EQ(CreateNext(file, 0, &taken_back), 0);
  EXPECT_GT(taken_back, *values.rbegin());
  ASSERT_EQ(DovekClientTransactionAbort(parent), 0);
  int64_t after_gap = 0;
  ASSERT_EQ(CreateNext(file, 0, &after_gap), 0);
  EXPECT_GT(after_gap, taken_back) << "a value taken back is never given again";
  // A value given explicitly above the others moves the next one past it.
  char explicit_record[kRecordLength] = {};
  const int64_t high = after_gap + 1000;
  std::memcpy(explicit_record, &high, 8);
  ASSERT_EQ(DovekFileRecordCreate(file, explicit_record, kRecordLength), 0);
  int64_t after_high = 0;
  ASSERT_EQ(CreateNext(file, 0, &after_high), 0);
  EXPECT_EQ(after_high, high + 1);
  ASSERT_EQ(DovekClientFileClose(parent, file), 0);
}

TEST_F(RemoteConcurrentWriters, AWriteGoesOnBesideAnotherClientsWriteTransaction) {
  DOVEK_REMOTE_SETUP();
  dovek_client mine = NewClient();
  dovek_client theirs = NewClient();
  ASSERT_NE(theirs, nullptr);
  MakeFile(mine);
  dovek_file my_file = OpenFile(mine);
  dovek_file their_file = OpenFile(theirs);
  int64_t value = 0;
  int64_t counter = 0;
  ASSERT_EQ(DovekFileGetChangeCounter(their_file, &counter), 0);
  // Their CONCURRENT transaction has written and stays open: writes of mine go on beside it,
  // outside a transaction and inside one of mine.
  ASSERT_EQ(DovekClientTransactionBegin(theirs, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateNext(their_file, 2, &value), 0);
  EXPECT_EQ(CreateNext(my_file, 1, &value), 0);
  ASSERT_EQ(DovekClientTransactionBegin(mine, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  EXPECT_EQ(CreateNext(my_file, 1, &value), 0);
  ASSERT_EQ(DovekClientTransactionEnd(mine), 0);
  ASSERT_EQ(DovekClientTransactionEnd(theirs), 0);
  int64_t now = 0;
  ASSERT_EQ(DovekFileGetChangeCounter(my_file, &now), 0);
  EXPECT_EQ(now, counter + 3);
  // An EXCLUSIVE transaction keeps every other writer out until it ends (after the bounded wait)
  // and waits for theirs itself.
  ASSERT_EQ(DovekClientTransactionBegin(mine, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  ASSERT_EQ(CreateNext(my_file, 1, &value), 0);
  EXPECT_EQ(CreateNext(their_file, 2, &value), DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(DovekClientTransactionEnd(mine), 0);
  ASSERT_EQ(DovekClientTransactionBegin(theirs, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(CreateNext(their_file, 2, &value), 0);
  ASSERT_EQ(DovekClientTransactionBegin(mine, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  EXPECT_EQ(CreateNext(my_file, 1, &value), DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(DovekClientTransactionAbort(mine), 0);
  ASSERT_EQ(DovekClientTransactionEnd(theirs), 0);
  ASSERT_EQ(DovekFileGetChangeCounter(my_file, &now), 0);
  EXPECT_EQ(now, counter + 5);
  ASSERT_EQ(DovekClientFileClose(mine, my_file), 0);
  ASSERT_EQ(DovekClientFileClose(theirs, their_file), 0);
}

// The writer that holds the file's write lock is not refused at a record that another client's
// transaction has only checked, on its way to a write it could not make (it waited for that lock
// and was refused): the check's hold keeps record locks out, not other writers.
TEST_F(RemoteConcurrentWriters, ARecordAnotherWriterCheckedDoesNotRefuseTheWriteLockHolder) {
  DOVEK_REMOTE_SETUP();
  dovek_client mine = NewClient();
  dovek_client theirs = NewClient();
  ASSERT_NE(theirs, nullptr);
  MakeFile(mine);
  dovek_file my_file = OpenFile(mine);
  dovek_file their_file = OpenFile(theirs);
  int64_t value = 0;
  ASSERT_EQ(CreateNext(my_file, 1, &value), 0);
  char record[kRecordLength] = {};
  ASSERT_EQ(DovekClientTransactionBegin(mine, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  ASSERT_EQ(DovekFileRecordRetrieveFirst(my_file, 0, record, kRecordLength, DOVEK_LOCK_MODE_NONE),
            kRecordLength);
  ASSERT_EQ(DovekClientTransactionBegin(theirs, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  ASSERT_EQ(
      DovekFileRecordRetrieveFirst(their_file, 0, record, kRecordLength, DOVEK_LOCK_MODE_NONE),
      kRecordLength);
  EXPECT_EQ(DovekFileRecordUpdate(their_file, record, kRecordLength),
            DOVEK_STATUS_CODE_FILE_LOCKED);
  record[kRecordLength - 1] = 7;
  EXPECT_EQ(DovekFileRecordUpdate(my_file, record, kRecordLength), 0);
  ASSERT_EQ(DovekClientTransactionEnd(mine), 0);
  ASSERT_EQ(DovekClientTransactionAbort(theirs), 0);
  ASSERT_EQ(DovekClientFileClose(mine, my_file), 0);
  ASSERT_EQ(DovekClientFileClose(theirs, their_file), 0);
}

}  // namespace
}  // namespace dovek::test
