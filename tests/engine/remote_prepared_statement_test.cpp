// The statements a session prepares (QueryPrepared) against a server: one that the server made
// but whose run failed stays the session's, so that the same text runs again later, outside a
// transaction and after a transaction that the failure aborted; one whose prepare was refused
// (in an aborted transaction) is prepared afresh once the transaction is over.
#include <gtest/gtest.h>

#include <string>

#include "dovekC.h"
#include "pg_session.h"
#include "pg_test_server.h"
#include "remote_sessions.h"

namespace dovek::test {
namespace {

using engine::PgResult;
using engine::PgSession;
using engine::PgText;

class RemotePreparedStatement : public ::testing::Test {
 protected:
  void TearDown() override { DovekClientFree(client_); }
  PgSession* Login(const PgTestServer& server) {
    EXPECT_EQ(DovekClientAllocate(&client_, 1, 1), 0);
    const std::string uri = server.Uri();
    EXPECT_EQ(DovekClientLogin(client_, uri.c_str()), 0);
    return engine::FindRemoteSession(DovekClientGetClientIdentifier(client_), uri);
  }
  // 1 / divisor as the server gives it (a bigint), or -1 when the statement failed.
  static int64_t Divide(PgSession& session, const std::string& sql, const char* divisor) {
    PgResult result;
    const std::string text = divisor;
    if (session.QueryPrepared(sql, {PgText(text)}, &result) != 0) return -1;
    return engine::PgInt8(result.get(), 0, 0);
  }
  // How many statements of this text the session holds on the server.
  static std::string HeldOnServer(PgSession& session, const std::string& sql) {
    PgResult result;
    EXPECT_EQ(session.Query("SELECT count(*) FROM pg_prepared_statements WHERE statement = $1",
                            {sql.c_str()}, &result),
              0);
    return PQgetvalue(result.get(), 0, 0);
  }

  dovek_client client_ = nullptr;
};

TEST_F(RemotePreparedStatement, AStatementWhoseRunFailedRunsAgainInTheSameSession) {
  DOVEK_REQUIRE_PG_SERVER(server);
  PgSession* session = Login(server);
  ASSERT_NE(session, nullptr);
  // The prepare succeeds, the run meets division_by_zero.
  const std::string sql = "SELECT (1 / $1::int)::bigint";
  EXPECT_EQ(Divide(*session, sql, "0"), -1);
  EXPECT_NE(session->last_status(), 0);
  EXPECT_EQ(Divide(*session, sql, "1"), 1);
  EXPECT_EQ(Divide(*session, sql, "0"), -1);
  EXPECT_EQ(Divide(*session, sql, "1"), 1);
  EXPECT_EQ(HeldOnServer(*session, sql), "1") << "prepared once";

  // The same inside a transaction, which the failed run aborts.
  const std::string in_transaction = "SELECT (2 / $1::int)::bigint";
  ASSERT_EQ(session->Execute("BEGIN"), 0);
  EXPECT_EQ(Divide(*session, in_transaction, "0"), -1);
  // A text first seen in the aborted transaction: its prepare is refused, nothing is held.
  const std::string refused = "SELECT (3 / $1::int)::bigint";
  EXPECT_EQ(Divide(*session, refused, "1"), -1);
  EXPECT_EQ(Divide(*session, in_transaction, "1"), -1) << "the transaction is aborted";
  ASSERT_EQ(session->Execute("ROLLBACK"), 0);
  EXPECT_EQ(Divide(*session, in_transaction, "1"), 2);
  EXPECT_EQ(Divide(*session, refused, "1"), 3);
  EXPECT_EQ(HeldOnServer(*session, in_transaction), "1");
  EXPECT_EQ(HeldOnServer(*session, refused), "1");
  EXPECT_EQ(Divide(*session, sql, "1"), 1);
}

}  // namespace
}  // namespace dovek::test
