// The shared words of the query language: operator lookup and display names, operand shapes,
// field lookup and the error reporter.
#include "query_vocabulary.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stderr_capture.h"

namespace dovek::query {
namespace {

using JsonTree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

JsonTree Parse(const char* text) {
  JsonTree tree(cJSON_Parse(text), cJSON_Delete);
  EXPECT_NE(tree, nullptr) << "fixture does not parse: " << text;
  return tree;
}

TEST(QueryOperatorLookup, NamesMapToTheirOperators) {
  struct Row {
    const char* name;
    QueryOperator expected;
  };
  const Row rows[] = {
      {"$all", QueryOperator::All},
      {"$and", QueryOperator::And},
      {"$eq", QueryOperator::Eq},
      {"$exists", QueryOperator::Exists},
      {"$gt", QueryOperator::Gt},
      {"$gte", QueryOperator::Gte},
      {"$in", QueryOperator::In},
      {"$lt", QueryOperator::Lt},
      {"$lte", QueryOperator::Lte},
      {"$ne", QueryOperator::Ne},
      {"$nin", QueryOperator::Nin},
      {"$not", QueryOperator::Not},
      {"$or", QueryOperator::Or},
      {"$type", QueryOperator::Type},
      // Case matters, and only an exact keyword counts.
      {"$EQ", QueryOperator::Unknown},
      {"$Eq", QueryOperator::Unknown},
      {"$", QueryOperator::Unknown},
      {"$eq ", QueryOperator::Unknown},
      {"$e", QueryOperator::Unknown},
      {"$equals", QueryOperator::Unknown},
      {"$$and", QueryOperator::Unknown},
      // Anything not starting with '$' is a field, the empty name and keyword look-alikes too.
      {"", QueryOperator::Field},
      {"name", QueryOperator::Field},
      {"eq", QueryOperator::Field},
      {" $eq", QueryOperator::Field},
      {"a$", QueryOperator::Field},
      {"a.b", QueryOperator::Field},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("name '") + row.name + "'");
    EXPECT_EQ(QueryOperatorFromName(row.name), row.expected);
  }
}

TEST(QueryOperatorLookup, DisplayNames) {
  const char* const expected[] = {"$all", "$and", "$eq", "$exists", "<field>", "$gt", "$gte", "$in",
                                  "$lt",  "$lte", "$ne", "$nin",    "$not",    "$or", "$type"};
  for (int value = 0; value < 15; ++value) {
    SCOPED_TRACE("value " + std::to_string(value));
    EXPECT_STREQ(QueryOperatorName(static_cast<QueryOperator>(value)), expected[value]);
  }
  for (int value : {15, 16, -1, 1000}) {
    SCOPED_TRACE("value " + std::to_string(value));
    EXPECT_STREQ(QueryOperatorName(static_cast<QueryOperator>(value)), "<unknown>");
  }
}

TEST(QueryOperatorLookup, EveryKeywordNamesItself) {
  // A message shows the display name; for keywords it must be the name written in the query.
  for (int value = 0; value < 15; ++value) {
    const auto op = static_cast<QueryOperator>(value);
    if (op == QueryOperator::Field) continue;
    SCOPED_TRACE(QueryOperatorName(op));
    EXPECT_EQ(QueryOperatorFromName(QueryOperatorName(op)), op);
  }
}

TEST(QueryShapes, ValueAndExpressionArrays) {
  struct Row {
    const char* json;
    bool query_value;
    bool value_array;
    bool expression_array;
  };
  const Row rows[] = {
      {"false", true, false, false},      {"true", true, false, false},
      {"null", true, false, false},       {"-2.5", true, false, false},
      {"\"text\"", true, false, false},   {"{}", false, false, false},
      {"{\"a\":1}", false, false, false}, {"[]", true, false, false},
      {"[1]", true, false, false},        {"[{}]", true, false, false},
      {"[1,2]", true, true, false},       {"[null,[],\"x\",true]", true, true, false},
      {"[{},{}]", true, false, true},     {"[{\"a\":1},{\"b\":2},{}]", true, false, true},
      {"[1,{}]", true, false, false},     {"[{},1]", true, false, false},
      {"[[{}],[{}]]", true, true, false},  // arrays qualify whatever they hold
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    JsonTree node = Parse(row.json);
    EXPECT_EQ(IsQueryValue(node.get()), row.query_value);
    EXPECT_EQ(IsValueArray(node.get()), row.value_array);
    EXPECT_EQ(IsExpressionArray(node.get()), row.expression_array);
  }
}

TEST(QueryShapes, AbsentNodePassesNone) {
  EXPECT_FALSE(IsQueryValue(nullptr));
  EXPECT_FALSE(IsValueArray(nullptr));
  EXPECT_FALSE(IsExpressionArray(nullptr));
}

TEST(FindDocumentField, TopLevelExactFirstMember) {
  JsonTree document = Parse(R"({"a":1,"A":2,"a":3,"a.b":4,"n":{"b":5},"":6,"é":7})");
  struct Row {
    const char* name;
    const char* expected;  // printed value, or null when missing
  };
  const Row rows[] = {
      {"a", "1"},        // the first of two members with one name
      {"A", "2"},        // names differ by case
      {"a.b", "4"},      // a dot is an ordinary byte
      {"n.b", nullptr},  // no path here: VisitFieldValues follows paths
      {"b", nullptr},   {"", "6"}, {"é", "7"}, {"\xC3", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("field '") + row.name + "'");
    const cJSON* field = FindDocumentField(document.get(), row.name);
    if (row.expected == nullptr) {
      EXPECT_EQ(field, nullptr);
      continue;
    }
    ASSERT_NE(field, nullptr);
    std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(field), cJSON_free);
    EXPECT_STREQ(printed.get(), row.expected);
  }
}

TEST(FindDocumentField, RootThatIsNoObjectHasNoFields) {
  for (const char* text : {R"([{"a":1}])", R"("a")", "1", "true", "false", "null"}) {
    SCOPED_TRACE(text);
    JsonTree document = Parse(text);
    EXPECT_EQ(FindDocumentField(document.get(), "a"), nullptr);
    EXPECT_EQ(FindDocumentField(document.get(), ""), nullptr);
  }
  EXPECT_EQ(FindDocumentField(nullptr, "a"), nullptr);
}

// Counts what the reporter hands to the stream, to tell one message from several.
std::vector<std::string> g_observed;
void Observe(const char* message, std::size_t length) { g_observed.emplace_back(message, length); }

class ReportQueryErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_observed.clear();
    SetQueryErrorObserver(Observe);
  }
  void TearDown() override { SetQueryErrorObserver(nullptr); }
};

TEST_F(ReportQueryErrorTest, ArgumentsReplacePlaceholdersInOrderUnchanged) {
  struct Row {
    const char* format;
    const char* first;
    const char* second;
    const char* expected;
  };
  const Row rows[] = {
      {"Error: Expected an expression.\n", nullptr, nullptr, "Error: Expected an expression.\n"},
      {"Error: Unsupported type after '%s'.\n", "price", nullptr,
       "Error: Unsupported type after 'price'.\n"},
      {"Error: Type mismatch for comparison '%s' after '%s'.\n", "$gt", "n",
       "Error: Type mismatch for comparison '$gt' after 'n'.\n"},
      // Arguments are inserted as they are: placeholders, quotes, line feeds and all.
      {"Error: Expected a value after '%s : { %s :'.\n", "%s 'q'\n", "%d",
       "Error: Expected a value after '%s 'q'\n : { %d :'.\n"},
      {"Error: Unsupported value after '%s'.\n", "", nullptr,
       "Error: Unsupported value after ''.\n"},
      // Only "%s" is a placeholder; other percent signs are text.
      {"Error: 100% after '%s'.\n", "x", nullptr, "Error: 100% after 'x'.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    g_observed.clear();
    const std::string written = dovek::test::CaptureStandardError(
        [&] { ReportQueryError(row.format, row.first, row.second); });
    EXPECT_EQ(written, row.expected);
    ASSERT_EQ(g_observed.size(), 1u);
    EXPECT_EQ(g_observed[0], row.expected);
  }
}

TEST_F(ReportQueryErrorTest, LongArgumentArrivesWholeAsOneMessage) {
  // Longer than any buffer on the stack, and than a pipe holds: nothing may be cut off.
  std::string text(200000, 'x');
  text[1000] = '\n';
  const std::string expected = "Error: Unable to parse document '" + text + "'.\n";
  const std::string written = dovek::test::CaptureStandardError(
      [&] { ReportQueryError("Error: Unable to parse document '%s'.\n", text.c_str()); });
  EXPECT_EQ(written, expected);
  ASSERT_EQ(g_observed.size(), 1u);
  EXPECT_EQ(g_observed[0].size(), expected.size());
}

}  // namespace
}  // namespace dovek::query
