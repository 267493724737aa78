// Remote names: how "dovek://user:password@host[:port]/database/path" is taken apart, which
// names stay on this machine, and how relative names resolve under a remote current directory.
// None of this needs a server.
#include "remote_name.h"

#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "pg_status.h"

namespace dovek::engine {
namespace {

TEST(RemoteName, PartsAndCanonicalForm) {
  const struct {
    const char* text;
    const char* user;
    const char* password;
    const char* host;
    const char* port;
    const char* database;
    const char* path;
    const char* canonical;
  } cases[] = {
      {"dovek://ann:pw@db.example:6432/sales/eu/orders", "ann", "pw", "db.example", "6432", "sales",
       "/eu/orders", "dovek://db.example:6432/sales/eu/orders"},
      {"DOVEK://db.example/sales", "", "", "db.example", "", "sales", "",
       "dovek://db.example/sales"},
      // A socket directory, and user information with escapes and an '@' in the password.
      {"dovek://a%20b:p@ss%3Aw@%2Frun%2Fpostgresql/my%20db/x", "a b", "p@ss:w", "/run/postgresql",
       "", "my db", "/x", "dovek://%2Frun%2Fpostgresql/my%20db/x"},
      {"dovek://ann@[::1]:5432/d/./a//b/../c", "ann", "", "::1", "5432", "d", "/a/c",
       "dovek://[::1]:5432/d/a/c"},
      // ".." never climbs above the database.
      {"dovek://h/d/../../f", "", "", "h", "", "d", "/f", "dovek://h/d/f"},
      {"dovek://ann:@h/d/", "ann", "", "h", "", "d", "", "dovek://h/d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RemoteName name;
    ASSERT_EQ(ParseRemoteName(c.text, &name), 0);
    EXPECT_EQ(name.user, c.user);
    EXPECT_EQ(name.password, c.password);
    EXPECT_EQ(name.host, c.host);
    EXPECT_EQ(name.port, c.port);
    EXPECT_EQ(name.database, c.database);
    EXPECT_EQ(name.path, c.path);
    EXPECT_EQ(name.Canonical(), c.canonical);
    // The canonical form parses back to itself and carries no user information.
    RemoteName again;
    ASSERT_EQ(ParseRemoteName(name.Canonical().c_str(), &again), 0);
    EXPECT_EQ(again.Canonical(), name.Canonical());
    EXPECT_TRUE(again.user.empty());
  }
}

TEST(RemoteName, RefusedNamesAndNamesOfThisMachine) {
  const struct {
    const char* text;
    int32_t status;
  } cases[] = {
      {"dovek://h", DOVEK_STATUS_CODE_INVALID_URI},        // no database
      {"dovek://h/", DOVEK_STATUS_CODE_INVALID_URI},       // an empty database
      {"dovek://@h/d", DOVEK_STATUS_CODE_INVALID_URI},     // '@' without a user
      {"dovek://:pw@h/d", DOVEK_STATUS_CODE_INVALID_URI},  // a password without a user
      {"dovek://h:0/d", DOVEK_STATUS_CODE_INVALID_URI},    // ports 1..65535
      {"dovek://h:65536/d", DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://h:54x/d", DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://h:/d", DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://[::1/d", DOVEK_STATUS_CODE_INVALID_URI},  // an unclosed address
      {"dovek://[::1]x/d", DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://h/d%2", DOVEK_STATUS_CODE_INVALID_URI},  // a cut escape
      {"dovek://h/d%zz", DOVEK_STATUS_CODE_INVALID_URI},
      {"dovek://u:p%00w@h/d", DOVEK_STATUS_CODE_INVALID_URI},  // a zero byte would cut it
      {"dovek://h/d\n", DOVEK_STATUS_CODE_INVALID_URI},
      {"http://h/d", DOVEK_STATUS_CODE_INVALID_URI},
      // This machine's names are not remote.
      {"dovek:///tmp", DOVEK_STATUS_CODE_NOT_SUPPORTED},
      {"dovek://LocalHost/tmp", DOVEK_STATUS_CODE_NOT_SUPPORTED},
      {"dovek://ann:pw@localhost/tmp", DOVEK_STATUS_CODE_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RemoteName name;
    EXPECT_EQ(ParseRemoteName(c.text, &name), c.status);
    EXPECT_TRUE(name.password.empty()) << "a refused name keeps no password";
    EXPECT_EQ(IsRemoteName(c.text), c.status != DOVEK_STATUS_CODE_NOT_SUPPORTED &&
                                        std::string(c.text).rfind("http", 0) != 0);
  }
  EXPECT_FALSE(IsRemoteName(nullptr));
  EXPECT_FALSE(IsRemoteName("relative/name"));
}

TEST(RemoteName, RelativeNamesUnderARemoteCurrentDirectory) {
  const std::string remote = "dovek://h:1/d/top";
  const struct {
    std::string current;
    const char* name;
    bool directory;
    int32_t status;
    bool remote;
    const char* canonical;
  } cases[] = {
      {remote, "f", false, 0, true, "dovek://h:1/d/top/f"},
      {remote, "sub/../g", false, 0, true, "dovek://h:1/d/top/g"},
      {remote, "../../../f", false, 0, true, "dovek://h:1/d/f"},
      {remote, "..", true, 0, true, "dovek://h:1/d"},  // a directory may be the database
      {remote, "..", false, DOVEK_STATUS_CODE_INVALID_FILE_NAME, false, ""},  // a file may not
      {remote, "f/", false, DOVEK_STATUS_CODE_INVALID_FILE_NAME, false, ""},
      {remote, "sub/", true, 0, true, "dovek://h:1/d/top/sub"},
      {remote, "/tmp/local", false, 0, false, ""},  // an absolute path stays local
      {remote, "dovek://u:pw@other/e/f", false, 0, true, "dovek://other/e/f"},
      {remote, "dovek://other/e", false, DOVEK_STATUS_CODE_INVALID_FILE_NAME, false, ""},
      {remote, "dovek://other", false, DOVEK_STATUS_CODE_INVALID_URI, false, ""},
      {"/home/x", "f", false, 0, false, ""},  // a local directory
      {"/home/x", "dovek://h/d/f", false, 0, true, "dovek://h/d/f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + " + " + c.name);
    bool is_remote = true;
    std::string canonical;
    EXPECT_EQ(ResolveRemoteName(c.current, c.name, c.directory, &is_remote, &canonical), c.status);
    EXPECT_EQ(is_remote, c.remote);
    if (c.remote) {
      EXPECT_EQ(canonical, c.canonical);
    }
  }
}

// Without a session with the server every file operation on a remote name is refused, and leaves
// nothing behind on this machine.
TEST(RemoteName, FileOperationsOnRemoteNamesNeedALogin) {
  dovek_client client = nullptr;
  ASSERT_EQ(DovekClientAllocate(&client, 1, 1), 0);
  dovek_file_attributes attributes = nullptr;
  ASSERT_EQ(DovekFileAttributesAllocate(&attributes), 0);
  ASSERT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, 8), 0);
  const char* name = "dovek://user:pw@db.example/sales/orders";
  EXPECT_EQ(DovekClientFileCreate(client, attributes, nullptr, name, DOVEK_CREATE_MODE_OVERWRITE,
                                  DOVEK_LOCATION_MODE_DEFAULT),
            DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  dovek_file file = nullptr;
  EXPECT_EQ(DovekClientFileOpen(client, &file, name, nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT),
            DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  EXPECT_EQ(DovekClientFileDelete(client, name), DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  EXPECT_EQ(DovekClientFileRename(client, name, "dovek://db.example/sales/other"),
            DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  EXPECT_EQ(DovekClientFileDelete(client, "dovek://db.example/sales"),
            DOVEK_STATUS_CODE_INVALID_FILE_NAME);
  DovekFileAttributesFree(attributes);
  DovekClientFree(client);
}

TEST(PgStatus, SqlstatesAndRefusedLogins) {
  EXPECT_EQ(StatusFromSqlstate("55P03", LockTarget::kRecord), DOVEK_STATUS_CODE_RECORD_LOCKED);
  EXPECT_EQ(StatusFromSqlstate("55P03", LockTarget::kFile), DOVEK_STATUS_CODE_FILE_LOCKED);
  EXPECT_EQ(StatusFromSqlstate("08006"), DOVEK_STATUS_CODE_IO_ERROR);   // by its class
  EXPECT_EQ(StatusFromSqlstate("53100"), DOVEK_STATUS_CODE_DISK_FULL);  // before its class
  EXPECT_EQ(StatusFromSqlstate("23505"), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_EQ(StatusFromSqlstate(nullptr), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(StatusFromSqlstate("2350"), DOVEK_STATUS_CODE_IO_ERROR);
  const struct {
    const char* message;
    int32_t status;
  } logins[] = {
      {"connection to server on socket \"/s/.s.PGSQL.5432\" failed: FATAL:  28P01: password "
       "authentication failed for user \"ann\"\n",
       DOVEK_STATUS_CODE_ACCESS_DENIED},
      {"connection to server at \"h\" (10.0.0.1), port 5432 failed: SCHWERWIEGEND:  3D000: "
       "Datenbank \xC2\xBB"
       "d\xC2\xAB existiert nicht\n",
       DOVEK_STATUS_CODE_FILE_NOT_FOUND},
      {"connection to server on socket \"/s/.s.PGSQL.5432\" failed: No such file or directory\n",
       DOVEK_STATUS_CODE_IO_ERROR},
      {"could not translate host name \"x\" to address: Name or service not known\n",
       DOVEK_STATUS_CODE_IO_ERROR},
  };
  PGconn* connection = PQconnectStart("");  // a connection object to ask; never used
  ASSERT_NE(connection, nullptr);
  for (const auto& c : logins) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(StatusFromConnectionFailure(connection, c.message), c.status);
  }
  PQfinish(connection);
}

}  // namespace
}  // namespace dovek::engine
