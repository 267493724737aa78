// I/O and allocation faults beneath the engine. For each operation (a document create, a
// document update, a record transaction, a record written outside a transaction) and each kind
// of fault, the Nth call of that kind fails, for N = 1, 2, ... until the operation runs without
// meeting a fault. After each run, with faults off: the files pass the integrity check, they hold
// either the state before the operation or the state after it (never a mix), and an operation
// that reported success is there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "collection_support.h"
#include "dovek.h"
#include "fault_injection.h"
#include "integrity_check.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr char kRecordFile[] = "records.dvk";
constexpr char kCollectionFile[] = "documents.dvk";
// Far above the calls any of these operations makes: reaching it means the walk never ends.
constexpr int64_t kWalkLimit = 3000;

constexpr char kNewText[] = "{\"name\":\"new\",\"list\":[1,2,3],\"nested\":{\"deep\":true}}";
constexpr char kNewBinary[] = "binary-part";
// The document the update scenario replaces: the third one made in SetUp.
int64_t g_updated_document = 0;

// Runs `operation` between opening and closing; `arm` is called right before it.
using Arm = std::function<void()>;

struct Scenario {
  const char* name;
  // Runs the operation in a session of its own; returns the first failing status.
  std::function<int32_t(const std::string& directory, const Arm& arm)> run;
  // Whether `now` is exactly `before` with the operation applied.
  std::function<bool(const FileState& before, const FileState& now)> is_after;
};

int32_t WithCollection(const std::string& directory, const Arm& arm,
                       const std::function<int32_t(DovekCollection&)>& operation) {
  DovekClient client;
  DovekCollection collection;
  int32_t status = client.SetCurrentDirectory(directory.c_str());
  if (status == 0) status = client.CollectionOpen(&collection, kCollectionFile);
  if (status != 0) return status;
  arm();
  status = operation(collection);
  FaultAllocator::Disarm();
  client.CollectionClose(&collection);
  return status;
}

int32_t WithRecordFile(const std::string& directory, const Arm& arm,
                       const std::function<int32_t(dovek_client, dovek_file)>& operation) {
  EngineClient client(directory);
  dovek_file file = nullptr;
  int32_t status = client.status();
  if (status == 0) status = DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0);
  if (status != 0) return status;
  arm();
  status = operation(client.get(), file);
  FaultAllocator::Disarm();
  DovekClientFileClose(client.get(), file);
  return status;
}

// The record transaction: two creates, an update and a delete, all or nothing.
int32_t RecordTransaction(dovek_client client, dovek_file file) {
  int32_t status = DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0);
  if (status != 0) return status;
  for (int64_t key : {101, 102}) {
    std::string record = MakeRecord(key, 1, 500);
    if (status == 0) {
      status = DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()));
    }
  }
  std::string update = MakeRecord(5, 2, 1200);
  if (status == 0) status = FindRecord(file, 5);
  if (status == 0) {
    status = DovekFileRecordUpdate(file, update.data(), static_cast<int32_t>(update.size()));
  }
  if (status == 0) status = FindRecord(file, 6);
  if (status == 0) status = DovekFileRecordDelete(file);
  if (status == 0) return DovekClientTransactionEnd(client);
  DovekClientTransactionAbort(client);
  return status;
}

// The bulk creation: a group of documents inserted together and a few after it, written as
// records of the collection file in one transaction, all or nothing.
constexpr int kBulkDocuments = 55;

std::string BulkText(int n) { return "{\"bulk\":" + std::to_string(n) + "}"; }

// A document record as the collection lays it out: a 20-byte header of little-endian integers
// (identifier 0 for the engine to give, JSON length and offset, binary length and offset), then
// the JSON text with its zero byte.
std::string BulkRecord(int n) {
  const std::string json = BulkText(n) + '\0';
  const int32_t fields[5] = {0, static_cast<int32_t>(json.size()), 20, 0,
                             20 + static_cast<int32_t>(json.size())};
  std::string record;
  for (int32_t field : fields) {
    for (int byte = 0; byte < 4; ++byte) {
      record += static_cast<char>((static_cast<uint32_t>(field) >> (8 * byte)) & 0xFF);
    }
  }
  return record + json;
}

int32_t BulkCreateDocuments(dovek_client client, dovek_file file) {
  dovek_bulk_create_payload payload = nullptr;
  dovek_bulk_create_result made = nullptr;
  int32_t status = DovekBulkCreatePayloadAllocate(&payload);
  if (status == 0) status = DovekBulkCreateResultAllocate(&made);
  for (int n = 1; status == 0 && n <= kBulkDocuments; ++n) {
    const std::string record = BulkRecord(n);
    status = DovekBulkCreatePayloadAddRecord(payload, record.data(),
                                             static_cast<int32_t>(record.size()));
  }
  if (status == 0)
    status = DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0);
  if (status == 0) {
    status = DovekFileBulkCreate(file, payload, made);
    if (status == 0 && DovekBulkCreateResultGetRecordCount(made) != kBulkDocuments) status = -1;
    if (status == 0) {
      status = DovekClientTransactionEnd(client);
    } else {
      DovekClientTransactionAbort(client);
    }
  }
  DovekBulkCreateResultFree(made);
  DovekBulkCreatePayloadFree(payload);
  return status;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"document create",
       [](const std::string& directory, const Arm& arm) {
         return WithCollection(directory, arm, [](DovekCollection& collection) {
           int64_t id = collection.DocumentCreate(kNewText, kNewBinary, sizeof kNewBinary - 1);
           return id < 0 ? static_cast<int32_t>(collection.GetLastStatusCode()) : 0;
         });
       },
       [](const FileState& before, const FileState& now) {
         if (now.records != before.records) return false;
         if (now.documents.size() != before.documents.size() + 1) return false;
         for (const auto& [id, document] : now.documents) {
           auto old = before.documents.find(id);
           if (old == before.documents.end()) {
             if (!(document == StoredDocument{kNewText, kNewBinary})) return false;
           } else if (!(old->second == document)) {
             return false;
           }
         }
         return true;
       }},
      {"document update",
       [](const std::string& directory, const Arm& arm) {
         return WithCollection(directory, arm, [](DovekCollection& collection) {
           return static_cast<int32_t>(collection.DocumentUpdate(
               g_updated_document, kNewText, kNewBinary, sizeof kNewBinary - 1));
         });
       },
       [](const FileState& before, const FileState& now) {
         FileState after = before;
         after.documents[g_updated_document] = {kNewText, kNewBinary};
         return now == after;
       }},
      {"record transaction",
       [](const std::string& directory, const Arm& arm) {
         return WithRecordFile(directory, arm, RecordTransaction);
       },
       [](const FileState& before, const FileState& now) {
         FileState after = before;
         after.records[101] = MakeRecord(101, 1, 500);
         after.records[102] = MakeRecord(102, 1, 500);
         after.records[5] = MakeRecord(5, 2, 1200);
         after.records.erase(6);
         return now == after;
       }},
      {"open and query",
       [](const std::string& directory, const Arm& arm) {
         arm();  // the faults reach the opening of the client and the file as well
         return WithCollection(
             directory, [] {},
             [](DovekCollection& collection) {
               DovekDocumentSet set;
               return static_cast<int32_t>(collection.Query(&set, "{\"n\":{\"$gte\":2}}"));
             });
       },
       [](const FileState& before, const FileState& now) { return now == before; }},
      {"record create outside a transaction",
       [](const std::string& directory, const Arm& arm) {
         return WithRecordFile(directory, arm, [](dovek_client, dovek_file file) {
           std::string record = MakeRecord(200, 1, 3000);
           return DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size()));
         });
       },
       [](const FileState& before, const FileState& now) {
         FileState after = before;
         after.records[200] = MakeRecord(200, 1, 3000);
         return now == after;
       }},
  };
  return scenarios;
}

// Apart from the others: its walk over failed allocations is long enough for a test of its own.
const Scenario& BulkScenario() {
  static const Scenario scenario = {
      "bulk creation of documents",
      [](const std::string& directory, const Arm& arm) {
        EngineClient client(directory);
        dovek_file file = nullptr;
        int32_t status = client.status();
        if (status == 0) {
          status = DovekClientFileOpen(client.get(), &file, kCollectionFile, nullptr, 0, 0);
        }
        if (status != 0) return status;
        arm();
        status = BulkCreateDocuments(client.get(), file);
        FaultAllocator::Disarm();
        DovekClientFileClose(client.get(), file);
        return status;
      },
      [](const FileState& before, const FileState& now) {
        // The new documents follow the old ones, in the order they were given.
        if (now.records != before.records ||
            now.documents.size() != before.documents.size() + kBulkDocuments) {
          return false;
        }
        int n = 0;
        for (const auto& [id, document] : now.documents) {
          auto old = before.documents.find(id);
          if (old != before.documents.end()) {
            if (!(old->second == document) || n > 0) return false;
          } else if (!(document == StoredDocument{BulkText(++n), ""})) {
            return false;
          }
        }
        return true;
      }};
  return scenario;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultVfs::Register();
    FaultVfs::Disarm();
    {
      EngineClient client(directory_.path());
      ASSERT_EQ(client.status(), 0);
      int32_t status = CreateRecordFile(client.get(), kRecordFile);
      ASSERT_EQ(status, 0);
      dovek_file file = nullptr;
      ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRecordFile, nullptr, 0, 0), 0);
      for (int64_t key = 1; key <= 12; ++key) {
        std::string record = MakeRecord(key, 1, static_cast<int32_t>(key * 40));
        ASSERT_EQ(DovekFileRecordCreate(file, record.data(), static_cast<int32_t>(record.size())),
                  0);
      }
      ASSERT_EQ(DovekClientFileClose(client.get(), file), 0);
    }
    DovekClient client;
    ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
    ASSERT_EQ(client.CollectionCreate(kCollectionFile), 0);
    DovekCollection collection;
    ASSERT_EQ(client.CollectionOpen(&collection, kCollectionFile), 0);
    for (int i = 1; i <= 6; ++i) {
      std::string json = "{\"n\":" + std::to_string(i) + "}";
      int64_t id = collection.DocumentCreate(json.c_str(), "ab", 2);
      ASSERT_GE(id, 0);
      if (i == 3) g_updated_document = id;
    }
    ASSERT_EQ(client.CollectionClose(&collection), 0);
    for (const char* name : {kRecordFile, kCollectionFile}) {
      ASSERT_TRUE(ReadFileBytes(directory_.File(name), &baseline_[name]));
    }
    ASSERT_EQ(ReadFileState(directory_.path(), kRecordFile, kCollectionFile, &before_), 0);
  }

  void TearDown() override {
    FaultVfs::Disarm();
    FaultAllocator::Uninstall();
  }

  // Puts both files back as they were before any operation.
  void Restore() {
    for (const auto& [name, bytes] : baseline_) {
      for (const char* suffix : {"-wal", "-shm"})
        std::remove(directory_.File(name + suffix).c_str());
      ASSERT_TRUE(WriteFileBytes(directory_.File(name), bytes));
    }
  }

  // Checks the files after one faulted run of `scenario` that returned `status`.
  void CheckOutcome(const Scenario& scenario, int32_t status) {
    for (const char* name : {kRecordFile, kCollectionFile}) {
      std::string report;
      EXPECT_EQ(engine::CheckFileIntegrity(directory_.File(name), &report), 0)
          << name << ": " << report;
    }
    FileState now;
    ASSERT_EQ(ReadFileState(directory_.path(), kRecordFile, kCollectionFile, &now), 0);
    const bool after = scenario.is_after(before_, now);
    if (status == 0) {
      EXPECT_TRUE(after) << "the operation reported success but is not in the files";
    } else {
      EXPECT_TRUE(after || now == before_) << "status " << status << " left a partial operation";
      EXPECT_TRUE(IsKnownStatus(status)) << status;
    }
  }

  // Walks N upward from 1 for one scenario and one way of injecting faults; returns how many
  // runs met a fault.
  int64_t Walk(const Scenario& scenario, const std::function<void(int64_t)>& arm_before_session,
               const std::function<void(int64_t)>& arm_before_operation,
               const std::function<bool()>& fired) {
    for (int64_t n = 1; n <= kWalkLimit; ++n) {
      Restore();
      arm_before_session(n);
      const int32_t status = scenario.run(directory_.path(), [&] { arm_before_operation(n); });
      FaultVfs::Disarm();
      FaultAllocator::Disarm();
      const bool faulted = fired();
      SCOPED_TRACE("fault at call " + std::to_string(n));
      if (!faulted) {
        EXPECT_EQ(status, 0) << "no fault was injected, yet the operation failed";
        CheckOutcome(scenario, status);
        return n - 1;
      }
      CheckOutcome(scenario, status);
      if (HasFailure()) return n;
    }
    ADD_FAILURE() << "the operation met a fault at every call up to " << kWalkLimit;
    return kWalkLimit;
  }

  // A fault path that hangs fails the run instead of stalling it.
  Watchdog watchdog_{400, "a fault test"};
  TempDirectory directory_;
  std::map<std::string, std::string> baseline_;
  FileState before_;
};

TEST_F(FaultTest, EachIoFaultGivesAStatusAndLosesNothing) {
  const FaultKind kinds[] = {FaultKind::kRead, FaultKind::kWrite,    FaultKind::kDiskFull,
                             FaultKind::kSync, FaultKind::kTruncate, FaultKind::kOpen};
  std::vector<Scenario> scenarios = Scenarios();
  scenarios.push_back(BulkScenario());
  for (const Scenario& scenario : scenarios) {
    for (FaultKind kind : kinds) {
      for (bool persistent : {false, true}) {
        SCOPED_TRACE(std::string(scenario.name) + ", " + FaultKindName(kind) +
                     (persistent ? " faults from then on" : " fault once"));
        Walk(
            scenario, [&](int64_t n) { FaultVfs::Arm(kind, n, persistent); }, [](int64_t) {},
            [] { return FaultVfs::Fired(); });
        if (HasFailure()) return;
      }
    }
  }
}

// A collection created while faults are injected is either not there at all or whole, and one
// reported as created is there; nothing half-made is left beside it.
TEST_F(FaultTest, CreatingAFileUnderFaultsLeavesItWholeOrAbsent) {
  const FaultKind kinds[] = {FaultKind::kRead, FaultKind::kWrite,    FaultKind::kDiskFull,
                             FaultKind::kSync, FaultKind::kTruncate, FaultKind::kOpen};
  const std::string name = "created.dvk";
  for (FaultKind kind : kinds) {
    for (bool persistent : {false, true}) {
      SCOPED_TRACE(std::string(FaultKindName(kind)) + (persistent ? " from then on" : " once"));
      for (int64_t n = 1; n <= kWalkLimit; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        for (const char* suffix : {"", "-wal", "-shm"}) {
          std::remove(directory_.File(name + suffix).c_str());
        }
        DovekClient client;
        ASSERT_EQ(client.SetCurrentDirectory(directory_.path().c_str()), 0);
        FaultVfs::Arm(kind, n, persistent);
        const int32_t status = client.CollectionCreate(name.c_str());
        FaultVfs::Disarm();
        std::string report;
        const int32_t check = engine::CheckFileIntegrity(directory_.File(name), &report);
        if (status == 0) {
          EXPECT_EQ(check, 0) << "created, but not whole: " << report;
          DovekCollection collection;
          EXPECT_EQ(client.CollectionOpen(&collection, name.c_str()), 0);
          EXPECT_GE(collection.DocumentCreate("{}", nullptr, 0), 0);
          client.CollectionClose(&collection);
        } else {
          EXPECT_TRUE(IsKnownStatus(status)) << status;
          EXPECT_TRUE(check == DOVEK_STATUS_CODE_FILE_NOT_FOUND || check == 0)
              << "a failed create left a damaged file: " << report;
        }
        for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
          const std::string file = entry.path().filename().string();
          // The file itself, its log and its lock file may be there; anything else is litter.
          const bool expected = file.rfind(kRecordFile, 0) == 0 ||
                                file.rfind(kCollectionFile, 0) == 0 || file == name ||
                                file == name + "-wal" || file == name + "-shm" ||
                                file == name + "-lock";
          EXPECT_TRUE(expected) << "left behind: " << file;
        }
        if (!FaultVfs::Fired()) {
          EXPECT_EQ(status, 0);
          break;
        }
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(FaultTest, TheEnginesFilesGoThroughTheFaultingLayer) {
  // Without this, every walk above would end at once and prove nothing.
  FaultVfs::Arm(FaultKind::kRead, kWalkLimit * 1000, false);
  FileState now;
  ASSERT_EQ(ReadFileState(directory_.path(), kRecordFile, kCollectionFile, &now), 0);
  EXPECT_GT(FaultVfs::Calls(FaultKind::kRead), 0);
  EXPECT_GT(FaultVfs::Calls(FaultKind::kOpen), 0);
  const Scenario& create = Scenarios()[0];
  FaultVfs::Arm(FaultKind::kWrite, kWalkLimit * 1000, false);
  EXPECT_EQ(create.run(directory_.path(), [] {}), 0);
  EXPECT_GT(FaultVfs::Calls(FaultKind::kWrite), 0);
  FaultVfs::Disarm();
}

TEST_F(FaultTest, EachFailedAllocationGivesAStatusAndLosesNothing) {
  ASSERT_EQ(FaultAllocator::Install(), SQLITE_OK);
  FaultVfs::Register();  // starting SQLite again made its own VFS the default once more
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    int64_t faulted = Walk(
        scenario, [](int64_t) {}, [](int64_t n) { FaultAllocator::Arm(n); },
        [] { return FaultAllocator::Fired(); });
    EXPECT_GT(faulted, 0) << "the operation allocated nothing through SQLite";
    if (HasFailure()) return;
  }
}

// A group of records inserted together may fail after SQLite wrote them (the definition check
// of a statement's first run): the group must then leave nothing before its records are stored
// one by one, or they would be in the file twice.
TEST_F(FaultTest, EachFailedAllocationInABulkCreationGivesAStatusAndLosesNothing) {
  ASSERT_EQ(FaultAllocator::Install(), SQLITE_OK);
  FaultVfs::Register();
  const int64_t faulted = Walk(
      BulkScenario(), [](int64_t) {}, [](int64_t n) { FaultAllocator::Arm(n); },
      [] { return FaultAllocator::Fired(); });
  EXPECT_GT(faulted, 0) << "the operation allocated nothing through SQLite";
}

}  // namespace
}  // namespace dovek::test
