// Create, retrieve, update and delete of documents on the real engine, and the record each
// operation leaves in the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "collection_fixture.h"
#include "dovek.h"
#include "processes_together.h"

namespace dovek::test {
namespace {

using DocumentOperationsTest = CollectionFixture;

TEST_F(DocumentOperationsTest, CreatedDocumentReadsBackWithItsBinaryPart) {
  const std::string binary("\x01\x00\xff binary", 10);
  const int64_t identifier = Create(R"({"name":"Canillo","type":"Parish"})", binary);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);

  EXPECT_STREQ(collection_.DocumentRetrieve(identifier), R"({"name":"Canillo","type":"Parish"})");
  std::vector<char> buffer(64, 'x');
  const char* json = collection_.DocumentRetrieve(identifier, buffer.data(), 64);
  EXPECT_STREQ(json, R"({"name":"Canillo","type":"Parish"})");
  EXPECT_EQ(std::string(buffer.data(), binary.size()), binary);
  // Only the binary part's bytes are written into a larger buffer.
  EXPECT_EQ(std::string(buffer.data() + binary.size(), 64 - binary.size()),
            std::string(64 - binary.size(), 'x'));
}

TEST_F(DocumentOperationsTest, RecordLayoutIsByteForByte) {
  const int64_t with_binary = Create(R"({"a":1})", "BIN");
  const int64_t without_binary = Create("[]");

  const auto records = RawRecords();
  ASSERT_EQ(records.size(), 2u);
  // clang-format off
  const std::vector<unsigned char> expected_first = {
      0, 0, 0, 0,   8, 0, 0, 0,  20, 0, 0, 0,  3, 0, 0, 0,  28, 0, 0, 0,
      '{', '"', 'a', '"', ':', '1', '}', 0,  'B', 'I', 'N'};
  // clang-format on
  std::vector<unsigned char> first = records[0];
  WriteLittleEndian32(0, first.data());  // the identifier is the engine's choice
  EXPECT_EQ(first, expected_first);
  EXPECT_EQ(DecodeStoredHeader(records[0]).identifier, static_cast<int32_t>(with_binary));

  // Without a binary part the binary offset is the end of the record.
  const StoredHeader second = DecodeStoredHeader(records[1]);
  EXPECT_EQ(second.identifier, static_cast<int32_t>(without_binary));
  EXPECT_EQ(second.json_length, 3);
  EXPECT_EQ(second.binary_length, 0);
  EXPECT_EQ(second.binary_offset, 23);
  EXPECT_EQ(records[1].size(), 23u);
}

TEST_F(DocumentOperationsTest, EveryJsonValueIsADocumentAndTrailingTextIsKept) {
  const char* const texts[] = {"{}",     "[1,[2]]", "\"text\"", "-3.5e2",
                               "true",   "false",   "null",     R"({"a":1} trailing words)",
                               " [ ] \n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const int64_t identifier = collection_.DocumentCreate(text, nullptr, 0);
    ASSERT_NE(identifier, -1) << collection_.GetLastStatusCode();
    EXPECT_STREQ(collection_.DocumentRetrieve(identifier), text);
  }
}

TEST_F(DocumentOperationsTest, TextThatIsNotJsonIsRefusedAndNothingIsWritten) {
  const char* const texts[] = {"", "{", "{\"a\":}", "nul", "'single'", "{\"a\" 1}", nullptr};
  for (const char* text : texts) {
    SCOPED_TRACE(text == nullptr ? "(null)" : text);
    EXPECT_EQ(collection_.DocumentCreate(text, nullptr, 0), -1);
    EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  }
  const int64_t identifier = Create(R"({"kept":true})");
  for (const char* text : texts) {
    SCOPED_TRACE(text == nullptr ? "(null)" : text);
    EXPECT_EQ(collection_.DocumentUpdate(identifier, text, nullptr, 0),
              Dovek::STATUS_CODE_INVALID_ARGUMENT);
  }
  // No transaction was left running by the refusals, and only the one document exists.
  EXPECT_EQ(client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client_.TransactionAbort(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(RawRecords().size(), 1u);
  EXPECT_STREQ(collection_.DocumentRetrieve(identifier), R"({"kept":true})");
}

TEST_F(DocumentOperationsTest, UpdateReplacesTextAndBinaryWholeAndKeepsTheIdentifier) {
  const int64_t identifier = Create(R"({"v":1})", "first binary part");
  const int64_t neighbour = Create(R"({"v":"neighbour"})", "n");
  struct Case {
    std::string json;
    std::string binary;
  };
  const Case cases[] = {
      {R"({"v":2,"longer":"than the first text by far"})", "longer binary part than before"},
      {"1", ""},
      {R"({"v":[1,2,3]})", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ASSERT_EQ(collection_.DocumentUpdate(identifier, c.json.c_str(), c.binary.data(),
                                         static_cast<int32_t>(c.binary.size())),
              Dovek::STATUS_CODE_SUCCESS);
    std::vector<char> buffer(64, 0);
    EXPECT_EQ(collection_.DocumentRetrieve(identifier, buffer.data(), 64), c.json);
    EXPECT_EQ(std::string(buffer.data(), c.binary.size()), c.binary);
    const auto records = RawRecords();
    ASSERT_EQ(records.size(), 2u);
    const StoredHeader header = DecodeStoredHeader(records[0]);
    EXPECT_EQ(header.identifier, static_cast<int32_t>(identifier));
    EXPECT_EQ(records[0].size(), 20 + c.json.size() + 1 + c.binary.size());
    EXPECT_EQ(header.binary_offset, 20 + header.json_length);
  }
  EXPECT_STREQ(collection_.DocumentRetrieve(neighbour), R"({"v":"neighbour"})");
}

TEST_F(DocumentOperationsTest, DeletedDocumentIsGoneForEveryOperation) {
  const int64_t identifier = Create(R"({"doomed":1})");
  const int64_t survivor = Create(R"({"survivor":1})");
  ASSERT_EQ(collection_.DocumentDelete(identifier), Dovek::STATUS_CODE_SUCCESS);

  EXPECT_EQ(collection_.DocumentRetrieve(identifier), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  char buffer[8];
  EXPECT_EQ(collection_.DocumentRetrieve(identifier, buffer, 8), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(collection_.DocumentUpdate(identifier, "{}", nullptr, 0),
            Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(collection_.DocumentDelete(identifier), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  // The failed update aborted its transaction and wrote nothing.
  EXPECT_EQ(RawRecords().size(), 1u);
  EXPECT_STREQ(collection_.DocumentRetrieve(survivor), R"({"survivor":1})");
}

TEST_F(DocumentOperationsTest, OnlyTheLowThirtyTwoBitsOfAnIdentifierCount) {
  const int64_t identifier = Create(R"({"n":5})");
  const int64_t high_bits[] = {int64_t{1} << 32, int64_t{0x7fff} << 32, -(int64_t{1} << 32)};
  for (const int64_t high : high_bits) {
    SCOPED_TRACE(high);
    EXPECT_STREQ(collection_.DocumentRetrieve(identifier + high), R"({"n":5})");
  }
  EXPECT_EQ(collection_.DocumentUpdate(identifier + (int64_t{1} << 32), R"({"n":6})", nullptr, 0),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_STREQ(collection_.DocumentRetrieve(identifier), R"({"n":6})");
  EXPECT_EQ(DecodeStoredHeader(RawRecords()[0]).identifier, static_cast<int32_t>(identifier));
  EXPECT_EQ(collection_.DocumentDelete(identifier + (int64_t{3} << 32)),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_TRUE(RawRecords().empty());
}

TEST_F(DocumentOperationsTest, NegativeStoredIdentifierIsReturnedWithItsSign) {
  PlantRecord(MakeDocumentRecord(-7, R"({"planted":true})"));
  EXPECT_STREQ(collection_.DocumentRetrieve(-7), R"({"planted":true})");
  EXPECT_STREQ(collection_.DocumentRetrieve(int64_t{0xfffffff9}), R"({"planted":true})");
}

// A document is read at the cursor position equal to its identifier only when the record there
// carries that identifier: in a file whose identifiers and positions differ (records stored
// with identifiers of their own), every retrieve still finds its document or none.
TEST_F(DocumentOperationsTest, RetrieveFindsDocumentsWhosePositionIsNotTheirIdentifier) {
  PlantRecord(MakeDocumentRecord(2, R"({"id":2})"));    // at cursor position 1
  PlantRecord(MakeDocumentRecord(1, R"({"id":1})"));    // at 2
  PlantRecord(MakeDocumentRecord(40, R"({"id":40})"));  // at 3
  const struct {
    int64_t identifier;
    const char* text;
  } cases[] = {{1, R"({"id":1})"}, {2, R"({"id":2})"}, {40, R"({"id":40})"},
               {3, nullptr},       {2, R"({"id":2})"}, {1, R"({"id":1})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    const char* text = collection_.DocumentRetrieve(c.identifier);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
    }
  }
  // A fresh collection object reads a missing identifier whose position holds another document.
  DovekCollection other;
  ASSERT_EQ(client_.CollectionOpen(&other, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(other.DocumentRetrieve(3), nullptr);
  EXPECT_EQ(other.GetLastStatusCode(), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_STREQ(other.DocumentRetrieve(40), R"({"id":40})");
  client_.CollectionClose(&other);
}

TEST_F(DocumentOperationsTest, BufferChecksOfTheRetrieveWithABinaryPart) {
  const int64_t with_binary = Create(R"({"b":1})", "0123456789");
  const int64_t without_binary = Create(R"({"b":0})");

  // Too small a buffer: 22, and nothing is read into it.
  std::vector<char> buffer(16, '#');
  EXPECT_EQ(collection_.DocumentRetrieve(with_binary, buffer.data(), 9), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  EXPECT_EQ(std::string(buffer.data(), 16), std::string(16, '#'));
  // Exactly the binary length is enough.
  EXPECT_STREQ(collection_.DocumentRetrieve(with_binary, buffer.data(), 10), R"({"b":1})");
  EXPECT_EQ(std::string(buffer.data(), 10), "0123456789");
  // A null buffer is refused first, also for a document without a binary part.
  EXPECT_EQ(collection_.DocumentRetrieve(without_binary, nullptr, 0), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(collection_.DocumentRetrieve(-12345, nullptr, 100), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  // A zero-sized buffer suits an empty binary part.
  EXPECT_STREQ(collection_.DocumentRetrieve(without_binary, buffer.data(), 0), R"({"b":0})");
}

TEST_F(DocumentOperationsTest, EachRetrieveFormHasOneBufferOfItsOwn) {
  const int64_t first = Create(R"({"doc":"first"})");
  const int64_t second = Create(R"({"doc":"second"})");
  char binary[1];

  const char* text = collection_.DocumentRetrieve(first);
  const char* text_with_binary = collection_.DocumentRetrieve(second, binary, 1);
  EXPECT_NE(text, text_with_binary);
  EXPECT_STREQ(text, R"({"doc":"first"})");
  EXPECT_STREQ(text_with_binary, R"({"doc":"second"})");

  // The same form called again reuses its buffer: the earlier text now reads as the later one.
  EXPECT_EQ(collection_.DocumentRetrieve(second), text);
  EXPECT_STREQ(text, R"({"doc":"second"})");
  EXPECT_EQ(collection_.DocumentRetrieve(first, binary, 1), text_with_binary);
  EXPECT_STREQ(text_with_binary, R"({"doc":"first"})");

  // The buffers are shared by all collections.
  DovekCollection other;
  ASSERT_EQ(client_.CollectionOpen(&other, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(other.DocumentRetrieve(first), text);
  EXPECT_EQ(client_.CollectionClose(&other), Dovek::STATUS_CODE_SUCCESS);
}

TEST_F(DocumentOperationsTest, WhichOperationsRecordTheirStatus) {
  const int64_t identifier = Create(R"({"s":1})");
  // A failed create records its status...
  EXPECT_EQ(collection_.DocumentCreate("not json", nullptr, 0), -1);
  ASSERT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  // ...and successful retrieves, updates and deletes, or failed updates and deletes, keep it.
  char binary[4];
  EXPECT_NE(collection_.DocumentRetrieve(identifier), nullptr);
  EXPECT_NE(collection_.DocumentRetrieve(identifier, binary, 4), nullptr);
  EXPECT_EQ(collection_.DocumentUpdate(identifier, R"({"s":2})", nullptr, 0),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(collection_.DocumentUpdate(identifier + 1, R"({"s":3})", nullptr, 0),
            Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(collection_.DocumentDelete(identifier + 1), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
  // A failed retrieve records its status; a successful create records 0.
  EXPECT_EQ(collection_.DocumentRetrieve(identifier + 1), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_KEY_VALUE_NOT_FOUND);
  Create("{}");
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(collection_.DocumentDelete(identifier), Dovek::STATUS_CODE_SUCCESS);
}

// Writers of one collection in several processes wait for each other: an update looks its
// document up before it writes, and no write may be refused (FILE_LOCKED) on a snapshot that
// another writer's commit made stale meanwhile. Each document ends as its last write left it.
TEST_F(DocumentOperationsTest, WritersInSeveralProcessesWaitForEachOther) {
  constexpr int kDocumentsEach = 150;
  const std::vector<int> refused = RunInProcessesTogether(3, [&] {
    DovekClient other;
    DovekCollection writer;
    if (EnterLocation(other, location_) != Dovek::STATUS_CODE_SUCCESS ||
        other.CollectionOpen(&writer, path_.c_str()) != Dovek::STATUS_CODE_SUCCESS) {
      return 100;
    }
    int failures = 0;
    for (int i = 0; i < kDocumentsEach; ++i) {
      const int64_t identifier = writer.DocumentCreate(R"({"state": "made"})", nullptr, 0);
      if (identifier < 0) {
        ++failures;
        continue;
      }
      failures += writer.DocumentUpdate(identifier, R"({"state": "updated"})", nullptr, 0) !=
                  Dovek::STATUS_CODE_SUCCESS;
      if (i % 3 == 0) failures += writer.DocumentDelete(identifier) != Dovek::STATUS_CODE_SUCCESS;
    }
    other.CollectionClose(&writer);
    return std::min(failures, 99);
  });
  EXPECT_EQ(refused, std::vector<int>(3, 0)) << "writes refused in each process";
  DovekDocumentSet all;
  ASSERT_EQ(collection_.Query(&all, "{}"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(all.Size(), 3 * (kDocumentsEach - (kDocumentsEach + 2) / 3));
  while (all.Size() > 0) {
    const char* text = collection_.DocumentRetrieve(all.Pop());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, R"({"state": "updated"})");
  }
}

}  // namespace
}  // namespace dovek::test
