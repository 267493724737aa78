// A Query, and a document cursor walked to its end, count one committed state of a collection
// while another process commits transactions that move documents from the front of the walk to
// its back: each transaction deletes the oldest documents and creates as many new ones, so
// every committed state holds the same number of documents, and a walk that saw the deletes of
// one commit without its creates (or the creates without the deletes) counts another number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "dovek.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr int kDocuments = 3000;
constexpr int kMovedPerCommit = 100;
constexpr int kWalks = 150;
constexpr char kCollection[] = "moving.dvk";

std::string DocumentText(int64_t n) { return "{\"n\":" + std::to_string(n) + "}"; }

// A record in the collection's layout: the header (identifier assigned by the engine, the JSON
// part at offset 20, no binary part) and the text with its zero byte.
std::string DocumentRecord(int64_t n) {
  const std::string json = DocumentText(n);
  const int32_t json_length = static_cast<int32_t>(json.size() + 1);
  const int32_t fields[5] = {0, json_length, 20, 0, 20 + json_length};
  std::string record(20, '\0');
  for (int i = 0; i < 5; ++i) {
    for (int byte = 0; byte < 4; ++byte) {
      record[4 * i + byte] = static_cast<char>(static_cast<uint32_t>(fields[i]) >> (8 * byte));
    }
  }
  record += json;
  record.push_back('\0');
  return record;
}

// In one transaction: deletes the kMovedPerCommit first records along the identifier index and
// creates as many new ones (whose identifiers come after every other). Returns the status.
int32_t MoveDocuments(DovekClient& client, DovekFile& file, int64_t* next_n) {
  int32_t status =
      client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
  std::vector<char> buffer(70000);
  const int32_t size = static_cast<int32_t>(buffer.size());
  for (int i = 0; status == 0 && i < kMovedPerCommit; ++i) {
    file.RecordRetrieveFirst(Dovek::INDEX_0, buffer.data(), size, Dovek::LOCK_MODE_NONE);
    status = file.GetLastStatusCode();
    if (status == 0) status = file.RecordDelete();
  }
  for (int i = 0; status == 0 && i < kMovedPerCommit; ++i) {
    std::string record = DocumentRecord((*next_n)++);
    status = file.RecordCreate(record.data(), static_cast<int32_t>(record.size()));
  }
  if (status == 0) return client.TransactionEnd();
  client.TransactionAbort();
  return status;
}

TEST(QuerySnapshotTest, EveryWalkCountsACommittedStateWhileAnotherProcessMovesDocuments) {
  TempDirectory directory;
  {
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory.path().c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollection), 0);
    DovekFile file;
    ASSERT_EQ(client.FileOpen(&file, kCollection, nullptr, Dovek::OPEN_MODE_NORMAL,
                              Dovek::LOCATION_MODE_DEFAULT),
              0);
    ASSERT_EQ(client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE),
              0);
    for (int64_t n = 0; n < kDocuments; ++n) {
      std::string record = DocumentRecord(n);
      ASSERT_EQ(file.RecordCreate(record.data(), static_cast<int32_t>(record.size())), 0);
    }
    ASSERT_EQ(client.TransactionEnd(), 0);
    ASSERT_EQ(client.FileClose(&file), 0);
  }
  const std::string stop = directory.File("stop");
  ChildProcess writer([&](int fd) {
    DovekClient client;
    client.SetCurrentDirectory(directory.path().c_str());
    DovekFile file;
    int32_t status = client.FileOpen(&file, kCollection, nullptr, Dovek::OPEN_MODE_NORMAL,
                                     Dovek::LOCATION_MODE_DEFAULT);
    Report(fd, "open " + std::to_string(status));
    int64_t next_n = kDocuments;
    int commits = 0;
    while (status == 0 && ::access(stop.c_str(), F_OK) != 0) {
      status = MoveDocuments(client, file, &next_n);
      if (status == 0) ++commits;
    }
    client.FileClose(&file);
    Report(fd, "commits " + std::to_string(commits) + " status " + std::to_string(status));
  });
  Watchdog watchdog(120, "the query snapshot test", [&] { ::kill(writer.pid(), SIGKILL); });
  std::vector<std::string> lines;
  ASSERT_TRUE(writer.ReadLines(10000, &lines));
  ASSERT_EQ(lines.front(), "open 0");

  DovekClient client;
  ASSERT_EQ(client.SetCurrentDirectory(directory.path().c_str()), 0);
  DovekCollection collection;
  ASSERT_EQ(client.CollectionOpen(&collection, kCollection), 0);
  std::vector<std::string> wrong;
  for (int walk = 0; walk < kWalks; ++walk) {
    int64_t count = 0;
    Dovek::StatusCode status = Dovek::STATUS_CODE_SUCCESS;
    if (walk % 3 == 2) {
      // The streaming cursor, walked to its end.
      DovekDocumentCursor cursor;
      status = collection.OpenCursor(&cursor, "{}");
      while (status == Dovek::STATUS_CODE_SUCCESS &&
             (status = cursor.Next()) == Dovek::STATUS_CODE_SUCCESS) {
        ++count;
      }
      if (status == Dovek::STATUS_CODE_END_OF_FILE) status = Dovek::STATUS_CODE_SUCCESS;
    } else {
      DovekDocumentSet found;
      status = collection.Query(&found, walk % 3 == 0 ? "{}" : R"({"n":{"$gte":0}})");
      count = found.Size();
    }
    ASSERT_EQ(status, Dovek::STATUS_CODE_SUCCESS) << "walk " << walk;
    if (count != kDocuments) {
      wrong.push_back("walk " + std::to_string(walk) + " counted " + std::to_string(count));
    }
  }
  std::ofstream(stop) << "stop\n";
  writer.Wait();
  lines = writer.DrainLines();
  ASSERT_FALSE(lines.empty());
  const std::string& last = lines.back();
  EXPECT_NE(last.find(" status 0"), std::string::npos) << last;
  // The walks ran while commits landed: at least a few, or the test shows nothing.
  EXPECT_GE(std::stoi(last.substr(std::strlen("commits "))), 5) << last;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << kWalks << " walks, first "
                             << wrong.front();
  DovekDocumentSet all;
  ASSERT_EQ(collection.Query(&all, "{}"), Dovek::STATUS_CODE_SUCCESS);
  EXPECT_EQ(all.Size(), kDocuments);
  client.CollectionClose(&collection);
}

}  // namespace
}  // namespace dovek::test
