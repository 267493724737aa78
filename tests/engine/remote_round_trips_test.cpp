// What one engine write outside a client transaction costs on a server's file, in round trips of
// the client's session (the count is what the write does, not how long it takes): a create, an
// update of a record the handle read and a delete are one each, a bulk creation of a
// thousand records two (one statement, then the commit). The refusals keep their statuses and
// leave nothing behind: a duplicate key, a record another client locked, the file's write lock
// held by another client's transaction. A walk is one round trip per batch it reads ahead.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dovekC.h"
#include "pg_session.h"
#include "pg_test_server.h"
#include "records_fixture.h"
#include "remote_sessions.h"

namespace dovek::test {
namespace {

constexpr int32_t kLength = 8;

// A client logged in to the database with one file open: records of a 4-byte integer key (a
// unique index the server enforces) and 4 bytes of payload.
struct Side {
  Side(const std::string& location, const std::string& name, bool create,
       int32_t open_mode = DOVEK_OPEN_MODE_NORMAL) {
    EXPECT_EQ(DovekClientAllocate(&client, 1, 1), 0);
    EXPECT_EQ(DovekClientLogin(client, location.c_str()), 0);
    session = engine::FindRemoteSession(DovekClientGetClientIdentifier(client), location);
    if (create) {
      dovek_file_attributes attributes = nullptr;
      EXPECT_EQ(DovekFileAttributesAllocate(&attributes), 0);
      EXPECT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, kLength), 0);
      dovek_index_attributes index =
          MakeIndexAttributes(OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER));
      EXPECT_EQ(DovekClientFileCreate(client, attributes, index, name.c_str(),
                                      DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT),
                0);
      DovekIndexAttributesFree(index);
      DovekFileAttributesFree(attributes);
    }
    EXPECT_EQ(DovekClientFileOpen(client, &file, name.c_str(), nullptr, open_mode,
                                  DOVEK_LOCATION_MODE_DEFAULT),
              0);
  }
  ~Side() { DovekClientFree(client); }
  uint64_t RoundTrips() const { return session->round_trips(); }

  dovek_client client = nullptr;
  dovek_file file = nullptr;
  engine::PgSession* session = nullptr;
};

std::string Record(int32_t key, const char* payload) { return Le<int32_t>(key) + payload; }

int32_t Create(dovek_file file, int32_t key, const char* payload) {
  std::string record = Record(key, payload);
  return DovekFileRecordCreate(file, &record[0], kLength);
}

// Makes the record of `key` current (with `lock_mode`); its payload, or "" when there is none.
std::string Find(dovek_file file, int32_t key, int32_t lock_mode = DOVEK_LOCK_MODE_NONE) {
  const std::string wanted = Le<int32_t>(key);
  std::string buffer(kLength, '\0');
  DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, wanted.data(), 4, &buffer[0], kLength,
                          lock_mode);
  return DovekFileGetLastStatusCode(file) == 0 ? buffer.substr(4) : "";
}

int64_t Count(dovek_file file) {
  dovek_file_information information = nullptr;
  EXPECT_EQ(DovekFileInformationAllocate(&information), 0);
  EXPECT_EQ(DovekFileGetInformation(file, information), 0);
  const int64_t count = DovekFileInformationGetRecordCount(information);
  DovekFileInformationFree(information);
  return count;
}

class RemoteRoundTrips : public ::testing::Test {
 protected:
  std::string location_;
};

#define DOVEK_ROUND_TRIPS_SETUP()          \
  DOVEK_REQUIRE_PG_SERVER(server);         \
  ScratchDatabase database(server);        \
  location_ = server.Uri(database.name()); \
  const std::string name = location_ + "/trips"

TEST_F(RemoteRoundTrips, AWriteOfItsOwnIsOneRoundTrip) {
  DOVEK_ROUND_TRIPS_SETUP();
  for (const int32_t mode : {DOVEK_OPEN_MODE_NORMAL, DOVEK_OPEN_MODE_ACCELERATED}) {
    SCOPED_TRACE(mode);
    const std::string file_name = name + std::to_string(mode);
    Side a(location_, file_name, /*create=*/true, mode);
    ASSERT_NE(a.session, nullptr);
    uint64_t before = a.RoundTrips();
    ASSERT_EQ(Create(a.file, 1, "aaaa"), 0);
    EXPECT_EQ(a.RoundTrips() - before, 1u) << "create";
    ASSERT_EQ(Create(a.file, 2, "bbbb"), 0);

    ASSERT_EQ(Find(a.file, 1), "aaaa");
    before = a.RoundTrips();
    std::string record = Record(1, "AAAA");
    ASSERT_EQ(DovekFileRecordUpdate(a.file, &record[0], kLength), 0);
    EXPECT_EQ(a.RoundTrips() - before, 1u) << "update";

    ASSERT_EQ(Find(a.file, 2), "bbbb");
    before = a.RoundTrips();
    ASSERT_EQ(DovekFileRecordDelete(a.file), 0);
    EXPECT_EQ(a.RoundTrips() - before, 1u) << "delete";

    // Every write landed, and another client sees it.
    Side b(location_, file_name, /*create=*/false);
    EXPECT_EQ(Find(b.file, 1), "AAAA");
    EXPECT_EQ(Find(b.file, 2), "");
    EXPECT_EQ(Count(b.file), 1);
  }
}

// An update starts from the handle's copy of the record only while the server still holds it:
// one that another client changed or deleted meanwhile is updated from what is stored, as if
// it had been read again (a chunk lands in the stored bytes), or is gone.
TEST_F(RemoteRoundTrips, AnUpdateOfARecordChangedMeanwhileStartsFromTheStoredOne) {
  DOVEK_ROUND_TRIPS_SETUP();
  Side a(location_, name, /*create=*/true);
  Side b(location_, name, /*create=*/false);
  ASSERT_EQ(Create(a.file, 1, "aaaa"), 0);
  ASSERT_EQ(Create(a.file, 2, "cccc"), 0);
  ASSERT_EQ(Find(a.file, 1), "aaaa");
  ASSERT_EQ(Find(b.file, 1), "aaaa");
  std::string changed = Record(1, "bbbb");
  ASSERT_EQ(DovekFileRecordUpdate(b.file, &changed[0], kLength), 0);
  ASSERT_EQ(DovekFileRecordUpdateChunk(a.file, 5, "X", 1), 0);
  EXPECT_EQ(Find(b.file, 1), "bXbb");
  // The chunk's own result is the handle's copy now, and the next update is one round trip.
  const uint64_t before = a.RoundTrips();
  ASSERT_EQ(DovekFileRecordUpdateChunk(a.file, 6, "Y", 1), 0);
  EXPECT_EQ(a.RoundTrips() - before, 1u);
  EXPECT_EQ(Find(b.file, 1), "bXYb");

  ASSERT_EQ(Find(a.file, 2), "cccc");
  ASSERT_EQ(Find(b.file, 2), "cccc");
  ASSERT_EQ(DovekFileRecordDelete(b.file), 0);
  std::string replaced = Record(2, "dddd");
  EXPECT_EQ(DovekFileRecordUpdate(a.file, &replaced[0], kLength),
            DOVEK_STATUS_CODE_NO_CURRENT_RECORD);
  EXPECT_EQ(Count(b.file), 1);
}

// A key whose raw bytes may differ between duplicates (a float's zeros, say) is refused by the
// server's unique index on the encoded key, in the write's own round trip; a file whose server
// lacks that index (made before every such index had one) is still refused, by a look first.
TEST_F(RemoteRoundTrips, ADuplicateFloatKeyIsRefusedByTheServerInTheWritesRoundTrip) {
  DOVEK_ROUND_TRIPS_SETUP();
  dovek_client client = nullptr;
  ASSERT_EQ(DovekClientAllocate(&client, 1, 1), 0);
  ASSERT_EQ(DovekClientLogin(client, location_.c_str()), 0);
  engine::PgSession* session =
      engine::FindRemoteSession(DovekClientGetClientIdentifier(client), location_);
  ASSERT_NE(session, nullptr);
  dovek_file_attributes attributes = nullptr;
  ASSERT_EQ(DovekFileAttributesAllocate(&attributes), 0);
  ASSERT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, kLength), 0);
  dovek_index_attributes index = MakeIndexAttributes(OneSegmentIndex(0, 8, DOVEK_DATA_TYPE_FLOAT));
  ASSERT_EQ(DovekClientFileCreate(client, attributes, index, name.c_str(),
                                  DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT),
            0);
  DovekIndexAttributesFree(index);
  DovekFileAttributesFree(attributes);
  const auto write = [&](double key) {
    dovek_file file = nullptr;
    int32_t status = DovekClientFileOpen(client, &file, name.c_str(), nullptr, 0, 0);
    std::string record = Le<double>(key);
    const uint64_t before = session->round_trips();
    if (status == 0) status = DovekFileRecordCreate(file, &record[0], kLength);
    const uint64_t trips = session->round_trips() - before;
    DovekClientFileClose(client, file);
    return std::make_pair(status, trips);
  };
  EXPECT_EQ(write(0.0), std::make_pair(0, uint64_t{1}));
  EXPECT_EQ(write(-0.0).first, DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);

  const std::string id =
      server.Admin("SELECT id FROM dovek.files WHERE name LIKE '%/trips'", database.name());
  server.Admin("DROP INDEX dovek_f" + id + ".dovek_unique_0", database.name());
  const auto [status, trips] = write(-0.0);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(write(1.0), std::make_pair(0, uint64_t{2})) << "the look first, then the write";
  DovekClientFree(client);
}

TEST_F(RemoteRoundTrips, ABulkCreationIsOneStatement) {
  DOVEK_ROUND_TRIPS_SETUP();
  Side a(location_, name, /*create=*/true);
  dovek_bulk_create_payload payload = nullptr;
  dovek_bulk_create_result made = nullptr;
  ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), 0);
  ASSERT_EQ(DovekBulkCreateResultAllocate(&made), 0);
  for (int32_t key = 1; key <= 1000; ++key) {
    const std::string record = Record(key, "bulk");
    ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(), kLength), 0);
  }
  const uint64_t before = a.RoundTrips();
  ASSERT_EQ(DovekFileBulkCreate(a.file, payload, made), 0);
  EXPECT_EQ(a.RoundTrips() - before, 2u);
  EXPECT_EQ(DovekBulkCreateResultGetRecordCount(made), 1000);
  EXPECT_EQ(Count(a.file), 1000);
  EXPECT_EQ(Find(a.file, 1000), "bulk");
  DovekBulkCreatePayloadFree(payload);
  DovekBulkCreateResultFree(made);
}

TEST_F(RemoteRoundTrips, ADuplicateIsRefusedWholeAndTheSessionGoesOn) {
  DOVEK_ROUND_TRIPS_SETUP();
  Side a(location_, name, /*create=*/true);
  ASSERT_EQ(Create(a.file, 1, "aaaa"), 0);
  ASSERT_EQ(Create(a.file, 2, "bbbb"), 0);
  EXPECT_EQ(Create(a.file, 1, "dupl"), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  // An update onto another record's key.
  ASSERT_EQ(Find(a.file, 2), "bbbb");
  std::string record = Record(1, "dupl");
  EXPECT_EQ(DovekFileRecordUpdate(a.file, &record[0], kLength),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(Count(a.file), 2);
  EXPECT_EQ(Find(a.file, 1), "aaaa");
  EXPECT_EQ(Find(a.file, 2), "bbbb");
  ASSERT_EQ(Create(a.file, 3, "cccc"), 0);
  EXPECT_EQ(Count(a.file), 3);
}

TEST_F(RemoteRoundTrips, ARecordAnotherClientLockedIsRefusedInTheWritesRoundTrip) {
  DOVEK_ROUND_TRIPS_SETUP();
  Side a(location_, name, /*create=*/true);
  Side b(location_, name, /*create=*/false);
  ASSERT_EQ(Create(a.file, 1, "aaaa"), 0);
  ASSERT_EQ(Create(a.file, 2, "bbbb"), 0);
  ASSERT_EQ(Find(b.file, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), "aaaa");
  ASSERT_EQ(Find(b.file, 2, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), "bbbb");

  ASSERT_EQ(Find(a.file, 1), "aaaa");
  uint64_t before = a.RoundTrips();
  std::string record = Record(1, "AAAA");
  EXPECT_EQ(DovekFileRecordUpdate(a.file, &record[0], kLength), DOVEK_STATUS_CODE_RECORD_LOCKED);
  // The refusal stops the update at its first statement; then the server is asked who holds
  // the lock.
  EXPECT_EQ(a.RoundTrips() - before, 2u);
  ASSERT_EQ(Find(a.file, 2), "bbbb");
  before = a.RoundTrips();
  EXPECT_EQ(DovekFileRecordDelete(a.file), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(a.RoundTrips() - before, 2u);
  // The refusal names the other client's record lock as its cause.
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(a.file, information), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerRecordLock(information), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerFileLock(information), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(information),
            DovekClientGetClientIdentifier(b.client));
  DovekFileInformationFree(information);

  EXPECT_EQ(Find(a.file, 1), "aaaa");
  EXPECT_EQ(Count(a.file), 2);
  // Once the lock is gone the same writes go through.
  ASSERT_EQ(DovekFileRecordUnlock(b.file, DOVEK_UNLOCK_MODE_MULTIPLE), 0);
  ASSERT_EQ(Find(a.file, 1), "aaaa");
  ASSERT_EQ(DovekFileRecordUpdate(a.file, &record[0], kLength), 0);
  ASSERT_EQ(Find(a.file, 2), "bbbb");
  ASSERT_EQ(DovekFileRecordDelete(a.file), 0);
  EXPECT_EQ(Find(b.file, 1), "AAAA");
  EXPECT_EQ(Count(b.file), 1);
}

TEST_F(RemoteRoundTrips, AWriteMeetingAnotherTransactionsWriteLockIsFileLockedAndWritesNothing) {
  DOVEK_ROUND_TRIPS_SETUP();
  Side a(location_, name, /*create=*/true);
  Side b(location_, name, /*create=*/false);
  ASSERT_EQ(Create(a.file, 1, "aaaa"), 0);
  ASSERT_EQ(
      DovekClientTransactionBegin(b.client, DOVEK_TRANSACTION_MODE_EXCLUSIVE, DOVEK_LOCK_MODE_NONE),
      0);
  ASSERT_EQ(Create(b.file, 2, "bbbb"), 0);

  EXPECT_EQ(Create(a.file, 3, "cccc"), DOVEK_STATUS_CODE_FILE_LOCKED);
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(a.file, information), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerFileLock(information), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerRecordLock(information), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(information),
            DovekClientGetClientIdentifier(b.client));
  DovekFileInformationFree(information);

  ASSERT_EQ(DovekClientTransactionEnd(b.client), 0);
  EXPECT_EQ(Find(a.file, 3), "");
  EXPECT_EQ(Count(a.file), 2);
  ASSERT_EQ(Create(a.file, 3, "cccc"), 0);
  EXPECT_EQ(Count(b.file), 3);
}

// A walk with Next outside a transaction reads ahead in batches, each one round trip (16 records,
// then twice as many each time, up to 512): 1,000 records are seven round trips with the first.
// The writes of clients of this process are seen by the next Next, a transaction's at its end;
// a commit of another session (here the server's administrator) from the next batch on.
TEST_F(RemoteRoundTrips, AWalkIsOneRoundTripPerBatchAndSeesThisProcessesCommitsAtOnce) {
  DOVEK_ROUND_TRIPS_SETUP();
  Side a(location_, name, /*create=*/true);
  Side b(location_, name, /*create=*/false);
  dovek_bulk_create_payload payload = nullptr;
  dovek_bulk_create_result made = nullptr;
  ASSERT_EQ(DovekBulkCreatePayloadAllocate(&payload), 0);
  ASSERT_EQ(DovekBulkCreateResultAllocate(&made), 0);
  for (int32_t key = 1; key <= 1000; ++key) {
    const std::string record = Record(key, "walk");
    ASSERT_EQ(DovekBulkCreatePayloadAddRecord(payload, record.data(), kLength), 0);
  }
  ASSERT_EQ(DovekFileBulkCreate(b.file, payload, made), 0);
  DovekBulkCreatePayloadFree(payload);
  DovekBulkCreateResultFree(made);

  std::string buffer(kLength, '\0');
  uint64_t before = a.RoundTrips();
  ASSERT_EQ(DovekFileRecordRetrieveFirst(a.file, 0, &buffer[0], kLength, 0), kLength);
  int32_t walked = 1;
  while (DovekFileRecordRetrieveNext(a.file, &buffer[0], kLength, 0) == kLength) ++walked;
  EXPECT_EQ(DovekFileGetLastStatusCode(a.file), DOVEK_STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(walked, 1000);
  EXPECT_EQ(a.RoundTrips() - before, 7u);

  // Read ahead from record 1: the first batch holds records 2 to 17, the second 18 to 49.
  ASSERT_EQ(Find(a.file, 1), "walk");
  ASSERT_EQ(DovekFileRecordRetrieveNext(a.file, &buffer[0], kLength, 0), kLength);
  ASSERT_EQ(FromLe<int32_t>(buffer), 2);
  // Another client of this process writes: the next Next reads again and sees it.
  ASSERT_EQ(Find(b.file, 3), "walk");
  std::string record = Record(3, "BBBB");
  ASSERT_EQ(DovekFileRecordUpdate(b.file, &record[0], kLength), 0);
  ASSERT_EQ(DovekFileRecordRetrieveNext(a.file, &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(buffer.substr(4), "BBBB");
  // Its transaction is seen once it commits.
  ASSERT_EQ(DovekClientTransactionBegin(b.client, DOVEK_TRANSACTION_MODE_CONCURRENT,
                                        DOVEK_LOCK_MODE_NONE),
            0);
  ASSERT_EQ(Find(b.file, 5), "walk");
  record = Record(5, "TTTT");
  ASSERT_EQ(DovekFileRecordUpdate(b.file, &record[0], kLength), 0);
  ASSERT_EQ(DovekFileRecordRetrieveNext(a.file, &buffer[0], kLength, 0), kLength);
  EXPECT_EQ(buffer.substr(4), "walk") << "record 4, read while the transaction was open";
  ASSERT_EQ(DovekClientTransactionEnd(b.client), 0);
  ASSERT_EQ(DovekFileRecordRetrieveNext(a.file, &buffer[0], kLength, 0), kLength);
  ASSERT_EQ(FromLe<int32_t>(buffer), 5);
  EXPECT_EQ(buffer.substr(4), "TTTT");
  // Another session's commit (as another machine's would be) shows from the next batch on.
  ASSERT_EQ(DovekFileRecordRetrieveNext(a.file, &buffer[0], kLength, 0), kLength);
  ASSERT_EQ(FromLe<int32_t>(buffer), 6);
  const std::string schema = server.Admin(
      "SELECT 'dovek_f' || id FROM dovek.files WHERE name = '/trips'", database.name());
  server.Admin(
      "UPDATE " + schema + ".dovek_records SET data = overlay(data PLACING 'SSSS'::bytea FROM 5)",
      database.name());
  before = a.RoundTrips();
  std::string seen;
  for (int32_t key = 7; key <= 40; ++key) {
    ASSERT_EQ(DovekFileRecordRetrieveNext(a.file, &buffer[0], kLength, 0), kLength);
    ASSERT_EQ(FromLe<int32_t>(buffer), key);
    seen = buffer.substr(4);
  }
  EXPECT_EQ(seen, "SSSS") << "record 40 comes from a batch read after the commit";
  EXPECT_EQ(a.RoundTrips() - before, 1u);
}

}  // namespace
}  // namespace dovek::test
