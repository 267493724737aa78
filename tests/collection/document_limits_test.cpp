// The 61440-byte bound on the JSON part, around both of its edges, and writes that fail part
// way: nothing of a failed create or update may survive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collection_fixture.h"
#include "dovek.h"

namespace dovek::test {
namespace {

using DocumentLimitsTest = CollectionFixture;

// A JSON string value that is `characters` bytes long, quotes included.
std::string JsonTextOfLength(size_t characters) {
  return "\"" + std::string(characters - 2, 'x') + "\"";
}

TEST_F(DocumentLimitsTest, TextsAroundTheSingleCreationBoundReadBackWhole) {
  // 61419 characters fill one creation of 61440 bytes; 61420 need a creation and an append;
  // 61439 with the zero byte fill the library buffer exactly.
  for (const size_t characters : {61418u, 61419u, 61420u, 61421u, 61439u}) {
    SCOPED_TRACE(characters);
    const std::string text = JsonTextOfLength(characters);
    const int64_t identifier = Create(text, "tail");
    const char* read = collection_.DocumentRetrieve(identifier);
    ASSERT_NE(read, nullptr) << collection_.GetLastStatusCode();
    EXPECT_EQ(std::strlen(read), characters);
    EXPECT_EQ(read, text);
    char binary[4];
    EXPECT_EQ(collection_.DocumentRetrieve(identifier, binary, 4), text);
    EXPECT_EQ(std::string(binary, 4), "tail");

    const std::vector<unsigned char> record = RawRecords().back();
    const StoredHeader header = DecodeStoredHeader(record);
    EXPECT_EQ(header.json_length, static_cast<int32_t>(characters + 1));
    EXPECT_EQ(header.binary_offset, static_cast<int32_t>(20 + characters + 1));
    EXPECT_EQ(record.size(), 20 + characters + 1 + 4);
    EXPECT_EQ(record[20 + characters], 0);
  }
}

TEST_F(DocumentLimitsTest, JsonPartOverTheBoundIsRefusedAndChangesNothing) {
  const int64_t existing = Create(R"({"existing":1})", "old");
  struct Case {
    size_t characters;  // the JSON part is one byte more, with the zero byte
    bool accepted;
  };
  const Case cases[] = {{61439, true}, {61440, false}, {61441, false}, {1u << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    const std::string text = JsonTextOfLength(c.characters);
    const size_t records_before = RawRecords().size();
    const int64_t created = collection_.DocumentCreate(text.c_str(), "bin", 3);
    const Dovek::StatusCode updated = collection_.DocumentUpdate(existing, text.c_str(), "new", 3);
    char binary[3];
    if (c.accepted) {
      ASSERT_NE(created, -1) << collection_.GetLastStatusCode();
      EXPECT_EQ(collection_.DocumentRetrieve(created), text);
      EXPECT_EQ(updated, Dovek::STATUS_CODE_SUCCESS);
      EXPECT_EQ(collection_.DocumentRetrieve(existing, binary, 3), text);
      EXPECT_EQ(std::string(binary, 3), "new");
      EXPECT_EQ(RawRecords().size(), records_before + 1);
      ASSERT_EQ(collection_.DocumentDelete(created), Dovek::STATUS_CODE_SUCCESS);
      ASSERT_EQ(collection_.DocumentUpdate(existing, R"({"existing":1})", "old", 3),
                Dovek::STATUS_CODE_SUCCESS);
    } else {
      EXPECT_EQ(created, -1);
      EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_INVALID_ARGUMENT);
      EXPECT_EQ(updated, Dovek::STATUS_CODE_INVALID_ARGUMENT);
      EXPECT_STREQ(collection_.DocumentRetrieve(existing, binary, 3), R"({"existing":1})");
      EXPECT_EQ(std::string(binary, 3), "old");
      EXPECT_EQ(RawRecords().size(), records_before);
    }
    DovekDocumentSet set;
    EXPECT_EQ(collection_.Query(&set, "{}"), Dovek::STATUS_CODE_SUCCESS);
    EXPECT_EQ(set.Size(), 1);
  }
}

TEST_F(DocumentLimitsTest, StoredTextTooLongToReadBackGives2000UntilUpdated) {
  // Written beneath the document layer, as no create or update would.
  PlantRecord(MakeDocumentRecord(30, JsonTextOfLength(61440), "bin"));
  ASSERT_EQ(DecodeStoredHeader(RawRecords()[0]).json_length, 61441);

  char binary[1];
  EXPECT_EQ(collection_.DocumentRetrieve(30), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  collection_.DocumentCreate("{", nullptr, 0);  // sets 1015, so the next 2000 is fresh
  // The buffer is too small for the binary part as well: the JSON length is judged first.
  EXPECT_EQ(collection_.DocumentRetrieve(30, binary, 1), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);

  // A short text makes the document readable again.
  EXPECT_EQ(collection_.DocumentUpdate(30, "[\"short\"]", nullptr, 0), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_STREQ(collection_.DocumentRetrieve(30), "[\"short\"]");
}

TEST_F(DocumentLimitsTest, StoredLengthThatIsNegativeCountsAsTooLong) {
  // Read as unsigned, a negative JSON length is far beyond the bound.
  PlantRecord(MakeRawRecord({41, -1, 20, 0, 19}, std::string("{}\0", 3)));
  EXPECT_EQ(collection_.DocumentRetrieve(41), nullptr);
  EXPECT_EQ(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
}

TEST_F(DocumentLimitsTest, DamagedTextWithoutItsZeroByteIsStillTerminated) {
  const int64_t earlier = Create(JsonTextOfLength(200));
  ASSERT_NE(collection_.DocumentRetrieve(earlier), nullptr);  // fills the buffer with 'x'
  // A JSON part of three bytes that lacks the zero byte must not show the earlier text.
  PlantRecord(MakeRawRecord({77, 3, 20, 0, 23}, "abc"));
  EXPECT_STREQ(collection_.DocumentRetrieve(77), "abc");
}

TEST_F(DocumentLimitsTest, DamagedHeadersGiveTheEnginesStatusAndNoText) {
  // Offsets and lengths that point outside the record: the chunk read delivers another length
  // than the header promises, and the engine's status says why.
  struct Case {
    const char* what;
    StoredHeader header;
  };
  const Case cases[] = {
      {"JSON part longer than the record", {51, 500, 20, 0, 520}},
      {"JSON offset beyond the record", {52, 3, 9000, 0, 9003}},
      {"negative JSON offset", {53, 3, -5, 0, 18}},
      {"binary part beyond the record", {54, 3, 20, 64, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlantRecord(MakeRawRecord(c.header, std::string("{}\0", 3)));
    char binary[64];
    EXPECT_EQ(collection_.DocumentRetrieve(c.header.identifier, binary, 64), nullptr);
    EXPECT_NE(collection_.GetLastStatusCode(), Dovek::STATUS_CODE_SUCCESS);
  }
  // Only the last case has a readable JSON part.
  EXPECT_STREQ(collection_.DocumentRetrieve(54), "{}");
  DovekDocumentSet set;
  const Dovek::StatusCode status = collection_.Query(&set, "{}");
  EXPECT_NE(status, Dovek::STATUS_CODE_SUCCESS);
  EXPECT_NE(status, Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR);
  EXPECT_EQ(set.Size(), 0);
}

// The status the engine gives an append of `length` bytes from `data` to a fresh record.
Dovek::StatusCode EngineAppendStatus(DovekClient& client, const std::string& path, const void* data,
                                     int32_t length) {
  DovekFile plain;
  EXPECT_EQ(client.FileOpen(&plain, path.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                            Dovek::LOCATION_MODE_DEFAULT),
            Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
            Dovek::STATUS_CODE_SUCCESS);
  std::vector<unsigned char> record = MakeDocumentRecord(0, "{}");
  EXPECT_EQ(plain.RecordCreate(record.data(), static_cast<int32_t>(record.size())),
            Dovek::STATUS_CODE_SUCCESS);
  const Dovek::StatusCode status = plain.RecordAppendChunk(data, length);
  client.TransactionAbort();
  client.FileClose(&plain);
  return status;
}

TEST_F(DocumentLimitsTest, FailingAppendLeavesNoPartialDocument) {
  const int64_t existing = Create(R"({"existing":1})", "old");
  // A binary part named by a null pointer with a length cannot be appended.
  const Dovek::StatusCode append_status = EngineAppendStatus(client_, path_, nullptr, 5);
  ASSERT_NE(append_status, Dovek::STATUS_CODE_SUCCESS);

  for (const size_t characters : {10u, 61439u}) {  // the single-creation and the split path
    SCOPED_TRACE(characters);
    const std::string text = JsonTextOfLength(characters);
    EXPECT_EQ(collection_.DocumentCreate(text.c_str(), nullptr, 5), -1);
    EXPECT_EQ(collection_.GetLastStatusCode(), append_status);
    EXPECT_EQ(collection_.DocumentUpdate(existing, text.c_str(), nullptr, 5), append_status);
  }
  const auto records = RawRecords();
  ASSERT_EQ(records.size(), 1u);
  char binary[3];
  EXPECT_STREQ(collection_.DocumentRetrieve(existing, binary, 3), R"({"existing":1})");
  EXPECT_EQ(std::string(binary, 3), "old");
  // The aborted transactions left none running.
  EXPECT_NE(Create("{}"), -1);
}

}  // namespace
}  // namespace dovek::test
