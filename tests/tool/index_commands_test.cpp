// index create|drop|list and the field indexes in info, through the real binary.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class IndexCommandsTest : public ToolTest {
 protected:
  void SetUp() override {
    WriteFile("people.jsonl",
              "{\"uid\":1,\"tags\":[\"a\"]}\n{\"uid\":2}\n{\"uid\":3,\"tags\":\"b\"}\n");
    RunOk({"import", "people", "people.jsonl"});
  }
};

TEST_F(IndexCommandsTest, CreateListQueryAndDrop) {
  RunOk({"index", "create", "people", "uid"});
  RunOk({"index", "create", "people", "tags"});
  const std::string listed = RunOk({"index", "list", "people"});
  EXPECT_THAT(listed, HasSubstr("uid                  current         3        0"));
  EXPECT_THAT(listed, HasSubstr("tags                 current         0        2"));
  EXPECT_EQ(RunOk({"query", "people", R"({"uid": 2})"}), "{\"uid\":2}\n");
  EXPECT_THAT(RunOk({"info", "people"}), HasSubstr("field indexes"));
  EXPECT_THAT(RunOk({"info", "people", "--json"}), HasSubstr("\"fieldIndexes\""));
  RunOk({"index", "drop", "people", "tags"});
  EXPECT_THAT(RunOk({"index", "list", "people"}), ::testing::Not(HasSubstr("tags")));
  // A renamed collection keeps its index; a dropped one takes the index file along.
  RunOk({"rename", "people", "folk"});
  EXPECT_THAT(RunOk({"index", "list", "folk"}), HasSubstr("uid"));
  RunOk({"drop", "folk"});
  EXPECT_FALSE(Exists("folk.dvk.index"));
}

TEST_F(IndexCommandsTest, RefusalsExitWithOneAndSayWhy) {
  RunOk({"index", "create", "people", "uid"});
  ToolResult twice = Run({"index", "create", "people", "uid"});
  EXPECT_EQ(twice.exit_status, 1);
  EXPECT_THAT(twice.err, HasSubstr("has an index of 'uid' already"));
  ToolResult missing = Run({"index", "drop", "people", "name"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_THAT(missing.err, HasSubstr("has no index of 'name'"));
  EXPECT_EQ(Run({"index", "create", "nobody", "uid"}).exit_status, 1);
  EXPECT_EQ(Run({"index", "create", "people"}).exit_status, 2);
}

// An import writes its batches beside the indexes; they are current when it ends, so a query
// right after it reads through them.
TEST_F(IndexCommandsTest, AnImportLeavesTheIndexesCurrent) {
  RunOk({"index", "create", "people", "uid"});
  WriteFile("more.jsonl", "{\"uid\":4}\n{\"uid\":5}\n");
  RunOk({"import", "people", "more.jsonl"});
  EXPECT_THAT(RunOk({"index", "list", "people"}),
              HasSubstr("uid                  current         5        0"));
  EXPECT_EQ(RunOk({"query", "people", R"({"uid": 4})"}), "{\"uid\":4}\n");
  RunOk({"check", "people"});
}

// Every batch of an import commits with the indexes brought up to date: an import killed while
// it waits for more input (it reads 1 MB at a time, so it has stored its batches of the first
// megabyte and holds the last one open) leaves indexes current with what it stored, and they
// answer as the documents do.
TEST_F(IndexCommandsTest, AnImportKilledPartWayLeavesItsIndexesCurrent) {
  RunOk({"index", "create", "people", "uid"});
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  // The tool's arguments for this location, made before the fork.
  std::vector<std::string> arguments =
      AtLocation({"import", "people", "-", "--batch-size", "1000", "--batch-ms", "600000"});
  std::vector<char*> argv{const_cast<char*>(DOVEK_TOOL_PATH)};
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  const pid_t importer = fork();
  ASSERT_NE(importer, -1);
  if (importer == 0) {
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    if (chdir(directory().path().c_str()) != 0) _exit(127);
    execv(DOVEK_TOOL_PATH, argv.data());
    _exit(127);
  }
  close(input[0]);
  const std::string pad(80, 'x');
  std::string lines;
  for (int i = 0; i < 15000; ++i) {
    lines += "{\"uid\":" + std::to_string(100 + i) + ",\"pad\":\"" + pad + "\"}\n";
  }
  ASSERT_EQ(write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // Some batch is committed once a reader sees the first document.
  bool committed = false;
  for (int poll = 0; poll < 200 && !committed; ++poll) {
    committed = !Run({"query", "people", R"({"uid": 100})"}).out.empty();
    if (!committed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(importer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(importer, &status, 0), importer);
  close(input[1]);
  ASSERT_TRUE(committed);
  const size_t stored = SplitLines(RunOk({"query", "people", "{}"})).size();
  ASSERT_GT(stored, 3u);
  ASSERT_LT(stored, 15003u);
  char listed[64];
  std::snprintf(listed, sizeof listed, "uid                  current  %8zu", stored);
  EXPECT_THAT(RunOk({"index", "list", "people"}), HasSubstr(listed));
  const std::string last = std::to_string(100 + stored - 4);
  EXPECT_EQ(RunOk({"query", "people", "{\"uid\": {\"$gte\": " + last + "}}"}),
            "{\"uid\":" + last + ",\"pad\":\"" + pad + "\"}\n");
  RunOk({"check", "people"});
}

class IndexCheckTest : public IndexCommandsTest {
 protected:
  // Runs one statement on the tables of a file of the directory beneath the engine, as damage
  // would: in the file's SQLite database on local disk, or, on a server, in the file's schema
  // there (named by the engine's catalog).
  void Tamper(const std::string& file, const std::string& sql) {
    if (location().on_server()) {
      const PgTestServer& server = *location().server();
      const std::string id = server.Admin(
          "SELECT id FROM dovek.files WHERE name LIKE '%/" + file + "'", location().database());
      ASSERT_FALSE(id.empty()) << file << " is not in the catalog";
      server.Admin("SET search_path TO dovek_f" + id + "; " + sql, location().database());
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(directory().File(file).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // check of the sound collection: its "ok" line, and on a server perhaps a line about the
  // server's own check of its storage.
  void ExpectCheckOk() {
    const std::vector<std::string> lines = SplitLines(RunOk({"check", "people"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ok: 3 records, 1 indexes");
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_TRUE(location().on_server()) << lines[i];
      EXPECT_THAT(lines[i], StartsWith("storage: "));
    }
  }

  // check finds the fault named `why`, --repair builds the index again, and check is clean.
  void ExpectFoundAndRepaired(const std::string& why) {
    const ToolResult found = Run({"check", "people"});
    EXPECT_EQ(found.exit_status, 1);
    EXPECT_THAT(found.out, HasSubstr("field index uid: " + why));
    EXPECT_THAT(found.err, HasSubstr("--repair"));
    EXPECT_THAT(RunOk({"check", "people", "--repair"}), HasSubstr("; built again"));
    ExpectCheckOk();
    EXPECT_THAT(RunOk({"index", "list", "people"}),
                HasSubstr("uid                  current         3        0"));
    EXPECT_EQ(RunOk({"query", "people", R"({"uid": {"$gte": 2}})", "--ids"}), "2\n3\n");
  }
};

TEST_F(IndexCheckTest, RepairBuildsALaggingIndexAgain) {
  RunOk({"index", "create", "people", "uid"});
  // A write the index did not see, as one beside the collection leaves it.
  // On a server the counter is the sum of slot rows.
  Tamper("people.dvk", location().on_server()
                           ? "UPDATE dovek_changes SET count = count + 1 WHERE slot = 0"
                           : "UPDATE dovek_changes SET counter = counter + 1");
  ExpectFoundAndRepaired("lagging");
}

TEST_F(IndexCheckTest, RepairBuildsAnIndexWithLostOrForeignEntriesAgain) {
  RunOk({"index", "create", "people", "uid"});
  // The entry of uid 2 lost (catalog records are the only ones longer than a key).
  Tamper("people.dvk.index",
         "DELETE FROM dovek_records WHERE cursor_position = (SELECT min(cursor_position) FROM "
         "dovek_records WHERE length(data) = 64 AND substr(data, 3, 8) = (SELECT substr(data, 3, "
         "8) FROM dovek_records WHERE length(data) = 64 ORDER BY cursor_position LIMIT 1 OFFSET "
         "1))");
  ExpectFoundAndRepaired("its entries differ from the documents");
  // A summary that counts a string the documents do not hold.
  Tamper("people.dvk.index",
         std::string("UPDATE dovek_records SET data = CAST(substr(data, 1, 72) || ") +
             (location().on_server() ? "'\\x0100000000000000'::bytea" : "x'0100000000000000'") +
             " || substr(data, 81) AS " + (location().on_server() ? "bytea" : "BLOB") +
             ") WHERE length(data) > 64");
  ExpectFoundAndRepaired("its summary differs from the documents");
}

TEST_F(IndexCheckTest, RepairMakesADamagedIndexFileAgain) {
  RunOk({"index", "create", "people", "uid"});
  Tamper("people.dvk.index", std::string("UPDATE dovek_records SET data = 'text'") +
                                 (location().on_server() ? "::bytea" : "") +
                                 " WHERE length(data) = 64");
  const ToolResult found = Run({"check", "people"});
  EXPECT_EQ(found.exit_status, 1);
  EXPECT_THAT(found.out, HasSubstr("field index file people.dvk.index: "));
  EXPECT_THAT(found.err, HasSubstr("--repair"));
  EXPECT_THAT(RunOk({"check", "people", "--repair"}),
              HasSubstr("field index uid: built again in a new index file"));
  ExpectCheckOk();
  EXPECT_EQ(RunOk({"query", "people", R"({"uid": {"$gte": 2}})", "--ids"}), "2\n3\n");
}

}  // namespace
}  // namespace dovek::test
