// The tool works on a directory of a PostgreSQL server as on one of this machine: --dir names
// the location, the password comes from DOVEK_PASSWORD, never from the command line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "pg_test_server.h"
#include "tool_fixture.h"

namespace dovek::test {
namespace {

class ServerDirectoryTest : public ToolTest {};

TEST_F(ServerDirectoryTest, CommandsWorkOnAServersDirectoryWithThePasswordFromTheEnvironment) {
  DOVEK_REQUIRE_PG_SERVER(server);
  PasswordRole role(server, "s3cret:/@pw");  // dropped after the database, which names it
  ScratchDatabase database(server);
  server.Admin("GRANT ALL ON DATABASE \"" + database.name() + "\" TO \"" + role.name() + "\"",
               database.name());
  server.Admin("GRANT ALL ON SCHEMA public TO \"" + role.name() + "\"", database.name());
  const std::string directory = server.Uri(database.name(), role.name()) + "/tool";

  // Without the password the server refuses the login, and the tool says so.
  unsetenv("DOVEK_PASSWORD");
  ToolResult refused = Run({"--dir", directory, "create", "cities"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.err.find("cannot log in"), std::string::npos) << refused.err;

  setenv("DOVEK_PASSWORD", "s3cret:/@pw", 1);
  RunOk({"--dir", directory, "create", "cities"});
  EXPECT_EQ(RunOk({"--dir", directory, "put", "cities", R"({"name": "Bern", "pop": 134000})"}),
            "1\n");
  WriteFile("more.jsonl",
            "{\"name\": \"Zug\", \"pop\": 30000}\n"
            "{\"name\": \"Geneva\", \"pop\": 203000}\n");
  EXPECT_NE(RunOk({"--dir", directory, "import", "cities", "more.jsonl"}).find("imported 2"),
            std::string::npos);
  RunOk({"--dir", directory, "index", "create", "cities", "pop"});
  EXPECT_EQ(RunOk({"--dir", directory, "query", "cities", R"({"pop": {"$gt": 100000}})"}),
            "{\"name\":\"Bern\",\"pop\":134000}\n{\"name\":\"Geneva\",\"pop\":203000}\n");
  EXPECT_EQ(RunOk({"--dir", directory, "get", "cities", "2"}),
            "{\"name\":\"Zug\",\"pop\":30000}\n");
  RunOk({"--dir", directory, "drop", "cities"});
  EXPECT_EQ(Run({"--dir", directory, "get", "cities", "1"}).exit_status, 1);
  unsetenv("DOVEK_PASSWORD");
}

}  // namespace
}  // namespace dovek::test
