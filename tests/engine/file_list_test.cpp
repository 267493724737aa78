// DovekClientFileList: the engine files directly in a directory, on this machine and on a
// server (the suite runs in both places, test_location.h), by the names they were made with.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

std::string List(dovek_client client, const char* directory, int32_t* status, int32_t size = 4096) {
  std::string buffer(static_cast<size_t>(size), '\x7f');
  *status = DovekClientFileList(client, directory, &buffer[0], size);
  return buffer.substr(0, buffer.find('\0'));
}

TEST(FileListTest, ListsTheEngineFilesDirectlyInADirectory) {
  TestLocation location;
  Client client;
  ASSERT_EQ(EnterLocation(client.get(), location), 0);
  int32_t status = -1;
  EXPECT_EQ(List(client.get(), ".", &status), "");
  EXPECT_EQ(status, 0);
  for (const char* name : {"b.dvk", "a.dvk", "a b%_.dvk", "c"}) {
    ASSERT_EQ(CreateTestFile(client.get(), name), 0) << name;
  }
  // A file of a subdirectory is not the directory's; names are bytes of UTF-8.
  if (!location.on_server()) {
    ASSERT_EQ(mkdir(location.File("s\u00fcb").c_str(), 0755), 0);
    std::ofstream(location.File("notes.txt")) << "not an engine file";
  }
  ASSERT_EQ(CreateTestFile(client.get(), "s\u00fcb/deeper.dvk"), 0);
  ASSERT_EQ(CreateTestFile(client.get(), "s\u00fcb/\u00e9t\u00e9.dvk"), 0);
  const std::string all = "a b%_.dvk\na.dvk\nb.dvk\nc\n";
  EXPECT_EQ(List(client.get(), ".", &status), all);
  EXPECT_EQ(status, 0);
  // The same directory by its full name, and a subdirectory relative to the current one.
  EXPECT_EQ(List(client.get(), location.path().c_str(), &status), all);
  EXPECT_EQ(List(client.get(), "s\u00fcb", &status), "deeper.dvk\n\u00e9t\u00e9.dvk\n");
  EXPECT_EQ(status, 0);
  // A buffer too short gets the whole names that fit.
  EXPECT_EQ(List(client.get(), ".", &status, 18), "a b%_.dvk\na.dvk\n");
  EXPECT_EQ(status, DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT);
  ASSERT_EQ(DovekClientFileDelete(client.get(), "a.dvk"), 0);
  EXPECT_EQ(List(client.get(), ".", &status), "a b%_.dvk\nb.dvk\nc\n");

  char buffer[16];
  EXPECT_EQ(DovekClientFileList(client.get(), nullptr, buffer, sizeof buffer),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekClientFileList(client.get(), ".", nullptr, 16),
            DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekClientFileList(client.get(), ".", buffer, 0), DOVEK_STATUS_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(DovekClientFileList(nullptr, ".", buffer, sizeof buffer),
            DOVEK_STATUS_CODE_INVALID_HANDLE);
  if (!location.on_server()) {
    EXPECT_EQ(DovekClientFileList(client.get(), "missing", buffer, sizeof buffer),
              DOVEK_STATUS_CODE_FILE_NOT_FOUND);
  } else {
    // A server's directory is a prefix of names: one that holds none lists nothing.
    EXPECT_EQ(List(client.get(), "missing", &status), "");
    EXPECT_EQ(status, 0);
    Client stranger;
    EXPECT_EQ(DovekClientFileList(stranger.get(), location.path().c_str(), buffer, sizeof buffer),
              DOVEK_STATUS_CODE_NOT_LOGGED_IN);
  }
}

}  // namespace
}  // namespace dovek::test
