// Small helpers of the storage tests: a client that frees itself (and enters the suite's
// location when asked), engine files of a known layout (a 4-byte integer key at offset 0, then
// text), whether an engine file exists in a location, and whole-file reads for checks that a
// local file was left untouched.
#ifndef DOVEK_TESTS_ENGINE_STORAGE_TEST_SUPPORT_H
#define DOVEK_TESTS_ENGINE_STORAGE_TEST_SUPPORT_H

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "dovekC.h"
#include "test_location.h"

namespace dovek::test {

constexpr int32_t kRecordLength = 16;

class Client {
 public:
  Client() { DovekClientAllocate(&handle_, 100, 200); }
  // A client that has entered `location` (test_location.h): entered() tells how that went, and
  // a failure fails the test, so that no test goes on in the process's own directory.
  explicit Client(const TestLocation& location) : Client() {
    entered_ = EnterLocation(handle_, location);
    EXPECT_EQ(entered_, 0) << "entering " << location.path();
  }
  ~Client() { DovekClientFree(handle_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  dovek_client get() const { return handle_; }
  int32_t entered() const { return entered_; }

 private:
  dovek_client handle_ = nullptr;
  int32_t entered_ = 0;
};

// Creates a file of kRecordLength-byte records with, when `with_index`, index 0 over the
// integer at offset 0 (no duplicates).
inline int32_t CreateTestFile(dovek_client client, const std::string& name, bool with_index = true,
                              int32_t create_mode = DOVEK_CREATE_MODE_NO_OVERWRITE) {
  dovek_file_attributes attributes = nullptr;
  dovek_key_segment segment = nullptr;
  dovek_index_attributes index = nullptr;
  DovekFileAttributesAllocate(&attributes);
  DovekKeySegmentAllocate(&segment);
  DovekIndexAttributesAllocate(&index);
  DovekFileAttributesSetFixedRecordLength(attributes, kRecordLength);
  DovekKeySegmentSetField(segment, 0, 4, DOVEK_DATA_TYPE_INTEGER);
  DovekIndexAttributesAddKeySegment(index, segment);
  const int32_t status =
      DovekClientFileCreate(client, attributes, with_index ? index : nullptr, name.c_str(),
                            create_mode, DOVEK_LOCATION_MODE_DEFAULT);
  DovekIndexAttributesFree(index);
  DovekKeySegmentFree(segment);
  DovekFileAttributesFree(attributes);
  return status;
}

inline dovek_file OpenTestFile(dovek_client client, const std::string& name,
                               int32_t open_mode = DOVEK_OPEN_MODE_NORMAL,
                               const char* owner = nullptr, int32_t* status = nullptr) {
  dovek_file file = nullptr;
  const int32_t result = DovekClientFileOpen(client, &file, name.c_str(), owner, open_mode,
                                             DOVEK_LOCATION_MODE_DEFAULT);
  if (status != nullptr) *status = result;
  return file;
}

inline std::string TestRecord(int32_t key, const std::string& text) {
  std::string record(kRecordLength, '\0');
  std::memcpy(&record[0], &key, 4);
  std::memcpy(&record[4], text.data(), text.size() < 12 ? text.size() : 12);
  return record;
}

inline int32_t CreateTestRecord(dovek_file file, int32_t key, const std::string& text) {
  std::string record = TestRecord(key, text);
  return DovekFileRecordCreate(file, &record[0], kRecordLength);
}

// The record with `key` through index 0, or "" with the status in *status.
inline std::string FindTestRecord(dovek_file file, int32_t key, int32_t* status = nullptr) {
  std::string buffer(kRecordLength, '\0');
  const int32_t length = DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, &key, 4,
                                                 &buffer[0], kRecordLength, DOVEK_LOCK_MODE_NONE);
  if (status != nullptr) *status = DovekFileGetLastStatusCode(file);
  return length == kRecordLength ? buffer : std::string();
}

inline int64_t CountRecords(dovek_file file) {
  dovek_file_information information = nullptr;
  DovekFileInformationAllocate(&information);
  int64_t count = -1;
  if (DovekFileGetInformation(file, information) == 0) {
    count = DovekFileInformationGetRecordCount(information);
  }
  DovekFileInformationFree(information);
  return count;
}

inline bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Whether `name` (relative to the location) is there: any directory entry in a local location,
// an engine file the catalog names on a server (asked through `client`, which has entered it).
inline bool FileExistsIn(const TestLocation& location, dovek_client client,
                         const std::string& name) {
  if (!location.on_server()) return PathExists(location.File(name));
  dovek_file file = nullptr;
  const int32_t status = DovekClientFileOpen(
      client, &file, name.c_str(), nullptr, DOVEK_OPEN_MODE_READ_ONLY, DOVEK_LOCATION_MODE_DEFAULT);
  if (file != nullptr) DovekClientFileClose(client, file);
  return status != DOVEK_STATUS_CODE_FILE_NOT_FOUND;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace dovek::test

#endif  // DOVEK_TESTS_ENGINE_STORAGE_TEST_SUPPORT_H
