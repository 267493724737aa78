// Login and Logout with a PostgreSQL server: the session they open and end, refused logins
// (ACCESS_DENIED and nothing of the password anywhere), servers that are not there or stop, the
// catalog made on first use (once, by processes that meet a new database together), a remote
// current directory, and a forked child that must leave its parent's session alone.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog.h"
#include "dovekC.h"
#include "pg_session.h"
#include "pg_test_server.h"
#include "processes_together.h"
#include "remote_sessions.h"
#include "stderr_capture.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

using engine::FindRemoteSession;
using engine::PgSession;
using engine::ReadCatalogVersion;

struct Client {
  Client() { EXPECT_EQ(DovekClientAllocate(&handle, 1, 1), 0); }
  ~Client() { DovekClientFree(handle); }
  int32_t id() const { return DovekClientGetClientIdentifier(handle); }
  dovek_client handle = nullptr;
};

// The number of the server's sessions that belong to `client` of this process.
std::string SessionsOf(const PgTestServer& server, const Client& client) {
  return server.Admin(
      "SELECT count(*) FROM pg_stat_activity WHERE application_name LIKE 'dovek client " +
      std::to_string(client.id()) + " pid " + std::to_string(getpid()) + " host %'");
}

// A session that ended on the client's side leaves the server a moment later.
bool SessionsBecome(const PgTestServer& server, const Client& client, const std::string& count) {
  for (int round = 0; round < 200; ++round) {
    if (SessionsOf(server, client) == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

PgSession* SessionOf(const Client& client, const std::string& uri) {
  return FindRemoteSession(client.id(), uri);
}

// What the file holds from byte `from` on ("" when it cannot be read).
std::string ReadFileFrom(const std::string& path, std::streamoff from) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(from);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::streamoff FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// A password that no other test, and no earlier run against the same server, has used: the
// server's log is shared by them all.
std::string UniquePassword(const char* prefix) {
  return prefix + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
}

TEST(RemoteLogin, LoginOpensASessionThatLogoutEnds) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string uri = server.Uri(database.name());
  Client client;
  ASSERT_EQ(DovekClientLogin(client.handle, uri.c_str()), 0);
  EXPECT_EQ(SessionsOf(server, client), "1");
  // The catalog is there, empty, of this engine's version.
  EXPECT_EQ(server.Admin("SELECT version FROM dovek.catalog_version", database.name()), "1");
  EXPECT_EQ(server.Admin("SELECT count(*) FROM dovek.files", database.name()), "0");
  // A second login replaces the session instead of adding one.
  ASSERT_EQ(DovekClientLogin(client.handle, uri.c_str()), 0);
  EXPECT_TRUE(SessionsBecome(server, client, "1"));
  // The session is known by server and database: other user information reaches it.
  const std::string other_user = server.Uri(database.name(), "someone:else");
  EXPECT_EQ(DovekClientLogout(client.handle, other_user.c_str()), 0);
  EXPECT_TRUE(SessionsBecome(server, client, "0"));
  EXPECT_EQ(DovekClientLogout(client.handle, uri.c_str()), DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  // Free ends what Logout did not.
  {
    Client second;
    ASSERT_EQ(DovekClientLogin(second.handle, uri.c_str()), 0);
    EXPECT_EQ(SessionsOf(server, second), "1");
    DovekClientFree(second.handle);
    EXPECT_TRUE(SessionsBecome(server, second, "0"));
    second.handle = nullptr;
  }
}

TEST(RemoteLogin, ARefusedLoginIsAccessDeniedAndLeavesNoTraceOfThePassword) {
  DOVEK_REQUIRE_PG_SERVER(server);
  const std::string right = UniquePassword("Rt-8w2k-");
  const std::string wrong = UniquePassword("Wr-5j3p-");
  PasswordRole role(server, right);  // dropped after the database, which holds its catalog
  ScratchDatabase database(server);
  server.Admin("GRANT CREATE ON DATABASE " + database.name() + " TO " + role.name());
  // The log is read from here on: the lines of the logins, not those of other tests or of the
  // role's making (whose statement carries the password).
  const std::string log_file = server.LogFile();
  const std::streamoff log_start = log_file.empty() ? 0 : FileSize(log_file);
  Client client;
  const std::string output = CaptureStandardError([&] {
    EXPECT_EQ(DovekClientLogin(client.handle,
                               server.Uri(database.name(), role.name() + ":" + wrong).c_str()),
              DOVEK_STATUS_CODE_ACCESS_DENIED);
    EXPECT_EQ(DovekClientLogin(client.handle, server.Uri(database.name(), role.name()).c_str()),
              DOVEK_STATUS_CODE_ACCESS_DENIED)
        << "no password at all";
    EXPECT_EQ(DovekClientLogin(client.handle,
                               server.Uri(database.name(), "no_such_role_here:" + wrong).c_str()),
              DOVEK_STATUS_CODE_ACCESS_DENIED);
    EXPECT_EQ(DovekClientLogin(client.handle,
                               server.Uri("no_such_database", role.name() + ":" + right).c_str()),
              DOVEK_STATUS_CODE_FILE_NOT_FOUND);
    EXPECT_EQ(DovekClientLogin(client.handle,
                               server.Uri(database.name(), role.name() + ":" + right).c_str()),
              0);
  });
  EXPECT_EQ(output, "") << "a login writes nothing to the standard error stream";
  const std::string uri = server.Uri(database.name());
  PgSession* session = SessionOf(client, uri);
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(PQpass(session->connection()), "") << "libpq's copy of the password is wiped";
  int32_t version = 0;
  EXPECT_EQ(ReadCatalogVersion(*session, &version), 0);
  // The refused logins left the session as it was: only the right one made one.
  EXPECT_EQ(
      server.Admin("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role.name() + "'"),
      "1");
  if (log_file.empty()) GTEST_SKIP() << "the server's log is not at hand";
  // The server writes a refusal to its log before it answers the client, so the lines are there.
  const std::string log = ReadFileFrom(log_file, log_start);
  // The server logged the refusals, naming the role, and nothing of either password.
  EXPECT_NE(log.find("password authentication failed for user \"" + role.name() + "\""),
            std::string::npos);
  EXPECT_EQ(log.find(right), std::string::npos);
  EXPECT_EQ(log.find(wrong), std::string::npos);
}

TEST(RemoteLogin, AServerThatIsNotThereOrGoesAwayIsAnIoError) {
  DOVEK_REQUIRE_PG_SERVER(server);
  TempDirectory empty;  // a socket directory where no server listens
  Client client;
  EXPECT_EQ(
      DovekClientLogin(client.handle,
                       ("dovek://postgres@" + PercentEncode(empty.path()) + ":55432/d").c_str()),
      DOVEK_STATUS_CODE_IO_ERROR);
  // A session that the server ends reports IO_ERROR; a new login brings it back.
  const std::string uri = server.Uri();
  ASSERT_EQ(DovekClientLogin(client.handle, uri.c_str()), 0);
  server.Admin(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name "
      "LIKE 'dovek client " +
      std::to_string(client.id()) + " pid " + std::to_string(getpid()) + " host %'");
  int32_t version = 0;
  EXPECT_EQ(ReadCatalogVersion(*SessionOf(client, uri), &version), DOVEK_STATUS_CODE_IO_ERROR);
  ASSERT_EQ(DovekClientLogin(client.handle, uri.c_str()), 0);
  EXPECT_EQ(ReadCatalogVersion(*SessionOf(client, uri), &version), 0);
  EXPECT_EQ(version, 1);
  // A server that stops: its sessions report IO_ERROR, and so does a login until it is back.
  OwnPgServer own;
  ASSERT_TRUE(own.started());
  const std::string own_uri = own.Uri();
  ASSERT_EQ(DovekClientLogin(client.handle, own_uri.c_str()), 0);
  own.Stop();
  EXPECT_EQ(ReadCatalogVersion(*SessionOf(client, own_uri), &version), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(DovekClientLogin(client.handle, own_uri.c_str()), DOVEK_STATUS_CODE_IO_ERROR);
  EXPECT_EQ(DovekClientLogout(client.handle, own_uri.c_str()), 0);
}

TEST(RemoteLogin, ProcessesThatMeetANewDatabaseTogetherMakeItsCatalogOnce) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  const std::string uri = server.Uri(database.name());
  const std::vector<int> statuses = RunInProcessesTogether(6, [&] {
    dovek_client client = nullptr;
    if (DovekClientAllocate(&client, 2, 2) != 0) return 101;
    const int32_t status = DovekClientLogin(client, uri.c_str());
    DovekClientFree(client);
    return static_cast<int>(status);
  });
  EXPECT_EQ(statuses, std::vector<int>(6, 0));
  EXPECT_EQ(server.Admin("SELECT count(*) FROM dovek.catalog_version", database.name()), "1");
  EXPECT_EQ(server.Admin("SELECT version FROM dovek.catalog_version", database.name()), "1");
}

TEST(RemoteLogin, ADatabaseWhereTheCatalogCannotBeIsRefusedAndLeftAlone) {
  DOVEK_REQUIRE_PG_SERVER(server);
  const struct {
    const char* what;
    const char* setup;   // run as the administrator in a fresh database
    bool as_plain_role;  // log in as a role without the CREATE privilege
    int32_t status;
    const char* check;  // as the administrator afterwards: must give "t"
  } cases[] = {
      {"a schema dovek of someone else's", "CREATE SCHEMA dovek; CREATE TABLE dovek.mine (x int)",
       false, DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE,
       "SELECT to_regclass('dovek.mine') IS NOT NULL AND to_regclass('dovek.files') IS NULL"},
      {"a catalog of a later version",
       "CREATE SCHEMA dovek; CREATE TABLE dovek.catalog_version (only_row boolean PRIMARY KEY, "
       "version integer); INSERT INTO dovek.catalog_version VALUES (true, 2)",
       false, DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE,
       "SELECT version = 2 AND to_regclass('dovek.files') IS NULL FROM dovek.catalog_version"},
      {"a role that may not create it", "SELECT 1", true, DOVEK_STATUS_CODE_ACCESS_DENIED,
       "SELECT NOT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'dovek')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PasswordRole role(server, "plain-pw");
    ScratchDatabase database(server);
    server.Admin(c.setup, database.name());
    const std::string uri = c.as_plain_role ? server.Uri(database.name(), role.name() + ":plain-pw")
                                            : server.Uri(database.name());
    Client client;
    EXPECT_EQ(DovekClientLogin(client.handle, uri.c_str()), c.status);
    EXPECT_EQ(SessionOf(client, uri), nullptr);
    EXPECT_EQ(server.Admin(c.check, database.name()), "t");
  }
}

TEST(RemoteLogin, ARemoteCurrentDirectoryIsALocationInADatabaseLoggedInTo) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Client client;
  const std::string uri = server.Uri();
  const std::string directory = uri + "/reports/2026";
  EXPECT_EQ(DovekClientSetCurrentDirectory(client.handle, directory.c_str()),
            DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  ASSERT_EQ(DovekClientLogin(client.handle, uri.c_str()), 0);
  // The password given with the directory is not kept: the directory has no user information.
  const std::string with_password =
      server.Uri(server.database(), "postgres:secret-pw") + "/reports/2026";
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.handle, with_password.c_str()), 0);
  char current[4096];
  ASSERT_EQ(DovekClientGetCurrentDirectory(client.handle, 0, current, sizeof current), 0);
  const std::string canonical(current);
  EXPECT_EQ(canonical.find('@'), std::string::npos);
  EXPECT_EQ(canonical.find("secret-pw"), std::string::npos);
  EXPECT_EQ(canonical.substr(canonical.size() - 13), "/reports/2026");
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.handle, "../2025/q4"), 0);
  ASSERT_EQ(DovekClientGetCurrentDirectory(client.handle, 0, current, sizeof current), 0);
  EXPECT_EQ(std::string(current), canonical.substr(0, canonical.size() - 5) + "/2025/q4");
  // A relative name there names a file of that database (none yet).
  dovek_file file = nullptr;
  EXPECT_EQ(DovekClientFileOpen(client.handle, &file, "orders", nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT),
            DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  EXPECT_EQ(file, nullptr);
  // An absolute local directory leads back to this machine.
  TempDirectory local;
  ASSERT_EQ(DovekClientSetCurrentDirectory(client.handle, local.path().c_str()), 0);
  ASSERT_EQ(DovekClientGetCurrentDirectory(client.handle, 0, current, sizeof current), 0);
  EXPECT_EQ(std::string(current).rfind("dovek://", 0), std::string::npos);
}

TEST(RemoteLogin, AForkedChildThatEndsAnInheritedSessionLeavesTheParentsOpen) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Client client;
  const std::string uri = server.Uri();
  ASSERT_EQ(DovekClientLogin(client.handle, uri.c_str()), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int32_t status = DovekClientLogout(client.handle, uri.c_str());
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  int32_t version = 0;
  EXPECT_EQ(ReadCatalogVersion(*SessionOf(client, uri), &version), 0);
  EXPECT_EQ(SessionsOf(server, client), "1");
}

}  // namespace
}  // namespace dovek::test
