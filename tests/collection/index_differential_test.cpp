// A query answered through field indexes must be the scan's answer to the bit: the same status,
// the same set, the same message and the same stopping document. Every case of the query case
// tables, and random queries over random collections (mixed kinds, arrays, nulls, objects,
// damaged records planted beneath the document layer), run once with the indexes and once
// without.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "collection_fixture.h"
#include "index_plan.h"
#include "query_answer.h"
#include "query_generator.h"
#include "stderr_capture.h"

namespace dovek::test {
namespace {

using Answer = QueryAnswer;

class IndexDifferentialTest : public CollectionFixture {
 protected:
  Answer Ask(const std::string& query, bool indexed) {
    collection_.SetIndexesUsed(indexed);
    Answer answer;
    DovekDocumentSet set;
    answer.message = CaptureStandardError([&] {
      answer.status = collection_.Query(&set, query.c_str());
      answer.stop = collection_.GetQueryStopIdentifier();
      DovekDocumentCursor cursor;
      if (collection_.OpenCursor(&cursor, query.c_str()) == Dovek::STATUS_CODE_SUCCESS) {
        answer.used_index = cursor.UsesIndex();
      }
    });
    while (set.Size() > 0) answer.matches.insert(set.Pop());
    collection_.SetIndexesUsed(true);
    return answer;
  }

  // Compares the two answers; counts the queries an index served.
  void Compare(const std::string& query) {
    SCOPED_TRACE("query " + query);
    const Answer scanned = Ask(query, false);
    const uint64_t from_index = collection::MatchesFromIndexCount();
    const Answer indexed = Ask(query, true);
    EXPECT_FALSE(scanned.used_index);
    EXPECT_TRUE(indexed == scanned)
        << "index: " << Describe(indexed) << "\nscan:  " << Describe(scanned);
    if (indexed.used_index) ++served_;
    if (collection::MatchesFromIndexCount() != from_index) ++answered_from_entries_;
  }

  // Stores a text: as a document when it is one, else planted as a raw record (its identifier
  // left to the engine, which gives the next one).
  void Store(const std::string& text) {
    if (collection_.DocumentCreate(text.c_str(), nullptr, 0) == -1) {
      PlantRecord(MakeDocumentRecord(0, text));
    }
  }

  // An index on the field the query names first, and on "a".
  void IndexFirstFieldAndA(const std::string& query) {
    cJSON* parsed = cJSON_Parse(query.c_str());
    if (parsed != nullptr && cJSON_IsObject(parsed) && parsed->child != nullptr &&
        parsed->child->string != nullptr) {
      collection_.IndexCreate(parsed->child->string);
    }
    cJSON_Delete(parsed);
    collection_.IndexCreate("a");
  }

  // Empties the collection and drops its indexes (cheaper than a new file per case).
  void Reset() {
    std::vector<DovekFieldIndex> indexes;
    ASSERT_EQ(collection_.IndexList(&indexes), Dovek::STATUS_CODE_SUCCESS);
    for (const DovekFieldIndex& index : indexes) {
      ASSERT_EQ(collection_.IndexDrop(index.field.c_str()), Dovek::STATUS_CODE_SUCCESS);
    }
    for (const auto& record : RawRecords()) {
      ASSERT_EQ(collection_.DocumentDelete(DecodeStoredHeader(record).identifier),
                Dovek::STATUS_CODE_SUCCESS);
    }
  }

  int served_ = 0;
  int answered_from_entries_ = 0;  // by Query from the index's entries alone
  int32_t next_planted_ = 100000;
};

TEST_F(IndexDifferentialTest, EveryQueryCaseAnswersAsTheScan) {
  for (const char* name : {"language.json", "matching.json", "paths.json"}) {
    std::ifstream in(std::string(DOVEK_TEST_DATA_DIR) + "/query_cases/" + name);
    std::stringstream text;
    text << in.rdbuf();
    cJSON* cases = cJSON_Parse(text.str().c_str());
    ASSERT_NE(cases, nullptr) << name;
    const cJSON* test_case = nullptr;
    cJSON_ArrayForEach(test_case, cases) {
      Reset();
      std::string query;
      const cJSON* query_text = cJSON_GetObjectItemCaseSensitive(test_case, "query_text");
      if (cJSON_IsString(query_text)) {
        query = query_text->valuestring;
      } else {
        char* printed =
            cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(test_case, "query"));
        query = printed;
        cJSON_free(printed);
      }
      const cJSON* value = nullptr;
      cJSON_ArrayForEach(value, cJSON_GetObjectItemCaseSensitive(test_case, "documents")) {
        char* printed = cJSON_PrintUnformatted(value);
        Store(printed);
        cJSON_free(printed);
      }
      cJSON_ArrayForEach(value, cJSON_GetObjectItemCaseSensitive(test_case, "document_texts")) {
        Store(value->valuestring);
      }
      IndexFirstFieldAndA(query);
      Compare(query);
    }
    cJSON_Delete(cases);
  }
  EXPECT_GT(served_, 20);  // the indexes took part, so the comparison says something
}

// The documents and queries the evaluator's differential test generates (the parser's whole
// dialect, damaged texts, every operator), each query over a small collection of its own.
TEST_F(IndexDifferentialTest, GeneratedQueriesOverGeneratedCollectionsAnswerAsTheScan) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    query::QueryTextGenerator generator(seed);
    for (int round = 0; round < 150; ++round) {
      Reset();
      for (int i = 0; i < 6; ++i) Store(generator.Document());
      const std::string query = generator.Query();
      const std::string one_comparison = generator.OneComparison();
      IndexFirstFieldAndA(query);
      IndexFirstFieldAndA(one_comparison);
      Compare(query);
      Compare(one_comparison);
    }
  }
  EXPECT_GT(served_, 40);
  EXPECT_GT(answered_from_entries_, 30);
}

// Random values of a few kinds; `kinds` limits them so that many collections are of one kind
// in a field and the index serves.
std::string RandomScalar(std::mt19937& random, int kind) {
  switch (kind) {
    case 0:
      if (random() % 8 == 0) return random() % 2 == 0 ? "-0" : "-0.0";
      return std::to_string(static_cast<int>(random() % 9) - 3) + (random() % 4 == 0 ? ".5" : "");
    case 1: {
      // Around the 57 bytes an entry keeps of a string: one of 57, others cut to its prefix,
      // and one that a zero byte ends early for the evaluator.
      static const std::string kLong(56, 'p');
      static const std::string kStrings[] = {"\"\"",
                                             "\"a\"",
                                             "\"ab\"",
                                             "\"b\"",
                                             "\"B\"",
                                             "\"\\u00e9\"",
                                             "\"a\\u0000b\"",
                                             "\"" + kLong + "q\"",
                                             "\"" + kLong + "qa\"",
                                             "\"" + kLong + "qb\"",
                                             "\"" + kLong + "qab\"",
                                             "\"" + kLong + "\""};
      return kStrings[random() % 12];
    }
    case 2:
      return random() % 2 == 0 ? "true" : "false";
    default:
      return "null";
  }
}

std::string RandomValue(std::mt19937& random, int kinds_mask) {
  int kind = 0;
  do kind = static_cast<int>(random() % 7);
  while (kind < 4 && (kinds_mask & (1 << kind)) == 0);
  if (kind < 4) return RandomScalar(random, kind);
  if (kind == 4 || kind == 5) {  // an array of what the field may hold
    std::string array = "[";
    const int length = static_cast<int>(random() % 4);
    for (int i = 0; i < length; ++i) {
      if (i > 0) array += ",";
      array += RandomValue(random, kinds_mask);
    }
    return array + "]";
  }
  if ((kinds_mask & 16) != 0) return R"({"d": )" + RandomScalar(random, 0) + "}";
  return "null";
}

TEST_F(IndexDifferentialTest, RandomQueriesOverRandomCollectionsAnswerAsTheScan) {
  std::mt19937 random(20261225);
  const char* const fields[] = {"a", "b", "c.d"};
  const char* const operators[] = {"", "$eq", "$gt", "$gte", "$lt", "$lte", "$in", "$ne"};
  for (int round = 0; round < 40; ++round) {
    Reset();
    // Mostly one kind per collection, sometimes mixed, sometimes with objects or damage.
    const int kinds_mask = round % 5 == 4 ? 31 : (1 << (round % 4)) | (round % 3 == 0 ? 8 : 0);
    const int documents = 20 + static_cast<int>(random() % 60);
    for (int i = 0; i < documents; ++i) {
      std::string json = "{";
      if (random() % 5 != 0) json += R"("a": )" + RandomValue(random, kinds_mask) + ",";
      // A repeated name (the first one counts), and a member named like the path "c.d".
      if (random() % 8 == 0) json += R"("a": )" + RandomValue(random, kinds_mask) + ",";
      if (random() % 8 == 0) json += R"("c.d": )" + RandomValue(random, kinds_mask & 15) + ",";
      if (random() % 3 != 0) json += R"("b": )" + RandomValue(random, kinds_mask) + ",";
      if (random() % 2 == 0) {
        json += R"("c": [{"d": )" + RandomValue(random, kinds_mask & 15) + "}],";
      }
      json += R"("n": )" + std::to_string(i) + "}";
      Store(json);
    }
    if (round % 7 == 6) PlantRecord(MakeDocumentRecord(next_planted_++, R"({"a": )"));
    for (const char* field : fields) ASSERT_EQ(collection_.IndexCreate(field), 0);
    if (round % 6 == 5) {  // a write beside the collection: the index lags, then a write mends it
      PlantRecord(MakeDocumentRecord(next_planted_++, R"({"a": 1, "b": "a"})"));
      Compare(R"({"a": 1})");
      Store(R"({"a": 2})");
    }
    for (int q = 0; q < 40; ++q) {
      const std::string field = fields[random() % 3];
      const std::string op = operators[random() % 8];
      const int kind = static_cast<int>(random() % 4);
      std::string operand = RandomScalar(random, kind);
      if (op == "$in") operand = "[" + operand + "," + RandomScalar(random, kind) + "]";
      std::string query = "{\"" + field + "\": ";
      if (op.empty()) {
        query += operand;
      } else {
        // Sometimes a second comparison in the operator object, mostly of the same kind.
        query += "{\"" + op + "\": " + operand;
        if (random() % 2 == 0) {
          const int second_kind = random() % 4 == 0 ? static_cast<int>(random() % 4) : kind;
          query += ", \"" + std::string(operators[1 + random() % 5]) +
                   "\": " + RandomScalar(random, second_kind);
        }
        query += "}";
      }
      if (random() % 3 == 0) query += R"(, "n": {"$gte": )" + RandomScalar(random, 0) + "}";
      if (random() % 4 == 0) query += R"(, "b": {"$lt": )" + RandomScalar(random, kind) + "}";
      Compare(query + "}");
    }
  }
  EXPECT_GT(served_, 100);
  EXPECT_GT(answered_from_entries_, 50);
}

// Where one comparison is the whole query and every entry in its range decides it, Query takes
// the index's entries for the answer. Each way an entry can stand for a value that does not
// match must still give the scan's answer: a string cut to its prefix, a bound of the range, an
// element beside others in an array, -0, a string that a zero byte ends early, a repeated or a
// dotted member name; and a second member or comparison must send Query to the documents.
TEST_F(IndexDifferentialTest, AnswersFromTheEntriesAloneAreTheScans) {
  const std::string p(56, 'p');  // with one byte more, the longest string an entry keeps whole
  const auto text = [](const std::string& value) { return "\"" + value + "\""; };
  struct Case {
    std::vector<std::string> documents;
    std::vector<std::string> queries;
  };
  const std::vector<Case> cases = {
      {{R"({"s": )" + text(p + "q") + "}", R"({"s": )" + text(p + "qa") + "}",
        R"({"s": )" + text(p + "qb") + "}", R"({"s": )" + text(p + "qazz") + "}",
        R"({"s": )" + text(p) + "}", R"({"s": "b"})", R"({"s": null})", "{}"},
       {"{\"s\": " + text(p + "qa") + "}", "{\"s\": " + text(p + "q") + "}",
        "{\"s\": " + text(p) + "}", "{\"s\": {\"$gt\": " + text(p + "q") + "}}",
        "{\"s\": {\"$gt\": " + text(p + "qa") + "}}", "{\"s\": {\"$gte\": " + text(p + "qa") + "}}",
        "{\"s\": {\"$lt\": " + text(p + "qb") + "}}", "{\"s\": {\"$lte\": " + text(p + "q") + "}}",
        "{\"s\": {\"$in\": [" + text(p + "q") + ", " + text(p) + "]}}",
        "{\"s\": {\"$in\": [" + text(p + "qa") + ", \"b\"]}}",
        "{\"s\": {\"$gt\": " + text(p) + ", \"$lt\": " + text(p + "qb") + "}}"}},
      {{R"({"n": 5})", R"({"n": [1, 7]})", R"({"n": [[7], 2]})", R"({"n": [5, null]})",
        R"({"n": null})", R"({"n": []})", R"({"n": -0})", R"({"n": 0.0})", R"({"m": 5})",
        R"({"n": 8, "m": 1})"},
       {R"({"n": {"$gt": 5}})", R"({"n": {"$gte": 5}})", R"({"n": {"$lt": 5}})",
        R"({"n": {"$lte": 1}})", R"({"n": 7})", R"({"n": 0})", R"({"n": -0})",
        R"({"n": {"$lt": 0}})", R"({"n": {"$lte": -0.0}})", R"({"n": null})",
        R"({"n": {"$gt": 1, "$lt": 5}})", R"({"n": {"$gt": 6}, "m": {"$exists": false}})",
        R"({"n": {"$gt": 6, "$type": "array"}})"}},
      {{R"({"n": 1})", R"({"n": 3})", R"({"n": 5})", R"({"n": -0})", R"({"n": 9})",
        R"({"n": 3, "n": 8})", R"({"n": 4, "n": "x"})"},
       {R"({"n": {"$gt": 2, "$lte": 5}})", R"({"n": {"$gte": 0, "$lt": 0}})",
        R"({"n": {"$eq": 3, "$gt": 2}})", R"({"n": {"$in": [3, 9, 12]}})", R"({"n": 8})",
        R"({"n": {"$gt": 0, "$lt": 9}})", R"({"n": 4})"}},
      {{R"({"s": "a\u0000b"})", R"({"s": "a"})", R"({"s": "a\u0000c", "s": "z"})",
        R"({"s": "z", "s": "a"})", R"({"c.d": 1, "c": {"d": 5}})",
        R"({"c": [{"d": 5}, {"d": [1]}]})", R"({"c": {"d": 2}})", R"({"b": [true]})",
        R"({"b": false})"},
       {R"({"s": "a"})", R"({"s": "a\u0000x"})", R"({"s": "z"})", R"({"s": {"$gt": "a"}})",
        R"({"c.d": 5})", R"({"c.d": 1})", R"({"c.d": {"$lt": 3}})", R"({"b": true})",
        R"({"b": {"$in": [false, false]}})"}},
  };
  for (const Case& test_case : cases) {
    Reset();
    for (const std::string& document : test_case.documents) Store(document);
    for (const char* field : {"s", "n", "c.d", "b"}) {
      ASSERT_EQ(collection_.IndexCreate(field), Dovek::STATUS_CODE_SUCCESS);
    }
    for (const std::string& query : test_case.queries) Compare(query);
  }
  EXPECT_GT(answered_from_entries_, 25);
  // Inside a transaction the entries answer from its snapshot; after a write of its own the
  // collection's counter is the transaction's, which no index records, and the scan answers.
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  const int before = answered_from_entries_;
  Compare(R"({"s": "z"})");
  EXPECT_EQ(answered_from_entries_, before + 1);
  Store(R"({"s": "z"})");
  Compare(R"({"s": "z"})");
  ASSERT_EQ(client_.TransactionAbort(), Dovek::STATUS_CODE_SUCCESS);
}

// An operator object with two comparisons reads only the documents in both ranges, whichever
// comes first and however much of the collection each holds alone.
TEST_F(IndexDifferentialTest, TwoComparisonsOfOneFieldReadTheirCommonRange) {
  for (int n = 0; n < 400; ++n)
    Store(R"({"n": )" + std::to_string(n) + ", \"s\": \"k" + std::to_string(1000 + n) + "\"}");
  ASSERT_EQ(collection_.IndexCreate("n"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.IndexCreate("s"), Dovek::STATUS_CODE_SUCCESS);
  for (const char* query :
       {R"({"n": {"$gte": 10, "$lt": 20}})", R"({"n": {"$lt": 390, "$gt": 380}})",
        R"({"n": {"$gte": 5, "$lte": 5}})", R"({"n": {"$gt": 50, "$lt": 40}})",
        R"({"s": {"$gte": "k1100", "$lt": "k1110"}})"}) {
    Compare(query);
    DovekDocumentCursor cursor;
    ASSERT_EQ(collection_.OpenCursor(&cursor, query), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_TRUE(cursor.UsesIndex()) << query;
  }
  // Not narrowed where a comparison of another kind follows: the first one alone holds most of
  // the collection, so the scan answers, and gives the second one's error.
  Compare(R"({"n": {"$gte": 10, "$lt": "x"}})");
  // A document holding an array may match each comparison with another element.
  Store(R"({"n": [15, 500]})");
  Compare(R"({"n": {"$gt": 450, "$lt": 20}})");
}

// A query keeps the index catalog it read while the index file is unchanged: a drop, create or
// write through another client must be seen by the next query all the same.
TEST_F(IndexDifferentialTest, AnotherClientsIndexChangesReachTheNextQuery) {
  for (int n = 0; n < 100; ++n) Store(R"({"uid": )" + std::to_string(n) + "}");
  ASSERT_EQ(collection_.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  Compare(R"({"uid": {"$gte": 98}})");
  DovekClient other_client;
  Enter(other_client);
  DovekCollection other;
  ASSERT_EQ(other_client.CollectionOpen(&other, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  // A drop leaves the collection's change counter where it was.
  ASSERT_EQ(other.IndexDrop("uid"), Dovek::STATUS_CODE_SUCCESS);
  Compare(R"({"uid": {"$gte": 98}})");
  ASSERT_EQ(other.IndexCreate("uid"), Dovek::STATUS_CODE_SUCCESS);
  Compare(R"({"uid": {"$gte": 98}})");
  // A string where every other document holds a number: the scan reports an error there.
  ASSERT_NE(other.DocumentCreate(R"({"uid": "seven"})", nullptr, 0), -1);
  Compare(R"({"uid": 7})");
  other_client.CollectionClose(&other);
}

}  // namespace
}  // namespace dovek::test
