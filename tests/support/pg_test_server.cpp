#include "pg_test_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dovek::test {

// Looks at each input character once, so the '%' of an escape is not escaped again: "/tmp/a:b"
// becomes "%2Ftmp%2Fa%3Ab".
std::string PercentEncode(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '/' ? "%2F" : c == '%' ? "%25" : c == ':' ? "%3A" : std::string(1, c);
  }
  return out;
}

namespace {

// The process id keeps concurrent test processes apart and the counter keeps names within one
// process apart: in process 4321 the first name for "dovek_role_" is "dovek_role_4321_1".
std::string UniqueName(const char* prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

const PgTestServer* PgTestServer::Get(std::string* reason) {
  // The initializer runs once, even with several threads calling, so later changes to the variable
  // have no effect.
  static PgTestServer* server = []() -> PgTestServer* {
    const char* conninfo = std::getenv("DOVEK_PG_CONNINFO");
    if (conninfo == nullptr || conninfo[0] == '\0') return nullptr;
    auto* made = new PgTestServer();
    made->conninfo_ = conninfo;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo, &error);
    // An unparsable string still gives an object, so callers do not mistake it for an unset
    // variable and skip.
    if (options == nullptr) {
      PQfreemem(error);
      made->database_ = "";  // reported by every use
      return made;
    }
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      const std::string value = o->val != nullptr ? o->val : "";
      const std::string keyword = o->keyword;
      if (keyword == "host") made->host_ = value;
      if (keyword == "port") made->port_ = value;
      if (keyword == "dbname") made->database_ = value;
      if (keyword == "user") made->user_ = value;
    }
    PQconninfoFree(options);
    return made;
  }();
  // Kept outside the one-time initializer so that every caller gets the reason, not just the
  // first.
  if (server == nullptr) {
    *reason =
        "DOVEK_PG_CONNINFO is not set: no PostgreSQL server to test remote files against "
        "(./run test starts one)";
  }
  return server;
}

std::string PgTestServer::Uri(const std::string& database, const std::string& user_info) const {
  // A given user_info goes in unescaped, because encoding it would also turn the ':' between name
  // and password into "%3A".
  std::string uri = "dovek://" + (user_info.empty() ? PercentEncode(user_) : user_info) + "@" +
                    PercentEncode(host_);
  if (!port_.empty()) uri += ":" + port_;
  return uri + "/" + PercentEncode(database);
}

std::string PgTestServer::LogFile() const {
  const char* directory = std::getenv("DOVEK_PG_SERVER_DIR");
  return directory != nullptr ? std::string(directory) + "/server.log" : "";
}

std::string PgTestServer::Admin(const std::string& sql, const std::string& database) const {
  // With expansion on (the final 1), libpq expands the first dbname as a whole connection string;
  // the second then overrides just the database in it.
  const char* keywords[] = {"dbname", "dbname", nullptr};
  const std::string name = database.empty() ? database_ : database;
  const char* values[] = {conninfo_.c_str(), name.c_str(), nullptr};
  std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdbParams(keywords, values, 1),
                                                          &PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    ADD_FAILURE() << "cannot reach the test server: " << PQerrorMessage(connection.get());
    return "";
  }
  // Drops notices, such as the one DROP ... IF EXISTS raises for a missing object, which libpq
  // would otherwise print to stderr.
  PQsetNoticeProcessor(
      connection.get(), [](void*, const char*) {}, nullptr);
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()),
                                                       &PQclear);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    ADD_FAILURE() << sql << ": " << PQerrorMessage(connection.get());
    return "";
  }
  if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return "";
  return PQgetvalue(result.get(), 0, 0);
}

ScratchDatabase::ScratchDatabase(const PgTestServer& server)
    : server_(server), name_(UniqueName("dovek_scratch_")) {
  server_.Admin("CREATE DATABASE " + name_);
}

ScratchDatabase::~ScratchDatabase() {
  server_.Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

PasswordRole::PasswordRole(const PgTestServer& server, const std::string& password)
    : server_(server), name_(UniqueName("dovek_role_")) {
  server_.Admin("CREATE ROLE " + name_ + " LOGIN PASSWORD '" + password +
                "' IN ROLE dovek_password_users");
}

PasswordRole::~PasswordRole() {
  // Its sessions go first: a role that still has one cannot be dropped.
  server_.Admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '" +
                name_ + "'");
  server_.Admin("DROP ROLE IF EXISTS " + name_);
}

namespace {

std::string ServerScript() { return std::string(DOVEK_TEST_SUPPORT_DIR) + "/pg_server.sh"; }

}  // namespace

OwnPgServer::OwnPgServer() {
  FILE* output = popen((ServerScript() + " start").c_str(), "r");
  char line[512];
  while (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
    const std::string text(line);
    const std::string mark = "export DOVEK_PG_SERVER_DIR='";
    if (text.rfind(mark, 0) == 0) {
      // Takes what lies between the mark and the last quote: a line ending in DIR='/tmp/x' yields
      // /tmp/x.
      directory_ = text.substr(mark.size(), text.rfind('\'') - mark.size());
    }
  }
  if (output != nullptr) pclose(output);
}

OwnPgServer::~OwnPgServer() { Stop(); }

std::string OwnPgServer::Uri() const {
  return "dovek://postgres@" + PercentEncode(directory_) + ":55432/dovek_test";
}

bool OwnPgServer::Run(const char* command) {
  if (directory_.empty()) return false;
  return std::system((ServerScript() + " " + command + " '" + directory_ + "'").c_str()) == 0;
}

bool OwnPgServer::Halt() { return Run("halt"); }
bool OwnPgServer::Resume() { return Run("resume"); }

void OwnPgServer::Stop() {
  if (directory_.empty()) return;
  EXPECT_TRUE(Run("stop"));
  // Cleared even if the script failed, so the destructor does not stop the server a second time.
  directory_.clear();
}

}  // namespace dovek::test
