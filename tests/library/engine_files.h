// Small helpers for the class library's behaviour tests on the real engine: a client that has
// entered a fresh test location (a local directory, or a database of the test server in the
// server run), and a file definition made of the builders.
#ifndef DOVEK_TESTS_LIBRARY_ENGINE_FILES_H_
#define DOVEK_TESTS_LIBRARY_ENGINE_FILES_H_

#include <stdint.h>

#include <string>

#include "dovek.h"
#include "test_location.h"

namespace dovek::test {

// A client whose current directory is a fresh location, for the tests of one test fixture.
class LocationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EnterLocation(client_, location_), 0); }

  TestLocation location_;
  DovekClient client_;
};

// Whether the client finds an engine file or anything else by that name: only a name with
// nothing behind it opens with FILE_NOT_FOUND.
bool Exists(DovekClient& client, const std::string& name);

// The current directory a client reports after EnterLocation: the location, on a server without
// the user information (the engine keeps no login detail in a directory name).
std::string ReportedDirectory(const TestLocation& location);

// A file of fixed-length records with one index over one segment.
struct FileDefinition {
  int32_t record_length = 16;
  int32_t key_offset = 0;
  int32_t key_length = 4;
  Dovek::DataType key_type = Dovek::DATA_TYPE_INTEGER;
  Dovek::DuplicateMode duplicates = Dovek::DUPLICATE_MODE_NOT_ALLOWED;
  Dovek::VariableLengthRecordsMode variable = Dovek::VARIABLE_LENGTH_RECORDS_MODE_NO;
};

// Creates the file with the client; returns the first status that is not 0, or FileCreate's.
Dovek::StatusCode CreateFile(DovekClient& client, const std::string& name,
                             const FileDefinition& definition);

// A 16-byte record whose first four bytes are key (little-endian) and whose rest is text,
// cut or padded with zero bytes.
std::string Record16(int32_t key, const std::string& text);

// The signed 32-bit little-endian integer at the start of bytes.
int32_t KeyOf(const char* bytes);

}  // namespace dovek::test

#endif  // DOVEK_TESTS_LIBRARY_ENGINE_FILES_H_
