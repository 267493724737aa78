// The engine's promises between clients, kept between processes: another process (forked) holds
// a record lock, an open, an exclusive open, a transaction's writes or a continuous operation,
// and this process meets it exactly as a client of its own would; a holder killed with SIGKILL
// leaves nothing held.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "dovekC.h"
#include "storage_test_support.h"
#include "test_location.h"

namespace dovek::test {
namespace {

// Has a forked child take hold of a shared file while the parent works on the same file and
// compares statuses, then ends the child and checks that the refused calls now succeed. Two pipes
// keep the order: the child reports once its hold function has run, then blocks until the parent
// writes a byte or kills it. Whatever the parent does between Start and Release or Kill therefore
// meets a live holder. The fixture creates the file with records 1 and 2 and closes its own
// handle, so a test starts with no open left over from setup.
constexpr char kFile[] = "shared.dvk";

// A forked process with a client of its own that has entered `location`: it runs `hold`, reports
// its status and client identifier, and keeps everything held until Release() or Kill().
class OtherProcess {
 public:
  using Hold = std::function<int32_t(dovek_client)>;

  // Ends the child even when a failed ASSERT leaves the test early; after an explicit Release or
  // Kill it does nothing.
  ~OtherProcess() { Release(); }

  // Returns the status `hold` returned in the other process.
  int32_t Start(const TestLocation& location, const Hold& hold) {
    // ready carries the report from child to parent, go the permission to end from parent to
    // child.
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return -1;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // If the child kept this write end, its read below could never see end of file, and a parent
      // that died would leave it waiting forever.
      close(go[1]);
      dovek_client client = nullptr;
      // The -1 stands unless hold runs, so a failed allocation or a failed entry into the location
      // reaches the caller as a nonzero status.
      int32_t report[2] = {-1, 0};
      // The child makes its own client after the fork and uses its pid as identifier, which
      // differs from the parent's pid.
      if (DovekClientAllocate(&client, static_cast<int32_t>(getpid()), 1) == 0 &&
          EnterLocation(client, location) == 0) {
        report[0] = hold(client);
        report[1] = DovekClientGetClientIdentifier(client);
      }
      if (write(ready[1], report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(2);
      char byte = 0;
      // Everything hold acquired stays held while this blocks. End of file returns 0, not a
      // negative value, and so leads to the same orderly end as a byte.
      if (read(go[0], &byte, 1) < 0) _exit(2);
      DovekClientFree(client);
      // _exit skips the destructors and exit handlers of the state copied from the parent, such as
      // the fixture's client and the test framework.
      _exit(0);
    }
    // The parent must drop its copy of the write end: if the child dies before reporting, the read
    // below then returns end of file instead of blocking, and the short read becomes -1.
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    int32_t report[2] = {-1, 0};
    if (pid_ < 0 || read(ready[0], report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
      report[0] = -1;
    }
    close(ready[0]);
    client_identifier_ = report[1];
    return report[0];
  }

  // Lets the other process free its client and end; waits for it.
  void Release() {
    // Covers a child never started, a failed fork (-1) and one already waited for, so repeated
    // calls are harmless.
    if (pid_ <= 0) return;
    if (go_ >= 0) {
      // If the byte can't be delivered, the child is killed so that the wait below still ends.
      if (write(go_, "x", 1) != 1) kill(pid_, SIGKILL);
      close(go_);
      go_ = -1;
    }
    int status = 0;
    // Returning only after the child has ended means its DovekClientFree has completed before the
    // caller's next check.
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  void Kill() {
    // The guard matters beyond repeated calls: kill with pid 0 signals the caller's own process
    // group, and with -1 every process it may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the child, so it is gone before the caller goes on. It had no chance to run
    // DovekClientFree, unlike after Release.
    waitpid(pid_, &status, 0);
    close(go_);
    go_ = -1;
    pid_ = 0;
  }

  int32_t client_identifier() const { return client_identifier_; }
  // Becomes 0 after Release or Kill, so a test that needs the pid later must copy it first.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int go_ = -1;
  int32_t client_identifier_ = 0;
};

// Reads by key along index 0 and returns the handle's last status instead of the retrieve's own
// result. A successful read also makes the record current, which the updates and deletes in the
// tests rely on.
int32_t ReadLocked(dovek_file file, int32_t key, int32_t lock_mode) {
  std::string buffer(kRecordLength, '\0');
  DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, &key, 4, &buffer[0], kRecordLength,
                          lock_mode);
  return DovekFileGetLastStatusCode(file);
}

// Opens the shared file in the other process (leaving it open) and runs `then` on the handle.
OtherProcess::Hold OpenAnd(int32_t open_mode,
                           const std::function<int32_t(dovek_client, dovek_file)>& then) {
  // Both values are captured by copy because Start runs the lambda after OpenAnd has returned and
  // its arguments may be gone.
  return [open_mode, then](dovek_client client) -> int32_t {
    int32_t status = 0;
    dovek_file file = OpenTestFile(client, kFile, open_mode, nullptr, &status);
    // A failed open is returned as it is, so `then` never receives a null handle.
    return status != 0 ? status : then(client, file);
  };
}

class ProcessCoordinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateTestFile(client_.get(), kFile), 0);
    dovek_file file = OpenTestFile(client_.get(), kFile);
    ASSERT_NE(file, nullptr);
    for (int32_t key = 1; key <= 2; ++key) ASSERT_EQ(CreateTestRecord(file, key, "r"), 0);
    // Closed so that the usage counts in the tests include only handles the tests open themselves.
    ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  }

  dovek_file Open(int32_t open_mode = DOVEK_OPEN_MODE_NORMAL, int32_t* status = nullptr) {
    return OpenTestFile(client_.get(), kFile, open_mode, nullptr, status);
  }

  TestLocation location_;
  Client client_{location_};
};

TEST_F(ProcessCoordinationTest, EveryRecordLockKindRefusesTheOtherProcess) {
  const int32_t holder_modes[] = {DOVEK_LOCK_MODE_SINGLE_WAIT, DOVEK_LOCK_MODE_SINGLE_NO_WAIT,
                                  DOVEK_LOCK_MODE_MULTIPLE_WAIT, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT};
  for (int32_t holder_mode : holder_modes) {
    SCOPED_TRACE("holder mode " + std::to_string(holder_mode));
    // Declared inside the loop, so each lock mode gets a child of its own and the previous lock is
    // gone.
    OtherProcess other;
    ASSERT_EQ(other.Start(location_, OpenAnd(DOVEK_OPEN_MODE_NORMAL,
                                             [holder_mode](dovek_client, dovek_file f) {
                                               return ReadLocked(f, 1, holder_mode);
                                             })),
              0);
    dovek_file file = Open();
    ASSERT_NE(file, nullptr);
    // Only the modes that don't wait are tried here; the waiting ones have their own test.
    for (int32_t mode : {DOVEK_LOCK_MODE_SINGLE_NO_WAIT, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT}) {
      EXPECT_EQ(ReadLocked(file, 1, mode), DOVEK_STATUS_CODE_RECORD_LOCKED) << "mode " << mode;
    }
    // Besides showing that reads pass, this makes record 1 current, so the update and delete below
    // fail for the lock and not for want of a record.
    ASSERT_EQ(ReadLocked(file, 1, DOVEK_LOCK_MODE_NONE), 0) << "a plain read is never refused";
    const std::string changed = TestRecord(1, "changed");
    EXPECT_EQ(DovekFileRecordUpdate(file, changed.data(), kRecordLength),
              DOVEK_STATUS_CODE_RECORD_LOCKED);
    EXPECT_EQ(DovekFileRecordDelete(file), DOVEK_STATUS_CODE_RECORD_LOCKED);

    // What this process learns of the holder.
    dovek_file_information information = nullptr;
    ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
    ASSERT_EQ(DovekFileGetInformation(file, information), 0);
    EXPECT_EQ(DovekFileInformationGetLockOwnerSameProcess(information), 0);
    EXPECT_EQ(DovekFileInformationGetLockOwnerRecordLock(information), 1);
    EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(information),
              other.client_identifier());
    EXPECT_EQ(DovekFileInformationGetLockOwnerExplicitLockMode(information), holder_mode);
    // One handle in each process.
    EXPECT_EQ(DovekFileInformationGetUsageCount(information), 2);
    EXPECT_EQ(DovekFileInformationGetExplicitLocks(information), 1);
    DovekFileInformationFree(information);

    EXPECT_EQ(ReadLocked(file, 2, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0) << "record 2 is free";
    other.Release();
    // Also moves the handle back to record 1, since the read of record 2 made that one current and
    // the update below would otherwise hit it.
    EXPECT_EQ(ReadLocked(file, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT), 0);
    EXPECT_EQ(DovekFileRecordUpdate(file, changed.data(), kRecordLength), 0);
    ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  }
}

TEST_F(ProcessCoordinationTest, AWaitingRequestEndsWithAStatusOrTheLock) {
  OtherProcess other;
  ASSERT_EQ(other.Start(location_, OpenAnd(DOVEK_OPEN_MODE_NORMAL,
                                           [](dovek_client, dovek_file f) {
                                             return ReadLocked(f, 1,
                                                               DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT);
                                           })),
            0);
  dovek_file file = Open();
  ASSERT_NE(file, nullptr);
  // The holder keeps its lock throughout this call, so the request can only end by giving up.
  EXPECT_EQ(ReadLocked(file, 1, DOVEK_LOCK_MODE_SINGLE_WAIT), DOVEK_STATUS_CODE_RECORD_LOCKED)
      << "the wait is bounded";
  // Released while this process waits, or just before: either way the request gets the lock.
  std::thread releaser([&other] { other.Release(); });
  // An EXPECT, not an ASSERT: leaving the test here would destroy a thread that was not joined,
  // which terminates the program.
  EXPECT_EQ(ReadLocked(file, 1, DOVEK_LOCK_MODE_MULTIPLE_WAIT), 0);
  releaser.join();
}

TEST_F(ProcessCoordinationTest, AFileOpenInAnotherProcessIsInUse) {
  struct Holding {
    const char* name;
    OtherProcess::Hold hold;
    // The usage count and transaction count of such a row are never compared, because the parent
    // gets no handle to ask.
    bool exclusive;       // normal opens are refused too
    int32_t usage_count;  // as this process's information tells, with its own handle
    int32_t client_transactions;
    bool link = false;  // through a symbolic link
  };
  if (!location_.on_server()) {
    // Made before any child starts, so that the child can open the same file under a second name.
    ASSERT_EQ(symlink(location_.File(kFile).c_str(), location_.File("link.dvk").c_str()), 0);
  }
  const Holding holdings[] = {
      {"normal open", OpenAnd(DOVEK_OPEN_MODE_NORMAL, [](dovek_client, dovek_file) { return 0; }),
       false, 2, 0},
      {"exclusive open",
       OpenAnd(DOVEK_OPEN_MODE_EXCLUSIVE, [](dovek_client, dovek_file) { return 0; }), true, 0, 0},
      {"read-only open",
       OpenAnd(DOVEK_OPEN_MODE_READ_ONLY, [](dovek_client, dovek_file) { return 0; }), false, 2, 0},
      {"open through a symbolic link",
       [](dovek_client client) -> int32_t {
         int32_t status = 0;
         OpenTestFile(client, "link.dvk", DOVEK_OPEN_MODE_NORMAL, nullptr, &status);
         return status;
       },
       false, 2, 0, true},
      {"transaction that wrote, handle closed",
       [](dovek_client client) -> int32_t {
         // The transaction outlives the handle: the parent then counts 1 handle, its own, and 1
         // transaction, where the rows with an open handle count 2 and 0.
         int32_t status = DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0);
         dovek_file file = OpenTestFile(client, kFile);
         if (status == 0) status = CreateTestRecord(file, 3, "pending");
         if (status == 0) status = DovekClientFileClose(client, file);
         return status;
       },
       false, 1, 1},
  };
  for (const Holding& holding : holdings) {
    SCOPED_TRACE(holding.name);
    // A symbolic link is a name of local disk.
    if (location_.on_server() && holding.link) continue;
    OtherProcess other;
    ASSERT_EQ(other.Start(location_, holding.hold), 0);
    // Delete, rename and overwriting create would each replace or remove the file under the
    // holder, so any kind of hold refuses all three.
    EXPECT_EQ(DovekClientFileDelete(client_.get(), kFile), DOVEK_STATUS_CODE_FILE_IN_USE);
    EXPECT_EQ(DovekClientFileRename(client_.get(), kFile, "moved.dvk"),
              DOVEK_STATUS_CODE_FILE_IN_USE);
    EXPECT_EQ(CreateTestFile(client_.get(), kFile, true, DOVEK_CREATE_MODE_OVERWRITE),
              DOVEK_STATUS_CODE_FILE_IN_USE);
    int32_t status = -1;
    // Also a transaction's pending writes keep an exclusive open out, after its handle closed.
    EXPECT_EQ(Open(DOVEK_OPEN_MODE_EXCLUSIVE, &status), nullptr);
    EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
    dovek_file file = Open(DOVEK_OPEN_MODE_NORMAL, &status);
    if (holding.exclusive) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
    } else {
      ASSERT_NE(file, nullptr);
      dovek_file_information information = nullptr;
      ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
      ASSERT_EQ(DovekFileGetInformation(file, information), 0);
      EXPECT_EQ(DovekFileInformationGetUsageCount(information), holding.usage_count);
      EXPECT_EQ(DovekFileInformationGetClientTransactions(information),
                holding.client_transactions);
      DovekFileInformationFree(information);
      // Having an open handle is not enough to drop an index while another process uses the file.
      EXPECT_EQ(DovekFileIndexDrop(file, 0), DOVEK_STATUS_CODE_FILE_IN_USE);
      // Record 1 still has its first content, so the refused delete, rename and overwrite had no
      // effect.
      EXPECT_EQ(FindTestRecord(file, 1), TestRecord(1, "r")) << "the file is the same file";
      // Closed in each round, or this process's own handle would add to the next round's usage
      // count and keep the file in use.
      ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
    }
    other.Release();
  }
  EXPECT_EQ(DovekClientFileRename(client_.get(), kFile, "moved.dvk"), 0) << "free again";
  dovek_file moved = OpenTestFile(client_.get(), "moved.dvk");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(FindTestRecord(moved, 1), TestRecord(1, "r"));
  int32_t status = -1;
  // Key 3 is the record the last holder created in its transaction and never committed.
  EXPECT_EQ(FindTestRecord(moved, 3, &status), "") << "the other client's Free aborted its writes";
}

// A write that meets the write lock of another process's transaction learns who holds it.
TEST_F(ProcessCoordinationTest, AWriteLockOfAnotherProcessesTransactionNamesItsOwner) {
  OtherProcess other;
  ASSERT_EQ(other.Start(location_,
                        [](dovek_client client) -> int32_t {
                          // The lock mode given to the transaction is what the parent later reads
                          // back as the owner's explicit lock mode.
                          int32_t status =
                              DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_EXCLUSIVE,
                                                          DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT);
                          dovek_file file = OpenTestFile(client, kFile);
                          if (status == 0) status = CreateTestRecord(file, 5, "theirs");
                          return status;
                        }),
            0);
  dovek_file file = Open();
  ASSERT_NE(file, nullptr);
  // Key 6 differs from the child's key 5, so the refusal comes from the lock on the file and not
  // from a clash of keys.
  EXPECT_EQ(CreateTestRecord(file, 6, "mine"), DOVEK_STATUS_CODE_FILE_LOCKED);
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(file, information), 0);
  // Here the owner is reported by a file lock, where the record lock test expects the record lock
  // flag.
  EXPECT_EQ(DovekFileInformationGetLockOwnerFileLock(information), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerSameProcess(information), 0);
  EXPECT_EQ(DovekFileInformationGetLockOwnerClientIdentifier(information),
            other.client_identifier());
  EXPECT_EQ(DovekFileInformationGetLockOwnerTransactionLevel(information), 1);
  EXPECT_EQ(DovekFileInformationGetLockOwnerExplicitLockMode(information),
            DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT);
  DovekFileInformationFree(information);
  other.Release();
  EXPECT_EQ(CreateTestRecord(file, 6, "mine"), 0);
}

TEST_F(ProcessCoordinationTest, AFileUnderContinuousOperationInAnotherProcessIsNotChanged) {
  DOVEK_LOCAL_ONLY("continuous operation keeps a local file copyable (on a server: NOT_SUPPORTED)");
  OtherProcess other;
  ASSERT_EQ(other.Start(location_,
                        [](dovek_client client) {
                          // Started by file name, without opening a handle in the child. The
                          // delete below accordingly reports the continuous operation and not a
                          // file in use.
                          return DovekClientContinuousOperationBegin(client, kFile);
                        }),
            0);
  EXPECT_EQ(DovekClientFileDelete(client_.get(), kFile), DOVEK_STATUS_CODE_CONTINUOUS_OPERATION);
  dovek_file file = Open();
  // A normal open is still allowed during the operation.
  ASSERT_NE(file, nullptr);
  dovek_file_information information = nullptr;
  ASSERT_EQ(DovekFileInformationAllocate(&information), 0);
  ASSERT_EQ(DovekFileGetInformation(file, information), 0);
  EXPECT_EQ(DovekFileInformationGetContinuousOperation(information), 1);
  DovekFileInformationFree(information);
  // Leaves the child as the only one concerned with the file, so the last delete depends on its
  // release alone.
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  other.Release();
  EXPECT_EQ(DovekClientFileDelete(client_.get(), kFile), 0);
}

TEST_F(ProcessCoordinationTest, AKilledHolderLeavesNothingHeld) {
  OtherProcess other;
  // The child stacks an exclusive open, an exclusive transaction, a record lock and an uncommitted
  // record; the checks after the kill look for a trace of each.
  ASSERT_EQ(other.Start(location_, OpenAnd(DOVEK_OPEN_MODE_EXCLUSIVE,
                                           [](dovek_client client, dovek_file f) {
                                             int32_t status = DovekClientTransactionBegin(
                                                 client, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0);
                                             if (status == 0) {
                                               status = ReadLocked(
                                                   f, 1, DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT);
                                             }
                                             if (status == 0)
                                               status = CreateTestRecord(f, 9, "lost");
                                             return status;
                                           })),
            0);
  int32_t status = -1;
  EXPECT_EQ(Open(DOVEK_OPEN_MODE_NORMAL, &status), nullptr);
  EXPECT_EQ(status, DOVEK_STATUS_CODE_FILE_IN_USE);
  // Taken before Kill, which resets the stored pid to 0.
  const pid_t killed = other.pid();
  other.Kill();
  if (location_.on_server()) {
    // The server drops a dead client's session (and its locks) once it sees the connection
    // close, a moment after the process died.
    const std::string sessions =
        "SELECT count(*) FROM pg_stat_activity WHERE application_name"
        " LIKE 'dovek client % pid " +
        std::to_string(killed) + " %'";
    // Polls for at most about 5 seconds (500 times 10 ms). If the session is still there, the loop
    // just ends and the exclusive open below shows the failure.
    for (int i = 0; i < 500 && location_.server()->Admin(sessions, location_.database()) != "0";
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // An exclusive open is the strictest probe, since a leftover open or pending write of the dead
  // process would refuse it.
  dovek_file file = Open(DOVEK_OPEN_MODE_EXCLUSIVE, &status);
  ASSERT_NE(file, nullptr) << status;
  EXPECT_EQ(ReadLocked(file, 1, DOVEK_LOCK_MODE_SINGLE_NO_WAIT), 0);
  EXPECT_EQ(FindTestRecord(file, 9, &status), "") << "the killed transaction did not commit";
  const std::string changed = TestRecord(1, "changed");
  // Works on record 1, made current by the locked read above; the lookup of the missing key 9 in
  // between must not disturb that.
  EXPECT_EQ(DovekFileRecordUpdate(file, changed.data(), kRecordLength), 0);
  ASSERT_EQ(DovekClientFileClose(client_.get(), file), 0);
  EXPECT_EQ(DovekClientFileDelete(client_.get(), kFile), 0);
}

}  // namespace
}  // namespace dovek::test
