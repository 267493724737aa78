// What users trip on at the command line: numbers that are not numbers, the directory from the
// environment or naming a file, collection names given with their suffix, and a query that
// stops at one document.
#include <dovek.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class CommandLineTest : public ToolTest {
 protected:
  void TearDown() override { unsetenv("DOVEK_DIR"); }
};

TEST_F(CommandLineTest, BadNumbersGetOneLineAndExitWithTwo) {
  RunOk({"create", "notes"});
  const std::string id = RunOk({"put", "notes", R"({"a": 1})"});
  struct Case {
    std::vector<std::string> arguments;
    const char* names;  // the option or argument the message names
  } cases[] = {
      {{"query", "notes", "{}", "--limit", "-1"}, "--limit: '-1'"},
      {{"query", "notes", "{}", "--limit", "ten"}, "--limit: 'ten'"},
      {{"query", "notes", "{}", "--limit", "1e3"}, "--limit: '1e3'"},
      {{"query", "notes", "{}", "--limit", "99999999999999999999"}, "--limit: '9999"},
      {{"get", "notes", "seven"}, "ID: 'seven'"},
      {{"get", "notes", "0"}, "ID: '0'"},
      {{"get", "notes", "-5"}, "ID: '-5'"},
      {{"get", "notes", "1.5"}, "ID: '1.5'"},
      {{"delete", "notes", "4294967297"}, "ID: '4294967297'"},
      {{"update", "notes", "+1", "{}"}, "ID: '+1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    ToolResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_THAT(SplitLines(result.err), ElementsAre(HasSubstr(c.names)));
    EXPECT_THAT(result.err, HasSubstr("is not a whole number"));
    EXPECT_THAT(result.out, IsEmpty());
  }
  EXPECT_EQ(RunOk({"get", "notes", "1"}), "{\"a\": 1}\n");  // nothing was touched
}

TEST_F(CommandLineTest, DirectoryComesFromTheOptionThenTheEnvironment) {
  RunOk({"create", "here"});
  WriteFile("plain.txt", "not a directory\n");
  setenv("DOVEK_DIR", location().path().c_str(), 1);
  EXPECT_EQ(RunTool({"list"}, "/").out, "here\n");
  // The option wins over the environment.
  ToolResult elsewhere = RunTool({"--dir", "/", "list"}, directory().path());
  EXPECT_EQ(elsewhere.exit_status, 0);
  EXPECT_THAT(elsewhere.out, IsEmpty());

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string environment;
  } cases[] = {
      {"--dir a file", {"--dir", directory().File("plain.txt"), "list"}, ""},
      {"DOVEK_DIR a file", {"list"}, directory().File("plain.txt")},
      {"--dir a file, creating", {"create", "x", "--dir", directory().File("plain.txt")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.environment.empty()) {
      unsetenv("DOVEK_DIR");
    } else {
      setenv("DOVEK_DIR", c.environment.c_str(), 1);
    }
    ToolResult result = RunTool(c.arguments, "/");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr("plain.txt': it is not a directory"));
  }
  EXPECT_EQ(ReadFile("plain.txt"), "not a directory\n");
}

TEST_F(CommandLineTest, NamesMayCarryTheSuffix) {
  RunOk({"create", "a.dvk"});
  EXPECT_EQ(RunOk({"list"}), "a\n");
  EXPECT_FALSE(Exists("a.dvk.dvk"));
  const std::string id = RunOk({"put", "a.dvk", R"({"n": 1})"});
  EXPECT_EQ(RunOk({"get", "a", id.substr(0, id.size() - 1)}), "{\"n\": 1}\n");
  RunOk({"rename", "a.dvk", "b.dvk"});
  EXPECT_EQ(RunOk({"list"}), "b\n");
  EXPECT_EQ(RunOk({"query", "b.dvk", "{}", "--count"}), "1\n");
  RunOk({"drop", "b.dvk"});
  EXPECT_EQ(RunOk({"list"}), "");
}

TEST_F(CommandLineTest, AQueryErrorNamesTheDocumentItStoppedAt) {
  RunOk({"create", "notes"});
  RunOk({"put", "notes", R"({"n": 1})"});
  RunOk({"put", "notes", R"({"n": 2})"});
  // A document whose stored text is not JSON (as damage from outside would leave it), written
  // as a raw record in the collection's layout: a 20-byte header of five little-endian 32-bit
  // fields (identifier 0 for the engine to assign, JSON length with its zero byte, JSON
  // offset, binary length, binary offset), then the text.
  {
    DovekClient client;
    Enter(client);
    DovekFile file;
    ASSERT_EQ(client.FileOpen(&file, "notes.dvk", nullptr, Dovek::OPEN_MODE_NORMAL,
                              Dovek::LOCATION_MODE_DEFAULT),
              0);
    const std::string text = "{\"n\": ";
    const int32_t json_length = static_cast<int32_t>(text.size() + 1);
    std::string record;
    for (int32_t field : {0, json_length, 20, 0, 20 + json_length}) {
      for (int shift = 0; shift < 32; shift += 8)
        record.push_back(static_cast<char>(field >> shift));
    }
    record += text;
    record.push_back('\0');
    ASSERT_EQ(file.RecordCreate(&record[0], static_cast<int32_t>(record.size())), 0);
    ASSERT_EQ(client.FileClose(&file), 0);
  }
  RunOk({"put", "notes", R"({"n": 4})"});
  ToolResult result = Run({"query", "notes", R"({"n": {"$gte": 1}})"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, HasSubstr("the query failed at document 3: "));
  EXPECT_THAT(result.err, HasSubstr("(status 2000)"));
  // A query that does not parse stops at no document.
  ToolResult unparsable = Run({"query", "notes", R"({"n": )"});
  EXPECT_EQ(unparsable.exit_status, 1);
  EXPECT_THAT(unparsable.err, HasSubstr("the query failed: "));

  // The library keeps the stop for the last Query only.
  DovekClient client;
  Enter(client);
  DovekCollection notes;
  ASSERT_EQ(client.CollectionOpen(&notes, "notes.dvk"), 0);
  DovekDocumentSet found;
  EXPECT_EQ(notes.GetQueryStopIdentifier(), 0);
  EXPECT_EQ(notes.Query(&found, R"({"n": 1})"), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(notes.GetQueryStopIdentifier(), 3);
  EXPECT_EQ(notes.Query(&found, R"({"n": )"), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(notes.GetQueryStopIdentifier(), 0);
  EXPECT_EQ(client.CollectionClose(&notes), 0);
}

}  // namespace
}  // namespace dovek::test
