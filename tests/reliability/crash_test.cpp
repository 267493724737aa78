// Crash safety: a writer in a child process is killed with SIGKILL at random moments, and a new
// client then finds every transaction the writer saw committed, no transaction it did not commit
// (at most the one it was inside when it died, and that one whole), every document whole, and
// every index in agreement with the records. Each test runs on files of a local directory and on
// files of a server's database: there the server ends the dead writer's session, and the check
// begins once it has.
//
// The writer runs a fixed sequence of numbered operations. Each one is planned from its number
// and the state before it alone, so the parent can replay the child's reports into the same
// state without talking to the engine, and knows exactly what the one unreported operation would
// have done.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "collection_support.h"
#include "dovek.h"
#include "pg_test_server.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kRecordFile[] = "records.dvk";
constexpr char kCollectionFile[] = "documents.dvk";
constexpr int kRounds = 24;
// On a server every operation and every check costs round trips: half the rounds keep the test
// within its time there.
constexpr int kServerRounds = 12;
// The writer stops by itself after this many operations in one life, should nobody kill it.
constexpr int64_t kOperationsPerLife = 20000;

// The durable state of both files as the parent knows it.
struct Model {
  std::map<int64_t, std::string> records;
  std::vector<int64_t> document_order;  // identifiers in the order of their creation
  std::map<int64_t, StoredDocument> documents;
  int64_t next_operation = 0;
};

enum class Kind {
  kRecordTransaction,
  kDocumentCreate,
  kDocumentUpdate,
  kAbortedTransaction,
  // A transaction that writes more than the page cache holds, so that its pages reach the log
  // before the commit; it deletes all but one of its records again.
  kLargeTransaction,
};

// Large transactions: this many records of this much variable part (about 2.4 MB).
constexpr int64_t kLargeCount = 800;
constexpr int32_t kLargePayload = 3000;
constexpr int64_t kLargeKeyBase = int64_t{1} << 40;

struct Plan {
  int64_t number = 0;
  Kind kind = Kind::kRecordTransaction;
  std::vector<std::string> creates;  // records created by the transaction
  int64_t update_key = 0;            // 0: no update
  std::string update;
  std::vector<int64_t> deletes;  // after the creates and the update
  StoredDocument document;       // the text and binary part a create or update writes
  int64_t document_id = 0;       // the document an update replaces (0: none exists yet)
};

std::string DocumentText(int64_t number, int64_t target, Random& random) {
  // Now and then a document near the largest that one record creation takes, so that the log
  // grows and checkpoints happen while the writer may be killed.
  size_t pad = random.Below(10) == 0 ? 40000 + random.Below(20000) : random.Below(3000);
  return "{\"op\":" + std::to_string(number) + ",\"target\":" + std::to_string(target) +
         ",\"pad\":\"" + std::string(pad, static_cast<char>('a' + number % 26)) + "\"}";
}

// Binary parts are letters only (collection_support.h reads them up to the first 0xA5 byte).
std::string BinaryPart(int64_t number, Random& random) {
  std::string bytes(random.Below(300), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>('a' + (number + static_cast<int64_t>(i)) % 26);
  }
  return bytes;
}

int64_t PickKey(const std::map<int64_t, std::string>& records, Random& random) {
  return std::next(records.begin(), static_cast<std::ptrdiff_t>(random.Below(records.size())))
      ->first;
}

Plan PlanOperation(const Model& model, int64_t number) {
  Random random(static_cast<uint64_t>(number) + 1);
  Plan plan;
  plan.number = number;
  plan.kind = static_cast<Kind>(number % 5);
  switch (plan.kind) {
    case Kind::kLargeTransaction:
      for (int64_t i = 0; i < kLargeCount; ++i) {
        const int64_t key = kLargeKeyBase + number * kLargeCount + i;
        plan.creates.push_back(MakeRecord(key, static_cast<int32_t>(number), kLargePayload));
        if (i + 1 < kLargeCount) plan.deletes.push_back(key);
      }
      break;
    case Kind::kRecordTransaction:
    case Kind::kAbortedTransaction: {
      // Aborted transactions write negative keys, which must never be seen; a third of them
      // are large.
      const int64_t sign = plan.kind == Kind::kRecordTransaction ? 1 : -1;
      const int64_t count =
          plan.kind == Kind::kAbortedTransaction && random.Below(3) == 0 ? kLargeCount : 3;
      for (int64_t i = 1; i <= count; ++i) {
        plan.creates.push_back(
            MakeRecord(sign * (number * kLargeCount + i), static_cast<int32_t>(number),
                       static_cast<int32_t>(count > 3 ? kLargePayload : random.Below(900))));
      }
      if (!model.records.empty()) {
        plan.update_key = PickKey(model.records, random);
        plan.update = MakeRecord(plan.update_key, static_cast<int32_t>(number),
                                 static_cast<int32_t>(random.Below(700)));
        if (model.records.size() > 12 && random.Below(3) == 0) {
          int64_t key = PickKey(model.records, random);
          if (key != plan.update_key) plan.deletes.push_back(key);
        }
      }
      break;
    }
    case Kind::kDocumentCreate:
      plan.document.json = DocumentText(number, 0, random);
      plan.document.binary = BinaryPart(number, random);
      break;
    case Kind::kDocumentUpdate:
      if (!model.document_order.empty()) {
        plan.document_id = model.document_order[random.Below(model.document_order.size())];
        plan.document.json = DocumentText(number, plan.document_id, random);
        plan.document.binary = BinaryPart(number, random);
      }
      break;
  }
  return plan;
}

void ApplyPlan(const Plan& plan, int64_t created_id, Model* model) {
  switch (plan.kind) {
    case Kind::kRecordTransaction:
    case Kind::kLargeTransaction:
      for (const std::string& record : plan.creates) model->records[RecordKey(record)] = record;
      if (plan.update_key != 0) model->records[plan.update_key] = plan.update;
      for (int64_t key : plan.deletes) model->records.erase(key);
      break;
    case Kind::kDocumentCreate:
      model->document_order.push_back(created_id);
      model->documents[created_id] = plan.document;
      break;
    case Kind::kDocumentUpdate:
      if (plan.document_id != 0) model->documents[plan.document_id] = plan.document;
      break;
    case Kind::kAbortedTransaction:
      break;
  }
  model->next_operation = plan.number + 1;
}

// ---- The writer (child process) -------------------------------------------------------------

int32_t RunRecordTransaction(const Plan& plan, dovek_client client, dovek_file file) {
  int32_t status =
      DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, DOVEK_LOCK_MODE_NONE);
  if (status != 0) return status;
  for (const std::string& create : plan.creates) {
    std::string record = create;
    if (status == 0) {
      status = DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()));
    }
  }
  if (status == 0 && plan.update_key != 0) {
    status = FindRecord(file, plan.update_key);
    if (status == 0) {
      status =
          DovekFileRecordUpdate(file, plan.update.data(), static_cast<int32_t>(plan.update.size()));
    }
  }
  for (int64_t key : plan.deletes) {
    if (status == 0) status = FindRecord(file, key);
    if (status == 0) status = DovekFileRecordDelete(file);
  }
  if (status != 0 || plan.kind == Kind::kAbortedTransaction) {
    int32_t aborted = DovekClientTransactionAbort(client);
    return status != 0 ? status : aborted;
  }
  return DovekClientTransactionEnd(client);
}

int32_t RunPlan(const Plan& plan, dovek_client client, dovek_file file, DovekCollection& collection,
                int64_t* created_id) {
  switch (plan.kind) {
    case Kind::kRecordTransaction:
    case Kind::kAbortedTransaction:
    case Kind::kLargeTransaction:
      return RunRecordTransaction(plan, client, file);
    case Kind::kDocumentCreate:
      *created_id =
          collection.DocumentCreate(plan.document.json.c_str(), plan.document.binary.data(),
                                    static_cast<int32_t>(plan.document.binary.size()));
      return *created_id < 0 ? collection.GetLastStatusCode() : 0;
    case Kind::kDocumentUpdate:
      if (plan.document_id == 0) return 0;
      return collection.DocumentUpdate(plan.document_id, plan.document.json.c_str(),
                                       plan.document.binary.data(),
                                       static_cast<int32_t>(plan.document.binary.size()));
  }
  return DOVEK_STATUS_CODE_INVALID_OPERATION;
}

// Runs operations from model.next_operation on, reporting "done <number> <id>" after each one
// returns, until it is killed. The record file is opened in `open_mode`: a killed process loses
// nothing it committed even without a sync at commit, since the system still has the writes.
void Writer(const std::string& directory, Model model, int32_t open_mode, int report_fd) {
  EngineClient records_client(directory);
  dovek_file file = nullptr;
  int32_t status = records_client.status();
  if (status == 0) {
    status = DovekClientFileOpen(records_client.get(), &file, kRecordFile, nullptr, open_mode,
                                 DOVEK_LOCATION_MODE_DEFAULT);
  }
  DovekClient client;
  DovekCollection collection;
  if (status == 0) status = EnterDirectory(client, directory);
  if (status == 0) status = client.CollectionOpen(&collection, kCollectionFile);
  if (status != 0) {
    Report(report_fd, "failed setup " + std::to_string(status));
    return;
  }
  const int64_t last = model.next_operation + kOperationsPerLife;
  while (model.next_operation < last) {
    Plan plan = PlanOperation(model, model.next_operation);
    int64_t created_id = 0;
    status = RunPlan(plan, records_client.get(), file, collection, &created_id);
    if (status != 0) {
      Report(report_fd, "failed " + std::to_string(plan.number) + " " + std::to_string(status));
      return;
    }
    Report(report_fd, "done " + std::to_string(plan.number) + " " + std::to_string(created_id));
    ApplyPlan(plan, created_id, &model);
  }
}

// ---- The check (parent) -----------------------------------------------------------------------

bool Matches(const FileState& state, const Model& model) {
  return state.records == model.records && state.documents == model.documents;
}

// Compares the files with the model; accepts the one operation in flight when the child died,
// whole, and moves the model to the state found.
void CheckAfterCrash(const std::string& directory, Model* model) {
  FileState state;
  ASSERT_EQ(ReadFileState(directory, kRecordFile, kCollectionFile, &state), 0);
  const Plan in_flight = PlanOperation(*model, model->next_operation);
  if (Matches(state, *model)) return;  // the operation in flight left nothing

  Model after = *model;
  int64_t created_id = 0;
  if (in_flight.kind == Kind::kDocumentCreate) {
    for (const auto& [id, document] : state.documents) {
      if (model->documents.count(id) == 0) created_id = id;
    }
  }
  ApplyPlan(in_flight, created_id, &after);
  ASSERT_TRUE(Matches(state, after))
      << "after a crash in operation " << in_flight.number << " the files hold "
      << state.records.size() << " records and " << state.documents.size()
      << " documents; committed before it: " << model->records.size() << " records and "
      << model->documents.size() << " documents";
  *model = after;
}

// The engine's integrity check of file `name` of `directory`: its status, its report in *report.
int32_t CheckIntegrity(const std::string& directory, const std::string& name, std::string* report) {
  EngineClient client(directory);
  if (client.status() != 0) return client.status();
  std::string buffer(1 << 16, '\0');
  const int32_t status = DovekClientFileCheckIntegrity(client.get(), name.c_str(), &buffer[0],
                                                       static_cast<int32_t>(buffer.size()));
  *report = buffer.c_str();
  return status;
}

void ExpectIntact(const std::string& directory, const std::string& name) {
  std::string report;
  EXPECT_EQ(CheckIntegrity(directory, name, &report), 0) << name << ":\n" << report;
}

// Applies the child's reports to the model, in order.
void ApplyReports(const std::vector<std::string>& lines, Model* model) {
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string word;
    int64_t number = -1, value = 0;
    fields >> word >> number >> value;
    ASSERT_EQ(word, "done") << "the writer reported: " << line;
    ASSERT_EQ(number, model->next_operation) << "reports out of order: " << line;
    ApplyPlan(PlanOperation(*model, number), value, model);
  }
}

enum class Location { kLocalDirectory, kServer };

std::string LocationName(const ::testing::TestParamInfo<Location>& info) {
  return info.param == Location::kServer ? "Server" : "LocalDirectory";
}

class CrashTest : public ::testing::TestWithParam<Location> {
 protected:
  void SetUp() override {
    if (GetParam() == Location::kLocalDirectory) {
      directory_ = temporary_.path();
      return;
    }
    DOVEK_REQUIRE_PG_SERVER(server);
    server_ = &server;
    database_ = std::make_unique<ScratchDatabase>(server);
    directory_ = server.Uri(database_->name());
  }

  // A process killed on a server leaves its sessions to the server, which may still be ending
  // them (and committing what the process sent before it died): the files are looked at once
  // none of them is left.
  void AwaitSessionsGone(pid_t pid) {
    if (server_ == nullptr) return;
    const std::string count =
        "SELECT count(*) FROM pg_stat_activity WHERE application_name LIKE 'dovek client % pid " +
        std::to_string(pid) + " host %'";
    for (int round = 0; round < 1000 && server_->Admin(count) != "0"; ++round) ::usleep(10000);
    ASSERT_EQ(server_->Admin(count), "0") << "the killed process's sessions stay on the server";
  }

  TempDirectory temporary_;
  const PgTestServer* server_ = nullptr;
  std::unique_ptr<ScratchDatabase> database_;
  std::string directory_;  // a local directory, or a server's location
};

TEST_P(CrashTest, KilledWriterLosesNoCommitAndLeavesNoPartialTransaction) {
  const std::string& directory = directory_;
  {
    EngineClient client(directory);
    ASSERT_EQ(client.status(), 0);
    int32_t status = CreateRecordFile(client.get(), kRecordFile);
    ASSERT_EQ(status, 0);
    DovekClient library_client;
    ASSERT_EQ(EnterDirectory(library_client, directory), 0);
    ASSERT_EQ(library_client.CollectionCreate(kCollectionFile), 0);
  }
  Watchdog watchdog(240, "the crash test");
  Model model;
  int64_t operations_seen = 0;
  int in_flight_committed = 0;  // rounds whose unreported operation had committed
  const int rounds = server_ != nullptr ? kServerRounds : kRounds;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Random timing(static_cast<uint64_t>(round) * 7919 + 17);
    const int32_t open_mode = round % 4 == 1 ? DOVEK_OPEN_MODE_ACCELERATED : DOVEK_OPEN_MODE_NORMAL;
    ChildProcess child([&](int fd) { Writer(directory, model, open_mode, fd); });
    ASSERT_GT(child.pid(), 0);
    std::vector<std::string> lines;
    // Most rounds kill the writer at a random moment after its first commit, every third one
    // while it may still be opening its files.
    const bool early = round % 3 == 2;
    if (!early) {
      for (int waited = 0; lines.empty() && waited < 100; ++waited) {
        if (!child.ReadLines(100, &lines)) break;
      }
    }
    ::usleep(static_cast<useconds_t>(timing.Below(early ? 15000 : 150000)));
    const pid_t pid = child.pid();
    int wait_status = child.Kill();
    AwaitSessionsGone(pid);
    for (std::string& line : child.DrainLines()) lines.push_back(std::move(line));
    ASSERT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL)
        << "the writer ended by itself; its last report: " << (lines.empty() ? "" : lines.back());
    ApplyReports(lines, &model);
    operations_seen += static_cast<int64_t>(lines.size());
    const int64_t reported = model.next_operation;
    CheckAfterCrash(directory, &model);
    if (model.next_operation != reported) ++in_flight_committed;
    ExpectIntact(directory, kRecordFile);
    ExpectIntact(directory, kCollectionFile);
    if (HasFailure()) return;
  }
  RecordProperty("operations_reported", static_cast<int>(operations_seen));
  RecordProperty("operations_in_flight_found_committed", in_flight_committed);
  // The rounds must have done real work, or the kills proved nothing.
  EXPECT_GT(operations_seen, rounds);
  EXPECT_FALSE(model.documents.empty());
}

// A process killed while it creates files leaves each of them either absent or whole: every
// file it reported created opens and holds its document, and any other file of its making passes
// the integrity check.
std::string CreatedName(int number) { return "created" + std::to_string(number) + ".dvk"; }

void FileCreator(const std::string& directory, int first, int report_fd) {
  DovekClient client;
  if (EnterDirectory(client, directory) != 0) return;
  for (int number = first; number < first + 1000; ++number) {
    const std::string name = CreatedName(number);
    int32_t status = client.CollectionCreate(name.c_str());
    if (status != 0) {
      Report(report_fd, "failed " + std::to_string(number) + " " + std::to_string(status));
      return;
    }
    Report(report_fd, "created " + std::to_string(number));
    DovekCollection collection;
    if (client.CollectionOpen(&collection, name.c_str()) != 0) return;
    int64_t id = collection.DocumentCreate("{\"file\":true}", nullptr, 0);
    client.CollectionClose(&collection);
    if (id < 0) return;
    Report(report_fd, "document " + std::to_string(number) + " " + std::to_string(id));
  }
}

TEST_P(CrashTest, KilledWhileCreatingFilesLeavesEachWholeOrAbsent) {
  const std::string& directory = directory_;
  Watchdog watchdog(120, "the file creation crash test");
  std::map<int, int64_t> documents;  // file number -> identifier of its document
  std::set<int> created;
  int next = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Random timing(static_cast<uint64_t>(round) + 99);
    ChildProcess child([&](int fd) { FileCreator(directory, next, fd); });
    ASSERT_GT(child.pid(), 0);
    std::vector<std::string> lines;
    for (int waited = 0; lines.empty() && waited < 100; ++waited) {
      if (!child.ReadLines(100, &lines)) break;
    }
    ::usleep(static_cast<useconds_t>(timing.Below(40000)));
    const pid_t pid = child.pid();
    child.Kill();
    AwaitSessionsGone(pid);
    for (std::string& line : child.DrainLines()) lines.push_back(std::move(line));
    for (const std::string& line : lines) {
      std::istringstream fields(line);
      std::string word;
      int number = -1;
      int64_t id = 0;
      fields >> word >> number >> id;
      ASSERT_NE(word, "failed") << line;
      if (word == "created") created.insert(number);
      if (word == "document") documents[number] = id;
      next = std::max(next, number + 1);
    }
    next += 1;  // the number in flight may have been made, unreported
    for (int number = 0; number < next; ++number) {
      const std::string name = CreatedName(number);
      std::string report;
      const int32_t check = CheckIntegrity(directory, name, &report);
      if (created.count(number) == 0) {
        EXPECT_TRUE(check == 0 || check == DOVEK_STATUS_CODE_FILE_NOT_FOUND) << name << report;
        continue;
      }
      ASSERT_EQ(check, 0) << name << ": " << report;
      DovekClient client;
      DovekCollection collection;
      ASSERT_EQ(EnterDirectory(client, directory), 0);
      ASSERT_EQ(client.CollectionOpen(&collection, name.c_str()), 0) << name;
      if (documents.count(number) != 0) {
        const char* text = collection.DocumentRetrieve(documents[number]);
        EXPECT_TRUE(text != nullptr && std::string(text) == "{\"file\":true}") << name;
      }
      client.CollectionClose(&collection);
    }
    if (HasFailure()) return;
  }
  RecordProperty("files_created", static_cast<int>(created.size()));
  EXPECT_FALSE(created.empty());
}

// One record per transaction from `first_key` on, each reported once committed; conflicts with
// the other writer are retried.
void KeyWriter(const std::string& directory, int64_t first_key, int count, int report_fd) {
  EngineClient client(directory);
  dovek_file file = nullptr;
  if (client.status() != 0 ||
      DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0) != 0) {
    Report(report_fd, "failed setup");
    return;
  }
  for (int64_t key = first_key; key < first_key + count; ++key) {
    int32_t status = DOVEK_STATUS_CODE_FILE_LOCKED;
    for (int attempt = 0; attempt < 200 && status == DOVEK_STATUS_CODE_FILE_LOCKED; ++attempt) {
      status = DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_CONCURRENT, 0);
      std::string record = MakeRecord(key, 1, 200);
      if (status == 0) {
        status = DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()));
      }
      if (status == 0) status = DovekClientTransactionEnd(client.get());
      if (status != 0) DovekClientTransactionAbort(client.get());
    }
    if (status != 0) {
      Report(report_fd, "failed " + std::to_string(status));
      return;
    }
    Report(report_fd, "committed " + std::to_string(key));
  }
  Report(report_fd, "finished");
}

std::set<int64_t> CommittedKeys(const std::vector<std::string>& lines, bool* finished) {
  std::set<int64_t> keys;
  *finished = false;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string word;
    int64_t key = 0;
    fields >> word >> key;
    EXPECT_NE(word, "failed") << line;
    if (word == "committed") keys.insert(key);
    if (word == "finished") *finished = true;
  }
  return keys;
}

// A writer killed beside another one, perhaps while it holds the file's write lock: the other
// writer goes on and finishes, and the files hold both writers' commits and nothing half-done.
TEST_P(CrashTest, KilledWriterDoesNotStopTheOtherWriter) {
  const std::string& directory = directory_;
  {
    EngineClient client(directory);
    ASSERT_EQ(client.status(), 0);
    ASSERT_EQ(CreateRecordFile(client.get(), kRecordFile), 0);
  }
  std::set<int64_t> committed;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Random timing(static_cast<uint64_t>(round) + 7);
    const int64_t killed_base = (round * 2 + 1) * 1000000;
    const int64_t survivor_base = (round * 2 + 2) * 1000000;
    ChildProcess survivor([&](int fd) { KeyWriter(directory, survivor_base, 60, fd); });
    ChildProcess killed([&](int fd) { KeyWriter(directory, killed_base, 100000, fd); });
    ASSERT_GT(survivor.pid(), 0);
    ASSERT_GT(killed.pid(), 0);
    Watchdog watchdog(120, "the writer beside a killed one", [&] {
      ::kill(survivor.pid(), SIGKILL);
      ::kill(killed.pid(), SIGKILL);
    });
    std::vector<std::string> killed_lines;
    for (int waited = 0; killed_lines.empty() && waited < 100; ++waited) {
      if (!killed.ReadLines(100, &killed_lines)) break;
    }
    ::usleep(static_cast<useconds_t>(timing.Below(50000)));
    const pid_t killed_pid = killed.pid();
    killed.Kill();
    survivor.Wait();
    AwaitSessionsGone(killed_pid);
    for (std::string& line : killed.DrainLines()) killed_lines.push_back(std::move(line));
    bool survivor_finished = false, killed_finished = false;
    const std::set<int64_t> survivor_keys =
        CommittedKeys(survivor.DrainLines(), &survivor_finished);
    const std::set<int64_t> killed_keys = CommittedKeys(killed_lines, &killed_finished);
    EXPECT_TRUE(survivor_finished) << "the other writer did not finish";
    EXPECT_EQ(survivor_keys.size(), 60u);

    EngineClient client(directory);
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
    std::map<int64_t, std::string> records;
    ASSERT_EQ(ReadAllRecords(file, &records), 0);
    DovekClientFileClose(client.get(), file);
    committed.insert(survivor_keys.begin(), survivor_keys.end());
    committed.insert(killed_keys.begin(), killed_keys.end());
    // The killed writer's transaction in flight may have committed unreported: the next key.
    const int64_t in_flight = killed_keys.empty() ? killed_base : *killed_keys.rbegin() + 1;
    if (records.count(in_flight) != 0) committed.insert(in_flight);
    std::set<int64_t> found;
    for (const auto& [key, record] : records) {
      found.insert(key);
      EXPECT_TRUE(RecordIsWhole(record)) << key;
    }
    EXPECT_EQ(found, committed);
    ExpectIntact(directory, kRecordFile);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Locations, CrashTest,
                         ::testing::Values(Location::kLocalDirectory, Location::kServer),
                         LocationName);

}  // namespace
}  // namespace dovek::test
