// The PostgreSQL server the remote tests run against: the one DOVEK_PG_CONNINFO names (./run test
// starts a throwaway one, tests/support/pg_server.sh). Without it the remote tests skip, saying
// why; under CI=true they fail instead, since there the server is part of the run.
#ifndef DOVEK_TESTS_PG_TEST_SERVER_H
#define DOVEK_TESTS_PG_TEST_SERVER_H

#include <gtest/gtest.h>

#include <string>

namespace dovek::test {

// A socket directory, a role or a database name as a URI spells it: '/', ':' and '%' escaped
// (enough for the names the tests make).
std::string PercentEncode(const std::string& text);

class PgTestServer {
 public:
  // The server, or null when DOVEK_PG_CONNINFO is unset (*reason says so).
  static const PgTestServer* Get(std::string* reason);

  // "dovek://USER_INFO@HOST:PORT/DATABASE": the host is the server's socket directory,
  // percent-encoded. USER_INFO defaults to the administrator, who logs in without a password.
  std::string Uri(const std::string& database, const std::string& user_info = "") const;
  // The administrator's login to the test database.
  std::string Uri() const { return Uri(database_); }
  const std::string& database() const { return database_; }
  // The server's log file when the server is the one ./run started, else "".
  std::string LogFile() const;

  // Runs `sql` as the administrator on `database` (the test database when empty) and gives the
  // first column of the first row ("" when none). A failure fails the test with the message.
  std::string Admin(const std::string& sql, const std::string& database = "") const;

 private:
  std::string conninfo_;
  std::string host_, port_, database_, user_;
};

// A database of its own for one test, dropped (with its sessions) at the end.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const PgTestServer& server);
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  const std::string& name() const { return name_; }

 private:
  const PgTestServer& server_;
  std::string name_;
};

// A login role in the group whose logins need a password (pg_server.sh), dropped at the end.
class PasswordRole {
 public:
  PasswordRole(const PgTestServer& server, const std::string& password);
  ~PasswordRole();
  PasswordRole(const PasswordRole&) = delete;
  PasswordRole& operator=(const PasswordRole&) = delete;
  const std::string& name() const { return name_; }

 private:
  const PgTestServer& server_;
  std::string name_;
};

// A server of the test's own (pg_server.sh), for tests that stop it: the shared one stays up.
// A server that did not start leaves started() false; the destructor stops and removes it.
class OwnPgServer {
 public:
  OwnPgServer();
  ~OwnPgServer();
  OwnPgServer(const OwnPgServer&) = delete;
  OwnPgServer& operator=(const OwnPgServer&) = delete;
  bool started() const { return !directory_.empty(); }
  // The administrator's login to its database ("dovek://postgres@SOCKET:PORT/dovek_test").
  std::string Uri() const;
  // Stops the server and keeps its data; Resume starts it again on the same socket. Each gives
  // whether it worked.
  bool Halt();
  bool Resume();
  // Stops the server for good and removes its directory.
  void Stop();

 private:
  bool Run(const char* command);
  std::string directory_;
};

}  // namespace dovek::test

// Declares `server` (const PgTestServer&), or skips the test (fails it under CI=true).
#define DOVEK_REQUIRE_PG_SERVER(server)                                                       \
  std::string dovek_pg_reason_;                                                               \
  const ::dovek::test::PgTestServer* dovek_pg_server_ =                                       \
      ::dovek::test::PgTestServer::Get(&dovek_pg_reason_);                                    \
  if (dovek_pg_server_ == nullptr) {                                                          \
    const char* dovek_ci_ = std::getenv("CI");                                                \
    if (dovek_ci_ != nullptr && std::string(dovek_ci_) == "true") FAIL() << dovek_pg_reason_; \
    GTEST_SKIP() << dovek_pg_reason_;                                                         \
  }                                                                                           \
  const ::dovek::test::PgTestServer& server = *dovek_pg_server_

#endif  // DOVEK_TESTS_PG_TEST_SERVER_H
