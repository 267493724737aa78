// A randomized run of document operations held against a simple in-memory model: every create,
// update, delete and retrieve must agree with a std::map of identifier to text and binary part,
// across texts on both sides of the single-creation bound, and a final query must find exactly
// the model's identifiers. The seed is fixed so that a failure repeats.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "collection_fixture.h"
#include "dovek.h"

namespace dovek::test {
namespace {

using DocumentModelTest = CollectionFixture;

struct StoredDocument {
  std::string json;
  std::string binary;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  size_t Below(size_t bound) {
    return std::uniform_int_distribution<size_t>(0, bound - 1)(random_);
  }

  // Mostly small texts, some just around 61440 - 20 bytes, where creation splits in two.
  std::string Json() {
    const size_t lengths[] = {2 + Below(60), 61417 + Below(6), 2 + Below(3000)};
    const size_t length = lengths[Below(3)];
    return "\"" + std::string(length - 2, static_cast<char>('a' + Below(26))) + "\"";
  }

  std::string Binary() {
    std::string binary(Below(3) == 0 ? 0 : Below(200), '\0');
    for (char& byte : binary) byte = static_cast<char>(Below(256));
    return binary;
  }

 private:
  std::mt19937 random_;
};

TEST_F(DocumentModelTest, OperationsAgreeWithAnInMemoryModel) {
  Generator generate(20261222);
  std::map<int64_t, StoredDocument> model;
  std::vector<int64_t> ever_created;
  std::vector<char> binary_buffer(256);

  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const size_t choice = generate.Below(10);
    if (choice < 4 || ever_created.empty()) {
      StoredDocument document{generate.Json(), generate.Binary()};
      const int64_t identifier =
          collection_.DocumentCreate(document.json.c_str(), document.binary.data(),
                                     static_cast<int32_t>(document.binary.size()));
      ASSERT_NE(identifier, -1) << collection_.GetLastStatusCode();
      ASSERT_EQ(model.count(identifier), 0u) << "an identifier was given twice";
      model[identifier] = document;
      ever_created.push_back(identifier);
      continue;
    }
    // Any identifier ever created, so that deleted ones are asked for too.
    const int64_t identifier = ever_created[generate.Below(ever_created.size())];
    const auto found = model.find(identifier);
    const bool exists = found != model.end();
    if (choice < 6) {
      StoredDocument document{generate.Json(), generate.Binary()};
      const Dovek::StatusCode status =
          collection_.DocumentUpdate(identifier, document.json.c_str(), document.binary.data(),
                                     static_cast<int32_t>(document.binary.size()));
      ASSERT_EQ(status,
                exists ? Dovek::STATUS_CODE_SUCCESS : Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
      if (exists) found->second = document;
    } else if (choice < 7) {
      ASSERT_EQ(collection_.DocumentDelete(identifier),
                exists ? Dovek::STATUS_CODE_SUCCESS : Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
      model.erase(identifier);
    } else {
      const char* json = collection_.DocumentRetrieve(identifier, binary_buffer.data(),
                                                      static_cast<int32_t>(binary_buffer.size()));
      if (!exists) {
        ASSERT_EQ(json, nullptr);
        ASSERT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
        continue;
      }
      ASSERT_NE(json, nullptr) << collection_.GetLastStatusCode();
      ASSERT_EQ(json, found->second.json);
      ASSERT_EQ(std::string(binary_buffer.data(), found->second.binary.size()),
                found->second.binary);
    }
  }

  DovekDocumentSet set;
  ASSERT_EQ(collection_.Query(&set, "{}"), Dovek::STATUS_CODE_SUCCESS);
  std::vector<int64_t> queried;
  while (set.Size() > 0) queried.push_back(set.Pop());
  std::vector<int64_t> expected;
  for (const auto& entry : model) expected.push_back(entry.first);
  EXPECT_EQ(queried, expected);
}

}  // namespace
}  // namespace dovek::test
