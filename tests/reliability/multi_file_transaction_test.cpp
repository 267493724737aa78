// A transaction over several files is in every file it wrote or in none: after a writer killed
// with SIGKILL at random moments, and after every I/O fault during TransactionEnd.
//
// Each transaction number n writes, in each of its files, a new record with key n and an update
// of the counter record (key 0) to version n. A file is consistent with the others when it
// holds the same keys, and its counter names the largest of them.
#include <gtest/gtest.h>
#include <signal.h>
// The session functions build an undo image as the engine's would.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dovekC.h"
#include "fault_injection.h"
#include "integrity_check.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr int32_t kPayload = 300;

std::string FileName(size_t i) { return "part" + std::to_string(i) + ".dvk"; }

// Opens part0 ... part<count-1>: the first in `first_mode`, every other in `later_mode`.
struct OpenFiles {
  OpenFiles(dovek_client client, size_t count, int32_t later_mode = DOVEK_OPEN_MODE_NORMAL,
            int32_t first_mode = DOVEK_OPEN_MODE_NORMAL)
      : client(client) {
    for (size_t i = 0; i < count; ++i) {
      dovek_file file = nullptr;
      const int32_t mode = i == 0 ? first_mode : later_mode;
      status = status != 0
                   ? status
                   : DovekClientFileOpen(client, &file, FileName(i).c_str(), nullptr, mode, 0);
      files.push_back(file);
    }
  }
  ~OpenFiles() {
    for (dovek_file file : files) {
      if (file != nullptr) DovekClientFileClose(client, file);
    }
  }
  dovek_client client;
  std::vector<dovek_file> files;
  int32_t status = 0;
};

// Transaction n over every file of `open`; returns TransactionEnd's status (or the first
// failure before it, with the transaction aborted). `before_end` runs right before the end.
int32_t WriteTransaction(OpenFiles& open, int64_t n, const std::function<void()>& before_end = {}) {
  int32_t status = DovekClientTransactionBegin(open.client, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0);
  for (dovek_file file : open.files) {
    std::string record = MakeRecord(n, 1, kPayload);
    if (status == 0) status = DovekFileRecordCreate(file, &record[0], (int32_t)record.size());
    if (status == 0) status = FindRecord(file, 0);
    std::string counter = MakeRecord(0, static_cast<int32_t>(n), kPayload);
    if (status == 0) status = DovekFileRecordUpdate(file, &counter[0], (int32_t)counter.size());
  }
  if (status != 0) {
    DovekClientTransactionAbort(open.client);
    return status;
  }
  if (before_end) before_end();
  return DovekClientTransactionEnd(open.client);
}

// What each file holds, read by a new client (whose opens settle any interrupted commit).
struct Contents {
  int32_t status = 0;
  std::vector<std::map<int64_t, std::string>> files;
};

Contents ReadContents(const std::string& directory, size_t count) {
  Contents contents;
  EngineClient client(directory);
  OpenFiles open(client.get(), count);
  contents.status = open.status;
  for (size_t i = 0; contents.status == 0 && i < count; ++i) {
    contents.files.emplace_back();
    contents.status = ReadAllRecords(open.files[i], &contents.files.back());
  }
  return contents;
}

// "" when every file holds the same transactions, whole; else what is wrong.
std::string Inconsistency(const Contents& contents) {
  if (contents.status != 0) return "reading failed with status " + std::to_string(contents.status);
  std::vector<int64_t> first;
  for (size_t i = 0; i < contents.files.size(); ++i) {
    std::vector<int64_t> keys;
    int64_t largest = 0;
    for (const auto& [key, record] : contents.files[i]) {
      if (!RecordIsWhole(record)) return FileName(i) + ": a torn record";
      if (key != 0) keys.push_back(key);
      largest = std::max(largest, key);
    }
    const auto counter = contents.files[i].find(0);
    if (counter == contents.files[i].end() || RecordVersion(counter->second) != largest) {
      return FileName(i) + ": the counter does not name transaction " + std::to_string(largest);
    }
    if (i == 0) first = keys;
    if (keys != first) {
      return FileName(i) + " holds " + std::to_string(keys.size()) + " transactions, " +
             FileName(0) + " " + std::to_string(first.size());
    }
  }
  return "";
}

// The first column of `sql`'s first row in a file, read with SQLite alone (0 when none).
int64_t ReadNumber(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  int64_t rows = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      rows = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

// Rows an interrupted commit left in a file's undo table.
int64_t UndoRows(const std::string& path) {
  return ReadNumber(path, "SELECT count(*) FROM dovek_undo");
}

// One round of a writer killed at a random moment: a child opens the `count` files (and what
// `open_more` adds to them), reports that it is ready, and commits transaction after transaction
// from `start` on, reporting each, until it is killed after up to 15 ms. Returns the last
// transaction it reported (start - 1 for none), or -1 when it never got ready.
int64_t KillAWriter(const std::string& directory, size_t count, int64_t start, Random& random,
                    const std::function<int32_t(OpenFiles*)>& open_more = {}) {
  ChildProcess writer([&](int report_fd) {
    EngineClient client(directory);
    OpenFiles open(client.get(), count);
    const int32_t status = open_more ? open_more(&open) : open.status;
    Report(report_fd, status == 0 ? "ready" : "failed");
    for (int64_t n = start;; ++n) {
      if (WriteTransaction(open, n) == 0) Report(report_fd, std::to_string(n));
    }
  });
  std::vector<std::string> lines;
  if (!writer.ReadLines(10000, &lines) || lines.empty() || lines.front() != "ready") {
    ADD_FAILURE() << "the writer did not get ready: " << (lines.empty() ? "" : lines.front());
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(random.Below(15000)));
  writer.Kill();
  int64_t reported = start - 1;
  for (const std::string& line : writer.DrainLines()) {
    if (line != "ready") reported = std::max<int64_t>(reported, std::stoll(line));
  }
  return reported;
}

// Ends transaction after transaction over the `count` files (and what `open_more` adds) while
// every write, disk-full and sync fault during the end fires in turn, walked from the first such
// call until an end meets none. After each end, `check(n, status, fired, contents)` looks at the
// files as a new client finds them: the transaction's number, TransactionEnd's status, whether
// the fault fired. Stops at the first fatal failure.
void WalkFaultsDuringTheEnd(
    const std::string& directory, size_t count, const std::function<int32_t(OpenFiles*)>& open_more,
    const std::function<void(int64_t, int32_t, bool, const Contents&)>& check) {
  int64_t n = 1;
  for (const FaultKind kind : {FaultKind::kWrite, FaultKind::kDiskFull, FaultKind::kSync}) {
    bool fired = true;
    for (int64_t nth = 1; fired && nth < 200; ++nth, ++n) {
      SCOPED_TRACE(std::string(FaultKindName(kind)) + " fault at call " + std::to_string(nth));
      int32_t status = 0;
      {
        EngineClient client(directory);
        OpenFiles open(client.get(), count);
        ASSERT_EQ(open_more ? open_more(&open) : open.status, 0);
        status = WriteTransaction(open, n, [&] { FaultVfs::Arm(kind, nth, false); });
        fired = FaultVfs::Fired();
        FaultVfs::Disarm();
      }
      const Contents contents = ReadContents(directory, count);
      ASSERT_EQ(Inconsistency(contents), "");
      EXPECT_EQ(contents.files[0].count(n) != 0, status == 0)
          << "TransactionEnd returned " << status;
      check(n, status, fired, contents);
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_FALSE(fired) << FaultKindName(kind) << " faults never stopped firing";
  }
}

class MultiFileTransactionTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    FaultVfs::Register();
    FaultVfs::Disarm();
    EngineClient client(directory_.path());
    ASSERT_EQ(client.status(), 0);
    for (size_t i = 0; i < files(); ++i) {
      ASSERT_EQ(CreateRecordFile(client.get(), FileName(i)), 0);
    }
    OpenFiles open(client.get(), files());
    ASSERT_EQ(open.status, 0);
    for (dovek_file file : open.files) {
      std::string counter = MakeRecord(0, 0, kPayload);
      ASSERT_EQ(DovekFileRecordCreate(file, &counter[0], (int32_t)counter.size()), 0);
    }
  }
  void TearDown() override {
    FaultVfs::Disarm();
    FaultVfs::StopRecordingSyncedImages();
  }
  size_t files() const { return GetParam(); }

  TempDirectory directory_;
};

TEST_P(MultiFileTransactionTest, CommitAndAbortReachEveryFile) {
  EngineClient client(directory_.path());
  {
    OpenFiles open(client.get(), files());
    ASSERT_EQ(open.status, 0);
    ASSERT_EQ(WriteTransaction(open, 1), 0);
    ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
    for (dovek_file file : open.files) {
      std::string record = MakeRecord(2, 1, kPayload);
      ASSERT_EQ(DovekFileRecordCreate(file, &record[0], (int32_t)record.size()), 0);
    }
    ASSERT_EQ(DovekClientTransactionAbort(client.get()), 0);
  }
  const Contents contents = ReadContents(directory_.path(), files());
  EXPECT_EQ(Inconsistency(contents), "");
  for (const auto& file : contents.files) EXPECT_EQ(file.size(), 2u);  // the counter and 1
  for (size_t i = 0; i < files(); ++i) EXPECT_EQ(UndoRows(directory_.File(FileName(i))), 0);

  // The later files' only writes fail (a duplicate key): what they leave is no change at all,
  // and the first file's record commits alone.
  {
    OpenFiles open(client.get(), files());
    ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
    std::string fresh = MakeRecord(1000, 1, kPayload);
    ASSERT_EQ(DovekFileRecordCreate(open.files[0], &fresh[0], (int32_t)fresh.size()), 0);
    for (size_t i = 1; i < files(); ++i) {
      std::string again = MakeRecord(1, 1, kPayload);
      ASSERT_EQ(DovekFileRecordCreate(open.files[i], &again[0], (int32_t)again.size()),
                DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
    }
    ASSERT_EQ(DovekClientTransactionEnd(client.get()), 0);
  }
  const Contents after = ReadContents(directory_.path(), files());
  ASSERT_EQ(after.status, 0);
  EXPECT_EQ(after.files[0].count(1000), 1u);
  for (size_t i = 1; i < files(); ++i) EXPECT_EQ(after.files[i].size(), 2u);
}

// The writer runs transactions until it is killed at a random moment; the parent then reads
// every file. Each round goes on from the files the last one left.
TEST_P(MultiFileTransactionTest, KilledWriterLeavesEachTransactionInAllFilesOrNone) {
  constexpr int kRounds = 300;
  Watchdog watchdog(120, "the crash rounds");
  Random random(GetParam() * 7919 + 17);
  int64_t next = 1;
  int rounds_that_left_undo = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int64_t reported = KillAWriter(directory_.path(), files(), next, random);
    ASSERT_GE(reported, 0);
    for (size_t i = 1; i < files(); ++i) {
      if (UndoRows(directory_.File(FileName(i))) > 0) {
        ++rounds_that_left_undo;
        break;
      }
    }
    const Contents contents = ReadContents(directory_.path(), files());
    const std::string wrong = Inconsistency(contents);
    ASSERT_EQ(wrong, "") << "round " << round;
    // Every transaction the writer saw committed is there.
    const int64_t held = contents.files[0].rbegin()->first;
    ASSERT_GE(held, reported) << "round " << round;
    next = std::max(held, reported) + 1;
  }
  // Not every kill falls inside a commit; the count shows that some did.
  std::printf("%d of %d rounds stopped a commit between its files\n", rounds_that_left_undo,
              kRounds);
  char report[1024];
  EngineClient client(directory_.path());
  for (size_t i = 0; i < files(); ++i) {
    EXPECT_EQ(
        DovekClientFileCheckIntegrity(client.get(), FileName(i).c_str(), report, sizeof report), 0)
        << report;
  }
}

// Every write, disk-full and sync fault during TransactionEnd, walked from the first such call
// until the end meets none: a failed end leaves no file with the transaction, a successful one
// every file.
TEST_P(MultiFileTransactionTest, FaultDuringTheEndLeavesTheTransactionInAllFilesOrNone) {
  WalkFaultsDuringTheEnd(directory_.path(), files(), {},
                         [](int64_t, int32_t status, bool fired, const Contents&) {
                           if (!fired) {
                             EXPECT_EQ(status, 0);
                           }
                         });
}

// The first end over fresh files makes the tables of undo rows and decisions inside the
// transactions it commits; when that end fails, they go with it, and the next commit through the
// same connections must make them again rather than take them as made.
TEST_P(MultiFileTransactionTest, FailedFirstEndLeavesTheNextCommitOfItsConnectionsWhole) {
  int failures = 0;
  bool fired = true;
  for (int64_t nth = 1; fired && nth < 100; ++nth) {
    SCOPED_TRACE("write fault at call " + std::to_string(nth));
    TempDirectory directory;
    EngineClient client(directory.path());
    ASSERT_EQ(client.status(), 0);
    for (size_t i = 0; i < files(); ++i) ASSERT_EQ(CreateRecordFile(client.get(), FileName(i)), 0);
    OpenFiles open(client.get(), files());
    ASSERT_EQ(open.status, 0);
    for (dovek_file file : open.files) {
      std::string counter = MakeRecord(0, 0, kPayload);
      ASSERT_EQ(DovekFileRecordCreate(file, &counter[0], (int32_t)counter.size()), 0);
    }
    const int32_t first =
        WriteTransaction(open, 1, [&] { FaultVfs::Arm(FaultKind::kWrite, nth, false); });
    fired = FaultVfs::Fired();
    FaultVfs::Disarm();
    if (first != 0) ++failures;
    ASSERT_EQ(WriteTransaction(open, 2), 0);
    for (size_t i = 0; i < files(); ++i) EXPECT_EQ(UndoRows(directory.File(FileName(i))), 0);
  }
  EXPECT_GT(failures, 0);
}

// Every later file, in either open mode, syncs its part (with its undo row) before the decision
// is written, and nothing else at the end: its undo row goes in a commit that does not wait
// for the disk, and the decision stays until a later commit has synced that removal.
// Otherwise a system crash could keep the decision and lose the part, or bring back an undo row
// whose decision is gone and take back a committed part.
TEST_P(MultiFileTransactionTest, LaterFilesSyncOnlyTheirPartAndTheDecisionOutlivesTheUndoRows) {
  for (const int32_t mode : {DOVEK_OPEN_MODE_ACCELERATED, DOVEK_OPEN_MODE_NORMAL}) {
    SCOPED_TRACE(mode == DOVEK_OPEN_MODE_ACCELERATED ? "accelerated" : "normal");
    EngineClient client(directory_.path());
    const std::string decisions = directory_.File(FileName(0));
    const char* kDecisions = "SELECT count(*) FROM dovek_commit_decisions";
    {
      OpenFiles open(client.get(), files(), mode);
      ASSERT_EQ(open.status, 0);
      // The first commit into a fresh log syncs the log's header anyway; the next are the case.
      const int64_t first = ReadNumber(decisions, kDecisions);
      ASSERT_EQ(WriteTransaction(open, mode * 100 + 1), 0);
      for (int64_t n = 2; n <= 3; ++n) {
        ASSERT_EQ(WriteTransaction(open, mode * 100 + n, [] { FaultVfs::ResetCounts(); }), 0);
        for (size_t i = 1; i < files(); ++i) {
          EXPECT_EQ(FaultVfs::SyncsOf(FileName(i) + "-wal"), 1) << FileName(i);
          EXPECT_EQ(UndoRows(directory_.File(FileName(i))), 0) << FileName(i);
        }
        EXPECT_GE(FaultVfs::SyncsOf(FileName(0) + "-wal"), 1);
        // Only the last transaction's decision waits for its removals to reach the disk.
        EXPECT_EQ(ReadNumber(decisions, kDecisions), first + 1);
      }
      // Closed later files first: their close syncs the removals, after which the decision
      // file's close takes the last decision away.
      for (size_t i = files(); i-- > 1;) {
        ASSERT_EQ(DovekClientFileClose(client.get(), open.files[i]), 0);
        open.files[i] = nullptr;
      }
    }
    EXPECT_EQ(ReadNumber(decisions, kDecisions), 0);
  }
}

// A first file in the accelerated mode syncs the decision itself before any undo row goes:
// otherwise a system crash could lose the decision while a removal of an undo row survives,
// leaving the later files with the transaction and the first one without it.
TEST_P(MultiFileTransactionTest, AcceleratedFirstFileSyncsTheDecision) {
  EngineClient client(directory_.path());
  OpenFiles open(client.get(), files(), DOVEK_OPEN_MODE_ACCELERATED, DOVEK_OPEN_MODE_ACCELERATED);
  ASSERT_EQ(open.status, 0);
  ASSERT_EQ(WriteTransaction(open, 1), 0);
  ASSERT_EQ(WriteTransaction(open, 2, [] { FaultVfs::ResetCounts(); }), 0);
  EXPECT_EQ(FaultVfs::SyncsOf(FileName(0) + "-wal"), 1);
}

// An undo row whose removal a system crash took back meets its decision, which the end kept:
// settling drops the row and leaves the committed part. The lost removal is made by putting
// the row back beneath the engine, with an image that would take the transaction's record away.
TEST_P(MultiFileTransactionTest, UndoRowBroughtBackByACrashFindsItsDecision) {
  EngineClient client(directory_.path());
  {
    OpenFiles open(client.get(), files(), DOVEK_OPEN_MODE_ACCELERATED);
    ASSERT_EQ(open.status, 0);
    ASSERT_EQ(WriteTransaction(open, 1), 0);
    sqlite3* decider = nullptr;
    ASSERT_EQ(sqlite3_open_v2(directory_.File(FileName(0)).c_str(), &decider, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(decider, "SELECT transaction_id FROM dovek_commit_decisions", -1,
                                 &query, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    const std::string transaction_id = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    sqlite3_finalize(query);
    sqlite3_close(decider);

    sqlite3* part = nullptr;
    ASSERT_EQ(sqlite3_open(directory_.File(FileName(1)).c_str(), &part), SQLITE_OK);
    sqlite3_session* session = nullptr;
    ASSERT_EQ(sqlite3session_create(part, "main", &session), SQLITE_OK);
    ASSERT_EQ(sqlite3session_attach(session, "dovek_records"), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(part,
                           "SAVEPOINT image; DELETE FROM dovek_records WHERE cursor_position ="
                           " (SELECT max(cursor_position) FROM dovek_records)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    int size = 0;
    void* image = nullptr;
    ASSERT_EQ(sqlite3session_changeset(session, &size, &image), SQLITE_OK);
    sqlite3session_delete(session);
    ASSERT_EQ(sqlite3_exec(part, "ROLLBACK TO image; RELEASE image", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(part, "INSERT INTO dovek_undo VALUES (?1, ?2, ?3)", -1, &insert,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(insert, 1, transaction_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, directory_.File(FileName(0)).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, image, size, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_free(image);
    sqlite3_close(part);
  }
  const Contents contents = ReadContents(directory_.path(), files());
  EXPECT_EQ(Inconsistency(contents), "");
  ASSERT_EQ(contents.status, 0);
  for (const auto& file : contents.files) EXPECT_EQ(file.count(1), 1u);
  EXPECT_EQ(UndoRows(directory_.File(FileName(1))), 0);
}

// A later file opened again in the normal mode while the transaction already wrote it keeps
// the accelerated mode's commits (the setting cannot change inside a transaction), so its part
// still needs a sync of its own before the decision.
TEST_P(MultiFileTransactionTest, LaterFileOpenedAgainInsideTheTransactionStillSyncsItsPart) {
  EngineClient client(directory_.path());
  OpenFiles open(client.get(), files(), DOVEK_OPEN_MODE_ACCELERATED);
  ASSERT_EQ(open.status, 0);
  ASSERT_EQ(WriteTransaction(open, 1), 0);
  dovek_file again = nullptr;
  ASSERT_EQ(WriteTransaction(open, 2,
                             [&] {
                               ASSERT_EQ(
                                   DovekClientFileOpen(client.get(), &again, FileName(1).c_str(),
                                                       nullptr, DOVEK_OPEN_MODE_NORMAL, 0),
                                   0);
                               FaultVfs::ResetCounts();
                             }),
            0);
  EXPECT_GE(FaultVfs::SyncsOf(FileName(1) + "-wal"), 1);
  ASSERT_EQ(DovekClientFileClose(client.get(), again), 0);
}

// A normal-mode handle opened on an accelerated file inside a transaction that wrote it: the
// setting could not change then, so it changes once the transaction has ended, and a write
// through that handle afterwards is on disk when it returns.
TEST_P(MultiFileTransactionTest, NormalHandleOpenedInsideATransactionSyncsItsWritesAfterIt) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "aborted");
    EngineClient client(directory_.path());
    OpenFiles open(client.get(), files(), DOVEK_OPEN_MODE_ACCELERATED);
    ASSERT_EQ(open.status, 0);
    dovek_file later = open.files[1];
    dovek_file again = nullptr;
    const int64_t key = commit ? 1 : 2;
    // The first commit into a fresh log syncs the log's header anyway; the later ones are the
    // case.
    std::string first = MakeRecord(key + 20, 1, kPayload);
    ASSERT_EQ(DovekFileRecordCreate(later, &first[0], (int32_t)first.size()), 0);
    ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
    std::string record = MakeRecord(key, 1, kPayload);
    ASSERT_EQ(DovekFileRecordCreate(later, &record[0], (int32_t)record.size()), 0);
    ASSERT_EQ(DovekClientFileOpen(client.get(), &again, FileName(1).c_str(), nullptr,
                                  DOVEK_OPEN_MODE_NORMAL, 0),
              0);
    ASSERT_EQ(commit ? DovekClientTransactionEnd(client.get())
                     : DovekClientTransactionAbort(client.get()),
              0);
    FaultVfs::ResetCounts();
    std::string written = MakeRecord(key + 10, 1, kPayload);
    ASSERT_EQ(DovekFileRecordCreate(again, &written[0], (int32_t)written.size()), 0);
    EXPECT_GE(FaultVfs::SyncsOf(FileName(1) + "-wal"), 1);
    ASSERT_EQ(DovekClientFileClose(client.get(), again), 0);
  }
}

// The engine files of the suite with their logs: what a system crash acts on.
std::vector<std::string> FilesAndLogs(const TempDirectory& directory, size_t count) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) {
    paths.push_back(directory.File(FileName(i)));
    paths.push_back(directory.File(FileName(i)) + "-wal");
  }
  return paths;
}

// A decision that readers see but that is not on disk yet (a first file in the accelerated mode
// between its commit and its sync, or that sync failed) must not settle an undo row: a writer
// of a later file that drops its undo row against it, and a system crash that then loses the
// decision, would leave the later file with the transaction and the first without it. The
// crash here keeps of each file what its last sync put on disk.
TEST_P(MultiFileTransactionTest, UndoRowIsSettledOnlyAgainstADecisionOnDisk) {
  const std::vector<std::string> paths = FilesAndLogs(directory_, files());
  FaultVfs::RecordSyncedImages(paths);
  std::map<std::string, std::string> crash;
  {
    EngineClient client(directory_.path());
    OpenFiles open(client.get(), files(), DOVEK_OPEN_MODE_NORMAL, DOVEK_OPEN_MODE_ACCELERATED);
    ASSERT_EQ(open.status, 0);
    ASSERT_EQ(WriteTransaction(open, 1), 0);
    // The first file's own sync of its decision fails: the commit stands, its undo rows stay.
    ASSERT_EQ(WriteTransaction(open, 2, [] { FaultVfs::FailNextSyncOf(FileName(0) + "-wal"); }), 0);
    ASSERT_GE(UndoRows(directory_.File(FileName(1))), 1);
    // A write to a later file settles its undo row first.
    ASSERT_EQ(FindRecord(open.files[1], 0), 0);
    std::string counter = MakeRecord(0, 2, kPayload);
    ASSERT_EQ(DovekFileRecordUpdate(open.files[1], &counter[0], (int32_t)counter.size()), 0);
    crash = FaultVfs::SyncedImages();
  }
  FaultVfs::StopRecordingSyncedImages();
  ASSERT_TRUE(RestoreSyncedImages(paths, crash));
  const Contents contents = ReadContents(directory_.path(), files());
  ASSERT_EQ(contents.status, 0);
  EXPECT_EQ(contents.files[0].count(1), 1u);
  const size_t second = contents.files[0].count(2);
  for (size_t i = 1; i < files(); ++i) {
    EXPECT_EQ(contents.files[i].count(1), 1u) << FileName(i);
    EXPECT_EQ(contents.files[i].count(2), second) << FileName(i);
  }
}

// A committer that dies between its participants' commits and its decision, in a child: once
// it is gone the participants hold its undecided part and their undo rows. It commits once the
// file `go` exists in the directory, so that the parent opens the files (after the fork) first.
class DoomedCommitter {
 public:
  DoomedCommitter(const std::string& directory, size_t files)
      : go_(directory + "/go"), committer_([directory, files, this](int report_fd) {
          EngineClient client(directory);
          OpenFiles open(client.get(), files);
          for (int wait = 0; wait < 10000 && KindOf(go_) == 0; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          // The decision's commit is the first write to the decision file's log.
          WriteTransaction(open, 1, [] { FaultVfs::StopAtWriteTo(FileName(0) + "-wal"); });
          Report(report_fd, "not stopped");
        }) {}
  // Lets the committer go and waits for its death.
  void CommitAndDie() {
    std::FILE* go = std::fopen(go_.c_str(), "w");
    ASSERT_NE(go, nullptr);
    std::fclose(go);
    std::vector<std::string> lines;
    while (committer_.ReadLines(10000, &lines)) {
    }
    const int status = committer_.Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << lines.size();
  }

 private:
  static int KindOf(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  std::string go_;
  ChildProcess committer_;
};

// A process that had the files open before the committer died writes next: it settles the dead
// commit before its write, so the write is not undone by the settling an open does later.
TEST_P(MultiFileTransactionTest, WriteAfterACrashedCommitOutlivesItsSettling) {
  DoomedCommitter committer(directory_.path(), files());
  EngineClient client(directory_.path());
  OpenFiles open(client.get(), files());
  ASSERT_EQ(open.status, 0);
  ASSERT_NO_FATAL_FAILURE(committer.CommitAndDie());
  ASSERT_EQ(UndoRows(directory_.File(FileName(1))), 1);
  for (size_t i = 1; i < files(); ++i) {
    ASSERT_EQ(FindRecord(open.files[i], 0), 0);
    std::string counter = MakeRecord(0, 77, kPayload);
    ASSERT_EQ(DovekFileRecordUpdate(open.files[i], &counter[0], (int32_t)counter.size()), 0);
  }
  const Contents contents = ReadContents(directory_.path(), files());
  ASSERT_EQ(contents.status, 0);
  for (size_t i = 0; i < files(); ++i) {
    EXPECT_EQ(contents.files[i].count(1), 0u) << FileName(i);
    EXPECT_EQ(RecordVersion(contents.files[i].at(0)), i == 0 ? 0 : 77) << FileName(i);
    EXPECT_EQ(UndoRows(directory_.File(FileName(i))), 0) << FileName(i);
  }
}

// A reader that may not write a participant cannot settle what a dead commit left there: its
// open refuses (FILE_LOCKED) rather than show the undecided part, and once a writer's open has
// settled the file (moving its change counter on) the reader opens it again.
TEST_P(MultiFileTransactionTest, ReaderThatMayNotWriteRefusesAnUndecidedPart) {
  if (::geteuid() == 0 && !ReachableByOthers(directory_.path())) {
    GTEST_SKIP() << "the temporary directory lies where another user cannot reach it";
  }
  {
    DoomedCommitter committer(directory_.path(), files());
    ASSERT_NO_FATAL_FAILURE(committer.CommitAndDie());
  }
  // Readable by all, writable by root alone (or by nobody, where the suite is not root).
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0555), 0);
  auto reader_open = [&] {
    ChildProcess reader([&](int fd) {
      if (!BecomeReader()) return Report(fd, "cannot become a reader");
      EngineClient client(directory_.path());
      dovek_file file = nullptr;
      Report(fd, std::to_string(DovekClientFileOpen(client.get(), &file, FileName(1).c_str(),
                                                    nullptr, DOVEK_OPEN_MODE_READ_ONLY, 0)));
      if (file != nullptr) DovekClientFileClose(client.get(), file);
    });
    reader.Wait();
    return reader.DrainLines();
  };
  // The part readers could see moved the change counter; taking it back moves it on again,
  // never back to a value that named another state.
  const char* kCounter = "SELECT counter FROM dovek_changes WHERE id = 1";
  const int64_t seen = ReadNumber(directory_.File(FileName(1)), kCounter);
  using Lines = std::vector<std::string>;
  EXPECT_EQ(reader_open(), Lines{std::to_string(DOVEK_STATUS_CODE_FILE_LOCKED)});
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0755), 0);
  EXPECT_EQ(Inconsistency(ReadContents(directory_.path(), files())), "");
  EXPECT_GT(ReadNumber(directory_.File(FileName(1)), kCounter), seen);
  if (::geteuid() == 0) {
    EXPECT_EQ(reader_open(), Lines{"0"});
  }
}

// An engine file of 8-byte records whose first 8 bytes are an AUTOINCREMENT key.
int32_t CreateAutoincrementFile(dovek_client client, const std::string& name) {
  dovek_file_attributes file = nullptr;
  dovek_index_attributes index = nullptr;
  dovek_key_segment segment = nullptr;
  int32_t status = DovekFileAttributesAllocate(&file);
  if (status == 0) status = DovekIndexAttributesAllocate(&index);
  if (status == 0) status = DovekKeySegmentAllocate(&segment);
  if (status == 0) status = DovekFileAttributesSetFixedRecordLength(file, 8);
  if (status == 0) status = DovekKeySegmentSetField(segment, 0, 8, DOVEK_DATA_TYPE_AUTOINCREMENT);
  if (status == 0) status = DovekIndexAttributesAddKeySegment(index, segment);
  if (status == 0) {
    status = DovekClientFileCreate(client, file, index, name.c_str(),
                                   DOVEK_CREATE_MODE_NO_OVERWRITE, DOVEK_LOCATION_MODE_DEFAULT);
  }
  DovekKeySegmentFree(segment);
  DovekIndexAttributesFree(index);
  DovekFileAttributesFree(file);
  return status;
}

// The value a create with 0 in the AUTOINCREMENT field was given (0 when it failed).
int64_t CreateAssigned(dovek_file file) {
  std::string record(8, '\0');
  if (DovekFileRecordCreate(file, &record[0], 8) != 0) return 0;
  int64_t value = 0;
  std::memcpy(&value, record.data(), sizeof value);
  return value;
}

// A value that the undone part of a dead commit used (and a reader of that file may have seen)
// is not given again once the part is taken back.
TEST(MultiFileUndoTest, AutoincrementValueOfAnUndonePartIsNotGivenAgain) {
  FaultVfs::Register();
  TempDirectory directory;
  {
    EngineClient client(directory.path());
    ASSERT_EQ(CreateRecordFile(client.get(), FileName(0)), 0);
    ASSERT_EQ(CreateAutoincrementFile(client.get(), "auto.dvk"), 0);
  }
  ChildProcess committer([&](int) {
    EngineClient client(directory.path());
    dovek_file decision = nullptr, numbered = nullptr;
    DovekClientFileOpen(client.get(), &decision, FileName(0).c_str(), nullptr,
                        DOVEK_OPEN_MODE_NORMAL, 0);
    DovekClientFileOpen(client.get(), &numbered, "auto.dvk", nullptr, DOVEK_OPEN_MODE_NORMAL, 0);
    DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0);
    std::string record = MakeRecord(1, 1, kPayload);
    DovekFileRecordCreate(decision, &record[0], (int32_t)record.size());
    CreateAssigned(numbered);  // 1
    FaultVfs::StopAtWriteTo(FileName(0) + "-wal");
    DovekClientTransactionEnd(client.get());
  });
  const int status = committer.Wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(UndoRows(directory.File("auto.dvk")), 1);
  EngineClient client(directory.path());
  dovek_file numbered = nullptr;
  ASSERT_EQ(
      DovekClientFileOpen(client.get(), &numbered, "auto.dvk", nullptr, DOVEK_OPEN_MODE_NORMAL, 0),
      0);
  EXPECT_EQ(CreateAssigned(numbered), 2);
  DovekClientFileClose(client.get(), numbered);
}

// A rebuildable file beside the transaction's files: its part commits after theirs, so whatever
// stops the end (a fault at any call, a kill at any moment) leaves it at most behind them, never
// ahead: every transaction it holds is in all the other files, and its own records are whole.
constexpr char kRebuildableFile[] = "derived.dvk";

// "" when the rebuildable file's records are whole, its counter names its largest key and it
// holds only transactions the other files hold; else what is wrong. `*behind` tells whether it
// misses the last of theirs.
std::string RebuildableInconsistency(const std::string& directory, const Contents& others,
                                     bool* behind) {
  EngineClient client(directory);
  dovek_file file = nullptr;
  int32_t status = DovekClientFileOpen(client.get(), &file, kRebuildableFile, nullptr, 0, 0);
  std::map<int64_t, std::string> records;
  if (status == 0) status = ReadAllRecords(file, &records);
  if (status != 0) return "reading it failed with status " + std::to_string(status);
  const std::map<int64_t, std::string>& first = others.files[0];
  int64_t largest = 0;
  for (const auto& [key, record] : records) {
    if (!RecordIsWhole(record)) return "a torn record";
    if (first.count(key) == 0) return "transaction " + std::to_string(key) + " is there alone";
    largest = std::max(largest, key);
  }
  const auto counter = records.find(0);
  if (counter == records.end() || RecordVersion(counter->second) != largest) {
    return "its counter does not name transaction " + std::to_string(largest);
  }
  *behind = largest != first.rbegin()->first;
  return "";
}

class RebuildableFileTest : public MultiFileTransactionTest {
 protected:
  void SetUp() override {
    MultiFileTransactionTest::SetUp();
    EngineClient client(directory_.path());
    ASSERT_EQ(CreateRecordFile(client.get(), kRebuildableFile), 0);
    dovek_file file = nullptr;
    ASSERT_EQ(DovekClientFileOpen(client.get(), &file, kRebuildableFile, nullptr, 0, 0), 0);
    std::string counter = MakeRecord(0, 0, kPayload);
    ASSERT_EQ(DovekFileRecordCreate(file, &counter[0], (int32_t)counter.size()), 0);
  }
  // The files of the transaction, the rebuildable one first (so that it is written first and
  // would otherwise decide the commit), in the accelerated mode as an index's file is.
  static int32_t OpenWithRebuildable(OpenFiles* open) {
    dovek_file file = nullptr;
    int32_t status = open->status;
    if (status == 0) {
      status = DovekClientFileOpen(open->client, &file, kRebuildableFile, nullptr,
                                   DOVEK_OPEN_MODE_ACCELERATED, 0);
    }
    if (status == 0) status = DovekFileSetRebuildable(file, 1);
    if (file != nullptr) open->files.insert(open->files.begin(), file);
    return status;
  }
};

TEST_P(RebuildableFileTest, CommitsWithTheOthersAndIsRefusedAChangeInsideATransaction) {
  EngineClient client(directory_.path());
  OpenFiles open(client.get(), files());
  ASSERT_EQ(OpenWithRebuildable(&open), 0);
  ASSERT_EQ(WriteTransaction(open, 1), 0);
  ASSERT_EQ(DovekClientTransactionBegin(client.get(), DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0), 0);
  std::string record = MakeRecord(2, 1, kPayload);
  for (dovek_file file : open.files) {
    ASSERT_EQ(DovekFileRecordCreate(file, &record[0], (int32_t)record.size()), 0);
  }
  // The roles of the commit are set from each file's first use in the transaction.
  EXPECT_EQ(DovekFileSetRebuildable(open.files[0], 0), DOVEK_STATUS_CODE_TRANSACTION_ACTIVE);
  EXPECT_EQ(DovekFileSetRebuildable(open.files[0], 1), 0) << "no change is no conflict";
  ASSERT_EQ(DovekClientTransactionAbort(client.get()), 0);
  for (dovek_file file : open.files) {
    EXPECT_EQ(FindRecord(file, 2), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  }

  const Contents contents = ReadContents(directory_.path(), files());
  ASSERT_EQ(Inconsistency(contents), "");
  bool behind = true;
  ASSERT_EQ(RebuildableInconsistency(directory_.path(), contents, &behind), "");
  EXPECT_FALSE(behind) << "a commit that succeeded leaves the rebuildable file current";
  // It took no part in the commit over several files: nothing of the protocol is in it.
  EXPECT_EQ(ReadNumber(directory_.File(kRebuildableFile),
                       "SELECT count(*) FROM sqlite_schema WHERE name = 'dovek_undo'"),
            0);
}

TEST_P(RebuildableFileTest, FaultDuringTheEndNeverLeavesItAheadOfTheOthers) {
  int ends_that_left_it_behind = 0;
  WalkFaultsDuringTheEnd(directory_.path(), files(), OpenWithRebuildable,
                         [&](int64_t, int32_t, bool fired, const Contents& contents) {
                           bool behind = false;
                           ASSERT_EQ(RebuildableInconsistency(directory_.path(), contents, &behind),
                                     "");
                           if (behind) ++ends_that_left_it_behind;
                           if (!fired) {
                             EXPECT_FALSE(behind);
                           }
                         });
  // A fault in the rebuildable file's own commit, after the others', leaves it behind.
  EXPECT_GT(ends_that_left_it_behind, 0);
}

TEST_P(RebuildableFileTest, KilledWriterNeverLeavesItAheadOfTheOthers) {
  constexpr int kRounds = 150;
  Watchdog watchdog(120, "the crash rounds");
  Random random(GetParam() * 104729 + 3);
  int64_t next = 1;
  for (int round = 0; round < kRounds; ++round) {
    const int64_t reported =
        KillAWriter(directory_.path(), files(), next, random, OpenWithRebuildable);
    ASSERT_GE(reported, 0);
    const Contents contents = ReadContents(directory_.path(), files());
    ASSERT_EQ(Inconsistency(contents), "") << "round " << round;
    bool behind = false;
    ASSERT_EQ(RebuildableInconsistency(directory_.path(), contents, &behind), "")
        << "round " << round;
    const int64_t held = contents.files[0].rbegin()->first;
    ASSERT_GE(held, reported) << "round " << round;
    next = std::max(held, reported) + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RebuildableFileTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::to_string(info.param) + "Files";
                         });

INSTANTIATE_TEST_SUITE_P(Files, MultiFileTransactionTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::to_string(info.param) + "Files";
                         });

}  // namespace
}  // namespace dovek::test
