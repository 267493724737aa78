// Engine files on a server as schemas named by the catalog: made with their definition and first
// index in one transaction, found, loaded back as they were given, replaced, deleted and renamed,
// refused while open (the open lock a handle holds), and made once when processes race for a name.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalog.h"
#include "dovekC.h"
#include "pg_file_schema.h"
#include "pg_session.h"
#include "pg_test_server.h"
#include "processes_together.h"
#include "remote_sessions.h"

namespace dovek::test {
namespace {

using engine::CreateRemoteFile;
using engine::DeleteRemoteFile;
using engine::FileDefinition;
using engine::FindRemoteFile;
using engine::IndexDefinition;
using engine::LoadRemoteDefinition;
using engine::PgSession;
using engine::RemoteFileSchema;
using engine::RenameRemoteFile;

// Drives the remote file functions through a logged-in session and checks each outcome twice: by
// the status code and ids the calls return, and by SQL run on the catalog and the file's schema.
// Definition() and Index() build the input of the round-trip test, and the other tests reuse them
// where the content matters little. Each test calls Open before anything else, because session_
// stays null until a client has logged in. Files are told apart by id: the schema name comes from
// the id, while the path is a catalog entry that can change.
FileDefinition Definition() {
  FileDefinition d;
  d.fixed_record_length = 24;
  d.variable_length_records_mode = DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES;
  d.page_size = 8192;
  d.page_compression = 1;
  d.record_compression_mode = 2;
  d.free_space_threshold = 20;
  d.preallocated_page_count = 7;
  d.reserved_duplicate_pointer_count = 3;
  d.system_data_mode = 1;
  d.balanced_indexes = 1;
  d.owner_mode = DOVEK_OWNER_MODE_READ_ONLY_WITHOUT;
  d.owner_salt = "00ff10";
  d.owner_hash = "abcdef0123";
  return d;
}

IndexDefinition Index() {
  IndexDefinition index;
  index.number = 0;
  index.column = "key_0";
  index.acs_name = "upper";
  index.acs_number = 4;
  index.spec.acs_mode = DOVEK_ACS_MODE_CASE_INSENSITIVE;
  // The table runs backwards, so entry 0 is 255 and entry 1 is 254. Neighbouring entries differ,
  // and none of the first 256 equals its own position, so a shifted table or an identity table
  // read back would fail the comparison.
  for (size_t i = 0; i < index.spec.acs_table.size(); ++i) {
    index.spec.acs_table[i] = static_cast<uint8_t>(255 - i);
  }
  // Forbidding duplicates goes with the dovek_unique_0 index that the round-trip test expects on
  // the records table.
  index.spec.duplicates_allowed = false;
  index.spec.modifiable = false;
  engine::KeySegmentSpec first;
  first.offset = 0;
  first.length = 8;
  first.data_type = DOVEK_DATA_TYPE_INTEGER;
  engine::KeySegmentSpec second;
  // The segment starts where the first one ends: 0 + 8 = 8, and 8 + 16 = 24, so the key fills
  // exactly the fixed record length that Definition() sets.
  second.offset = 8;
  second.length = 16;
  second.data_type = DOVEK_DATA_TYPE_STRING;
  // The order and null settings are given to this segment alone, so the checks on segments[1]
  // would notice if loading swapped the two segments.
  second.descending = true;
  second.null_key_mode = DOVEK_NULL_KEY_MODE_ANY_SEGMENT;
  second.null_value = 0x20;
  index.spec.segments = {first, second};
  return index;
}

// A client logged in to a scratch database, and its session there.
class RemoteFileSchemaTest : public ::testing::Test {
 protected:
  // Called from the test body and not from SetUp, since the server is only known there. The steps
  // depend on each other: the database must exist before its URI can be built, and the login must
  // succeed before there is a session to find.
  void Open(const PgTestServer& server) {
    database_ = std::make_unique<ScratchDatabase>(server);
    uri_ = server.Uri(database_->name());
    ASSERT_EQ(DovekClientAllocate(&client_, 1, 1), 0);
    ASSERT_EQ(DovekClientLogin(client_, uri_.c_str()), 0);
    // The session is looked up by client identifier and URI together. The fixture holds a plain
    // pointer to it and never deletes it.
    session_ = engine::FindRemoteSession(DovekClientGetClientIdentifier(client_), uri_);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    // The test may have ended before Open allocated a client, hence the null check. The client
    // goes here, while database_ still exists, because members are destroyed only after TearDown.
    if (client_ != nullptr) DovekClientFree(client_);
  }
  // Runs SQL through the server helper instead of session_, so what it reports does not rest on
  // the calls under test. The result comes back as text, which is why counts are compared with "0"
  // and "1".
  std::string Admin(const PgTestServer& server, const std::string& sql) {
    return server.Admin(sql, database_->name());
  }

  std::unique_ptr<ScratchDatabase> database_;
  std::string uri_;
  dovek_client client_ = nullptr;
  PgSession* session_ = nullptr;
};

TEST_F(RemoteFileSchemaTest, AFileIsMadeWholeAndLoadsBackAsGiven) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  const IndexDefinition index = Index();
  int32_t id = 0;
  ASSERT_EQ(CreateRemoteFile(*session_, "/sales/orders", Definition(), &index, true,
                             DOVEK_CREATE_MODE_NO_OVERWRITE, &id),
            0);
  int32_t found = 0;
  ASSERT_EQ(FindRemoteFile(*session_, "/sales/orders", &found), 0);
  EXPECT_EQ(found, id);
  // Paths are case-sensitive: one capital letter makes it another name.
  EXPECT_EQ(FindRemoteFile(*session_, "/sales/Orders", &found), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  FileDefinition loaded;
  ASSERT_EQ(LoadRemoteDefinition(*session_, id, &loaded), 0);
  const FileDefinition given = Definition();
  EXPECT_EQ(loaded.fixed_record_length, given.fixed_record_length);
  EXPECT_EQ(loaded.variable_length_records_mode, given.variable_length_records_mode);
  EXPECT_EQ(loaded.page_size, given.page_size);
  EXPECT_EQ(loaded.page_compression, given.page_compression);
  EXPECT_EQ(loaded.record_compression_mode, given.record_compression_mode);
  EXPECT_EQ(loaded.free_space_threshold, given.free_space_threshold);
  EXPECT_EQ(loaded.preallocated_page_count, given.preallocated_page_count);
  EXPECT_EQ(loaded.reserved_duplicate_pointer_count, given.reserved_duplicate_pointer_count);
  EXPECT_EQ(loaded.system_data_mode, given.system_data_mode);
  EXPECT_EQ(loaded.balanced_indexes, given.balanced_indexes);
  EXPECT_EQ(loaded.owner_mode, given.owner_mode);
  EXPECT_EQ(loaded.owner_salt, given.owner_salt);
  EXPECT_EQ(loaded.owner_hash, given.owner_hash);
  ASSERT_EQ(loaded.indexes.size(), 1u);
  // Indexes are looked up by index number, and Index() uses number 0.
  const IndexDefinition& back = loaded.indexes.at(0);
  EXPECT_EQ(back.column, "key_0");
  EXPECT_EQ(back.acs_name, "upper");
  EXPECT_EQ(back.acs_number, 4);
  EXPECT_EQ(back.spec.acs_mode, index.spec.acs_mode);
  EXPECT_EQ(back.spec.acs_table, index.spec.acs_table);
  EXPECT_FALSE(back.spec.duplicates_allowed);
  EXPECT_FALSE(back.spec.modifiable);
  ASSERT_EQ(back.spec.segments.size(), 2u);
  EXPECT_EQ(back.spec.segments[1].offset, 8);
  EXPECT_EQ(back.spec.segments[1].length, 16);
  EXPECT_EQ(back.spec.segments[1].data_type, DOVEK_DATA_TYPE_STRING);
  EXPECT_TRUE(back.spec.segments[1].descending);
  EXPECT_EQ(back.spec.segments[1].null_key_mode, DOVEK_NULL_KEY_MODE_ANY_SEGMENT);
  EXPECT_EQ(back.spec.segments[1].null_value, 0x20);
  // The rows' table: identity positions, bytes and key columns as bytea, the index's btree and
  // its unique index.
  const std::string schema = RemoteFileSchema(id);
  // Sorting by ordinal position makes the aggregated text depend on the order of the columns as
  // well as on their names and types.
  EXPECT_EQ(Admin(server,
                  "SELECT string_agg(column_name || ' ' || data_type, ', ' ORDER BY "
                  "ordinal_position) FROM information_schema.columns WHERE table_schema "
                  "= '" +
                      schema + "' AND table_name = 'dovek_records'"),
            "cursor_position bigint, data bytea, key_0 bytea");
  EXPECT_EQ(Admin(server,
                  "SELECT is_identity FROM information_schema.columns WHERE table_schema "
                  "= '" +
                      schema + "' AND column_name = 'cursor_position'"),
            "YES");
  EXPECT_EQ(Admin(server,
                  "SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes "
                  "WHERE schemaname = '" +
                      schema + "' AND tablename = 'dovek_records'"),
            "dovek_index_0,dovek_records_pkey,dovek_unique_0");
  // Keys order as bytes do: unsigned, shorter first; the unique index refuses a second value.
  Admin(server, "INSERT INTO " + schema +
                    ".dovek_records (data, key_0) VALUES ('\\x00', "
                    "'\\x80'), ('\\x00', '\\x7f'), ('\\x00', '\\x7fff'), ('\\x00', '\\xff')");
  // The rows went in as 80, 7f, 7fff, ff, so the expected text cannot come from insertion order.
  // 7f is a prefix of 7fff and sorts before it, and both sort before 80; signed bytes would have
  // put 80 and ff first.
  EXPECT_EQ(Admin(server, "SELECT string_agg(encode(key_0, 'hex'), ',' ORDER BY key_0) FROM " +
                              schema + ".dovek_records"),
            "7f,7fff,80,ff");
}

TEST_F(RemoteFileSchemaTest, CreateModesReplaceOrRefuseAnExistingFile) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  int32_t first = 0;
  ASSERT_EQ(CreateRemoteFile(*session_, "/f", Definition(), nullptr, false,
                             DOVEK_CREATE_MODE_NO_OVERWRITE, &first),
            0);
  int32_t second = 0;
  // Uses the same path and mode as the create before it, so only the existing file can cause the
  // refusal.
  EXPECT_EQ(CreateRemoteFile(*session_, "/f", Definition(), nullptr, false,
                             DOVEK_CREATE_MODE_NO_OVERWRITE, &second),
            DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
  int32_t found = 0;
  ASSERT_EQ(FindRemoteFile(*session_, "/f", &found), 0);
  EXPECT_EQ(found, first) << "a refused create leaves the file as it was";
  // While a handle holds the file open, OVERWRITE, delete and rename give FILE_IN_USE.
  const std::string hold = "SELECT pg_advisory_lock_shared(" +
                           std::to_string(engine::kFileOpenLockTag) + ", " + std::to_string(first) +
                           ")";
  // Advisory locks belong to one database: the holder's session is in the file's.
  const char* keywords[] = {"dbname", "dbname", nullptr};
  // With expand_dbname set to 1, libpq expands the first dbname as a connection string, and the
  // later dbname then overrides the database in it. Host and user thus come from the environment
  // and the database is the scratch one.
  const char* values[] = {std::getenv("DOVEK_PG_CONNINFO"), database_->name().c_str(), nullptr};
  // The deleter closes the connection however the test leaves this scope, also after a failed
  // assertion.
  std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdbParams(keywords, values, 1),
                                                      &PQfinish);
  ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK);
  // This is a session-level lock, so it outlasts the statement and stays until it is unlocked or
  // the connection ends. Its second key is the file's id, which ties it to this file alone.
  PQclear(PQexec(holder.get(), hold.c_str()));
  EXPECT_EQ(CreateRemoteFile(*session_, "/f", Definition(), nullptr, false,
                             DOVEK_CREATE_MODE_OVERWRITE, &second),
            DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(DeleteRemoteFile(*session_, "/f"), DOVEK_STATUS_CODE_FILE_IN_USE);
  EXPECT_EQ(RenameRemoteFile(*session_, "/f", "/g"), DOVEK_STATUS_CODE_FILE_IN_USE);
  // None of the three refused calls may have touched the file: its name still leads to the same
  // id.
  ASSERT_EQ(FindRemoteFile(*session_, "/f", &found), 0);
  EXPECT_EQ(found, first);
  // The handle closes (a session that ends lets go too, but a moment later).
  const std::string release = "SELECT pg_advisory_unlock_shared(" +
                              std::to_string(engine::kFileOpenLockTag) + ", " +
                              std::to_string(first) + ")";
  PQclear(PQexec(holder.get(), release.c_str()));
  ASSERT_EQ(CreateRemoteFile(*session_, "/f", Definition(), nullptr, false,
                             DOVEK_CREATE_MODE_OVERWRITE, &second),
            0);
  // Overwriting does not reuse the old id. The new file gets its own id and so its own schema,
  // which lets the next check look for the old schema by the first id.
  EXPECT_NE(second, first);
  EXPECT_EQ(Admin(server, "SELECT count(*) FROM pg_namespace WHERE nspname = '" +
                              RemoteFileSchema(first) + "'"),
            "0")
      << "the replaced file's schema is gone";
  // Mode 7 is refused as an argument even though /f exists, so the answer is not
  // FILE_ALREADY_EXISTS.
  EXPECT_EQ(CreateRemoteFile(*session_, "/f", Definition(), nullptr, false, 7, nullptr),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
}

TEST_F(RemoteFileSchemaTest, DeleteAndRename) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  int32_t a = 0;
  int32_t b = 0;
  ASSERT_EQ(CreateRemoteFile(*session_, "/a", Definition(), nullptr, false,
                             DOVEK_CREATE_MODE_NO_OVERWRITE, &a),
            0);
  ASSERT_EQ(CreateRemoteFile(*session_, "/b", Definition(), nullptr, false,
                             DOVEK_CREATE_MODE_NO_OVERWRITE, &b),
            0);
  // A rename never replaces its target. /a must survive this refusal, because the rename to /dir/c
  // below still needs it.
  EXPECT_EQ(RenameRemoteFile(*session_, "/a", "/b"), DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
  EXPECT_EQ(RenameRemoteFile(*session_, "/missing", "/c"), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  // Nothing creates /dir first: a path with a new directory part is accepted as it is.
  ASSERT_EQ(RenameRemoteFile(*session_, "/a", "/dir/c"), 0);
  int32_t found = 0;
  EXPECT_EQ(FindRemoteFile(*session_, "/a", &found), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  ASSERT_EQ(FindRemoteFile(*session_, "/dir/c", &found), 0);
  EXPECT_EQ(found, a) << "a renamed file keeps its id and schema";
  ASSERT_EQ(DeleteRemoteFile(*session_, "/dir/c"), 0);
  EXPECT_EQ(DeleteRemoteFile(*session_, "/dir/c"), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(FindRemoteFile(*session_, "/dir/c", &found), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  // An underscore in LIKE matches any character, so it is escaped to stand for itself. The
  // aggregate holds every file schema left, and equality with b's name shows that a's is gone and
  // b's is untouched.
  EXPECT_EQ(Admin(server,
                  "SELECT string_agg(nspname, ',') FROM pg_namespace WHERE nspname LIKE "
                  "'dovek\\_f%'"),
            RemoteFileSchema(b));
  FileDefinition loaded;
  // Loading goes by id and not by path, so a stale id kept from before the delete must be refused
  // as well.
  EXPECT_EQ(LoadRemoteDefinition(*session_, a, &loaded), DOVEK_STATUS_CODE_FILE_NOT_FOUND);
}

TEST_F(RemoteFileSchemaTest, AFailedCreateLeavesNothing) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  // A leftover schema where the next file's would go: the create fails after its catalog row.
  const std::string next = Admin(server,
                                 "SELECT last_value + CASE WHEN is_called THEN 1 ELSE 0 END FROM "
                                 "dovek.files_id_seq");
  // The query reads the sequence without advancing it. If last_value is 1 and not yet called, the
  // next id is 1; if 3 was already handed out, the next is 4. The schema made here therefore has
  // the name the following create will want.
  Admin(server, "CREATE SCHEMA dovek_f" + next);
  EXPECT_NE(CreateRemoteFile(*session_, "/f", Definition(), nullptr, false,
                             DOVEK_CREATE_MODE_NO_OVERWRITE, nullptr),
            0);
  // The catalog row was added before the schema failed, so a count of 0 shows that both belong to
  // one transaction.
  EXPECT_EQ(Admin(server, "SELECT count(*) FROM dovek.files"), "0");
  // A bad index (no segments) fails as late as can be: nothing of the file stays either.
  IndexDefinition bad = Index();
  // The rest of the index stays as Index() made it, so the missing segments are the only reason
  // for the refusal.
  bad.spec.segments.clear();
  // PostgreSQL does not roll back sequence values, so this create gets a later id than the failed
  // one. It does not meet the leftover schema and gets as far as the index.
  EXPECT_EQ(CreateRemoteFile(*session_, "/g", Definition(), &bad, false,
                             DOVEK_CREATE_MODE_NO_OVERWRITE, nullptr),
            DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION);
  EXPECT_EQ(Admin(server, "SELECT count(*) FROM dovek.files"), "0");
  // The one schema counted is the leftover made by hand above; a trace of /g would make it 2.
  EXPECT_EQ(Admin(server, "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'dovek\\_f%'"),
            "1");
}

TEST_F(RemoteFileSchemaTest, ProcessesRacingForOneNameMakeOneFile) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  // Each process allocates and logs in its own client, as a server connection cannot be shared
  // between processes. 101 and 102 mark a process that never reached the create; they are not 0,
  // so the loop below compares them with the one refusal it accepts.
  const std::vector<int> statuses = RunInProcessesTogether(6, [&] {
    dovek_client client = nullptr;
    if (DovekClientAllocate(&client, 2, 2) != 0) return 101;
    if (DovekClientLogin(client, uri_.c_str()) != 0) return 102;
    PgSession* session = engine::FindRemoteSession(DovekClientGetClientIdentifier(client), uri_);
    return static_cast<int>(CreateRemoteFile(*session, "/shared", Definition(), nullptr, false,
                                             DOVEK_CREATE_MODE_NO_OVERWRITE, nullptr));
  });
  int made = 0;
  // Of six processes one must return 0 and the other five FILE_ALREADY_EXISTS; any other status,
  // such as a lock or server error, fails the test.
  for (int status : statuses) {
    if (status == 0) {
      ++made;
    } else {
      EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS);
    }
  }
  EXPECT_EQ(made, 1);
  // The losers must leave neither a catalog row nor a schema, so both counts are checked and not
  // just the statuses.
  EXPECT_EQ(Admin(server, "SELECT count(*) FROM dovek.files"), "1");
  EXPECT_EQ(Admin(server, "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'dovek\\_f%'"),
            "1");
}

}  // namespace
}  // namespace dovek::test
