// The tool works on a directory of a PostgreSQL server as on one of this machine: --dir names
// the location, every command answers as it does on a local directory, and the password comes
// from DOVEK_PASSWORD or, on a terminal, from a prompt that does not echo it; never from the
// command line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// Every command, run on a local directory and on a server's, prints the same and ends the same.
TEST_F(ServerDirectoryTest, EveryCommandAnswersAsOnALocalDirectory) {
  DOVEK_REQUIRE_PG_SERVER(server);
  ScratchDatabase database(server);
  // With the server's own check of the files' btrees, the check's report is the local one.
  server.Admin("CREATE EXTENSION amcheck", database.name());
  const std::string remote = server.Uri(database.name()) + "/shelf";
  const std::string local = directory().File("shelf");
  ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
  WriteFile("more.jsonl",
            "{\"name\": \"Zug\", \"pop\": 30000}\n{\"name\": \"Chur\", \"pop\": 37000}\n");
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"create", "cities"},
      {"create", "towns"},
      {"create", "cities"},
      {"put", "cities", R"({"name": "Bern", "pop": 134000})"},
      {"put", "cities", R"({"name": "Basel", "pop": 173000})"},
      {"import", "cities", "more.jsonl"},
      {"update", "cities", "2", R"({"name": "Basel", "pop": 178000})"},
      {"delete", "cities", "3"},
      {"get", "cities", "3"},
      {"index", "create", "cities", "pop"},
      {"index", "list", "cities"},
      {"query", "cities", R"({"pop": {"$gt": 100000}})"},
      {"query", "cities", "{}", "--count"},
      {"export", "cities", "--format", "csv", "--fields", "name,pop"},
      {"info", "cities", "--json"},
      {"check", "cities"},
      {"list"},
      {"list", "-l"},
      {"rename", "towns", "villages"},
      {"rename", "cities", "villages"},
      {"salvage", "cities", "copy"},
      {"query", "copy", "{}"},
      {"index", "drop", "cities", "pop"},
      {"drop", "villages"},
      {"list"},
  };
  for (const auto& command : commands) {
    std::string text;
    for (const std::string& word : command) text += word + " ";
    SCOPED_TRACE(text);
    std::vector<std::string> on_disk = {"--dir", local};
    std::vector<std::string> on_server = {"--dir", remote};
    on_disk.insert(on_disk.end(), command.begin(), command.end());
    on_server.insert(on_server.end(), command.begin(), command.end());
    const ToolResult expected = Run(on_disk);
    const ToolResult got = Run(on_server);
    EXPECT_EQ(got.exit_status, expected.exit_status) << got.err << "\non disk: " << expected.err;
    EXPECT_EQ(got.out, expected.out);
  }
}

// What a terminal shows of a run of the tool whose standard input, output and error all are the
// terminal; `answer` is typed once the tool asks for a password.
struct TerminalRun {
  int exit_status = -1;
  std::string shown;
  bool asked = false;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& arguments, const std::string& answer) {
  TerminalRun run;
  std::vector<std::string> words = {DOVEK_TOOL_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (;;) {
    pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, 30000) <= 0) break;  // a tool that hangs fails the test below
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the tool has closed the terminal
    run.shown.append(buffer, static_cast<size_t>(got));
    if (!run.asked && run.shown.find("Password for ") != std::string::npos) {
      run.asked = true;
      const std::string line = answer + "\n";
      if (write(terminal, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(ServerDirectoryTest, OnATerminalThePasswordIsAskedForAndNeverEchoed) {
  DOVEK_REQUIRE_PG_SERVER(server);
  const std::string password = "Typed-7q4-secret";
  PasswordRole role(server, password);
  ScratchDatabase database(server);
  server.Admin("GRANT ALL ON DATABASE \"" + database.name() + "\" TO \"" + role.name() + "\"",
               database.name());
  const std::string directory = server.Uri(database.name(), role.name()) + "/tool";
  unsetenv("DOVEK_PASSWORD");
  const TerminalRun made = RunOnTerminal({"--dir", directory, "create", "notes"}, password);
  EXPECT_TRUE(made.asked) << made.shown;
  EXPECT_EQ(made.exit_status, 0) << made.shown;
  EXPECT_EQ(made.shown.find(password), std::string::npos) << "echoed: " << made.shown;
  const TerminalRun listed = RunOnTerminal({"--dir", directory, "list"}, password);
  EXPECT_EQ(listed.exit_status, 0) << listed.shown;
  EXPECT_NE(listed.shown.find("notes"), std::string::npos) << listed.shown;
  EXPECT_EQ(listed.shown.find(password), std::string::npos) << "echoed: " << listed.shown;

  // A wrong password typed is refused, and what was typed is shown nowhere.
  const TerminalRun wrong = RunOnTerminal({"--dir", directory, "list"}, "Wrong-3k9-typed");
  EXPECT_TRUE(wrong.asked);
  EXPECT_EQ(wrong.exit_status, 1);
  EXPECT_NE(wrong.shown.find("cannot log in"), std::string::npos) << wrong.shown;
  EXPECT_EQ(wrong.shown.find("Wrong-3k9-typed"), std::string::npos) << wrong.shown;

  // With DOVEK_PASSWORD set, nothing is asked, even when it is wrong; without a terminal neither.
  setenv("DOVEK_PASSWORD", "Env-wrong-5t2", 1);
  const TerminalRun from_environment = RunOnTerminal({"--dir", directory, "list"}, password);
  EXPECT_FALSE(from_environment.asked) << from_environment.shown;
  EXPECT_EQ(from_environment.exit_status, 1);
  EXPECT_EQ(from_environment.shown.find("Env-wrong-5t2"), std::string::npos);
  unsetenv("DOVEK_PASSWORD");
  const ToolResult piped = Run({"--dir", directory, "list"}, password + "\n");
  EXPECT_EQ(piped.exit_status, 1);
  EXPECT_EQ(piped.err.find("Password for"), std::string::npos) << piped.err;
}

}  // namespace
}  // namespace dovek::test
