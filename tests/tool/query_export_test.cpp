// The output of query and export: identifiers beside documents, indented documents, the limit
// that ends the scan, the formats and files of export, and the options that do not go together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::HasSubstr;

class QueryExportTest : public ToolTest {
 protected:
  void SetUp() override {
    RunOk({"import", "rows", "-"},
          "{\"code\": \"CH-GE\", \"name\": \"Gen\\u00e8ve, \\\"GE\\\"\", \"n\": 1.50}\n"
          "{\"code\": \"DE-BE\", \"name\": \" Berlin\", \"n\": null, \"at\": {\"x\": [1, {}]}}\n"
          "[\"not\", \"an\", \"object\"]\n");
    ids_ = SplitLines(RunOk({"query", "rows", "{}", "--ids"}));
    ASSERT_EQ(ids_.size(), 3u);
  }
  std::vector<std::string> ids_;
};

TEST_F(QueryExportTest, QueryOutputForms) {
  const std::string first = R"({"code":"CH-GE","name":"Gen\u00e8ve, \"GE\"","n":1.50})";
  const std::string second = R"({"code":"DE-BE","name":" Berlin","n":null,"at":{"x":[1,{}]}})";
  const std::string pretty_second =
      "{\n  \"code\": \"DE-BE\",\n  \"name\": \" Berlin\",\n  \"n\": null,\n  \"at\": {\n"
      "    \"x\": [\n      1,\n      {}\n    ]\n  }\n}\n";
  struct Case {
    std::vector<std::string> options;
    std::string output;
  } cases[] = {
      {{}, first + "\n" + second + "\n[\"not\",\"an\",\"object\"]\n"},
      {{"--with-ids", "--limit", "2"},
       ids_[0] + "\t" + first + "\n" + ids_[1] + "\t" + second + "\n"},
      {{"--pretty"}, pretty_second},
      {{"--pretty", "--with-ids"}, ids_[1] + "\t" + pretty_second},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {
        "query", "rows",
        c.options.size() > 0 && c.options[0] == "--pretty" ? R"({"code": "DE-BE"})" : "{}"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_EQ(RunOk(arguments), c.output);
  }
  // What --pretty prints, import reads back as concatenated values.
  WriteFile("pretty.json", RunOk({"query", "rows", "{}", "--pretty"}));
  RunOk({"import", "copy", "pretty.json"});
  EXPECT_EQ(RunOk({"export", "copy"}), RunOk({"export", "rows"}));
}

TEST_F(QueryExportTest, LimitEndsTheScanBeforeLaterDocumentsAreRead) {
  // The third document makes {"n": {"$gte": 0}} fail (a string against a number); a scan that
  // stops at the limit never reaches it.
  RunOk({"import", "numbers", "-"}, "{\"n\": 1}\n{\"n\": 2}\n{\"n\": \"three\"}\n{\"n\": 4}\n");
  const std::string query = R"({"n": {"$gte": 0}})";
  const std::vector<std::string> ids = SplitLines(RunOk({"query", "numbers", "{}", "--ids"}));
  struct Case {
    std::vector<std::string> options;
    std::string output;
  } stopped[] = {
      {{"--limit", "2"}, "{\"n\":1}\n{\"n\":2}\n"},
      {{"--ids", "--limit", "2"}, ids[0] + "\n" + ids[1] + "\n"},
      {{"--count", "--limit", "2"}, "2\n"},
      {{"--limit", "0"}, ""},
  };
  for (const Case& c : stopped) {
    std::vector<std::string> arguments = {"query", "numbers", query};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, c.output);
    EXPECT_EQ(result.err, "");
  }
  // Without the limit the scan reaches it: the matches before it are printed, and the message
  // names the document.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--ids"}, {"--count"}, {"--limit", "3"}}) {
    std::vector<std::string> arguments = {"query", "numbers", query};
    arguments.insert(arguments.end(), options.begin(), options.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr("Error: Type mismatch for comparison '$gte' after 'n'."));
    EXPECT_THAT(result.err, HasSubstr("the query failed at document " + ids[2] + ":"));
    if (options.empty()) {
      EXPECT_EQ(result.out, "{\"n\":1}\n{\"n\":2}\n");
    }
  }
}

TEST_F(QueryExportTest, ExportFormats) {
  struct Case {
    std::vector<std::string> options;
    std::string output;
  } cases[] = {
      {{},
       "{\"code\":\"CH-GE\",\"name\":\"Gen\\u00e8ve, \\\"GE\\\"\",\"n\":1.50}\n"
       "{\"code\":\"DE-BE\",\"name\":\" Berlin\",\"n\":null,\"at\":{\"x\":[1,{}]}}\n"
       "[\"not\",\"an\",\"object\"]\n"},
      {{R"({"n": {"$exists": true}})", "--format", "json-array"},
       "[\n{\"code\":\"CH-GE\",\"name\":\"Gen\\u00e8ve, \\\"GE\\\"\",\"n\":1.50},\n"
       "{\"code\":\"DE-BE\",\"name\":\" Berlin\",\"n\":null,\"at\":{\"x\":[1,{}]}}\n]\n"},
      {{R"({"code": "CH-GE"})", "--format", "json-array", "--pretty"},
       "[\n{\n  \"code\": \"CH-GE\",\n  \"name\": \"Gen\\u00e8ve, \\\"GE\\\"\",\n  \"n\": "
       "1.50\n}\n]\n"},
      {{R"({"code": "nowhere"})", "--format", "json-array"}, "[]\n"},
      {{R"({"code": "DE-BE"})", "--with-ids"},
       ids_[1] + "\t{\"code\":\"DE-BE\",\"name\":\" Berlin\",\"n\":null,\"at\":{\"x\":[1,{}]}}\n"},
      // Strings as text, quoted when they hold a comma, a quote or outer space; null and missing
      // members empty; other values as JSON; dotted paths into nested objects.
      {{"--format", "csv", "--fields", "code,name,n,at.x,at"},
       "code,name,n,at.x,at\r\n"
       "CH-GE,\"Gen\xC3\xA8ve, \"\"GE\"\"\",1.5,,\r\n"
       "DE-BE,\" Berlin\",,\"[1,{}]\",\"{\"\"x\"\":[1,{}]}\"\r\n"
       ",,,,\r\n"},
      {{R"({"code": "CH-GE"})", "--format", "csv", "--fields", "code", "--with-ids"},
       "_id,code\r\n" + ids_[0] + ",CH-GE\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"export", "rows"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_EQ(RunOk(arguments), c.output);
  }
  // A raw line break inside a string (the parser takes it) is escaped on the document's line,
  // and an escaped one is quoted in CSV.
  RunOk({"put", "rows", "{\"raw\": \"a\nb\"}"});
  EXPECT_EQ(RunOk({"query", "rows", R"({"raw": {"$exists": true}})"}), "{\"raw\":\"a\\nb\"}\n");
  // A line break inside a string value is quoted as well.
  RunOk({"put", "rows", R"({"code": "a\nb"})"});
  EXPECT_THAT(
      RunOk({"export", "rows", R"({"code": "a\nb"})", "--format", "csv", "--fields", "code"}),
      "code\r\n\"a\nb\"\r\n");
}

TEST_F(QueryExportTest, ExportToAFileReplacesItOnlyWhenComplete) {
  const std::string everything = RunOk({"export", "rows"});
  EXPECT_EQ(RunOk({"export", "rows", "-o", "out.jsonl"}), "");
  EXPECT_EQ(ReadFile("out.jsonl"), everything);
  // A query that fails leaves the file as it was, and no partial file beside it.
  ToolResult failed = Run({"export", "rows", R"({"n": {"$gt": "x"}})", "-o", "out.jsonl"});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_THAT(failed.err, HasSubstr("the query failed at document"));
  EXPECT_EQ(ReadFile("out.jsonl"), everything);
  EXPECT_FALSE(std::filesystem::exists(directory().File("out.jsonl.dovek-partial")));
  ToolResult no_directory = Run({"export", "rows", "-o", "missing/out.jsonl"});
  EXPECT_EQ(no_directory.exit_status, 1);
  EXPECT_THAT(no_directory.err, HasSubstr("cannot create"));
}

TEST_F(QueryExportTest, OptionsThatDoNotGoTogetherAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"export", "rows", "--format", "csv"},
      {"export", "rows", "--fields", "code"},
      {"export", "rows", "--format", "csv", "--fields", "code", "--pretty"},
      {"export", "rows", "--format", "json-array", "--with-ids"},
      {"export", "rows", "--format", "xml"},
      {"query", "rows", "{}", "--ids", "--with-ids"},
      {"query", "rows", "{}", "--count", "--pretty"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
}

}  // namespace
}  // namespace dovek::test
