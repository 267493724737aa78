// Concurrency: several clients on several threads, and several processes, write and read the
// same files. Nothing crashes, every conflict is answered with a status (the callers retry),
// no committed write is lost (a shared counter read and rewritten in every transaction ends at
// exactly the number of committed increments), readers only ever see whole records and never
// see the counter go back, and a watchdog turns a hang into a failure.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collection_support.h"
#include "dovek.h"
#include "integrity_check.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kRecordFile[] = "records.dvk";
constexpr char kCollectionFile[] = "documents.dvk";
constexpr int64_t kCounterKey = 1;
constexpr int32_t kCounterPayload = 64;
constexpr int kAttempts = 400;

bool IsConflict(int32_t status) {
  return status == DOVEK_STATUS_CODE_FILE_LOCKED || status == DOVEK_STATUS_CODE_RECORD_LOCKED;
}

// Runs `body` inside a transaction, again after each conflict. Returns 0 once a commit succeeds,
// or the first status that is no conflict.
int32_t InTransaction(dovek_client client, int32_t mode, const std::function<int32_t()>& body,
                      std::atomic<int>* conflicts, Random* random) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int32_t status = DovekClientTransactionBegin(client, mode, DOVEK_LOCK_MODE_NONE);
    if (status == 0) status = body();
    if (status == 0) status = DovekClientTransactionEnd(client);
    if (status == 0) return 0;
    // A failed commit leaves nothing to commit; the abort only makes sure of it.
    DovekClientTransactionAbort(client);
    if (!IsConflict(status)) return status;
    ++*conflicts;
    ::usleep(static_cast<useconds_t>(random->Below(2000)));
  }
  return DOVEK_STATUS_CODE_FILE_LOCKED;
}

// Reads the counter record and writes it back one higher, inside the caller's transaction.
int32_t Increment(dovek_file file) {
  std::vector<char> buffer(kRecordFixedLength + kCounterPayload);
  DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, DOVEK_INDEX_0, &kCounterKey, 8,
                          buffer.data(), static_cast<int32_t>(buffer.size()), 0);
  int32_t status = DovekFileGetLastStatusCode(file);
  if (status != 0) return status;
  const std::string current(buffer.data(), buffer.size());
  const std::string next = MakeRecord(kCounterKey, RecordVersion(current) + 1, kCounterPayload);
  return DovekFileRecordUpdate(file, next.data(), static_cast<int32_t>(next.size()));
}

int32_t CreateRecord(dovek_file file, int64_t key) {
  std::string record = MakeRecord(key, 1, static_cast<int32_t>(key % 700));
  return DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()));
}

// One writer: `rounds` transactions of `mode`, each creating one record of its own and
// incrementing the counter. Committed keys go to `committed`.
struct WriterResult {
  int32_t status = 0;
  std::vector<int64_t> committed;
};

WriterResult RunWriter(const std::string& directory, int32_t mode, int64_t first_key, int rounds,
                       std::atomic<int>* conflicts) {
  WriterResult result;
  EngineClient client(directory);
  dovek_file file = nullptr;
  result.status = client.status();
  if (result.status == 0) {
    result.status = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
  }
  Random random(static_cast<uint64_t>(first_key));
  for (int round = 0; result.status == 0 && round < rounds; ++round) {
    const int64_t key = first_key + round;
    result.status = InTransaction(
        client.get(), mode,
        [&] {
          // Reading the counter first makes a transaction read a snapshot that another
          // client's commit can make stale before this one writes: a conflict to answer.
          if (round % 2 == 0) {
            int32_t status = Increment(file);
            return status == 0 ? CreateRecord(file, key) : status;
          }
          int32_t status = CreateRecord(file, key);
          return status == 0 ? Increment(file) : status;
        },
        conflicts, &random);
    if (result.status == 0) result.committed.push_back(key);
  }
  if (file != nullptr) DovekClientFileClose(client.get(), file);
  return result;
}

// A reader scanning until told to stop: every record whole, the counter never going back.
struct ReaderResult {
  int scans = 0;
  int32_t status = 0;
  std::string fault;
};

ReaderResult RunReader(const std::string& directory, const std::atomic<bool>* stop) {
  ReaderResult result;
  EngineClient client(directory);
  dovek_file file = nullptr;
  result.status = client.status();
  if (result.status == 0) {
    result.status = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
  }
  int32_t last_counter = 0;
  while (result.status == 0 && result.fault.empty() && (!stop->load() || result.scans == 0)) {
    std::map<int64_t, std::string> records;
    int32_t status = ReadAllRecords(file, &records);
    if (IsConflict(status)) continue;  // a scan may meet a writer's recovery; try again
    result.status = status;
    ++result.scans;
    for (const auto& [key, record] : records) {
      if (!RecordIsWhole(record)) result.fault = "record " + std::to_string(key) + " is torn";
    }
    auto counter = records.find(kCounterKey);
    if (counter == records.end()) {
      result.fault = "the counter is gone";
    } else if (RecordVersion(counter->second) < last_counter) {
      result.fault = "the counter went back";
    } else {
      last_counter = RecordVersion(counter->second);
    }
  }
  if (file != nullptr) DovekClientFileClose(client.get(), file);
  return result;
}

std::string DocumentText(int writer, int i) {
  return "{\"writer\":" + std::to_string(writer) + ",\"i\":" + std::to_string(i) + "}";
}

// Creates `count` documents through a client of its own, retrying after conflicts, and calls
// `created` with each identifier and text. Returns 0, or the status that stopped it.
int32_t CreateDocuments(const std::string& directory, int writer, int count,
                        const std::function<void(int64_t, const std::string&)>& created) {
  DovekClient client;
  DovekCollection collection;
  int32_t status = client.SetCurrentDirectory(directory.c_str());
  if (status == 0) status = client.CollectionOpen(&collection, kCollectionFile);
  Random random(static_cast<uint64_t>(writer) + 5);
  for (int i = 0; status == 0 && i < count; ++i) {
    const std::string text = DocumentText(writer, i);
    int64_t id = -1;
    for (int attempt = 0; id < 0 && attempt < kAttempts; ++attempt) {
      id = collection.DocumentCreate(text.c_str(), nullptr, 0);
      if (id < 0 && !IsConflict(collection.GetLastStatusCode())) break;
      if (id < 0) ::usleep(static_cast<useconds_t>(random.Below(2000)));
    }
    if (id < 0) {
      status = collection.GetLastStatusCode();
    } else {
      created(id, text);
    }
  }
  client.CollectionClose(&collection);
  return status;
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineClient client(directory_.path());
    ASSERT_EQ(client.status(), 0);
    int32_t status = CreateRecordFile(client.get(), kRecordFile);
    ASSERT_EQ(status, 0);
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
    std::string counter = MakeRecord(kCounterKey, 0, kCounterPayload);
    ASSERT_EQ(DovekFileRecordCreate(file, counter.data(), static_cast<int32_t>(counter.size())), 0);
    ASSERT_EQ(DovekClientFileClose(client.get(), file), 0);
  }

  // Checks the record file after all writers are done.
  void ExpectCommitted(const std::set<int64_t>& committed_keys, int64_t increments) {
    std::map<int64_t, std::string> records;
    EngineClient client(directory_.path());
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
    ASSERT_EQ(ReadAllRecords(file, &records), 0);
    DovekClientFileClose(client.get(), file);
    ASSERT_EQ(records.count(kCounterKey), 1u);
    EXPECT_EQ(RecordVersion(records[kCounterKey]), increments) << "an increment was lost";
    std::set<int64_t> found;
    for (const auto& [key, record] : records) {
      if (key != kCounterKey) found.insert(key);
      EXPECT_TRUE(RecordIsWhole(record)) << key;
    }
    EXPECT_EQ(found, committed_keys);
    std::string report;
    EXPECT_EQ(engine::CheckFileIntegrity(directory_.File(kRecordFile), &report), 0) << report;
  }

  // Every document created is there with its text, and there are no others.
  void ExpectDocuments(const std::map<int64_t, std::string>& created) {
    DovekClient client;
    DovekCollection collection;
    ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
    ASSERT_EQ(client.CollectionOpen(&collection, kCollectionFile), 0);
    std::map<int64_t, StoredDocument> documents;
    ASSERT_EQ(ReadAllDocuments(collection, &documents), 0);
    client.CollectionClose(&collection);
    EXPECT_EQ(documents.size(), created.size());
    for (const auto& [id, text] : created) EXPECT_EQ(documents[id].json, text) << id;
    std::string report;
    EXPECT_EQ(engine::CheckFileIntegrity(directory_.File(kCollectionFile), &report), 0) << report;
  }

  TempDirectory directory_;
};

TEST_F(ConcurrencyTest, ClientsOnThreadsLoseNoCommittedWrite) {
  constexpr int kWriters = 4, kReaders = 2, kRounds = 30;
  Watchdog watchdog(180, "the threads test");
  std::atomic<int> conflicts{0};
  std::atomic<bool> stop{false};
  std::vector<WriterResult> writers(kWriters);
  std::vector<ReaderResult> readers(kReaders);
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] { readers[r] = RunReader(directory_.path(), &stop); });
  }
  std::vector<std::thread> writer_threads;
  for (int w = 0; w < kWriters; ++w) {
    writer_threads.emplace_back([&, w] {
      writers[w] = RunWriter(directory_.path(), w % 2, 1000 * (w + 1), kRounds, &conflicts);
    });
  }
  for (std::thread& thread : writer_threads) thread.join();
  stop = true;
  for (std::thread& thread : threads) thread.join();

  std::set<int64_t> committed;
  for (const WriterResult& writer : writers) {
    EXPECT_EQ(writer.status, 0);
    committed.insert(writer.committed.begin(), writer.committed.end());
  }
  for (const ReaderResult& reader : readers) {
    EXPECT_EQ(reader.status, 0);
    EXPECT_EQ(reader.fault, "");
    EXPECT_GT(reader.scans, 0);
  }
  EXPECT_EQ(committed.size(), static_cast<size_t>(kWriters * kRounds));
  RecordProperty("conflicts_retried", conflicts.load());
  ExpectCommitted(committed, static_cast<int64_t>(committed.size()));
}

TEST_F(ConcurrencyTest, ProcessesLoseNoCommittedWrite) {
  constexpr int kProcesses = 3, kRounds = 40, kDocuments = 15;
  {
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollectionFile), 0);
  }
  std::vector<std::unique_ptr<ChildProcess>> children;
  std::atomic<int> child_conflicts{0};
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<ChildProcess>([&, p](int fd) {
      WriterResult result =
          RunWriter(directory_.path(), p % 2, 100000 * (p + 1), kRounds, &child_conflicts);
      for (int64_t key : result.committed) Report(fd, "committed " + std::to_string(key));
      Report(fd, "status " + std::to_string(result.status));
      int32_t documents = CreateDocuments(
          directory_.path(), p, kDocuments, [&](int64_t id, const std::string& text) {
            Report(fd, "document " + std::to_string(id) + " " + text);
          });
      Report(fd, "documents " + std::to_string(documents));
    }));
    ASSERT_GT(children.back()->pid(), 0);
  }
  Watchdog watchdog(180, "the processes test", [&] {
    for (auto& child : children) ::kill(child->pid(), SIGKILL);
  });
  // The parent reads while the children write.
  std::atomic<bool> stop{false};
  ReaderResult reader;
  std::thread reading([&] { reader = RunReader(directory_.path(), &stop); });
  std::set<int64_t> committed;
  std::map<int64_t, std::string> documents;  // identifier -> text
  for (auto& child : children) {
    int wait_status = child->Wait();
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    for (const std::string& line : child->DrainLines()) {
      std::istringstream fields(line);
      std::string word;
      int64_t value = 0;
      fields >> word >> value;
      if (word == "committed") committed.insert(value);
      if (word == "status" || word == "documents") {
        EXPECT_EQ(value, 0) << "a writer process failed: " << line;
      }
      if (word == "document") {
        std::string text;
        fields >> text;  // the texts hold no spaces
        EXPECT_TRUE(documents.emplace(value, text).second)
            << "identifier " << value << " given twice";
      }
    }
  }
  stop = true;
  reading.join();
  EXPECT_EQ(reader.status, 0);
  EXPECT_EQ(reader.fault, "");
  EXPECT_EQ(committed.size(), static_cast<size_t>(kProcesses * kRounds));
  ExpectCommitted(committed, static_cast<int64_t>(committed.size()));
  EXPECT_EQ(documents.size(), static_cast<size_t>(kProcesses * kDocuments));
  ExpectDocuments(documents);
}

TEST_F(ConcurrencyTest, DocumentsFromThreadsAreAllThereOnce) {
  constexpr int kThreads = 4, kDocuments = 25;
  {
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollectionFile), 0);
  }
  Watchdog watchdog(180, "the documents test");
  std::mutex mutex;
  std::map<int64_t, std::string> created;  // identifier -> text
  std::vector<int32_t> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      failures[t] = CreateDocuments(
          directory_.path(), t, kDocuments, [&](int64_t id, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_TRUE(created.emplace(id, text).second) << "identifier " << id << " given twice";
          });
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int32_t failure : failures) EXPECT_EQ(failure, 0);
  EXPECT_EQ(created.size(), static_cast<size_t>(kThreads * kDocuments));
  ExpectDocuments(created);
}

}  // namespace
}  // namespace dovek::test
