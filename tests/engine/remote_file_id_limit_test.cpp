// A database of the server numbers its engine files 1..32767: in turn, and after the last number
// the smallest one a deleted file left, so a database holds up to 32767 files however many were
// made and deleted before. With every number in use a create gives DISK_FULL (no room for
// another file there) and leaves nothing behind, and every file made before goes on working.
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "pg_test_server.h"
#include "records_fixture.h"

namespace dovek::test {
namespace {

int32_t Create(dovek_client client, const std::string& name, int32_t mode) {
  dovek_file_attributes attributes = nullptr;
  EXPECT_EQ(DovekFileAttributesAllocate(&attributes), 0);
  EXPECT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, 8), 0);
  dovek_index_attributes index =
      MakeIndexAttributes(OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER));
  const int32_t status = DovekClientFileCreate(client, attributes, index, name.c_str(), mode,
                                               DOVEK_LOCATION_MODE_DEFAULT);
  DovekIndexAttributesFree(index);
  DovekFileAttributesFree(attributes);
  return status;
}

TEST(RemoteFileIdLimit, AfterTheLastNumberACreateTakesAFreedOneAndWithNoneFreeGivesDiskFull) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string location = server.Uri(database.name());
  dovek_client client = nullptr;
  ASSERT_EQ(DovekClientAllocate(&client, 1, 1), 0);
  ASSERT_EQ(DovekClientLogin(client, location.c_str()), 0);
  const std::string first = location + "/first", last = location + "/last";
  ASSERT_EQ(Create(client, first, DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  // As if 32765 more files had been made (and deleted) since.
  server.Admin("ALTER TABLE dovek.files ALTER COLUMN id RESTART WITH 32767", database.name());
  ASSERT_EQ(Create(client, last, DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  EXPECT_EQ(server.Admin("SELECT max(id) FROM dovek.files", database.name()), "32767");

  // After the last number a create takes the smallest free one: 2 here, as if its file had been
  // deleted. With every number in use, neither a new name nor an overwrite (which makes the file
  // anew) finds one.
  const std::string more = location + "/more";
  ASSERT_EQ(Create(client, more, DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  EXPECT_EQ(server.Admin("SELECT id FROM dovek.files WHERE name = '/more'", database.name()), "2");
  server.Admin(
      "INSERT INTO dovek.files (id, name, storage_version) OVERRIDING SYSTEM VALUE"
      " SELECT n, '/filler' || n, 1 FROM generate_series(3, 32766) n",
      database.name());
  const std::string another = location + "/another";
  EXPECT_EQ(Create(client, another, DOVEK_CREATE_MODE_NO_OVERWRITE), DOVEK_STATUS_CODE_DISK_FULL);
  EXPECT_EQ(Create(client, last, DOVEK_CREATE_MODE_OVERWRITE), 0) << "its own number is free";
  dovek_file file = nullptr;
  EXPECT_EQ(DovekClientFileOpen(client, &file, another.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL, 0),
            DOVEK_STATUS_CODE_FILE_NOT_FOUND);

  // A deleted file's number goes to the next new file, which starts empty.
  ASSERT_EQ(DovekClientFileOpen(client, &file, first.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL, 0),
            0);
  std::string old_record = Le<int32_t>(1) + "old!";
  ASSERT_EQ(DovekFileRecordCreate(file, &old_record[0], 8), 0);
  ASSERT_EQ(DovekClientFileClose(client, file), 0);
  ASSERT_EQ(DovekClientFileDelete(client, first.c_str()), 0);
  ASSERT_EQ(Create(client, another, DOVEK_CREATE_MODE_NO_OVERWRITE), 0);
  EXPECT_EQ(server.Admin("SELECT id FROM dovek.files WHERE name = '/another'", database.name()),
            "1");
  ASSERT_EQ(DovekClientFileOpen(client, &file, another.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL, 0),
            0);
  char first_buffer[8];
  EXPECT_EQ(DovekFileRecordRetrieveFirst(file, 0, first_buffer, 8, DOVEK_LOCK_MODE_NONE), 0);
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_END_OF_FILE);
  ASSERT_EQ(DovekClientFileClose(client, file), 0);
  server.Admin("DELETE FROM dovek.files WHERE name LIKE '/filler%'", database.name());

  // The last file keeps its records and its record locks, under its own number.
  ASSERT_EQ(DovekClientFileOpen(client, &file, last.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL, 0),
            0);
  std::string record = Le<int32_t>(7) + "sevn";
  ASSERT_EQ(DovekFileRecordCreate(file, &record[0], 8), 0);
  char buffer[8];
  ASSERT_EQ(DovekFileRecordRetrieveFirst(file, 0, buffer, 8, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 8);
  EXPECT_EQ(std::string(buffer, 8), record);
  EXPECT_EQ(
      server.Admin("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND "
                   "objsubid = 1 AND ((classid::bigint << 32) | objid::bigint) >> 48 = 32767 AND "
                   "database = (SELECT oid FROM pg_database WHERE datname = "
                   "current_database())",
                   database.name()),
      "1");
  EXPECT_EQ(DovekClientFileClose(client, file), 0);
  EXPECT_EQ(
      server.Admin("SELECT string_agg(name, ',' ORDER BY name) FROM dovek.files", database.name()),
      "/another,/last,/more");
  EXPECT_EQ(DovekClientFree(client), 0);
}

}  // namespace
}  // namespace dovek::test
