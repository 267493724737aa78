// Runs the tables of query cases in query_cases/*.json through the evaluator. Each case names a
// query and a few documents, and gives per document the expected result: 1, 0, or the exact
// message of an error. A case is an object:
//   "comment":        what the case shows (printed when it fails)
//   "query":          the query as JSON, or "query_text": the query as text
//   "documents":      the documents as JSON values, or "document_texts": as texts
//   "expect":         one entry per document: 1, 0, or the message text (meaning -1)
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plan_differential.h"
#include "query_language.h"
#include "query_plan.h"
#include "query_vocabulary.h"
#include "stderr_capture.h"

namespace dovek::query {
namespace {

using JsonTree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Print(const cJSON* node) {
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(node), cJSON_free);
  return text != nullptr ? text.get() : "";
}

int g_messages = 0;
void CountMessage(const char*, std::size_t) { ++g_messages; }

// The texts of a case's documents, printed from JSON values or taken as they stand.
std::vector<std::string> DocumentTexts(const cJSON* test_case) {
  std::vector<std::string> texts;
  const cJSON* raw = cJSON_GetObjectItemCaseSensitive(test_case, "document_texts");
  const cJSON* values = cJSON_GetObjectItemCaseSensitive(test_case, "documents");
  const cJSON* list = raw != nullptr ? raw : values;
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, list) {
    texts.push_back(raw != nullptr ? cJSON_GetStringValue(element) : Print(element));
  }
  return texts;
}

std::string QueryText(const cJSON* test_case) {
  const cJSON* text = cJSON_GetObjectItemCaseSensitive(test_case, "query_text");
  if (cJSON_IsString(text)) return text->valuestring;
  return Print(cJSON_GetObjectItemCaseSensitive(test_case, "query"));
}

void RunCase(const cJSON* test_case) {
  const cJSON* comment = cJSON_GetObjectItemCaseSensitive(test_case, "comment");
  ASSERT_TRUE(cJSON_IsString(comment)) << "a case without a comment: " << Print(test_case);
  SCOPED_TRACE(comment->valuestring);
  const std::string query_text = QueryText(test_case);
  SCOPED_TRACE("query " + query_text);
  JsonTree query(cJSON_Parse(query_text.c_str()), cJSON_Delete);
  ASSERT_NE(query, nullptr) << "the case's query does not parse";

  const std::vector<std::string> documents = DocumentTexts(test_case);
  const cJSON* expect = cJSON_GetObjectItemCaseSensitive(test_case, "expect");
  ASSERT_FALSE(documents.empty());
  ASSERT_EQ(cJSON_GetArraySize(expect), static_cast<int>(documents.size()));
  for (std::size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE("document " + documents[i]);
    const cJSON* expected = cJSON_GetArrayItem(expect, static_cast<int>(i));
    g_messages = 0;
    int result = 2;
    const std::string written = dovek::test::CaptureStandardError(
        [&] { result = EvaluateDocument(query.get(), documents[i].c_str()); });
    if (cJSON_IsString(expected)) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(written, expected->valuestring);
      EXPECT_EQ(g_messages, 1);
    } else {
      ASSERT_TRUE(cJSON_IsNumber(expected));
      EXPECT_EQ(result, static_cast<int>(expected->valuedouble));
      EXPECT_EQ(written, "");
      EXPECT_EQ(g_messages, 0);
    }
    // The one-pass evaluation of the compiled query answers the same, message for message.
    QueryPlan plan(query.get());
    dovek::test::CaptureStandardError(
        [&] { EXPECT_EQ(differential::Difference(plan, documents[i].c_str()), ""); });
    SetQueryErrorObserver(CountMessage);
  }
}

class QueryCaseFile : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { SetQueryErrorObserver(CountMessage); }
  void TearDown() override { SetQueryErrorObserver(nullptr); }
};

TEST_P(QueryCaseFile, EveryCaseGivesItsExpectedResults) {
  const std::string path = std::string(DOVEK_TEST_DATA_DIR) + "/query_cases/" + GetParam();
  const std::string text = ReadFile(path);
  ASSERT_FALSE(text.empty()) << "cannot read " << path;
  JsonTree cases(cJSON_Parse(text.c_str()), cJSON_Delete);
  ASSERT_TRUE(cJSON_IsArray(cases.get()))
      << path
      << " is not an array of cases near: " << (cJSON_GetErrorPtr() ? cJSON_GetErrorPtr() : "");
  ASSERT_GT(cJSON_GetArraySize(cases.get()), 0);
  const cJSON* test_case = nullptr;
  cJSON_ArrayForEach(test_case, cases.get()) { RunCase(test_case); }
}

// As deep as the parser lets texts nest: the evaluator recurses once per level and must neither
// lose the result on the way back nor run out of stack.
TEST(QueryNesting, DeepQueriesAndDocumentsAreEvaluated) {
  constexpr int kLevels = 900;
  std::string query;
  for (int i = 0; i < kLevels; ++i) query += R"({"$not":)";
  query += R"({"a":1})" + std::string(kLevels, '}');
  const std::string nested_array = std::string(kLevels, '[') + "1" + std::string(kLevels, ']');
  const std::string document = R"({"a":)" + nested_array + "}";
  JsonTree inverted(cJSON_Parse(query.c_str()), cJSON_Delete);
  ASSERT_NE(inverted, nullptr);
  // An even number of inversions around a match.
  EXPECT_EQ(EvaluateDocument(inverted.get(), R"({"a":1})"), 1);
  // The any-element search reaches the 1 at the bottom of the nested arrays.
  JsonTree plain(cJSON_Parse(R"({"a":1})"), cJSON_Delete);
  EXPECT_EQ(EvaluateDocument(plain.get(), document.c_str()), 1);
  // Two equally deep arrays are compared position by position all the way down.
  JsonTree deep(cJSON_Parse(document.c_str()), cJSON_Delete);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(EvaluateDocument(deep.get(), document.c_str()), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, QueryCaseFile,
                         ::testing::Values("language.json", "matching.json", "paths.json"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace dovek::query
