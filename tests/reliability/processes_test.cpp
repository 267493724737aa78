// Several processes on one file, as users run them: the engine in forked children, and the dovek
// tool run side by side. Every committed write of one process is seen by the others and stays in
// the file, no read fails because another process writes, and afterwards the engine's integrity
// check and SQLite's own pass.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integrity_check.h"
#include "reliability_support.h"
#include "temp_directory.h"
#include "tool_runner.h"

namespace dovek::test {
namespace {

constexpr char kRecordFile[] = "records.dvk";

// The next line a child reports, or "" when it ended without one.
std::string NextLine(ChildProcess& child) {
  std::vector<std::string> lines;
  while (lines.empty()) {
    if (!child.ReadLines(1000, &lines)) return "";
  }
  return lines.front();
}

// The parent's go-ahead to a child: a file that appears in the test's directory.
void Signal(const std::string& path) { std::ofstream(path) << "go\n"; }
void AwaitSignal(const std::string& path) {
  while (::access(path.c_str(), F_OK) != 0) ::usleep(1000);
}

int32_t CreateKeyedRecord(dovek_file file, int64_t key) {
  std::string record = MakeRecord(key, 1, 40);
  return DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()));
}

// The keys of the record file as a new client of a new process sees them.
std::set<int64_t> KeysSeenByAnotherProcess(const std::string& directory) {
  ChildProcess reader([&](int fd) {
    EngineClient client(directory);
    dovek_file file = nullptr;
    std::map<int64_t, std::string> records;
    int32_t status = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
    if (status == 0) status = ReadAllRecords(file, &records);
    std::string line = "status " + std::to_string(status);
    for (const auto& entry : records) line += " " + std::to_string(entry.first);
    Report(fd, line);
    if (file != nullptr) DovekClientFileClose(client.get(), file);
  });
  std::istringstream fields(NextLine(reader));
  reader.Wait();
  std::string word;
  int32_t status = -1;
  fields >> word >> status;
  EXPECT_EQ(status, 0) << "the reading process failed";
  std::set<int64_t> keys;
  for (int64_t key; fields >> key;) keys.insert(key);
  return keys;
}

std::string SqliteIntegrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] != nullptr ? values[0] : "null";
          return 0;
        },
        &result, nullptr);
  }
  sqlite3_close_v2(db);
  return result;
}

// A process that holds a file through two handles keeps its share of the file: another process
// that opens, writes and closes the file does not take itself for the last one and reset the
// log under it, so what the first process commits afterwards is seen by a third.
TEST(ProcessesTest, SecondHandleKeepsTheProcessShareOfTheFile) {
  TempDirectory directory;
  {
    EngineClient client(directory.path());
    ASSERT_EQ(CreateRecordFile(client.get(), kRecordFile), 0);
  }
  const std::string other_wrote = directory.File("other-wrote");
  const std::string checked = directory.File("checked");
  ChildProcess holder([&](int fd) {
    EngineClient client(directory.path());
    dovek_file first = nullptr, second = nullptr;
    int32_t status = DovekClientFileOpen(client.get(), &first, kRecordFile, nullptr, 0, 0);
    if (status == 0) status = CreateKeyedRecord(first, 1);
    if (status == 0)
      status = DovekClientFileOpen(client.get(), &second, kRecordFile, nullptr, 0, 0);
    Report(fd, "opened " + std::to_string(status));
    AwaitSignal(other_wrote);
    Report(fd, "wrote " + std::to_string(CreateKeyedRecord(first, 3)));
    AwaitSignal(checked);
    DovekClientFileClose(client.get(), second);
    DovekClientFileClose(client.get(), first);
  });
  Watchdog watchdog(60, "the two-handle test", [&] { ::kill(holder.pid(), SIGKILL); });
  ASSERT_EQ(NextLine(holder), "opened 0");
  ChildProcess other([&](int fd) {
    EngineClient client(directory.path());
    dovek_file file = nullptr;
    int32_t status = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
    if (status == 0) status = CreateKeyedRecord(file, 2);
    if (file != nullptr) DovekClientFileClose(client.get(), file);
    Report(fd, "wrote " + std::to_string(status));
  });
  EXPECT_EQ(NextLine(other), "wrote 0");
  other.Wait();
  Signal(other_wrote);
  EXPECT_EQ(NextLine(holder), "wrote 0");
  EXPECT_EQ(KeysSeenByAnotherProcess(directory.path()), (std::set<int64_t>{1, 2, 3}));
  Signal(checked);
  holder.Wait();
  EXPECT_EQ(KeysSeenByAnotherProcess(directory.path()), (std::set<int64_t>{1, 2, 3}));
  std::string report;
  EXPECT_EQ(engine::CheckFileIntegrity(directory.File(kRecordFile), &report), 0) << report;
  EXPECT_EQ(SqliteIntegrity(directory.File(kRecordFile)), "ok");
}

// A scan's read-ahead never outlives another process's commit: after records ahead of the
// scan are deleted and others created, the next steps deliver exactly the records that are
// there, along the index and along cursor positions alike.
TEST(ProcessesTest, ScanSeesAnotherProcessCommitBeforeEachStep) {
  for (const int32_t index : {DOVEK_INDEX_0, DOVEK_INDEX_NONE}) {
    SCOPED_TRACE(index);
    TempDirectory directory;
    {
      EngineClient client(directory.path());
      ASSERT_EQ(CreateRecordFile(client.get(), kRecordFile), 0);
      dovek_file file = nullptr;
      ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
      for (int64_t key = 2; key <= 80; key += 2) ASSERT_EQ(CreateKeyedRecord(file, key), 0);
      DovekClientFileClose(client.get(), file);
    }
    const std::string changed = directory.File("changed");
    ChildProcess scanner([&](int fd) {
      EngineClient client(directory.path());
      dovek_file file = nullptr;
      std::vector<char> buffer(DOVEK_MAXIMUM_RECORD_LENGTH);
      const int32_t size = static_cast<int32_t>(buffer.size());
      std::string keys;
      auto note = [&](int32_t length) {
        if (DovekFileGetLastStatusCode(file) == 0) {
          keys += " " + std::to_string(RecordKey(std::string(buffer.data(), length)));
        }
      };
      if (DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0) != 0) return;
      note(DovekFileRecordRetrieveFirst(file, index, buffer.data(), size, 0));
      note(DovekFileRecordRetrieveNext(file, buffer.data(), size, 0));
      Report(fd, "read" + keys);
      keys.clear();
      AwaitSignal(changed);
      for (int step = 0; step < 100 && DovekFileGetLastStatusCode(file) == 0; ++step) {
        note(DovekFileRecordRetrieveNext(file, buffer.data(), size, 0));
      }
      Report(fd, "then" + keys + " status " + std::to_string(DovekFileGetLastStatusCode(file)));
      DovekClientFileClose(client.get(), file);
    });
    Watchdog watchdog(60, "the scan test", [&] { ::kill(scanner.pid(), SIGKILL); });
    ASSERT_EQ(NextLine(scanner), "read 2 4");
    ChildProcess writer([&](int fd) {
      EngineClient client(directory.path());
      dovek_file file = nullptr;
      int32_t status = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
      for (int64_t key = 6; status == 0 && key <= 40; key += 2) {
        status = FindRecord(file, key);
        if (status == 0) status = DovekFileRecordDelete(file);
      }
      if (status == 0) status = CreateKeyedRecord(file, 7);
      if (status == 0) status = CreateKeyedRecord(file, 81);
      if (file != nullptr) DovekClientFileClose(client.get(), file);
      Report(fd, "wrote " + std::to_string(status));
    });
    EXPECT_EQ(NextLine(writer), "wrote 0");
    writer.Wait();
    Signal(changed);
    // Record 7 comes right after the scan's place along the index, and after record 80 along
    // cursor positions.
    std::string expected = index == DOVEK_INDEX_0 ? "then 7" : "then";
    for (int64_t key = 42; key <= 80; key += 2) expected += " " + std::to_string(key);
    expected += index == DOVEK_INDEX_0 ? " 81" : " 7 81";
    expected += " status " + std::to_string(DOVEK_STATUS_CODE_END_OF_FILE);
    EXPECT_EQ(NextLine(scanner), expected);
    scanner.Wait();
  }
}

// A write that waits for another process's write lock gets in at one of the short pauses
// between that process's transactions, as an import leaves them, and does not run out of its
// bounded wait while the lock is free again and again.
TEST(ProcessesTest, WriterWaitingForAnotherProcessGetsInBetweenItsTransactions) {
  TempDirectory directory;
  {
    EngineClient client(directory.path());
    ASSERT_EQ(CreateRecordFile(client.get(), kRecordFile), 0);
  }
  const std::string done = directory.File("done");
  ChildProcess busy([&](int fd) {
    EngineClient client(directory.path());
    dovek_file file = nullptr;
    int32_t status = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
    // Each transaction holds the write lock for 60 ms and the next follows 2 ms later.
    for (int64_t key = 1; status == 0 && key < 1000 && ::access(done.c_str(), F_OK) != 0; ++key) {
      status = DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_CONCURRENT,
                                           DOVEK_LOCK_MODE_NONE);
      if (status == 0) status = CreateKeyedRecord(file, key);
      if (key == 1) Report(fd, "holding " + std::to_string(status));
      ::usleep(60000);
      if (status == 0) status = DovekClientTransactionEnd(client.get());
      ::usleep(2000);
    }
    Report(fd, "ended " + std::to_string(status));
    if (file != nullptr) DovekClientFileClose(client.get(), file);
  });
  Watchdog watchdog(60, "the waiting-writer test", [&] { ::kill(busy.pid(), SIGKILL); });
  ASSERT_EQ(NextLine(busy), "holding 0");
  {
    EngineClient client(directory.path());
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
    for (int64_t key = 100000; key < 100005; ++key) {
      EXPECT_EQ(CreateKeyedRecord(file, key), 0) << key;
    }
    DovekClientFileClose(client.get(), file);
  }
  Signal(done);
  EXPECT_EQ(NextLine(busy), "ended 0");
  busy.Wait();
}

// ---- The tool, several runs at once on one collection -------------------------------------

class ToolProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Run({"create", "c"}).exit_status, 0); }

  ToolResult Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> full = {"--dir", directory_.path()};
    full.insert(full.end(), arguments.begin(), arguments.end());
    return RunTool(full, directory_.path());
  }

  // Writes `count` documents {"k": first + i, "src": tag} as JSON Lines; returns the file name.
  std::string WriteDocuments(const std::string& tag, int64_t first, int count) {
    const std::string path = directory_.File(tag + ".jsonl");
    std::ofstream out(path);
    for (int i = 0; i < count; ++i) {
      out << "{\"k\":" << first + i << ",\"src\":\"" << tag << "\"}\n";
    }
    return path;
  }

  // The "k" member of every document of the collection, each as often as it is there.
  std::multiset<int64_t> StoredKeys() {
    ToolResult exported = Run({"export", "c"});
    EXPECT_EQ(exported.exit_status, 0) << exported.err;
    std::multiset<int64_t> keys;
    for (const std::string& line : SplitLines(exported.out)) {
      const size_t at = line.find("\"k\":");
      if (at != std::string::npos) keys.insert(std::stoll(line.substr(at + 4)));
    }
    return keys;
  }

  // The engine's check and SQLite's own of the collection file.
  void ExpectSound() {
    std::string report;
    EXPECT_EQ(engine::CheckFileIntegrity(directory_.File("c.dvk"), &report), 0) << report;
    EXPECT_EQ(SqliteIntegrity(directory_.File("c.dvk")), "ok");
  }

  ToolResult RunImport(const std::string& file, const std::string& batch_ms = "200") {
    return Run({"import", "c", file, "--batch-size", "1000", "--batch-ms", batch_ms});
  }

  // Runs `during` again and again (at least once) while `file` is imported; returns the import's
  // result.
  ToolResult ImportWhile(const std::string& file, const std::function<void(int round)>& during,
                         const std::string& batch_ms = "200") {
    std::atomic<bool> done{false};
    ToolResult imported;
    std::thread importer([&] {
      imported = RunImport(file, batch_ms);
      done = true;
    });
    for (int round = 0; !done || round == 0; ++round) during(round);
    importer.join();
    return imported;
  }

  TempDirectory directory_;
};

std::multiset<int64_t> Range(int64_t first, int count) {
  std::multiset<int64_t> keys;
  for (int i = 0; i < count; ++i) keys.insert(first + i);
  return keys;
}

// "" when the two agree; else how many keys are missing and how many are extra, with an example.
std::string Difference(const std::multiset<int64_t>& expected, const std::multiset<int64_t>& got) {
  std::vector<int64_t> missing, extra;
  std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::string text;
  if (!missing.empty()) {
    text += std::to_string(missing.size()) + " missing (" + std::to_string(missing[0]) + ") ";
  }
  if (!extra.empty()) {
    text += std::to_string(extra.size()) + " extra (" + std::to_string(extra[0]) + ")";
  }
  return text;
}

TEST_F(ToolProcessesTest, TwoImportsIntoOneCollectionKeepEveryDocument) {
  constexpr int kDocuments = 20000;
  std::multiset<int64_t> expected;
  for (int round = 0; round < 3; ++round) {
    const int64_t base = round * 10000000;
    const std::string a = WriteDocuments("a", base, kDocuments);
    const std::string b = WriteDocuments("b", base + 1000000, kDocuments);
    ToolResult first, second;
    std::thread other([&] { second = RunImport(b); });
    first = RunImport(a);
    other.join();
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(second.exit_status, 0) << second.err;
    for (int64_t start : {base, base + 1000000}) {
      const std::multiset<int64_t> range = Range(start, kDocuments);
      expected.insert(range.begin(), range.end());
    }
    ASSERT_EQ(Difference(expected, StoredKeys()), "") << "round " << round;
    ExpectSound();
  }
}

TEST_F(ToolProcessesTest, PutsDuringAnImportAreAllKept) {
  constexpr int kDocuments = 60000;
  const std::string file = WriteDocuments("a", 0, kDocuments);
  std::multiset<int64_t> expected;
  int64_t next_put = 100000000;
  for (int round = 0; round < 2; ++round) {
    const std::multiset<int64_t> imported_keys = Range(0, kDocuments);
    expected.insert(imported_keys.begin(), imported_keys.end());
    const ToolResult imported = ImportWhile(file, [&](int) {
      const int64_t key = next_put++;
      const ToolResult put = Run({"put", "c", "{\"k\":" + std::to_string(key) + "}"});
      EXPECT_EQ(put.exit_status, 0) << put.err;
      if (put.exit_status == 0) expected.insert(key);
    });
    EXPECT_EQ(imported.exit_status, 0) << imported.err;
  }
  RecordProperty("puts", static_cast<int>(next_put - 100000000));
  EXPECT_EQ(Difference(expected, StoredKeys()), "");
  ExpectSound();
}

// One batch of a quarter of a million documents holds the write lock for seconds, longer than a put
// waits for it; the import commits a batch that has been open for a short time whatever its size,
// so every put gets in between two commits.
TEST_F(ToolProcessesTest, PutsGetInDuringAnImportOfOneHugeBatch) {
  constexpr int kDocuments = 250000;
  const std::string file = WriteDocuments("a", 0, kDocuments);
  std::multiset<int64_t> expected = Range(0, kDocuments);
  int64_t next_put = 100000000;
  std::atomic<bool> done{false};
  ToolResult imported;
  std::thread importer([&] {
    imported = Run({"import", "c", file, "--batch-size", "1000000"});
    done = true;
  });
  while (!done) {
    const int64_t key = next_put++;
    const ToolResult put = Run({"put", "c", "{\"k\":" + std::to_string(key) + "}"});
    EXPECT_EQ(put.exit_status, 0) << put.err;
    if (put.exit_status == 0) expected.insert(key);
  }
  importer.join();
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  RecordProperty("puts", static_cast<int>(next_put - 100000000));
  EXPECT_EQ(Difference(expected, StoredKeys()), "");
}

// The import commits every kBatch documents (no batch stays open long enough to be committed
// sooner): a count that is no multiple of it saw a state that no commit left.
TEST_F(ToolProcessesTest, QueriesDuringAnImportSucceedAndCountCommittedStates) {
  constexpr int kDocuments = 150000, kBatch = 1000;
  const std::string file = WriteDocuments("a", 0, kDocuments);
  int queries = 0;
  const ToolResult imported = ImportWhile(
      file,
      [&](int round) {
        ++queries;
        const ToolResult query = round % 2 == 0
                                     ? Run({"query", "c", "{}", "--count"})
                                     : Run({"query", "c", "{\"k\":{\"$gte\":0}}", "--count"});
        ASSERT_EQ(query.exit_status, 0) << query.err;
        const int64_t count = std::stoll(query.out);
        EXPECT_EQ(count % kBatch, 0) << count;
        EXPECT_LE(count, kDocuments);
      },
      /*batch_ms=*/"3600000");
  EXPECT_EQ(imported.exit_status, 0) << imported.err;
  RecordProperty("queries", queries);
  EXPECT_EQ(Difference(Range(0, kDocuments), StoredKeys()), "");
  ExpectSound();
}

}  // namespace
}  // namespace dovek::test
