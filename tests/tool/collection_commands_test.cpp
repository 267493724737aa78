// create, drop, rename, list and the tool's usage rules, run as a user runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The fixture adds nothing to ToolTest and has no SetUp, so each test creates the collections and
// foreign files it needs. The commands run through Run, RunOk or RunTool, and the results are
// checked from the outside: exit status, standard output, standard error and the files left
// behind.
class CollectionCommandsTest : public ToolTest {};

TEST_F(CollectionCommandsTest, CreateRenameDropShowInList) {
  RunOk({"create", "cities"});
  RunOk({"create", "rivers"});
  EXPECT_THAT(SplitLines(RunOk({"list"})), ElementsAre("cities", "rivers"));

  RunOk({"rename", "rivers", "lakes"});
  EXPECT_THAT(SplitLines(RunOk({"list"})), ElementsAre("cities", "lakes"));

  RunOk({"drop", "cities"});
  EXPECT_THAT(SplitLines(RunOk({"list"})), ElementsAre("lakes"));
}

TEST_F(CollectionCommandsTest, ListLongShowsDocumentCounts) {
  RunOk({"create", "notes"});
  RunOk({"put", "notes", R"({"a": 1})"});
  RunOk({"put", "notes", R"({"a": 2})"});
  std::vector<std::string> lines = SplitLines(RunOk({"list", "--long"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("notes"));
  // The leading space matters: " 2 documents" does not match inside "12 documents", while the bare
  // "2 documents" would.
  EXPECT_THAT(lines[0], HasSubstr(" 2 documents"));
}

TEST_F(CollectionCommandsTest, DirOptionWorksBeforeAndAfterTheCommand) {
  RunOk({"create", "sub"});
  // Run from another working directory, so that only --dir can lead the tool there.
  EXPECT_EQ(RunTool({"--dir", location().path(), "list"}, "/").out, "sub\n");
  EXPECT_EQ(RunTool({"list", "--dir", location().path()}, "/").out, "sub\n");
}

TEST_F(CollectionCommandsTest, ListSkipsFilesThatAreNotCollections) {
  RunOk({"create", "real"});
  PlantForeignFile("fake.dvk");
  PlantForeignFile("other.txt");
  ToolResult result = Run({"list"});
  // A file that is skipped is only a warning. The names on standard output stay usable and the
  // status stays 0, while standard error names the file that has the suffix but not the content.
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "real\n");
  EXPECT_THAT(result.err, HasSubstr("fake.dvk"));
  EXPECT_THAT(result.err, Not(HasSubstr("other.txt")));
  EXPECT_TRUE(ForeignFileIsIntact("fake.dvk"));
}

TEST_F(CollectionCommandsTest, FailedOperationsExitWithOneAndTheStatusText) {
  RunOk({"create", "taken"});
  PlantForeignFile("fake.dvk");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"create", "taken"}, "cannot create the collection 'taken'"},
      {{"drop", "missing"}, "cannot open the collection 'missing'"},
      {{"rename", "missing", "other"}, "cannot open the collection 'missing'"},
      {{"rename", "taken", "taken"}, "cannot rename"},
      // A text does not open; a server's foreign file is an engine file of another layout.
      {{"drop", "fake"},
       location().on_server() ? "'fake.dvk' is an engine file but not a collection"
                              : "cannot open the collection 'fake'"},
      {{"create", "a/b"}, "cannot contain '/'"},
      {{"create", ".."}, "cannot be '.' or '..'"},
      {{"--dir", "no-such-directory", "list"}, "cannot use the directory"},
  };
  for (const Case& c : cases) {
    // The label reads the first two arguments, so every case in the table needs at least two.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    ToolResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_THAT(result.out, IsEmpty());
  }
  // Nothing was lost on the way: the collection and the foreign file are still there.
  EXPECT_EQ(RunOk({"list"}), "taken\n");
  EXPECT_TRUE(ForeignFileIsIntact("fake.dvk"));
}

TEST_F(CollectionCommandsTest, StatusTextNamesTheEngineStatus) {
  ToolResult result = Run({"drop", "missing"});
  EXPECT_EQ(result.exit_status, 1);
  // The number is checked in its parentheses because it is part of what the user sees, next to the
  // wording that the table above checks.
  EXPECT_THAT(result.err, HasSubstr("(status 12)"));
}

// Status 2 means the command line itself was wrong, 1 that a well-formed command failed. No
// collection "notes" is created here, so the get and query cases also show that arguments are
// judged before the collection is opened, which would end in 1.
TEST_F(CollectionCommandsTest, WrongUsageExitsWithTwo) {
  const std::vector<std::string> cases[] = {
      {},                         // no command
      {"frobnicate"},             // unknown command
      {"create"},                 // missing argument
      {"rename", "only-one"},     // missing argument
      {"get", "notes", "seven"},  // identifier that is not a number
      {"query", "notes", "{}", "--limit", "-1"},
      {"list", "--no-such-option"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    // The first case is an empty list, which has no element 0 to name.
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_FALSE(result.err.empty());
  }
}

TEST_F(CollectionCommandsTest, HelpExplainsWhichFilesAreCollections) {
  ToolResult result = Run({"--help"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.out, HasSubstr("NAME.dvk"));
  for (const char* command : {"create", "drop", "rename", "list", "put", "get", "update", "delete",
                              "import", "export", "query", "info", "check", "salvage"}) {
    SCOPED_TRACE(command);
    // Help has to win over the check for missing arguments: "create" alone exits with 2, but
    // "create --help" exits with 0.
    ToolResult help = Run({command, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_THAT(help.out, HasSubstr(command));
  }
}

}  // namespace
}  // namespace dovek::test
