// Malformed and hostile JSON texts through DocumentCreate, DocumentUpdate and Query: the public
// JSONTestSuite texts in corpus/json-test-suite and texts of our own (deep nesting, huge numbers,
// invalid UTF-8, NUL bytes, every prefix of real documents). cJSON is the judge of what parses:
// a text it accepts is stored and read back byte for byte, a text it refuses is refused with
// 1015 and changes nothing, and a query answers 0 or 2000 with at most one message line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collection_support.h"
#include "dovek.h"
#include "integrity_check.h"
#include "reliability_support.h"
#include "stderr_capture.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kCollectionFile[] = "documents.dvk";

struct Text {
  std::string name;
  std::string bytes;  // may hold NUL bytes: the interface sees the text up to the first one
};

// Returns the corpus texts, each named after its file. A file that cannot be read is left out
// without an error, so the caller checks how many came back.
std::vector<Text> CorpusTexts() {
  std::vector<Text> texts;
  const std::filesystem::path folder =
      std::filesystem::path(DOVEK_TEST_DATA_DIR) / "corpus" / "json-test-suite";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    std::string bytes;
    if (ReadFileBytes(entry.path().string(), &bytes)) {
      texts.push_back({entry.path().filename().string(), bytes});
    }
  }
  // The directory iterator promises no order. Sorting by name fixes the order, which matters
  // because Sweep replaces one shared document again and again, so each text meets the state left
  // by those before it.
  std::sort(texts.begin(), texts.end(),
            [](const Text& a, const Text& b) { return a.name < b.name; });
  return texts;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Builds the hand-made texts. 1000 and 1001 closed arrays sit on either side of cJSON's default
// nesting limit of 1000. The texts with a raw NUL pass an explicit length, such as 13 for seven
// bytes, the NUL and five more; without it the string constructor would stop at the NUL and the
// bytes behind it would be lost.
std::vector<Text> HostileTexts() {
  std::vector<Text> texts = {
      {"arrays 100000 deep", Repeat("[", 100000)},
      {"arrays 1000 deep, closed", Repeat("[", 1000) + Repeat("]", 1000)},
      {"arrays 1001 deep, closed", Repeat("[", 1001) + Repeat("]", 1001)},
      {"objects 999 deep", Repeat("{\"a\":", 999) + "1" + Repeat("}", 999)},
      {"objects 5000 deep", Repeat("{\"a\":", 5000) + "1" + Repeat("}", 5000)},
      {"huge exponent", "{\"n\":1e999}"},
      {"huge negative exponent", "{\"n\":-1e999}"},
      {"tiny exponent", "{\"n\":1e-999}"},
      {"400 digits", "{\"n\":1" + std::string(400, '0') + "}"},
      {"400 fraction digits", "{\"n\":0." + std::string(400, '7') + "}"},
      {"integer past 64 bits", "{\"n\":-99999999999999999999999999999}"},
      {"invalid UTF-8 byte", "{\"s\":\"\xff\xfe\"}"},
      {"overlong UTF-8", "{\"s\":\"\xc0\xaf\"}"},
      {"UTF-8 surrogate", "{\"s\":\"\xed\xa0\x80\"}"},
      {"invalid UTF-8 name", "{\"\xfe\xff\":1}"},
      {"lone escaped surrogate", "{\"s\":\"\\ud800\"}"},
      {"reversed escaped surrogates", "{\"s\":\"\\udfff\\ud800\"}"},
      {"escaped NUL", "{\"s\":\"a\\u0000b\"}"},
      {"NUL after a value", std::string("{\"a\":1}\0{\"b\":", 13)},
      {"NUL inside a string", std::string("{\"s\":\"a\0b\"}", 11)},
      {"NUL first", std::string("\0{}", 3)},
      {"empty", ""},
      {"white space only", " \t\r\n "},
      {"text after the value", "{\"a\":1} trailing words"},
      {"two values", "[1][2]"},
      {"unclosed string", "{\"a\":\"abc"},
      {"control character in string", "{\"a\":\"\x01\x02\"}"},
      {"long string", "{\"s\":\"" + std::string(50000, 'x') + "\"}"},
      {"many members", "{" +
                           [] {
                             std::string members;
                             // Only the first member goes without a leading comma: "k0":0,"k1":1
                             // and so on up to "k2999":2999, a member that
                             // QueriesOverHostileDocumentsAnswer asks for.
                             for (int i = 0; i < 3000; ++i)
                               members += (i ? ",\"k" : "\"k") + std::to_string(i) +
                                          "\":" + std::to_string(i);
                             return members;
                           }() +
                           "}"},
      {"query operators in a document", "{\"$and\":[{\"$or\":1}],\"$all\":[]}"},
  };
  // Every prefix of two real documents: almost all of them are truncated texts.
  const std::string documents[] = {
      "{\"name\":\"Åland \\u00c5\",\"code\":\"AX\",\"numbers\":[1,-2.5e3,true,null],"
      "\"nested\":{\"a\":[{\"b\":\"c\"}]}}",
      "[{\"id\":1,\"tags\":[\"x\",\"y\"]},{\"id\":2,\"ok\":false}]"};
  for (const std::string& document : documents) {
    // Length 0 gives the empty text, and the loop stops one byte short of the whole document, so
    // the outermost bracket is never closed.
    for (size_t length = 0; length < document.size(); ++length) {
      texts.push_back({"prefix " + std::to_string(length) + " of " + document.substr(0, 12),
                       document.substr(0, length)});
    }
  }
  return texts;
}

// The text as the interface sees it: up to its first NUL byte.
std::string AsCString(const std::string& bytes) { return std::string(bytes.c_str()); }

// cJSON_Parse does not insist that the text ends after the first value, so "[1][2]" counts as
// accepted, and Sweep then expects the whole text back, not just the part that was parsed.
bool CJsonAccepts(const std::string& text) {
  cJSON* tree = cJSON_Parse(text.c_str());
  // cJSON_Delete does nothing for null, so a refused text needs no branch of its own.
  cJSON_Delete(tree);
  return tree != nullptr;
}

// Keeps one collection open for a whole test. Sweep adds documents to it and keeps updating the
// target made in SetUp, while target_text_ and documents_ record what the collection must hold by
// then.
class JsonCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(client_.SetCurrentDirectory(directory_.path().c_str()), 0);
    int32_t status = client_.CollectionCreate(kCollectionFile);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(client_.CollectionOpen(&collection_, kCollectionFile), 0);
    target_ = collection_.DocumentCreate(target_text_.c_str(), nullptr, 0);
    ASSERT_GE(target_, 0);
  }
  void TearDown() override { client_.CollectionClose(&collection_); }

  // One text through all three operations.
  void Sweep(const Text& text) {
    SCOPED_TRACE(text.name);
    const std::string seen = AsCString(text.bytes);
    const bool valid = CJsonAccepts(seen);

    int64_t id = collection_.DocumentCreate(text.bytes.c_str(), "b", 1);
    if (valid) {
      ASSERT_GE(id, 0) << "status " << collection_.GetLastStatusCode();
      const char* stored = collection_.DocumentRetrieve(id);
      ASSERT_NE(stored, nullptr) << collection_.GetLastStatusCode();
      // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, which can be
      // tens of thousands of bytes long.
      EXPECT_TRUE(seen == stored) << "the stored text differs from the text given";
      ++documents_;
    } else {
      EXPECT_EQ(id, -1);
      EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
    }

    // The same document is updated for each text. After the 1000 closed arrays are accepted and
    // the 1001 refused, it must still hold the 1000.
    Dovek::StatusCode updated = collection_.DocumentUpdate(target_, text.bytes.c_str(), nullptr, 0);
    if (valid) {
      EXPECT_EQ(updated, 0);
      target_text_ = seen;
    } else {
      EXPECT_EQ(updated, Dovek::STATUS_CODE_INVALID_ARGUMENT);
    }
    // Read back after either outcome: an accepted update must show the new text, a refused one the
    // last accepted text.
    const char* target = collection_.DocumentRetrieve(target_);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target_text_ == target) << "a refused update changed the document";

    ExpectQueryAnswers(text.bytes, valid);
  }

  // `valid` says only that the query parses as JSON. A parsed text may still be no proper query,
  // so both success and the query error pass for it.
  void ExpectQueryAnswers(const std::string& query, bool valid) {
    DovekDocumentSet set;
    Dovek::StatusCode status = Dovek::STATUS_CODE_SUCCESS;
    const std::string message =
        CaptureStandardError([&] { status = collection_.Query(&set, query.c_str()); });
    if (!valid) {
      EXPECT_EQ(status, Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
      EXPECT_TRUE(message == "Error: Unable to parse query '" + AsCString(query) + "'.\n")
          << message.substr(0, 200);
      // The one-line rule below cannot apply here: the message repeats the query, and a refused
      // text such as the white space one holds a line break itself.
      return;
    }
    EXPECT_TRUE(status == 0 || status == Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR) << status;
    if (!message.empty()) {
      EXPECT_EQ(message.rfind("Error: ", 0), 0u) << message.substr(0, 200);
      // The first line break must be the last character, which also fails a message without one.
      EXPECT_EQ(message.find('\n'), message.size() - 1)
          << "more than one line: " << message.substr(0, 200);
    }
    // Success must be silent. The reverse is not demanded: an error status without a message
    // passes.
    if (status == 0) {
      EXPECT_TRUE(message.empty()) << message.substr(0, 200);
    }
  }

  // Declared first and so destroyed last, after the client and the collection that work in it.
  TempDirectory directory_;
  DovekClient client_;
  DovekCollection collection_;
  int64_t target_ = -1;
  // The last text the target accepted; SetUp creates the target from this first value.
  std::string target_text_ = "{\"target\":true}";
  // Starts at 1 for the target; Sweep adds one for each text stored and read back.
  int64_t documents_ = 1;
};

TEST_F(JsonCorpusTest, PublicTestTexts) {
  const std::vector<Text> texts = CorpusTexts();
  ASSERT_GT(texts.size(), 300u) << "the corpus folder is missing";
  for (const Text& text : texts) {
    Sweep(text);
    // An ASSERT inside Sweep leaves only Sweep, so the loop has to stop itself. Failed EXPECTs let
    // it go on to the next text.
    if (HasFatalFailure()) return;
  }
  std::string report;
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File(kCollectionFile), &report), 0) << report;
}

TEST_F(JsonCorpusTest, HostileTexts) {
  for (const Text& text : HostileTexts()) {
    Sweep(text);
    if (HasFatalFailure()) return;
  }
  // Every stored document is still whole and found by the query that matches everything.
  std::map<int64_t, StoredDocument> documents;
  EXPECT_EQ(ReadAllDocuments(collection_, &documents), 0);
  // Updates replace the target in place, so only accepted creates may have raised the number of
  // documents.
  EXPECT_EQ(static_cast<int64_t>(documents.size()), documents_);
  std::string report;
  EXPECT_EQ(engine::CheckFileIntegrity(directory_.File(kCollectionFile), &report), 0) << report;
}

// Stores the accepted texts side by side without Sweep, so the target keeps its first text and the
// count is kept locally instead of in documents_.
TEST_F(JsonCorpusTest, QueriesOverHostileDocumentsAnswer) {
  int64_t stored = 1;  // the target document
  for (const Text& text : HostileTexts()) {
    if (CJsonAccepts(AsCString(text.bytes))) {
      ASSERT_GE(collection_.DocumentCreate(text.bytes.c_str(), nullptr, 0), 0) << text.name;
      ++stored;
    }
  }
  DovekDocumentSet everything;
  EXPECT_EQ(collection_.Query(&everything, "{}"), 0);
  EXPECT_EQ(everything.Size(), stored);
  const char* queries[] = {
      "{}",
      "{\"a\":1}",
      "{\"n\":{\"$gt\":1e308}}",
      "{\"s\":{\"$type\":\"string\"}}",
      "{\"$or\":[{\"a\":{\"$exists\":true}},{\"id\":{\"$in\":[1,2]}}]}",
      "{\"a\":{\"a\":{\"a\":{\"$ne\":null}}}}",
      "{\"$not\":{\"name\":{\"$lte\":\"\xff\"}}}",
      "{\"$and\":[{\"k2999\":2999},{\"k0\":{\"$nin\":[1]}}]}",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    // Passes true because these queries all parse. Only the form of the answer is checked, not
    // which documents match.
    ExpectQueryAnswers(query, true);
  }
}

}  // namespace
}  // namespace dovek::test
