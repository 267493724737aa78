// import and export: the three input layouts, bad documents with their line numbers, stopping,
// batches, and a real file of the iso-codes package.
#include <dovek.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ImportExportTest : public ToolTest {
 protected:
  void SetUp() override { RunOk({"create", "items"}); }
};

TEST_F(ImportExportTest, EveryLayoutImportsItsDocumentsInOrder) {
  struct Case {
    const char* layout;
    const char* input;
  } cases[] = {
      {"JSON Lines", "{\"n\": 1}\n\n{\"n\": 2}\r\n  {\"n\": 3}  \n"},
      {"JSON Lines of arrays", "[1]\n[2]\n[3]\n"},
      {"array", "[\n  {\"n\": 1},\n  {\"n\": 2},\n  {\"n\": 3}\n]\n"},
      {"array on one line", "[{\"n\":1},{\"n\":2},{\"n\":3}]"},
      {"object with one array",
       "{\n  \"list\": [\n    {\"n\": 1}, {\"n\": 2},\n    {\"n\": 3}]\n}"},
      {"byte order mark", "\xEF\xBB\xBF[{\"n\": 1}, {\"n\": 2}, {\"n\": 3}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    RunOk({"drop", "items"});
    RunOk({"create", "items"});
    WriteFile("input.json", c.input);
    EXPECT_EQ(RunOk({"import", "items", "input.json"}), "imported 3 documents into 'items'\n");
    EXPECT_EQ(RunOk({"query", "items", "{}", "--count"}), "3\n");
  }
  // The documents are stored on one line each, their values untouched.
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})),
              ElementsAre("{\"n\":1}", "{\"n\":2}", "{\"n\":3}"));
}

TEST_F(ImportExportTest, AnObjectThatIsNotAWrapperIsOneDocument) {
  const char* cases[] = {"{\"list\": [1, 2], \"other\": true}",
                         "{\n  \"list\": [1, 2],\n  \"other\": true\n}\n"};
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    RunOk({"drop", "items"});
    RunOk({"create", "items"});
    WriteFile("input.json", input);
    EXPECT_EQ(RunOk({"import", "items", "input.json"}), "imported 1 documents into 'items'\n");
    EXPECT_EQ(RunOk({"export", "items"}), "{\"list\":[1,2],\"other\":true}\n");
  }
}

TEST_F(ImportExportTest, BadLinesAreReportedWithTheirLineAndSkipped) {
  WriteFile("input.jsonl", "{\"n\": 1}\n{\"n\": }\n{\"n\": 3}\nnot json\n{\"n\": 5}\n");
  ToolResult result = Run({"import", "items", "input.jsonl"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "imported 3 documents into 'items', 2 bad\n");
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:2: not valid JSON"));
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:4: not valid JSON"));
  EXPECT_THAT(result.err, HasSubstr("skipped"));
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})),
              ElementsAre("{\"n\":1}", "{\"n\":3}", "{\"n\":5}"));
}

TEST_F(ImportExportTest, BadElementOfAnArrayIsSkippedByItsLine) {
  WriteFile("input.json", "[\n  {\"n\": 1},\n  {\"n\": tru},\n  {\"n\": 3}\n]\n");
  ToolResult result = Run({"import", "items", "input.json"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, HasSubstr("input.json:3: not valid JSON"));
  EXPECT_EQ(RunOk({"query", "items", "{}", "--count"}), "2\n");
}

TEST_F(ImportExportTest, StopOnErrorKeepsWhatWasImportedBefore) {
  WriteFile("input.jsonl", "{\"n\": 1}\n{\"n\": 2}\n{oops\n{\"n\": 4}\n");
  ToolResult result =
      Run({"import", "items", "input.jsonl", "--stop-on-error", "--batch-size", "1"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:3: not valid JSON"));
  EXPECT_THAT(result.err, HasSubstr("import stopped"));
  EXPECT_EQ(result.out, "imported 2 documents into 'items', 1 bad, stopped early\n");
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})), ElementsAre("{\"n\":1}", "{\"n\":2}"));
}

TEST_F(ImportExportTest, BrokenArrayStopsWhereDocumentsCannotBeToldApart) {
  struct Case {
    const char* input;
    const char* message;
    const char* exported;
  } cases[] = {
      {"[\n{\"n\": 1},\n{\"n\": 2}\n{\"n\": 3}\n]", "input.json:4: expected ',' or ']'",
       "{\"n\":1}\n{\"n\":2}\n"},
      {"[\n{\"n\": 1},\n{\"n\": [2}\n]", "input.json:3: this element does not end", "{\"n\":1}\n"},
      {"[\n{\"n\": 1},\n{\"n\": 2}", "the array is not closed", "{\"n\":1}\n{\"n\":2}\n"},
      {"[\n{\"n\": 1}\n] extra", "input.json:3: unexpected text after the documents",
       "{\"n\":1}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunOk({"drop", "items"});
    RunOk({"create", "items"});
    WriteFile("input.json", c.input);
    ToolResult result = Run({"import", "items", "input.json"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_EQ(RunOk({"export", "items"}), c.exported);
  }
}

TEST_F(ImportExportTest, BatchesAndLongDocumentsKeepEveryReadableDocument) {
  // 7 documents in batches of 3. Number 4 needs more than one record write of the store but
  // can still be read back; number 6 is longer than the store can hand back, and would stop
  // every later query of the collection, so it is refused.
  auto document = [](int n, size_t length) {
    std::string head = "{\"n\":" + std::to_string(n) + ",\"pad\":\"";  // already compact
    return head + std::string(length - head.size() - 2, 'x') + "\"}";
  };
  std::string input;
  for (int n = 1; n <= 7; ++n) {
    size_t length = n == 4 ? 61439 : n == 6 ? 61440 : 40;
    input += document(n, length) + "\n";
  }
  WriteFile("input.jsonl", input);
  ToolResult result = Run({"import", "items", "input.jsonl", "--batch-size", "3"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "imported 6 documents into 'items', 1 bad\n");
  EXPECT_THAT(result.err, HasSubstr("input.jsonl:6: too long: 61440 bytes"));

  EXPECT_EQ(RunOk({"query", "items", R"({"n": {"$gte": 4}})", "--count"}), "3\n");
  std::vector<std::string> ids = SplitLines(RunOk({"query", "items", "{}", "--ids"}));
  ASSERT_EQ(ids.size(), 6u);
  EXPECT_EQ(RunOk({"get", "items", ids[3]}), document(4, 61439) + "\n");

  ToolResult put = Run({"put", "items", document(8, 70000)});
  EXPECT_EQ(put.exit_status, 1);
  EXPECT_THAT(put.err, HasSubstr("too long: 70000 bytes"));
}

TEST_F(ImportExportTest, ExportHandsOutDocumentsTooLongForQueries) {
  RunOk({"put", "items", R"({"n": 1})"});
  std::string big = "{\"big\":\"" + std::string(70000, 'x') + "\"}";
  {
    // Another program, using the library directly, may store a text of any length.
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory().path().c_str()), 0);
    DovekCollection items;
    ASSERT_EQ(client.CollectionOpen(&items, "items.dvk"), 0);
    EXPECT_NE(items.DocumentCreate(big.c_str(), "", 0), -1);
    EXPECT_EQ(client.CollectionClose(&items), 0);
  }
  RunOk({"put", "items", R"({"n": 3})"});

  ToolResult query = Run({"query", "items", "{}"});
  EXPECT_EQ(query.exit_status, 1);
  EXPECT_THAT(query.err, HasSubstr("(status 2000)"));
  EXPECT_THAT(SplitLines(RunOk({"export", "items"})), ElementsAre("{\"n\":1}", big, "{\"n\":3}"));
}

TEST_F(ImportExportTest, ImportFromStandardInputAndExportRoundTrip) {
  EXPECT_EQ(RunOk({"import", "items", "-"}, "{\"a\": \"x y\"}\n{\"b\": [1, 2.50]}\n"),
            "imported 2 documents into 'items'\n");
  std::string exported = RunOk({"export", "items"});
  EXPECT_EQ(exported, "{\"a\":\"x y\"}\n{\"b\":[1,2.50]}\n");
  RunOk({"create", "copy"});
  RunOk({"import", "copy", "-"}, exported);
  EXPECT_EQ(RunOk({"export", "copy"}), exported);
}

TEST_F(ImportExportTest, MissingInputOrCollectionFails) {
  ToolResult no_file = Run({"import", "items", "no-such-file.json"});
  EXPECT_EQ(no_file.exit_status, 1);
  EXPECT_THAT(no_file.err, HasSubstr("cannot open 'no-such-file.json'"));
  WriteFile("input.jsonl", "{}\n");
  ToolResult no_collection = Run({"import", "missing", "input.jsonl"});
  EXPECT_EQ(no_collection.exit_status, 1);
  EXPECT_THAT(no_collection.err, HasSubstr("cannot open the collection 'missing'"));
  EXPECT_EQ(Run({"import", "items"}).exit_status, 2);
  EXPECT_EQ(Run({"import", "items", "input.jsonl", "--batch-size", "0"}).exit_status, 2);
  ToolResult no_export = Run({"export", "missing"});
  EXPECT_EQ(no_export.exit_status, 1);
  EXPECT_THAT(no_export.err, HasSubstr("cannot open the collection 'missing'"));
}

TEST_F(ImportExportTest, ProgressBarIsDrawnOnlyWhenStandardErrorIsATerminal) {
  std::string input;
  for (int n = 0; n < 500; ++n) input += "{\"n\": " + std::to_string(n) + "}\n";
  WriteFile("input.jsonl", input + "{bad\n");

  ToolResult terminal =
      RunTool({"import", "items", "input.jsonl"}, directory().path(), "", /*terminal_stderr=*/true);
  EXPECT_EQ(terminal.exit_status, 1);
  EXPECT_THAT(terminal.err, HasSubstr("] 100%  500 documents"));
  EXPECT_THAT(terminal.err, HasSubstr("input.jsonl:501: not valid JSON"));
  // The summary stays on the standard output, apart from the bar.
  EXPECT_EQ(terminal.out, "imported 500 documents into 'items', 1 bad\n");

  ToolResult piped = Run({"import", "items", "input.jsonl"});
  EXPECT_EQ(piped.err.find('['), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos);
}

TEST_F(ImportExportTest, ImportsTheSubdivisionsOfIso3166) {
  const char* path = "/usr/share/iso-codes/json/iso_3166-2.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the iso-codes package is not installed";
  ToolResult result = Run({"import", "items", path});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "imported 5127 documents into 'items'\n");
  EXPECT_EQ(result.err, "");  // standard error is not a terminal here: no progress bar
  EXPECT_EQ(RunOk({"query", "items", R"({"type": "Canton"})", "--count"}), "38\n");
  EXPECT_EQ(RunOk({"query", "items", R"({"code": "CH-GE"})"}),
            "{\"code\":\"CH-GE\",\"name\":\"Genève\",\"type\":\"Canton\"}\n");
}

}  // namespace
}  // namespace dovek::test
