// A document changed while another client reads it: a writer alternates one document between a
// short and a long text, and a reader (another client on another thread, or another process)
// reads it with both DocumentRetrieve forms and with Query. Every read must give exactly one of
// the two texts, never a mix of them and never an error: the header read and the read of the
// JSON part see one version of the record.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dovek.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kCollectionFile[] = "changing.dvk";
constexpr char kShortText[] = R"({"v":1})";
constexpr char kBinary[] = "bin";
constexpr int kWriterUpdates = 400;

// Longer than the short text by far, so that a header of one and the bytes of the other can
// never pass for either.
std::string LongText() { return R"({"v":")" + std::string(3000, 'x') + R"("})"; }

// A client with the collection open in `directory`.
struct OpenCollection {
  explicit OpenCollection(const std::string& directory) {
    status = client.SetCurrentDirectory(directory.c_str());
    if (status == 0) status = client.CollectionOpen(&collection, kCollectionFile);
  }
  ~OpenCollection() { client.CollectionClose(&collection); }
  DovekClient client;
  DovekCollection collection;
  int32_t status = 0;
};

// Writes the two texts into the document in turn, `updates` times; returns 0 or the first
// failing status.
int32_t AlternateTexts(const std::string& directory, int64_t identifier, int updates) {
  OpenCollection open(directory);
  const std::string long_text = LongText();
  int32_t status = open.status;
  for (int update = 0; status == 0 && update < updates; ++update) {
    const char* text = update % 2 == 0 ? long_text.c_str() : kShortText;
    status = open.collection.DocumentUpdate(identifier, text, kBinary, sizeof kBinary);
  }
  return status;
}

// One round of reads of the changing document; "" when every read gave one of the two texts
// (and the binary part), else what went wrong.
std::string ReadOnce(DovekCollection& collection, int64_t identifier, int64_t steady,
                     const std::string& long_text) {
  const auto is_one_of_the_texts = [&](const char* text) {
    return std::strcmp(text, kShortText) == 0 || long_text == text;
  };
  const char* text = collection.DocumentRetrieve(identifier);
  if (text == nullptr) {
    return "DocumentRetrieve failed with " + std::to_string(collection.GetLastStatusCode());
  }
  if (!is_one_of_the_texts(text)) {
    return "DocumentRetrieve gave a text of " + std::to_string(std::strlen(text)) + " bytes";
  }
  char binary[sizeof kBinary] = {};
  text = collection.DocumentRetrieve(identifier, binary, sizeof binary);
  if (text == nullptr) {
    return "DocumentRetrieve with a buffer failed with " +
           std::to_string(collection.GetLastStatusCode());
  }
  if (!is_one_of_the_texts(text) || std::memcmp(binary, kBinary, sizeof kBinary) != 0) {
    return "DocumentRetrieve with a buffer gave a text of " + std::to_string(std::strlen(text)) +
           " bytes";
  }
  DovekDocumentSet found;
  const Dovek::StatusCode status = collection.Query(&found, R"({"v": {"$exists": true}})");
  if (status != Dovek::STATUS_CODE_SUCCESS) return "Query ended with " + std::to_string(status);
  if (found.Size() != 1 || found.Pop() != identifier) return "Query found the wrong documents";
  if (collection.DocumentRetrieve(steady) == nullptr) return "the steady document is gone";
  return "";
}

class ChangingDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollectionFile), 0);
    OpenCollection open(directory_.path());
    ASSERT_EQ(open.status, 0);
    // Documents on both sides of the changing one, so that a Query walks past it.
    ASSERT_GE(open.collection.DocumentCreate(R"({"w":0})", nullptr, 0), 0);
    identifier_ = open.collection.DocumentCreate(kShortText, kBinary, sizeof kBinary);
    ASSERT_GE(identifier_, 0);
    steady_ = open.collection.DocumentCreate(R"({"w":2})", nullptr, 0);
    ASSERT_GE(steady_, 0);
  }

  TempDirectory directory_;
  int64_t identifier_ = -1;
  int64_t steady_ = -1;
};

TEST_F(ChangingDocumentTest, ReaderOnAnotherThreadSeesWholeTexts) {
  Watchdog watchdog(120, "the changing document test on threads");
  std::atomic<bool> writing{true};
  int32_t writer_status = 0;
  std::thread writer([&] {
    writer_status = AlternateTexts(directory_.path(), identifier_, kWriterUpdates);
    writing = false;
  });
  OpenCollection open(directory_.path());
  ASSERT_EQ(open.status, 0);
  const std::string long_text = LongText();
  std::string fault;
  int rounds = 0;
  // Reads until the writer has made all its updates, a bounded time.
  for (; writing.load() && fault.empty(); ++rounds) {
    fault = ReadOnce(open.collection, identifier_, steady_, long_text);
  }
  writer.join();
  EXPECT_EQ(fault, "") << "at round " << rounds;
  EXPECT_EQ(writer_status, 0);
}

TEST_F(ChangingDocumentTest, ReaderInAnotherProcessSeesWholeTexts) {
  ChildProcess child([&](int fd) {
    Report(fd, "started");
    const int32_t status = AlternateTexts(directory_.path(), identifier_, kWriterUpdates);
    Report(fd, "status " + std::to_string(status));
  });
  ASSERT_GT(child.pid(), 0);
  Watchdog watchdog(120, "the changing document test on processes",
                    [&] { ::kill(child.pid(), SIGKILL); });
  OpenCollection open(directory_.path());
  ASSERT_EQ(open.status, 0);
  const std::string long_text = LongText();
  std::vector<std::string> lines;
  bool writing = child.ReadLines(10000, &lines);
  std::string fault;
  int rounds = 0;
  // Reads until the writer has made all its updates (its pipe closes), a bounded time.
  while (writing && fault.empty()) {
    for (int i = 0; i < 20 && fault.empty(); ++i, ++rounds) {
      fault = ReadOnce(open.collection, identifier_, steady_, long_text);
    }
    writing = child.ReadLines(0, &lines);
  }
  EXPECT_EQ(fault, "") << "at round " << rounds;
  EXPECT_GT(rounds, 0);
  if (!fault.empty()) {
    child.Kill();
    return;
  }
  const int wait_status = child.Wait();
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "status 0");
}

// The lone writer waits for a write lock that another connection holds for a moment and gives
// back without writing: nothing was committed, so its update is not a stale one.
TEST_F(ChangingDocumentTest, UpdateWaitsForAWriteLockHeldForAMoment) {
  Watchdog watchdog(60, "the update beside a held write lock");
  OpenCollection open(directory_.path());
  ASSERT_EQ(open.status, 0);
  sqlite3* holder = nullptr;
  const std::string path = directory_.path() + "/" + kCollectionFile;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  });
  const std::string long_text = LongText();
  const int32_t status =
      open.collection.DocumentUpdate(identifier_, long_text.c_str(), kBinary, sizeof kBinary);
  release.join();
  sqlite3_close(holder);
  EXPECT_EQ(status, 0);
  const char* text = open.collection.DocumentRetrieve(identifier_);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text, long_text);
}

}  // namespace
}  // namespace dovek::test
