// query and info, run as a user runs them.
#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tool_fixture.h"

namespace dovek::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Checks the exact output and exit status of the query and info commands on a small collection.
// SetUp runs before each test and fills the collection anew, so tests share its contents but no
// state. The expected counts, ids and lines all follow from the four imported documents and their
// order, so a change to the import means changing the tests too. Commands that must succeed go
// through RunOk, which itself expects status 0; those meant to fail go through Run, which leaves
// status and standard error to the test.
class QueryTest : public ToolTest {
 protected:
  void SetUp() override {
    RunOk({"create", "places"});
    // The "-" makes import read the JSON lines from standard input. Two documents share a type and
    // only the last has a parent, which the filters below rely on.
    RunOk({"import", "places", "-"},
          "{\"code\": \"CH-GE\", \"type\": \"Canton\"}\n"
          "{\"code\": \"CH-VD\", \"type\": \"Canton\"}\n"
          "{\"code\": \"DE-BE\", \"type\": \"Land\"}\n"
          "{\"code\": \"FR-75C\", \"type\": \"Metropolitan collectivity\", \"parent\": \"IDF\"}\n");
  }
};

TEST_F(QueryTest, MatchingDocumentsAsJsonLinesIdsOrCount) {
  // The spaces of the imported text are gone: documents are expected in compact form.
  EXPECT_THAT(
      SplitLines(RunOk({"query", "places", R"({"type": "Canton"})"})),
      ElementsAre(R"({"code":"CH-GE","type":"Canton"})", R"({"code":"CH-VD","type":"Canton"})"));
  std::vector<std::string> all = SplitLines(RunOk({"query", "places", "{}", "--ids"}));
  // Fatal on a mismatch, because all[3], the id of the fourth document imported, is read next.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(RunOk({"query", "places", R"({"parent": {"$exists": true}})", "--ids"}), all[3] + "\n");
  // "XX" matches no document, so only DE-BE is counted.
  EXPECT_EQ(RunOk({"query", "places", R"({"code": {"$in": ["DE-BE", "XX"]}})", "--count"}), "1\n");
  // No match is still a success: nothing is printed, while --count prints 0.
  EXPECT_EQ(RunOk({"query", "places", R"({"type": "Nothing"})"}), "");
  EXPECT_EQ(RunOk({"query", "places", R"({"type": "Nothing"})", "--count"}), "0\n");
}

TEST_F(QueryTest, LimitCutsEveryForm) {
  EXPECT_EQ(SplitLines(RunOk({"query", "places", "{}", "--limit", "2"})).size(), 2u);
  EXPECT_EQ(SplitLines(RunOk({"query", "places", "{}", "--ids", "--limit", "3"})).size(), 3u);
  // The limit caps the count as well: four documents match, 3 is printed.
  EXPECT_EQ(RunOk({"query", "places", "{}", "--count", "--limit", "3"}), "3\n");
  // Zero means no documents, not "no limit".
  EXPECT_EQ(RunOk({"query", "places", "{}", "--limit", "0"}), "");
}

TEST_F(QueryTest, QueryFromStandardInput) {
  EXPECT_EQ(RunOk({"query", "places", "-", "--count"}, "{\"type\": \"Land\"}\n"), "1\n");
}

TEST_F(QueryTest, FailedQueryShowsTheLanguagesMessageAndExitsWithOne) {
  const char* cases[] = {
      R"({"type": )",                      // does not parse
      R"({"code": {"$all": ["CH-GE"]}})",  // reserved operator
      R"({"$and": [{"type": "Land"}]})",   // too few expressions
  };
  for (const char* query : cases) {
    SCOPED_TRACE(query);
    ToolResult result = Run({"query", "places", query});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, StartsWith("Error: "));
    EXPECT_THAT(result.err, HasSubstr("dovek: the query failed"));
    EXPECT_THAT(result.err, HasSubstr("(status 2000)"));
  }
}

TEST_F(QueryTest, QueryOnAMissingCollectionFails) {
  ToolResult result = Run({"query", "nowhere", "{}"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, HasSubstr("cannot open the collection 'nowhere'"));
  // Status 2 marks a wrong command line, here a missing query or --ids together with --count;
  // status 1 marks a command that failed while running.
  EXPECT_EQ(Run({"query", "places"}).exit_status, 2);
  EXPECT_EQ(Run({"query", "places", "{}", "--ids", "--count"}).exit_status, 2);
}

TEST_F(QueryTest, InfoShowsDefinitionCountAndSegments) {
  std::string table = RunOk({"info", "places"});
  EXPECT_THAT(table, HasSubstr("places (places.dvk)"));
  // " +" accepts any column padding, and the line feed keeps 4 from matching the start of 40.
  EXPECT_THAT(table, testing::ContainsRegex("documents +4\n"));
  EXPECT_THAT(table, testing::ContainsRegex("fixed record length +20 bytes"));
  EXPECT_THAT(table, testing::ContainsRegex("indexes +1\n"));
  EXPECT_THAT(table, testing::ContainsRegex("\n0 +0 +0 +4 "));  // index 0, segment 0, 0..4

  std::string json = RunOk({"info", "places", "--json"});
  cJSON* root = cJSON_Parse(json.c_str());
  ASSERT_NE(root, nullptr) << json;
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "documents")->valuedouble, 4);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(root, "fixedRecordLength")->valuedouble, 20);
  const cJSON* segments = cJSON_GetObjectItemCaseSensitive(root, "segments");
  ASSERT_EQ(cJSON_GetArraySize(segments), 1);
  const cJSON* segment = cJSON_GetArrayItem(segments, 0);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(segment, "offset")->valuedouble, 0);
  EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(segment, "length")->valuedouble, 4);
  EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(segment, "modifiable")));
  // Frees the whole tree, including segments and segment, which only point into it.
  cJSON_Delete(root);

  ToolResult missing = Run({"info", "nowhere"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_THAT(missing.err, HasSubstr("cannot open the collection 'nowhere'"));
}

}  // namespace
}  // namespace dovek::test
