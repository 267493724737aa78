// A fresh collection file in a fresh location (a local directory, or a database of the test
// server in the suite's server run), opened through one client, and helpers that
// reach beneath the document layer: the same file opened as a plain engine file, to read the
// stored records byte for byte or to plant records the document operations would never write
// (damaged texts, chosen identifiers).
#ifndef DOVEK_TESTS_COLLECTION_COLLECTION_FIXTURE_H_
#define DOVEK_TESTS_COLLECTION_COLLECTION_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dovek.h"
#include "test_location.h"

namespace dovek::test {

// The 20-byte header of a stored document, decoded from the record's bytes.
struct StoredHeader {
  int32_t identifier;
  int32_t json_length;
  int32_t json_offset;
  int32_t binary_length;
  int32_t binary_offset;
};

inline int32_t ReadLittleEndian32(const unsigned char* bytes) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
      (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

inline void WriteLittleEndian32(int32_t value, unsigned char* bytes) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

inline StoredHeader DecodeStoredHeader(const std::vector<unsigned char>& record) {
  StoredHeader header{};
  if (record.size() < 20) return header;
  header.identifier = ReadLittleEndian32(record.data());
  header.json_length = ReadLittleEndian32(record.data() + 4);
  header.json_offset = ReadLittleEndian32(record.data() + 8);
  header.binary_length = ReadLittleEndian32(record.data() + 12);
  header.binary_offset = ReadLittleEndian32(record.data() + 16);
  return header;
}

// A record in the document layout with any header values and any bytes behind the header.
inline std::vector<unsigned char> MakeRawRecord(const StoredHeader& header,
                                                const std::string& variable_part) {
  std::vector<unsigned char> record(20 + variable_part.size());
  WriteLittleEndian32(header.identifier, record.data());
  WriteLittleEndian32(header.json_length, record.data() + 4);
  WriteLittleEndian32(header.json_offset, record.data() + 8);
  WriteLittleEndian32(header.binary_length, record.data() + 12);
  WriteLittleEndian32(header.binary_offset, record.data() + 16);
  std::memcpy(record.data() + 20, variable_part.data(), variable_part.size());
  return record;
}

// A well-formed raw record: `json` with its zero byte, then `binary`.
inline std::vector<unsigned char> MakeDocumentRecord(int32_t identifier, const std::string& json,
                                                     const std::string& binary = "") {
  const int32_t json_length = static_cast<int32_t>(json.size() + 1);
  const StoredHeader header{identifier, json_length, 20, static_cast<int32_t>(binary.size()),
                            20 + json_length};
  return MakeRawRecord(header, json + std::string(1, '\0') + binary);
}

class CollectionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(EnterLocation(client_, location_), Dovek::STATUS_CODE_SUCCESS);
    ASSERT_EQ(client_.CollectionCreate(path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
    ASSERT_EQ(client_.CollectionOpen(&collection_, path_.c_str()), Dovek::STATUS_CODE_SUCCESS);
  }
  void TearDown() override { client_.CollectionClose(&collection_); }

  // Creates a document and insists that it worked.
  int64_t Create(const std::string& json, const std::string& binary = "") {
    const int64_t identifier = collection_.DocumentCreate(json.c_str(), binary.data(),
                                                          static_cast<int32_t>(binary.size()));
    EXPECT_NE(identifier, -1) << "status " << collection_.GetLastStatusCode();
    return identifier;
  }

  // Every record of the file in index order, byte for byte, read through a plain file handle.
  std::vector<std::vector<unsigned char>> RawRecords() {
    std::vector<std::vector<unsigned char>> records;
    DovekFile plain;
    EXPECT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                               Dovek::LOCATION_MODE_DEFAULT),
              Dovek::STATUS_CODE_SUCCESS);
    std::vector<unsigned char> buffer(1 << 18);
    const int32_t size = static_cast<int32_t>(buffer.size());
    int32_t length =
        plain.RecordRetrieveFirst(Dovek::INDEX_0, buffer.data(), size, Dovek::LOCK_MODE_NONE);
    while (plain.GetLastStatusCode() == Dovek::STATUS_CODE_SUCCESS) {
      records.emplace_back(buffer.begin(), buffer.begin() + length);
      length = plain.RecordRetrieveNext(buffer.data(), size, Dovek::LOCK_MODE_NONE);
    }
    EXPECT_EQ(plain.GetLastStatusCode(), Dovek::STATUS_CODE_END_OF_FILE);
    client_.FileClose(&plain);
    return records;
  }

  // Stores a record as given, beneath the document layer. One longer than a record creation
  // takes is created in part and completed by an append.
  void PlantRecord(std::vector<unsigned char> record) {
    DovekFile plain;
    ASSERT_EQ(client_.FileOpen(&plain, path_.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                               Dovek::LOCATION_MODE_DEFAULT),
              Dovek::STATUS_CODE_SUCCESS);
    const size_t created =
        std::min(record.size(), static_cast<size_t>(Dovek::MAXIMUM_RECORD_LENGTH));
    EXPECT_EQ(plain.RecordCreate(record.data(), static_cast<int32_t>(created)),
              Dovek::STATUS_CODE_SUCCESS);
    if (created < record.size()) {
      EXPECT_EQ(plain.RecordAppendChunk(record.data() + created,
                                        static_cast<int32_t>(record.size() - created)),
                Dovek::STATUS_CODE_SUCCESS);
    }
    client_.FileClose(&plain);
  }

  // Whether the client finds an engine file or anything else by that name: only a name with
  // nothing behind it opens with FILE_NOT_FOUND.
  bool Exists(const std::string& name) {
    DovekFile file;
    const Dovek::StatusCode status = client_.FileOpen(
        &file, name.c_str(), nullptr, Dovek::OPEN_MODE_READ_ONLY, Dovek::LOCATION_MODE_DEFAULT);
    if (status == Dovek::STATUS_CODE_SUCCESS) client_.FileClose(&file);
    return status != Dovek::STATUS_CODE_FILE_NOT_FOUND;
  }

  // Makes another client ready to use the location, as the fixture's client is.
  static void Enter(DovekClient& client, const TestLocation& location) {
    ASSERT_EQ(EnterLocation(client, location), Dovek::STATUS_CODE_SUCCESS);
  }
  void Enter(DovekClient& client) { Enter(client, location_); }

  TestLocation location_;
  std::string path_ = location_.File("documents.dvk");
  DovekClient client_;
  DovekCollection collection_;
};

}  // namespace dovek::test

#endif  // DOVEK_TESTS_COLLECTION_COLLECTION_FIXTURE_H_
