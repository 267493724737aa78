// DovekDocumentCursor on the real engine: a walk to the end finds what the tables of query cases
// expect, exactly as Query does; a walk may stop early; other members of the collection may be
// used between two steps; and every error ends the walk with Query's status and message.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collection_fixture.h"
#include "dovek.h"
#include "stderr_capture.h"

namespace dovek::test {
namespace {

using JsonTree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// What a walk over a collection gave: the matches in order, the final status and every byte
// written to the standard error stream on the way.
struct WalkResult {
  std::vector<int64_t> identifiers;
  std::vector<std::string> texts;
  Dovek::StatusCode status = Dovek::STATUS_CODE_SUCCESS;
  std::string message;
};

WalkResult WalkToTheEnd(DovekCollection& collection, const char* query) {
  WalkResult result;
  result.message = CaptureStandardError([&] {
    DovekDocumentCursor cursor;
    result.status = collection.OpenCursor(&cursor, query);
    if (result.status != Dovek::STATUS_CODE_SUCCESS) return;
    while ((result.status = cursor.Next()) == Dovek::STATUS_CODE_SUCCESS) {
      result.identifiers.push_back(cursor.Identifier());
      result.texts.emplace_back(cursor.Text(), static_cast<size_t>(cursor.TextLength()));
    }
  });
  return result;
}

WalkResult RunQuery(DovekCollection& collection, const char* query) {
  WalkResult result;
  DovekDocumentSet set;
  result.message = CaptureStandardError([&] { result.status = collection.Query(&set, query); });
  while (set.Size() > 0) result.identifiers.push_back(set.Pop());
  return result;
}

std::string Print(const cJSON* node) {
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(node), cJSON_free);
  return text != nullptr ? text.get() : "";
}

// One case of the query case files (see query_cases_test.cpp for their format).
struct QueryCase {
  std::string comment;
  std::string query;
  std::vector<std::string> documents;
  const cJSON* expect = nullptr;
};

QueryCase ReadCase(const cJSON* test_case) {
  QueryCase c;
  c.comment = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(test_case, "comment"));
  const cJSON* query_text = cJSON_GetObjectItemCaseSensitive(test_case, "query_text");
  c.query = cJSON_IsString(query_text)
                ? query_text->valuestring
                : Print(cJSON_GetObjectItemCaseSensitive(test_case, "query"));
  const cJSON* raw = cJSON_GetObjectItemCaseSensitive(test_case, "document_texts");
  const cJSON* list =
      raw != nullptr ? raw : cJSON_GetObjectItemCaseSensitive(test_case, "documents");
  const cJSON* element = nullptr;
  cJSON_ArrayForEach(element, list) {
    c.documents.push_back(raw != nullptr ? cJSON_GetStringValue(element) : Print(element));
  }
  c.expect = cJSON_GetObjectItemCaseSensitive(test_case, "expect");
  return c;
}

class DocumentCursorTest : public CollectionFixture {
 protected:
  // A fresh collection holding `texts` as stored (also texts DocumentCreate would refuse), with
  // the identifiers the engine assigned.
  std::vector<int64_t> FillCaseCollection(const std::string& name,
                                          const std::vector<std::string>& texts) {
    const std::string path = location_.File(name);
    EXPECT_EQ(client_.CollectionCreate(path.c_str()), Dovek::STATUS_CODE_SUCCESS);
    DovekFile plain;
    EXPECT_EQ(client_.FileOpen(&plain, path.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                               Dovek::LOCATION_MODE_DEFAULT),
              Dovek::STATUS_CODE_SUCCESS);
    std::vector<int64_t> identifiers;
    for (const std::string& text : texts) {
      std::vector<unsigned char> record = MakeDocumentRecord(0, text);
      EXPECT_EQ(plain.RecordCreate(record.data(), static_cast<int32_t>(record.size())),
                Dovek::STATUS_CODE_SUCCESS);
      identifiers.push_back(ReadLittleEndian32(record.data()));
    }
    client_.FileClose(&plain);
    EXPECT_EQ(client_.CollectionOpen(&case_collection_, path.c_str()), Dovek::STATUS_CODE_SUCCESS);
    return identifiers;
  }

  DovekCollection case_collection_;
};

TEST_F(DocumentCursorTest, WalkFindsWhatTheQueryCasesExpectAsQueryDoes) {
  const std::filesystem::path folder = std::string(DOVEK_TEST_DATA_DIR) + "/query_cases";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    const std::string file = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    JsonTree cases(cJSON_Parse(content.str().c_str()), cJSON_Delete);
    ASSERT_TRUE(cJSON_IsArray(cases.get())) << file;
    int number = 0;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, cases.get()) {
      const QueryCase c = ReadCase(element);
      SCOPED_TRACE(file + ": " + c.comment + ", query " + c.query);
      const std::vector<int64_t> ids =
          FillCaseCollection(file + std::to_string(++number) + ".dvk", c.documents);

      // The walk stops at the first document whose evaluation fails, with its message.
      WalkResult expected;
      expected.status = Dovek::STATUS_CODE_END_OF_FILE;
      for (size_t i = 0; i < c.documents.size(); ++i) {
        const cJSON* outcome = cJSON_GetArrayItem(c.expect, static_cast<int>(i));
        if (cJSON_IsString(outcome)) {
          expected.status = Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
          expected.message = outcome->valuestring;
          break;
        }
        if (outcome->valuedouble == 1) {
          expected.identifiers.push_back(ids[i]);
          expected.texts.push_back(c.documents[i]);
        }
      }

      const WalkResult walk = WalkToTheEnd(case_collection_, c.query.c_str());
      EXPECT_EQ(walk.status, expected.status);
      EXPECT_EQ(walk.message, expected.message);
      EXPECT_EQ(walk.identifiers, expected.identifiers);
      EXPECT_EQ(walk.texts, expected.texts);

      const WalkResult query = RunQuery(case_collection_, c.query.c_str());
      EXPECT_EQ(query.status, expected.status == Dovek::STATUS_CODE_END_OF_FILE
                                  ? Dovek::STATUS_CODE_SUCCESS
                                  : expected.status);
      EXPECT_EQ(query.message, expected.message);
      EXPECT_EQ(query.identifiers, expected.identifiers);
      client_.CollectionClose(&case_collection_);
    }
  }
  EXPECT_GT(files, 0) << "no case files in " << folder;
}

TEST_F(DocumentCursorTest, StoppingEarlyAndClosing) {
  const int64_t a = Create(R"({"k":1})");
  Create(R"({"k":2})");
  const int64_t c = Create(R"({"k":1,"more":true})");
  Create(R"({"k":"text"})");  // would end a full walk of {"k":{"$gt":0}} with an error

  DovekDocumentCursor cursor;
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_INVALID_ARGUMENT);  // never opened
  EXPECT_STREQ(cursor.Text(), "");
  ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"k":{"$gt":0}})"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(cursor.Identifier(), a);
  EXPECT_STREQ(cursor.Text(), R"({"k":1})");
  EXPECT_EQ(cursor.TextLength(), 7);
  // Left after one match: nothing further is read, so the bad document is never reached.
  std::string message = CaptureStandardError([&] { cursor.Close(); });
  EXPECT_EQ(message, "");
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_INVALID_ARGUMENT);

  // Opening again starts a new walk from the first document, here of another query.
  ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"k":1})"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(cursor.Identifier(), a);
  ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"more":true})"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(cursor.Identifier(), c);
  // The end is kept: later steps read nothing and say the same.
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_END_OF_FILE);
  EXPECT_STREQ(cursor.Text(), "");
}

TEST_F(DocumentCursorTest, OtherMembersBetweenStepsNeitherSkipNorRepeat) {
  std::vector<int64_t> ids;
  for (int n = 0; n < 6; ++n) ids.push_back(Create("{\"n\":" + std::to_string(n) + "}"));
  DovekDocumentCursor cursor;
  ASSERT_EQ(collection_.OpenCursor(&cursor, "{}"), Dovek::STATUS_CODE_SUCCESS);
  std::vector<int64_t> seen;
  int64_t created = -1;
  for (int step = 0; cursor.Next() == Dovek::STATUS_CODE_SUCCESS; ++step) {
    seen.push_back(cursor.Identifier());
    // Each step moves the file elsewhere: a later document, an earlier one, a missing one, a
    // new one at the end, and the deletion of one not yet walked.
    switch (step) {
      case 0:
        EXPECT_NE(collection_.DocumentRetrieve(ids[4]), nullptr);
        break;
      case 1:
        EXPECT_NE(collection_.DocumentRetrieve(ids[0]), nullptr);
        break;
      case 2:
        EXPECT_EQ(collection_.DocumentRetrieve(ids[5] + 100), nullptr);
        break;
      case 3:
        created = Create(R"({"n":"new"})");
        break;
      case 4:
        EXPECT_EQ(collection_.DocumentDelete(ids[5]), Dovek::STATUS_CODE_SUCCESS);
        break;
    }
  }
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_END_OF_FILE);
  EXPECT_EQ(seen, (std::vector<int64_t>{ids[0], ids[1], ids[2], ids[3], ids[4], created}));
}

// A walk reads one committed state: what another client commits after the walk has begun does
// not show, ahead of the walk's place or behind it.
TEST_F(DocumentCursorTest, WalkSeesNoCommitOfAnotherClientAfterItBegan) {
  std::vector<int64_t> ids;
  for (int n = 0; n < 4; ++n) ids.push_back(Create("{\"n\":" + std::to_string(n) + "}"));
  DovekClient other_client;
  Enter(other_client);
  DovekCollection other;
  ASSERT_EQ(other_client.CollectionOpen(&other, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  DovekDocumentCursor cursor;
  ASSERT_EQ(collection_.OpenCursor(&cursor, "{}"), Dovek::STATUS_CODE_SUCCESS);
  std::vector<int64_t> seen;
  while (cursor.Next() == Dovek::STATUS_CODE_SUCCESS) {
    seen.push_back(cursor.Identifier());
    if (seen.size() == 2) {
      ASSERT_NE(other.DocumentCreate(R"({"n":"later"})", nullptr, 0), -1);
      ASSERT_EQ(other.DocumentDelete(ids[3]), Dovek::STATUS_CODE_SUCCESS);
      ASSERT_EQ(other.DocumentDelete(ids[0]), Dovek::STATUS_CODE_SUCCESS);
    }
  }
  EXPECT_EQ(seen, ids);
  // The walk is over, and with it its snapshot: the next one sees both commits.
  EXPECT_EQ(WalkToTheEnd(collection_, "{}").identifiers.size(), 3u);
  other_client.CollectionClose(&other);
}

// A write of the walk's own client between two steps is not held back by the walk: it runs and
// commits as it would without the walk (another client sees it at once), and the client's own
// transactions begin and end as ever.
TEST_F(DocumentCursorTest, WritesOfTheSameClientBetweenStepsCommitAtOnce) {
  std::vector<int64_t> ids;
  for (int n = 0; n < 5; ++n) ids.push_back(Create("{\"n\":" + std::to_string(n) + "}"));
  DovekClient other_client;
  Enter(other_client);
  DovekCollection other;
  ASSERT_EQ(other_client.CollectionOpen(&other, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  const auto others_count = [&] {
    DovekDocumentSet set;
    EXPECT_EQ(other.Query(&set, "{}"), Dovek::STATUS_CODE_SUCCESS);
    return set.Size();
  };
  DovekDocumentCursor cursor;
  ASSERT_EQ(collection_.OpenCursor(&cursor, "{}"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  // A delete runs in no transaction of its own.
  ASSERT_EQ(collection_.DocumentDelete(ids[4]), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(others_count(), 4);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client_.TransactionEnd(), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  Create(R"({"n":"new"})");
  EXPECT_EQ(others_count(), 5);
  int rest = 0;
  while (cursor.Next() == Dovek::STATUS_CODE_SUCCESS) ++rest;
  EXPECT_EQ(rest, 2);  // ids[3] and the new document
  // With the walk over, the client has no transaction left.
  EXPECT_EQ(client_.TransactionEnd(), Dovek::STATUS_CODE_NO_TRANSACTION);
  other_client.CollectionClose(&other);
}

// A walk inside the caller's own transaction reads that transaction (its uncommitted records
// too) and leaves it running: the caller still ends it.
TEST_F(DocumentCursorTest, WalkInsideTheCallersTransactionLeavesItOpen) {
  Create(R"({"n":0})");
  ASSERT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  DovekFile plain;
  ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                             Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  std::vector<unsigned char> record = MakeDocumentRecord(0, R"({"n":"uncommitted"})");
  ASSERT_EQ(plain.RecordCreate(record.data(), static_cast<int32_t>(record.size())),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(RunQuery(collection_, "{}").identifiers.size(), 2u);
  EXPECT_EQ(WalkToTheEnd(collection_, "{}").identifiers.size(), 2u);
  EXPECT_EQ(client_.TransactionAbort(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(RunQuery(collection_, "{}").identifiers.size(), 1u);
  client_.FileClose(&plain);
}

// A walk's snapshot does not keep its file in use: with the collection closed, the client
// deletes it while the cursor, not walked to its end, still exists.
TEST_F(DocumentCursorTest, ClosedCollectionIsDeletedWhileItsCursorLives) {
  Create(R"({"n":0})");
  Create(R"({"n":1})");
  DovekDocumentCursor cursor;
  ASSERT_EQ(collection_.OpenCursor(&cursor, "{}"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(client_.CollectionClose(&collection_), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client_.CollectionDelete(path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
}

TEST_F(DocumentCursorTest, ErrorsEndTheWalkWithQuerysStatusAndMessage) {
  const int64_t first = Create(R"({"k":1})");
  const int64_t bad = Create(R"({"k":"text"})");
  Create(R"({"k":2})");
  DovekDocumentCursor cursor;
  std::string message;

  message = CaptureStandardError([&] {
    EXPECT_EQ(collection_.OpenCursor(nullptr, "{}"), Dovek::STATUS_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(collection_.OpenCursor(&cursor, R"({"k":)"),
              Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  });
  EXPECT_EQ(message, "Error: Unable to parse query '{\"k\":'.\n");
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_INVALID_ARGUMENT);

  // An evaluation error names the document it stopped at, and is said once.
  ASSERT_EQ(collection_.OpenCursor(&cursor, R"({"k":{"$gt":0}})"), Dovek::STATUS_CODE_SUCCESS);
  message = CaptureStandardError([&] {
    EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_EQ(cursor.Identifier(), first);
    EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
    EXPECT_EQ(cursor.Identifier(), bad);
    EXPECT_STREQ(cursor.Text(), "");
    EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  });
  EXPECT_EQ(message, "Error: Type mismatch for comparison '$gt' after 'k'.\n");
}

TEST_F(DocumentCursorTest, TooLongTextEndsTheWalkAtItsDocument) {
  const int64_t before = Create(R"({"x":1})");
  // Too long to be read back: create refuses it, a record written beneath it holds it.
  const int64_t long_one = 500000;
  PlantRecord(MakeDocumentRecord(long_one, "\"" + std::string(61438, 'y') + "\""));
  Create(R"({"x":1})");
  DovekDocumentCursor cursor;
  ASSERT_EQ(collection_.OpenCursor(&cursor, "{}"), Dovek::STATUS_CODE_SUCCESS);
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(cursor.Identifier(), before);
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(cursor.Identifier(), long_one);
}

TEST_F(DocumentCursorTest, CursorOutlivesTheCollectionObject) {
  const int64_t only = Create(R"({"x":1})");
  DovekDocumentCursor cursor;
  {
    DovekCollection copy = collection_;
    ASSERT_EQ(copy.OpenCursor(&cursor, "{}"), Dovek::STATUS_CODE_SUCCESS);
  }
  ASSERT_EQ(cursor.Next(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(cursor.Identifier(), only);
  EXPECT_EQ(cursor.Next(), Dovek::STATUS_CODE_END_OF_FILE);
}

}  // namespace
}  // namespace dovek::test
