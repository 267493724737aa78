// The integrity check of an engine file on a PostgreSQL server: a sound file passes with the
// local check's report, and each kind of damage done to the file's schema behind the engine's
// back is found and named; a file that cannot be checked says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dovekC.h"
#include "pg_test_server.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

// Runs the integrity check through the public client interface and compares its status and report
// text with what the file's state calls for. MakeFile builds the same small file for every test,
// and Check returns the report while handing the status back through a pointer. The tests then
// change the surroundings (an extension, a second client, an open transaction) or damage the
// tables with SQL sent past the engine, and check again. The expected texts depend on MakeFile's
// three records and two indexes, so a change there changes them too.
constexpr int32_t kRecordLength = 8;

// Index 0: the 4-byte integer at 0, no duplicates (the server's unique index enforces it);
// index 1: the 4-byte string at 4, duplicates allowed.
void MakeFile(dovek_client client, const std::string& name) {
  CreateEngineFile(client, name, kRecordLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                   {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER),
                    OneSegmentIndex(4, 4, DOVEK_DATA_TYPE_STRING, DOVEK_DUPLICATE_MODE_ALLOWED)});
  dovek_file file = nullptr;
  ASSERT_EQ(DovekClientFileOpen(client, &file, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT),
            0);
  // Keys 1 to 3 are distinct, as index 0 requires, while "same" gives index 1 three equal keys.
  // The damage cases address these records as cursor positions 1 to 3.
  for (int32_t key = 1; key <= 3; ++key) {
    // Four little-endian bytes and four letters make the 8 bytes of kRecordLength. Key 1 is stored
    // as 01 00 00 00, which a finding prints as 01000000.
    std::string record = Le<int32_t>(key) + "same";
    ASSERT_EQ(DovekFileRecordCreate(file, &record[0], kRecordLength), 0);
  }
  // Closed here so that the damage is done and the check runs with no handle of this client on the
  // file.
  ASSERT_EQ(DovekClientFileClose(client, file), 0);
}

std::string Check(dovek_client client, const std::string& name, int32_t* status) {
  // Starts as an empty string, so a call that writes no report yields an empty result instead of
  // stray bytes.
  char report[4096] = "";
  *status = DovekClientFileCheckIntegrity(client, name.c_str(), report, sizeof report);
  return report;
}

class RemoteIntegrityCheck : public ::testing::Test {
 protected:
  // Only allocates. Logging in is left to the tests, because each makes its own database and one
  // of them checks a file before any login.
  void SetUp() override { ASSERT_EQ(DovekClientAllocate(&client_, 1, 1), 0); }
  void TearDown() override { DovekClientFree(client_); }
  dovek_client client_ = nullptr;
};

TEST_F(RemoteIntegrityCheck, ASoundFilePassesWithOrWithoutTheServersOwnCheck) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string location = server.Uri(database.name());
  ASSERT_EQ(DovekClientLogin(client_, location.c_str()), 0);
  const std::string name = location + "/dir/sound";
  MakeFile(client_, name);
  int32_t status = -1;
  // The whole report is compared, so an extra line would fail too. A server without amcheck adds a
  // note but leaves the status at 0.
  EXPECT_EQ(Check(client_, name, &status),
            "ok: 3 records, 2 indexes\n"
            "storage: the server's own check (amcheck) is not installed; not run\n");
  EXPECT_EQ(status, 0);
  // With amcheck every btree of the file is checked by the server too.
  server.Admin("CREATE EXTENSION amcheck", database.name());
  // The storage line disappears once the extension is there; the rest of the report stays the
  // same.
  EXPECT_EQ(Check(client_, name, &status), "ok: 3 records, 2 indexes\n");
  EXPECT_EQ(status, 0);
  // A file open for writing in another client, with a record locked, is checked as it is.
  dovek_client other = nullptr;
  ASSERT_EQ(DovekClientAllocate(&other, 2, 2), 0);
  ASSERT_EQ(DovekClientLogin(other, location.c_str()), 0);
  dovek_file file = nullptr;
  ASSERT_EQ(DovekClientFileOpen(other, &file, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT),
            0);
  char buffer[kRecordLength];
  // Success is the record's length here, not 0. The lock is taken outside a transaction and is
  // still held during the next check.
  ASSERT_EQ(DovekFileRecordRetrieveFirst(file, 0, buffer, kRecordLength,
                                         DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT),
            kRecordLength);
  EXPECT_EQ(Check(client_, name, &status), "ok: 3 records, 2 indexes\n");
  EXPECT_EQ(status, 0);
  // Only committed data counts: the other client's open transaction changes nothing seen.
  ASSERT_EQ(DovekClientTransactionBegin(other, DOVEK_TRANSACTION_MODE_CONCURRENT, 0), 0);
  std::string record = Le<int32_t>(9) + "more";
  // This fourth record is uncommitted, so client_ must still count 3.
  ASSERT_EQ(DovekFileRecordCreate(file, &record[0], kRecordLength), 0);
  EXPECT_EQ(Check(client_, name, &status), "ok: 3 records, 2 indexes\n");
  // Its own open transaction there would show uncommitted writes: the check refuses.
  EXPECT_EQ(Check(other, name, &status).find("not checked"), 0u);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_TRANSACTION_ACTIVE);
  // Ending the transaction commits the record, so the next check counts 3 + 1 = 4. It also lifts
  // the refusal for this client, although its file is still open.
  ASSERT_EQ(DovekClientTransactionEnd(other), 0);
  EXPECT_EQ(Check(other, name, &status), "ok: 4 records, 2 indexes\n");
  ASSERT_EQ(DovekClientFileClose(other, file), 0);
  DovekClientFree(other);
}

TEST_F(RemoteIntegrityCheck, AFileThatCannotBeCheckedSaysWhy) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string location = server.Uri(database.name());
  int32_t status = -1;
  // The file does not exist either, but the missing login is reported first; the same path after
  // the login gives FILE_NOT_FOUND.
  Check(client_, location + "/dir/none", &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  ASSERT_EQ(DovekClientLogin(client_, location.c_str()), 0);
  EXPECT_EQ(Check(client_, location + "/dir/none", &status).find("not checked"), 0u);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  MakeFile(client_, location + "/dir/later");
  // There is no WHERE clause because this scratch database holds a single file.
  server.Admin("UPDATE dovek.files SET storage_version = 99", database.name());
  Check(client_, location + "/dir/later", &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE);
}

TEST_F(RemoteIntegrityCheck, DamageBehindTheEnginesBackIsFoundAndNamed) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string location = server.Uri(database.name());
  ASSERT_EQ(DovekClientLogin(client_, location.c_str()), 0);
  // "S." stands for the file's schema.
  const struct {
    // SQL run against one fresh file. For example, deleting the change counter's slots above 0
    // leaves 1 row of 64, and restarting the position sequence at 1 puts it behind records that
    // reach position 3.
    const char* damage;
    // Only a part of the report, since one damage may lead to several findings.
    const char* finding;
  } cases[] = {
      {"UPDATE S.dovek_records SET key_0 = '\\xdead' WHERE cursor_position = 2",
       "record 2, index 0: key column dead differs from the record's key"},
      {"UPDATE S.dovek_records SET data = substring(data from 1 for 5) WHERE cursor_position = 1",
       "record 1: length 5 does not fit the fixed record length"},
      {"DROP INDEX S.dovek_index_1", "definition: index 1 has no btree on its column"},
      {"DROP INDEX S.dovek_unique_0",
       "definition: index 0 forbids duplicates but has no unique index"},
      {"DROP INDEX S.dovek_unique_0; UPDATE S.dovek_records SET data = (SELECT data FROM"
       " S.dovek_records WHERE cursor_position = 1), key_0 = (SELECT key_0 FROM S.dovek_records"
       " WHERE cursor_position = 1) WHERE cursor_position = 3",
       "record 3, index 0: duplicate key 01000000 in an index that forbids duplicates"},
      {"ALTER TABLE S.dovek_records ADD COLUMN key_9 bytea",
       "definition: key column 'key_9' belongs to no index"},
      {"ALTER TABLE S.dovek_records DROP COLUMN key_1",
       "definition: index 1 has no key column 'key_1'"},
      {"DELETE FROM S.dovek_changes WHERE slot > 0",
       "storage: the change counter has 1 rows, not 64"},
      {"DROP TABLE S.dovek_segments", "storage: the table dovek_segments is missing"},
      {"UPDATE S.dovek_definition SET value = 0 WHERE name = 'fixed_record_length'",
       "definition: cannot be read or makes no sense"},
      {"ALTER TABLE S.dovek_records ALTER COLUMN cursor_position RESTART WITH 1",
       "records: the cursor position sequence is behind the records"},
      {"DROP INDEX S.dovek_index_0; CREATE INDEX dovek_index_0 ON S.dovek_records"
       " (key_1, cursor_position)",
       "definition: index 0 has no btree on its column"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    // Every case gets a file of its own, f1, f2 and so on, so earlier damage cannot show up in a
    // later report.
    const std::string name = location + "/dir/f" + std::to_string(++number);
    MakeFile(client_, name);
    // The catalog stores the path without the server location, so the lookup uses /dir/f1 where
    // the check takes the full name.
    const std::string schema =
        server.Admin("SELECT 'dovek_f' || id FROM dovek.files WHERE name = '/dir/f" +
                         std::to_string(number) + "'",
                     database.name());
    std::string damage = c.damage;
    for (size_t at = damage.find("S."); at != std::string::npos; at = damage.find("S.", at)) {
      // Replaces the S alone and keeps the dot: with schema dovek_f3, S.dovek_records becomes
      // dovek_f3.dovek_records. Moving on by the schema's length puts the next search behind the
      // inserted text.
      damage.replace(at, 1, schema);
      at += schema.size();
    }
    // The search path lasts only for its session, so it is sent in one string with the damage.
    server.Admin("SET search_path = " + schema + "; " + damage, database.name());
    int32_t status = -1;
    const std::string report = Check(client_, name, &status);
    EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_DAMAGED) << report;
    EXPECT_NE(report.find(c.finding), std::string::npos) << report;
    // A report that names damage must not claim success on another line as well.
    EXPECT_EQ(report.find("ok:"), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace dovek::test
