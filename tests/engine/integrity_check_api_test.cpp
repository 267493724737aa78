// The integrity check as applications call it: through a client, on a file that may be open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "dovekC.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

// Runs the integrity check through a client handle and judges both results it gives: the returned
// status and the text report. The tests cover a sound file checked while it is open, a file whose
// stored record was changed directly in the database after closing, and calls with unusable
// arguments. Check passes on the file's path rather than a file handle, so the same helper serves
// the open and the closed file. Where the file lives, on a server or in a local SQLite file,
// decides how the damage is done and how long the report is.
std::string Check(dovek_client client, const std::string& name, int32_t* status) {
  // Zero-filled, so the buffer converts to an empty string even when the call writes nothing into
  // it.
  char report[512] = {};
  *status = DovekClientFileCheckIntegrity(client, name.c_str(), report, sizeof report);
  return report;
}

TEST(IntegrityCheckApiTest, ReportsASoundFileWhileItIsOpen) {
  RecordFile file(8, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                  {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  // Each record is a 4-byte little-endian key plus four letters, which fills the 8-byte record
  // length exactly.
  for (int32_t key = 1; key <= 3; ++key) ASSERT_NE(file.Create(Le(key) + "abcd"), 0);
  // Starts at a value other than the expected 0, so a success has to come from the call itself.
  int32_t status = -1;
  const std::string report = Check(file.client(), file.path(), &status);
  if (file.location().on_server()) {
    // A server's file adds one line on the server's own check of its storage.
    const std::string first = "ok: 3 records, 1 indexes\n";
    EXPECT_EQ(report.substr(0, first.size()), first) << report;
    EXPECT_EQ(report.substr(first.size(), 9), "storage: ") << report;
    // The first newline after the opening line must be the report's last character, so exactly one
    // more line follows and it is terminated.
    EXPECT_EQ(report.find('\n', first.size()), report.size() - 1) << report;
  } else {
    EXPECT_EQ(report, "ok: 3 records, 1 indexes\n");
  }
  EXPECT_EQ(status, 0);
}

TEST(IntegrityCheckApiTest, FindsAKeyThatDisagreesWithItsRecord) {
  RecordFile file(8, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
                  {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER)});
  ASSERT_NE(file.Create(Le<int32_t>(7) + "abcd"), 0);
  // The damage is done with the file closed; the later check needs only the path.
  ASSERT_EQ(DovekClientFileClose(file.client(), file.file()), 0);

  // Damage the file behind the engine's back: the record's bytes no longer match its key.
  const TestLocation& location = file.location();
  if (location.on_server()) {
    const std::string id = location.server()->Admin(
        "SELECT id FROM dovek.files WHERE name = '/records.dvk'", location.database());
    // Sixteen hex zeros are eight zero bytes, so the record keeps its length and only its key
    // changes from 7 to 0. The statement touches nothing but the data column, so the index still
    // holds the key for 7.
    location.server()->Admin(
        "UPDATE dovek_f" + id + ".dovek_records SET data = '\\x" + std::string(16, '0') + "'",
        location.database());
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.path().c_str(), &db), SQLITE_OK);
    // The blob of eight zeros has the record's own length, so the mismatch between data and key is
    // what the check has to find.
    ASSERT_EQ(
        sqlite3_exec(db, "UPDATE dovek_records SET data = zeroblob(8)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
  }

  int32_t status = 0;
  const std::string report = Check(file.client(), file.path(), &status);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_DAMAGED);
  EXPECT_NE(report.find("key"), std::string::npos) << report;
}

TEST(IntegrityCheckApiTest, BadArgumentsGetAStatus) {
  TestLocation location;
  dovek_client client = nullptr;
  ASSERT_EQ(DovekClientAllocate(&client, 1, 1), 0);
  ASSERT_EQ(EnterLocation(client, location), 0);
  char report[8];
  // Each row spoils one thing. The last two name a missing file yet expect an invalid argument, so
  // the report buffer and its size must be judged before the file is looked up.
  struct Case {
    const char* what;
    const char* name;
    char* report;
    int32_t size;
    int32_t status;
  } cases[] = {
      {"missing file", "missing.dvk", report, sizeof report, DOVEK_STATUS_CODE_FILE_NOT_FOUND},
      {"null name", nullptr, report, sizeof report, DOVEK_STATUS_CODE_INVALID_FILE_NAME},
      {"null report with a size", "missing.dvk", nullptr, 8, DOVEK_STATUS_CODE_INVALID_ARGUMENT},
      {"negative size", "missing.dvk", report, -1, DOVEK_STATUS_CODE_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DovekClientFileCheckIntegrity(client, c.name, c.report, c.size), c.status);
    // The status is kept on the client as well as returned, and both must agree.
    EXPECT_EQ(DovekClientGetLastStatusCode(client), c.status);
  }
  // A null client has no last status to ask for, so only the returned code is compared.
  EXPECT_EQ(DovekClientFileCheckIntegrity(nullptr, "x", report, sizeof report),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  DovekClientFree(client);
}

}  // namespace
}  // namespace dovek::test
