// DovekCollection::Query on the real engine: the scan, the statuses it ends with, the messages
// on the standard error stream, and what the document set holds afterwards. The language itself
// is tested case by case beside its evaluator; here each row checks what the scan does with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collection_fixture.h"
#include "dovek.h"
#include "stderr_capture.h"

namespace dovek::test {
namespace {

class QueryExecutionTest : public CollectionFixture {
 protected:
  // Runs the query into `set` and returns its status; the standard error output goes to
  // `message`.
  Dovek::StatusCode RunQuery(DovekDocumentSet* set, const char* query, std::string* message) {
    Dovek::StatusCode status = Dovek::STATUS_CODE_SUCCESS;
    *message = CaptureStandardError([&] { status = collection_.Query(set, query); });
    return status;
  }

  static std::vector<int64_t> Drain(DovekDocumentSet& set) {
    std::vector<int64_t> identifiers;
    while (set.Size() > 0) identifiers.push_back(set.Pop());
    return identifiers;
  }
};

TEST_F(QueryExecutionTest, TableOfQueriesOverOneCollection) {
  const std::vector<int64_t> ids = {
      Create(R"({"name":"Canillo","type":"Parish","rank":3})"),
      Create(R"({"name":"Encamp","type":"Parish","rank":7})", "binary parts are never read"),
      Create(R"({"name":"Berat","type":"County","rank":12})"),
      Create(R"(["not","an","object"])"),
  };
  struct Case {
    const char* query;
    Dovek::StatusCode status;
    std::vector<int64_t> found;
    const char* message;
  };
  const Case cases[] = {
      {"{}", Dovek::STATUS_CODE_SUCCESS, {ids[0], ids[1], ids[2], ids[3]}, ""},
      {R"({"type":"Parish"})", Dovek::STATUS_CODE_SUCCESS, {ids[0], ids[1]}, ""},
      {R"({"rank":{"$gte":7}})", Dovek::STATUS_CODE_SUCCESS, {ids[1], ids[2]}, ""},
      {R"({"type":"Parish","rank":{"$lt":5}})", Dovek::STATUS_CODE_SUCCESS, {ids[0]}, ""},
      {R"({"name":"Nowhere"})", Dovek::STATUS_CODE_SUCCESS, {}, ""},
      // Text after the first value of a query is ignored, as for documents.
      {R"({"rank":12} and more)", Dovek::STATUS_CODE_SUCCESS, {ids[2]}, ""},
      // An evaluation error stops the scan at the first document that reaches it, with one
      // message, whatever the number of documents.
      {R"({"$where":1})",
       Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR,
       {},
       "Error: Expected a field or logical operator instead of '$where :'.\n"},
      {"[1]", Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR, {}, "Error: Expected an expression.\n"},
      // "$all" is refused where it is reached: the first document already reaches it.
      {R"({"rank":{"$lt":10},"type":{"$all":1}})",
       Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR,
       {},
       "Error: Expected a value or comparison operator after 'type :'.\n"},
      {R"({"$or":[{"rank":3},{"rank":7}],"name":{"$type":"string"}})",
       Dovek::STATUS_CODE_SUCCESS,
       {ids[0], ids[1]},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    DovekDocumentSet set;
    std::string message;
    EXPECT_EQ(RunQuery(&set, c.query, &message), c.status);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Drain(set), c.found);
  }
}

TEST_F(QueryExecutionTest, MatchesBeforeAnEvaluationErrorStay) {
  const int64_t first = Create(R"({"k":1})");
  Create(R"({"k":"text"})");
  Create(R"({"k":2})");
  DovekDocumentSet set;
  std::string message;
  // The second document's value is of another kind than the query's: the scan stops there,
  // keeping the first document's match and never reaching the third.
  EXPECT_EQ(RunQuery(&set, R"({"k":{"$gt":0}})", &message),
            Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(message, "Error: Type mismatch for comparison '$gt' after 'k'.\n");
  EXPECT_EQ(Drain(set), std::vector<int64_t>{first});
}

TEST_F(QueryExecutionTest, EmptyCollectionMatchesNothingAndEvaluatesNothing) {
  DovekDocumentSet set;
  std::string message;
  // No document is evaluated, so even a root that is not an expression gives no error.
  for (const char* query : {"{}", "[1,2]", R"({"$bogus":1})"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(RunQuery(&set, query, &message), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_EQ(message, "");
    EXPECT_EQ(set.Size(), 0);
  }
}

TEST_F(QueryExecutionTest, QueryThatDoesNotParseLeavesTheSetAsItWas) {
  const int64_t a = Create(R"({"x":1})");
  const int64_t b = Create(R"({"x":2})");
  DovekDocumentSet set;
  std::string message;
  ASSERT_EQ(RunQuery(&set, "{}", &message), Dovek::STATUS_CODE_SUCCESS);

  EXPECT_EQ(RunQuery(&set, R"({"x":)", &message), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(message, "Error: Unable to parse query '{\"x\":'.\n");
  EXPECT_EQ(RunQuery(&set, nullptr, &message), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(message, "Error: Unable to parse query '(null)'.\n");
  EXPECT_EQ(Drain(set), (std::vector<int64_t>{a, b}));
}

TEST_F(QueryExecutionTest, NullSetIsRefusedWithoutAMessage) {
  Create("{}");
  std::string message;
  EXPECT_EQ(RunQuery(nullptr, "{}", &message), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(RunQuery(nullptr, "not even json", &message), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(message, "");
}

TEST_F(QueryExecutionTest, SecondQueryReplacesTheFirstQuerysMatches) {
  const int64_t a = Create(R"({"x":1})");
  const int64_t b = Create(R"({"x":2})");
  DovekDocumentSet set;
  std::string message;
  ASSERT_EQ(RunQuery(&set, R"({"x":1})", &message), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(RunQuery(&set, R"({"x":2})", &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Drain(set), std::vector<int64_t>{b});
  ASSERT_EQ(RunQuery(&set, R"({"x":{"$in":[1,2]}})", &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Drain(set), (std::vector<int64_t>{a, b}));
}

TEST_F(QueryExecutionTest, DocumentThatDoesNotParseEndsTheScanWithItsMessage) {
  PlantRecord(MakeDocumentRecord(3, R"({"x":1})"));
  PlantRecord(MakeDocumentRecord(5, R"({"x":)"));
  PlantRecord(MakeDocumentRecord(9, R"({"x":1})"));
  DovekDocumentSet set;
  std::string message;
  EXPECT_EQ(RunQuery(&set, R"({"x":1})", &message), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(message, "Error: Unable to parse document '{\"x\":'.\n");
  EXPECT_EQ(Drain(set), std::vector<int64_t>{3});
}

TEST_F(QueryExecutionTest, TooLongJsonPartEndsTheScanWithoutAMessage) {
  const int64_t before = Create(R"({"x":1})");
  // 61441 bytes with the zero byte: create refuses it, a record written beneath it holds it.
  PlantRecord(MakeDocumentRecord(500000, "\"" + std::string(61438, 'y') + "\""));
  // A document after it that does not parse would write a message if it were visited.
  PlantRecord(MakeDocumentRecord(1000000, "{broken"));
  DovekDocumentSet set;
  std::string message;
  EXPECT_EQ(RunQuery(&set, "{}", &message), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Drain(set), std::vector<int64_t>{before});
}

// The scan reads each record once and evaluates its JSON part where the header puts it: behind a
// binary part too, and in a record too long for one read. A JSON part that runs past its
// record's end is not read from what the record read delivered.
TEST_F(QueryExecutionTest, JsonPartIsTakenWhereTheHeaderPutsIt) {
  const std::string json = R"({"k":1})";
  const auto json_length = static_cast<int32_t>(json.size() + 1);
  const std::string binary(100, 'b');
  PlantRecord(
      MakeRawRecord({1, json_length, 20 + 100, 100, 20}, binary + json + std::string(1, '\0')));
  {
    // Longer than one read can deliver: a record is created up to 61,440 bytes and grows by
    // appended chunks.
    std::vector<unsigned char> record = MakeDocumentRecord(2, json, std::string(60000, 'z'));
    StoredHeader header = DecodeStoredHeader(record);
    header.binary_length += 5000;
    record = MakeRawRecord(header, std::string(record.begin() + 20, record.end()));
    DovekFile plain;
    ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                               Dovek::LOCATION_MODE_DEFAULT),
              Dovek::STATUS_CODE_SUCCESS);
    ASSERT_EQ(plain.RecordCreate(record.data(), static_cast<int32_t>(record.size())),
              Dovek::STATUS_CODE_SUCCESS);
    const std::string more(5000, 'z');
    ASSERT_EQ(plain.RecordAppendChunk(more.data(), static_cast<int32_t>(more.size())),
              Dovek::STATUS_CODE_SUCCESS);
    client_.FileClose(&plain);
  }
  PlantRecord(MakeDocumentRecord(3, R"({"k":2})"));
  PlantRecord(MakeDocumentRecord(4, json));
  DovekDocumentSet set;
  std::string message;
  ASSERT_EQ(RunQuery(&set, R"({"k":1})", &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Drain(set), (std::vector<int64_t>{1, 2, 4}));

  // A JSON part said to run 50 bytes past the record: the scan stops at it without a match.
  PlantRecord(MakeRawRecord({5, json_length + 50, 20, 0, 20 + json_length + 50},
                            json + std::string(1, '\0')));
  PlantRecord(MakeDocumentRecord(6, json));
  const Dovek::StatusCode status = RunQuery(&set, R"({"k":1})", &message);
  EXPECT_NE(status, Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(message, "");
  const std::vector<int64_t> found = Drain(set);
  EXPECT_EQ(std::find(found.begin(), found.end(), 5), found.end());
}

TEST_F(QueryExecutionTest, LongestReadableDocumentIsEvaluated) {
  const int64_t longest = Create(R"({"pad":")" + std::string(61439 - 11, 'p') + R"("})");
  DovekDocumentSet set;
  std::string message;
  EXPECT_EQ(RunQuery(&set, R"({"pad":{"$exists":true}})", &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Drain(set), std::vector<int64_t>{longest});
}

TEST_F(QueryExecutionTest, IdentifiersComeOutSmallestFirstNegativeBeforePositive) {
  for (const int32_t identifier : {12, 3, -4, 7}) {
    PlantRecord(MakeDocumentRecord(identifier, R"({"planted":true})"));
  }
  Create(R"({"planted":false})");
  DovekDocumentSet set;
  std::string message;
  ASSERT_EQ(RunQuery(&set, R"({"planted":true})", &message), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(set.Size(), 4);
  for (const int64_t expected : {-4, 3, 7, 12}) {
    const int64_t size_before = set.Size();
    EXPECT_EQ(set.Pop(), expected);
    EXPECT_EQ(set.Size(), size_before - 1);
  }
}

// Query evaluates the records where a visit of the engine hands them over, the document cursor
// reads them one at a time: over more matches than one visit queues, with damaged and oversized
// records among them (those a visit leaves to be read on their own), both give the same
// matches, status, message and stopping document.
TEST_F(QueryExecutionTest, BatchedScanAnswersAsTheRecordByRecordWalk) {
  // Two documents in three match: the late cases lie past the first visit's queue of matches.
  constexpr int32_t kDocuments = 1500;
  constexpr int32_t kManyDocuments = 6300;
  const std::string json = R"({"k":1})";
  const auto json_length = static_cast<int32_t>(json.size() + 1);
  struct Case {
    const char* what;
    int32_t position;  // identifier of the planted record, 0 for none
    std::vector<unsigned char> planted;
    bool stops;  // the scan ends at the planted record
    int32_t documents = kDocuments;
  };
  const Case cases[] = {
      {"well-formed records only", 0, {}, false},
      // Past what a batch delivers of a record: read again on its own, and a match.
      {"JSON part behind a long binary part", 700,
       MakeRawRecord({700, json_length, 20 + 61430, 61430, 20},
                     std::string(61430, 'b') + json + std::string(1, '\0')),
       false},
      {"JSON part running past its record", 701,
       MakeRawRecord({701, json_length + 50, 20, 0, 20 + json_length + 50},
                     json + std::string(1, '\0')),
       true},
      // Not ended by its zero byte: the text ends where the part does, not in the binary part
      // after it, which would complete it.
      {"JSON part without its zero byte", 703,
       MakeRawRecord({703, 6, 20, 2, 26}, R"({"k":1)" + std::string("}\0", 2)), true},
      {"JSON part without its zero byte, after many matches", 6250,
       MakeRawRecord({6250, 6, 20, 2, 26}, R"({"k":1)" + std::string("}\0", 2)), true,
       kManyDocuments},
      {"empty JSON part", 904, MakeRawRecord({904, 0, 20, 0, 20}, ""), true},
      {"document that does not parse", 902, MakeDocumentRecord(902, R"({"k":)"), true},
      {"document that does not parse, after many matches", 6262,
       MakeDocumentRecord(6262, R"({"k":)"), true, kManyDocuments},
      {"JSON part too long to read back", 903,
       MakeDocumentRecord(903, "\"" + std::string(61438, 'y') + "\""), true},
  };
  int collections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_.CollectionClose(&collection_);
    path_ = location_.File("batches" + std::to_string(++collections) + ".dvk");
    ASSERT_EQ(client_.CollectionCreate(path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
    ASSERT_EQ(client_.CollectionOpen(&collection_, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
    {
      DovekFile plain;
      ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                                 Dovek::LOCATION_MODE_DEFAULT),
                Dovek::STATUS_CODE_SUCCESS);
      DovekBulkCreatePayload payload;
      for (int32_t identifier = 1; identifier <= c.documents; ++identifier) {
        if (identifier == c.position) continue;
        const std::vector<unsigned char> record =
            MakeDocumentRecord(identifier, identifier % 3 == 0 ? R"({"k":0})" : R"({"k":1})");
        ASSERT_EQ(payload.AddRecord(record.data(), static_cast<int32_t>(record.size())),
                  Dovek::STATUS_CODE_SUCCESS);
      }
      DovekBulkCreateResult made;
      ASSERT_EQ(plain.BulkCreate(&payload, &made), Dovek::STATUS_CODE_SUCCESS);
      client_.FileClose(&plain);
    }
    if (c.position != 0) PlantRecord(c.planted);

    DovekDocumentSet set;
    std::string query_message;
    const Dovek::StatusCode query_status = RunQuery(&set, R"({"k":1})", &query_message);
    const std::vector<int64_t> query_found = Drain(set);

    DovekDocumentCursor cursor;
    ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"k":1})"), Dovek::STATUS_CODE_SUCCESS);
    std::vector<int64_t> walk_found;
    Dovek::StatusCode walk_status = Dovek::STATUS_CODE_SUCCESS;
    const std::string walk_message = CaptureStandardError([&] {
      while ((walk_status = cursor.Next()) == Dovek::STATUS_CODE_SUCCESS) {
        walk_found.push_back(cursor.Identifier());
      }
    });
    EXPECT_EQ(query_status, walk_status == Dovek::STATUS_CODE_END_OF_FILE
                                ? Dovek::STATUS_CODE_SUCCESS
                                : walk_status);
    EXPECT_EQ(query_message, walk_message);
    EXPECT_EQ(query_found, walk_found);
    if (walk_status == Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR) {
      EXPECT_EQ(collection_.GetQueryStopIdentifier(), cursor.Identifier());
    }
    // Every document up to the stop was looked at.
    std::vector<int64_t> expected;
    const int32_t last = c.stops ? c.position - 1 : c.documents;
    for (int32_t identifier = 1; identifier <= last; ++identifier) {
      if (identifier % 3 != 0) expected.push_back(identifier);
    }
    EXPECT_EQ(query_found, expected);
  }
}

// A query text parsed and compiled once serves the walks of the same text that follow; each
// walk still reads the documents of its own time, walks open at once each have a plan of their
// own, and a walk that outlives its text's turn never hands its plan to another text.
TEST_F(QueryExecutionTest, ARepeatedQueryTextAnswersForEachWalkOnItsOwn) {
  const char* tags = R"({"tags":"b\u0062"})";
  const char* names = R"({"name":{"$in":["p","q"]}})";
  const int64_t a = Create(R"({"name":"p","tags":["a","bb"]})");
  const int64_t b = Create(R"({"name":"q","tags":["\u0062b"]})");
  Create(R"({"name":"r","tags":"b"})");
  DovekDocumentSet set;
  std::string message;
  ASSERT_EQ(RunQuery(&set, tags, &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Drain(set), (std::vector<int64_t>{a, b}));
  const int64_t c = Create(R"({"name":"s","tags":["bb"]})");
  ASSERT_EQ(RunQuery(&set, tags, &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Drain(set), (std::vector<int64_t>{a, b, c}));

  DovekDocumentCursor first;
  DovekDocumentCursor second;
  ASSERT_EQ(collection_.OpenCursor(&first, tags), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(collection_.OpenCursor(&second, tags), Dovek::STATUS_CODE_SUCCESS);
  std::vector<int64_t> first_found;
  std::vector<int64_t> second_found;
  for (int step = 0; step < 4; ++step) {
    if (first.Next() == Dovek::STATUS_CODE_SUCCESS) first_found.push_back(first.Identifier());
    ASSERT_EQ(RunQuery(&set, names, &message), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_EQ(Drain(set), (std::vector<int64_t>{a, b}));
    if (second.Next() == Dovek::STATUS_CODE_SUCCESS) second_found.push_back(second.Identifier());
  }
  EXPECT_EQ(first_found, (std::vector<int64_t>{a, b, c}));
  EXPECT_EQ(second_found, first_found);
  // The cursors of `tags` end after `names` took the text's place, while a cursor of `names`
  // holds its plan: the next walks of `names` still answer for `names`.
  DovekDocumentCursor other;
  ASSERT_EQ(collection_.OpenCursor(&other, names), Dovek::STATUS_CODE_SUCCESS);
  first.Close();
  second.Close();
  ASSERT_EQ(RunQuery(&set, names, &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Drain(set), (std::vector<int64_t>{a, b}));
  EXPECT_EQ(RunQuery(&set, R"({"name":)", &message), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(message, "Error: Unable to parse query '{\"name\":'.\n");
  ASSERT_EQ(RunQuery(&set, names, &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(Drain(set), (std::vector<int64_t>{a, b}));
}

TEST_F(QueryExecutionTest, QueryLeavesTheCollectionsLastStatusAlone) {
  Create("{}");
  collection_.DocumentCreate("not json", nullptr, 0);
  ASSERT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  DovekDocumentSet set;
  std::string message;
  EXPECT_EQ(RunQuery(&set, "{}", &message), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(RunQuery(&set, "{", &message), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(set.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
}

}  // namespace
}  // namespace dovek::test
