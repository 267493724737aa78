// A client with one engine file of a given definition, for the record manager's tests, and
// helpers to build records and indexes through the flat interface.
#ifndef DOVEK_TESTS_ENGINE_RECORDS_FIXTURE_H
#define DOVEK_TESTS_ENGINE_RECORDS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dovekC.h"
#include "test_location.h"

namespace dovek::test {

struct SegmentForTest {
  int32_t offset = 0;
  int32_t length = 4;
  int32_t data_type = DOVEK_DATA_TYPE_INTEGER;
  int32_t descending = 0;
  int32_t null_key_mode = DOVEK_NULL_KEY_MODE_NONE;
  int32_t null_value = 0;
};

struct IndexForTest {
  std::vector<SegmentForTest> segments;
  int32_t duplicate_mode = DOVEK_DUPLICATE_MODE_NOT_ALLOWED;
  int32_t modifiable = 1;
  int32_t acs_mode = DOVEK_ACS_MODE_NONE;
  int32_t number = DOVEK_INDEX_NONE;  // the lowest free number
};

inline IndexForTest OneSegmentIndex(int32_t offset, int32_t length, int32_t data_type,
                                    int32_t duplicate_mode = DOVEK_DUPLICATE_MODE_NOT_ALLOWED) {
  IndexForTest index;
  SegmentForTest segment;
  segment.offset = offset;
  segment.length = length;
  segment.data_type = data_type;
  index.segments.push_back(segment);
  index.duplicate_mode = duplicate_mode;
  return index;
}

// Index attributes for `index`; the caller frees them with DovekIndexAttributesFree.
inline dovek_index_attributes MakeIndexAttributes(const IndexForTest& index) {
  dovek_index_attributes attributes = nullptr;
  EXPECT_EQ(DovekIndexAttributesAllocate(&attributes), 0);
  for (const SegmentForTest& s : index.segments) {
    dovek_key_segment segment = nullptr;
    EXPECT_EQ(DovekKeySegmentAllocate(&segment), 0);
    EXPECT_EQ(DovekKeySegmentSetField(segment, s.offset, s.length, s.data_type), 0);
    EXPECT_EQ(DovekKeySegmentSetDescendingSortOrder(segment, s.descending), 0);
    EXPECT_EQ(DovekKeySegmentSetNullKeyMode(segment, s.null_key_mode), 0);
    EXPECT_EQ(DovekKeySegmentSetNullValue(segment, s.null_value), 0);
    EXPECT_EQ(DovekIndexAttributesAddKeySegment(attributes, segment), 0);
    DovekKeySegmentFree(segment);
  }
  EXPECT_EQ(DovekIndexAttributesSetDuplicateMode(attributes, index.duplicate_mode), 0);
  EXPECT_EQ(DovekIndexAttributesSetModifiable(attributes, index.modifiable), 0);
  if (index.acs_mode != DOVEK_ACS_MODE_NONE) {
    EXPECT_EQ(DovekIndexAttributesSetACSMode(attributes, index.acs_mode), 0);
  }
  if (index.number != DOVEK_INDEX_NONE) {
    EXPECT_EQ(DovekIndexAttributesSetIndex(attributes, index.number), 0);
  }
  return attributes;
}

inline int32_t CreateIndex(dovek_file file, const IndexForTest& index) {
  dovek_index_attributes attributes = MakeIndexAttributes(index);
  const int32_t status = DovekFileIndexCreate(file, attributes);
  DovekIndexAttributesFree(attributes);
  return status;
}

// Creates the engine file `name` (first index at create, the others through IndexCreate).
inline void CreateEngineFile(dovek_client client, const std::string& name, int32_t fixed_length,
                             int32_t variable_mode, const std::vector<IndexForTest>& indexes) {
  dovek_file_attributes attributes = nullptr;
  ASSERT_EQ(DovekFileAttributesAllocate(&attributes), 0);
  ASSERT_EQ(DovekFileAttributesSetFixedRecordLength(attributes, fixed_length), 0);
  ASSERT_EQ(DovekFileAttributesSetVariableLengthRecordsMode(attributes, variable_mode), 0);
  dovek_index_attributes first = indexes.empty() ? nullptr : MakeIndexAttributes(indexes[0]);
  ASSERT_EQ(DovekClientFileCreate(client, attributes, first, name.c_str(),
                                  DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT),
            0);
  if (first != nullptr) DovekIndexAttributesFree(first);
  DovekFileAttributesFree(attributes);
  if (indexes.size() <= 1) return;
  dovek_file file = nullptr;
  ASSERT_EQ(DovekClientFileOpen(client, &file, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                DOVEK_LOCATION_MODE_DEFAULT),
            0);
  for (size_t i = 1; i < indexes.size(); ++i) ASSERT_EQ(CreateIndex(file, indexes[i]), 0);
  ASSERT_EQ(DovekClientFileClose(client, file), 0);
}

// Allocates a client that has entered `location` (logged in to its server when it is on one):
// 0, or the first failure with *client null. The caller frees it with DovekClientFree. Safe in a
// forked child (no test assertions).
inline int32_t AllocateClientIn(const TestLocation& location, dovek_client* client,
                                int32_t application_identifier, int32_t thread_identifier) {
  *client = nullptr;
  int32_t status = DovekClientAllocate(client, application_identifier, thread_identifier);
  if (status == 0) status = EnterLocation(*client, location);
  if (status != 0 && *client != nullptr) {
    DovekClientFree(*client);
    *client = nullptr;
  }
  return status;
}

// One client and one open handle on a fresh file, in the suite's location (a local directory or
// a server's database), or in a location of the caller's (that of another RecordFile, so that
// one client can use both files, or one that many files share).
class RecordFile {
 public:
  RecordFile(int32_t fixed_length, int32_t variable_mode, const std::vector<IndexForTest>& indexes,
             const std::string& name = "records.dvk")
      : own_location_(new TestLocation), location_(*own_location_), path_(location_.File(name)) {
    Make(fixed_length, variable_mode, indexes);
  }
  RecordFile(const TestLocation& location, int32_t fixed_length, int32_t variable_mode,
             const std::vector<IndexForTest>& indexes, const std::string& name)
      : location_(location), path_(location_.File(name)) {
    Make(fixed_length, variable_mode, indexes);
  }
  ~RecordFile() {
    if (client_ != nullptr) DovekClientFree(client_);
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  dovek_file Open(dovek_client client, int32_t open_mode = DOVEK_OPEN_MODE_NORMAL) const {
    dovek_file file = nullptr;
    EXPECT_EQ(DovekClientFileOpen(client, &file, path_.c_str(), nullptr, open_mode,
                                  DOVEK_LOCATION_MODE_DEFAULT),
              0);
    return file;
  }

  // Another client in the file's location (AllocateClientIn).
  int32_t AllocateClient(dovek_client* client, int32_t application_identifier,
                         int32_t thread_identifier) const {
    return AllocateClientIn(location_, client, application_identifier, thread_identifier);
  }

  dovek_client client() const { return client_; }
  dovek_file file() const { return file_; }
  const TestLocation& location() const { return location_; }
  const std::string& path() const { return path_; }
  int32_t status() const { return DovekFileGetLastStatusCode(file_); }

  // Creates `record` and returns its cursor position (0 when the create failed).
  int64_t Create(std::string record) const {
    if (DovekFileRecordCreate(file_, &record[0], static_cast<int32_t>(record.size())) != 0) {
      return 0;
    }
    return DovekFileGetCursorPosition(file_);
  }

 private:
  void Make(int32_t fixed_length, int32_t variable_mode, const std::vector<IndexForTest>& indexes) {
    EXPECT_EQ(AllocateClientIn(location_, &client_, 1, 1), 0);
    CreateEngineFile(client_, path_, fixed_length, variable_mode, indexes);
    file_ = Open(client_);
  }

  std::unique_ptr<TestLocation> own_location_;
  const TestLocation& location_;
  std::string path_;
  dovek_client client_ = nullptr;
  dovek_file file_ = nullptr;
};

template <class T>
std::string Le(T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(&bytes[0], &value, sizeof(T));
  return bytes;
}

template <class T>
T FromLe(const std::string& bytes, size_t offset = 0) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Reads with a retrieval into a string of `size` bytes, cut to the length returned.
template <class Call>
std::string ReadInto(int32_t size, Call call) {
  std::string buffer(static_cast<size_t>(size), '\0');
  const int32_t length = call(&buffer[0], size);
  buffer.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return buffer;
}

}  // namespace dovek::test

#endif  // DOVEK_TESTS_ENGINE_RECORDS_FIXTURE_H
