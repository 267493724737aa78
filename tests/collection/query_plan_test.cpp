// The one-pass evaluation of a compiled query against the cJSON evaluator: the JSON texts of the
// public test suite, the parser's quirks, and documents and queries generated from fixed seeds
// (every operator, arrays, nulls, mixed kinds, duplicate and escaped members, damaged texts).
// Any difference in result or message fails. The table of query cases gets the same check in
// query_cases_test.cpp.
#include "query_plan.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json_scan.h"
#include "plan_differential.h"
#include "query_generator.h"
#include "query_vocabulary.h"

namespace dovek::query {
namespace {

using JsonTree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

JsonTree Parse(const std::string& text) {
  return JsonTree(cJSON_Parse(text.c_str()), cJSON_Delete);
}

// Thousands of messages would flood the test log: descriptor 2 goes to /dev/null meanwhile.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    const int null_device = ::open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
      ::dup2(null_device, STDERR_FILENO);
      ::close(null_device);
    }
  }
  ~QuietStandardError() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
    SetQueryErrorObserver(nullptr);
  }

 private:
  int saved_;
};

// Checks every document against one query; returns how many went to the slow path.
long long ExpectSameAnswers(const std::string& query_text,
                            const std::vector<std::string>& documents) {
  JsonTree query = Parse(query_text);
  if (query == nullptr) return 0;
  QueryPlan plan(query.get());
  for (const std::string& document : documents) {
    const std::string difference = differential::Difference(plan, document.c_str());
    EXPECT_EQ(difference, "") << "query " << query_text << "\ndocument " << document;
  }
  // Difference runs the one pass twice on each document (alone and in a buffer).
  return plan.SlowDocuments() / 2;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The parser's own behaviour on the texts whose reading is easiest to get wrong, as measured
// against the installed cJSON: the scanner must agree on each, and the table says what cJSON
// does, so that a different cJSON shows here first.
TEST(JsonScan, AgreesWithTheParserOnItsQuirks) {
  const std::string deep_1000 = std::string(1000, '[') + std::string(1000, ']');
  const std::string deep_1001 = std::string(1001, '[') + std::string(1001, ']');
  const std::string long_number = "{\"a\":" + std::string(400, '7') + "}";
  struct Row {
    std::string text;
    bool parses;
  };
  const Row rows[] = {
      {R"({"a":1,"a":2})", true},
      {R"({"a":1e400})", true},
      {R"({"a":020})", true},
      {R"({"a":20.})", true},
      {R"({"a":-.5})", true},
      {R"({"a":-})", false},
      {R"({"a":1e})", false},
      {R"({"a":1.5e+})", false},
      {R"({"a":+1})", false},
      {R"([1e5.3])", false},
      {"1e5.3", true},
      {long_number, true},
      {std::string(70, '1'), true},
      {"{\x01\"a\"\x1f:\x20"
       "1\x02}",
       true},
      {R"({"a":1} trailing)", true},
      {"nullx", true},
      {R"({"a":"\uZZZZ"})", true},
      {R"({"a":"\uD800"})", false},
      {R"({"a":"\uDC00"})", false},
      {R"({"a":"\uD83D\uDE00"})", true},
      {R"({"a":"\u00"})", false},
      {R"({"a":"\u\"00"})", true},
      {R"({"a":"\uABC\\"})", true},
      {"{\"a\":\"x\x01y\"}", true},
      {"{\"a\":\"\xff\xfe\"}", true},
      {R"({"a":"\x"})", false},
      {"\xEF\xBB\xBF{}", true},
      {"\xEF\xBB\xBF", false},
      {"\xEF\xBB\xBF"
       "1",
       true},
      {R"({"\u0066":1})", true},
      {deep_1000, true},
      {deep_1001, false},
      {"", false},
      {" ", false},
      {R"({"a":nan})", false},
      {R"({"a":0x10})", false},
      {"[1,]", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {"\x7f{}", false},
      {"[\"a\\", false},
      {R"({"a":tru})", false},
  };
  const std::vector<std::string> names = {"a"};
  for (const Row& row : rows) {
    SCOPED_TRACE("text " + row.text);
    JsonTree tree = Parse(row.text);
    EXPECT_EQ(tree != nullptr, row.parses) << "the installed cJSON reads this text differently";
    ScannedValue value;
    bool root_is_object = false;
    const ScanOutcome outcome = ScanDocument(row.text.c_str(), names, &value, &root_is_object);
    if (outcome == ScanOutcome::kUndecided) continue;
    EXPECT_EQ(outcome == ScanOutcome::kParsed, tree != nullptr);
  }
}

// A named member's value is found where it lies, the first of duplicates; others are skipped.
TEST(JsonScan, FindsTheFirstValueOfEachNamedMember) {
  const std::string text = R"({"x":[1,{"a":9}],"a":"v\n","b":{"a":1},"a":2,"c":-1.5e3})";
  const std::vector<std::string> names = {"a", "c", "missing"};
  ScannedValue values[3];
  bool root_is_object = false;
  ASSERT_EQ(ScanDocument(text.c_str(), names, values, &root_is_object), ScanOutcome::kParsed);
  EXPECT_TRUE(root_is_object);
  EXPECT_EQ(std::string(values[0].begin, values[0].end), R"("v\n")");
  EXPECT_TRUE(values[0].escaped);
  EXPECT_EQ(std::string(values[1].begin, values[1].end), "-1.5e3");
  EXPECT_EQ(values[2].begin, nullptr);
  // A member name with an escape might be any name: the scanner leaves the decision to cJSON.
  EXPECT_EQ(ScanDocument(R"({"\u0061":1})", names, values, &root_is_object),
            ScanOutcome::kUndecided);
}

const char* const kCorpusQueries[] = {
    "{}",
    R"({"a": 1})",
    R"({"a": {"$exists": false}})",
    R"({"": {"$type": "array"}})",
    R"({"a": {"$gt": 0, "$lt": "z"}})",
    R"({"$or": [{"a": null}, {"b.c": {"$ne": 1}}]})",
    R"([1])",
};

TEST(QueryPlanDifferential, PublicJsonTestSuiteTexts) {
  const std::filesystem::path folder = std::filesystem::path(DOVEK_TEST_DATA_DIR) / ".." /
                                       "reliability" / "corpus" / "json-test-suite";
  std::vector<std::string> documents;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    const std::string bytes = ReadFile(entry.path());
    documents.push_back(bytes.substr(0, bytes.find('\0')));  // as the interface sees the text
  }
  ASSERT_GT(documents.size(), 100u) << "the corpus is missing at " << folder;
  QuietStandardError quiet;
  for (const char* query : kCorpusQueries) ExpectSameAnswers(query, documents);
  // Each text in the query's place too, against a few documents.
  const std::vector<std::string> few = {R"({"a": 1, "b": [1, "x", null]})", "[]", "{}"};
  for (const std::string& text : documents) ExpectSameAnswers(text, few);
}

TEST(QueryPlanDifferential, GeneratedDocumentsAndQueries) {
  QuietStandardError quiet;
  long long slow = 0;
  long long total = 0;
  for (unsigned seed : {1u, 2u, 3u, 20261225u}) {
    QueryTextGenerator generator(seed);
    for (int round = 0; round < 1500; ++round) {
      std::vector<std::string> documents;
      for (int i = 0; i < 12; ++i) documents.push_back(generator.Document());
      const std::string query = generator.Query();
      if (HasFailure()) return;
      slow += ExpectSameAnswers(query, documents);
      total += static_cast<long long>(documents.size());
    }
  }
  // The fast path must carry most of the load, or the comparison above proves little.
  EXPECT_LT(slow * 2, total) << slow << " of " << total << " documents took the slow path";
}

// Queries that compare fields with numbers only are decided on the scanned values while each
// value is a number or missing; every other value, and every root that is no object, goes to the
// stand-in. Both must answer as cJSON does, message included.
TEST(QueryPlanDifferential, NumberComparisonsOnEveryKindOfValue) {
  QuietStandardError quiet;
  const std::vector<std::string> documents = {
      R"({"a":5,"b":-2})",
      R"({"a":-0,"b":0})",
      R"({"a":1e400,"b":-1e400})",
      R"({"a":5.0,"a":"x"})",
      R"({"a":"5","b":1})",
      R"({"a":[1,5,9],"b":2})",
      R"({"a":null,"b":2})",
      R"({"a":true})",
      R"({"a":{"c":5}})",
      R"({"b":3})",
      R"([{"a":5}])",
      R"(5)",
      R"({"a":0.1e1,"b":020})",
      R"({"a":12345678901234567890,"b":1})",
      R"({"a.c":5,"a":{"c":1}})",
      R"({"a":5} trailing)",
      R"({"a":5,})",
      R"({"\u0061":5})",
  };
  const char* queries[] = {
      R"({"a":5})",
      R"({"a":{"$lt":6}})",
      R"({"a":{"$lt":5}})",
      R"({"a":{"$gt":5}})",
      R"({"a":{"$gte":5,"$lte":5}})",
      R"({"a":{"$ne":5}})",
      R"({"a":{"$gt":0},"b":{"$lt":3}})",
      R"({"b":{"$lt":3},"a":{"$gt":0}})",
      R"({"a":{"$eq":-0.0}})",
      R"({"a":{"$lt":1e308}})",
      R"({"a":{"$lt":6},"a":{"$gt":5}})",
      R"({"a":{"$lt":6,"$exists":true}})",
      R"({"a.c":{"$gt":0}})",
      R"({"a":{"$lt":"6"}})",
  };
  for (const char* query : queries) ExpectSameAnswers(query, documents);
}

TEST(QueryPlanDifferential, DeepDocumentsAtTheNestingLimit) {
  QuietStandardError quiet;
  std::vector<std::string> documents;
  for (int levels : {998, 999, 1000, 1001}) {
    const std::string arrays = std::string(levels, '[') + "1" + std::string(levels, ']');
    documents.push_back("{\"a\":" + arrays + "}");  // the root adds one level
    documents.push_back("{\"x\":" + arrays + ",\"a\":1}");
    documents.push_back(arrays);
  }
  for (const char* query : {"{}", R"({"a": 1})", R"({"a": {"$exists": true}})"}) {
    ExpectSameAnswers(query, documents);
  }
}

}  // namespace
}  // namespace dovek::query
