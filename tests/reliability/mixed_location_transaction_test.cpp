// One client with files on local disk and on a server open at once, and a transaction that
// writes both: it commits in both, aborts in neither, and at TransactionEnd the server's part
// ends first, so that a server that refuses the commit (a session ended under it) leaves the
// local part rolled back too, and a crash between the two parts leaves the server's part
// committed and the local part rolled back, as dovekC.h states.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "dovekC.h"
#include "fault_injection.h"
#include "pg_test_server.h"
#include "reliability_support.h"
#include "temp_directory.h"

namespace dovek::test {
namespace {

constexpr int32_t kPayload = 40;

// Where the test's files are: local ones in a fresh directory, remote ones in a fresh database.
class MixedLocations {
 public:
  explicit MixedLocations(const PgTestServer& server)
      : database_(server), login_(server.Uri(database_.name())) {}
  const std::string& login() const { return login_; }
  const std::string& local_directory() const { return directory_.path(); }
  // Local names are relative to the client's current directory (the local directory).
  std::string Local(const std::string& name) const { return name; }
  std::string Remote(const std::string& name) const { return login_ + "/dir/" + name; }

 private:
  TempDirectory directory_;
  ScratchDatabase database_;
  std::string login_;
};

// A client in the local directory, logged in to the server.
struct MixedClient {
  explicit MixedClient(const MixedLocations& where) : engine(where.local_directory()) {
    status = engine.status();
    if (status == 0) status = DovekClientLogin(engine.get(), where.login().c_str());
  }
  dovek_client get() const { return engine.get(); }
  EngineClient engine;
  int32_t status = 0;
};

struct Files {
  Files(dovek_client client, const std::vector<std::string>& names) : client(client) {
    for (const std::string& name : names) {
      dovek_file file = nullptr;
      if (status == 0) {
        status = DovekClientFileOpen(client, &file, name.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                                     DOVEK_LOCATION_MODE_DEFAULT);
      }
      files.push_back(file);
    }
  }
  ~Files() {
    for (dovek_file file : files) {
      if (file != nullptr) DovekClientFileClose(client, file);
    }
  }
  dovek_client client;
  std::vector<dovek_file> files;
  int32_t status = 0;
};

// Makes every file of `names`.
void CreateFiles(const MixedLocations& where, const std::vector<std::string>& names) {
  MixedClient client(where);
  ASSERT_EQ(client.status, 0);
  for (const std::string& name : names) ASSERT_EQ(CreateRecordFile(client.get(), name), 0) << name;
}

// Begins a transaction and writes a record with `key` to each file, in the order given.
int32_t WriteEach(Files& open, int64_t key) {
  int32_t status = DovekClientTransactionBegin(open.client, DOVEK_TRANSACTION_MODE_EXCLUSIVE, 0);
  for (dovek_file file : open.files) {
    std::string record = MakeRecord(key, 1, kPayload);
    if (status == 0) status = DovekFileRecordCreate(file, &record[0], (int32_t)record.size());
  }
  return status;
}

// The keys of each file, as a new client reads them: "1 2" per file, "error N" when it fails.
std::vector<std::string> KeysOf(const MixedLocations& where,
                                const std::vector<std::string>& names) {
  MixedClient client(where);
  std::vector<std::string> keys;
  for (const std::string& name : names) {
    Files open(client.get(), {name});
    std::map<int64_t, std::string> records;
    int32_t status = client.status != 0 ? client.status : open.status;
    if (status == 0) status = ReadAllRecords(open.files[0], &records);
    std::string seen;
    for (const auto& entry : records)
      seen += (seen.empty() ? "" : " ") + std::to_string(entry.first);
    keys.push_back(status == 0 ? seen : "error " + std::to_string(status));
  }
  return keys;
}

std::vector<std::string> Repeat(const std::string& keys, size_t count) {
  return std::vector<std::string>(count, keys);
}

// The server's sessions of `client` in this process, ended by the administrator.
void TerminateSessions(const PgTestServer& server, dovek_client client) {
  server.Admin(
      "SELECT count(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE "
      "application_name LIKE 'dovek client " +
      std::to_string(DovekClientGetClientIdentifier(client)) + " pid " + std::to_string(getpid()) +
      " host %'");
}

// The orders in which a transaction first writes its files: each must end the same way.
struct Order {
  const char* what;
  std::vector<std::string> names;  // L... local, R... remote
};

std::vector<std::string> Names(const MixedLocations& where, const std::vector<std::string>& codes) {
  std::vector<std::string> names;
  for (const std::string& code : codes) {
    names.push_back(code[0] == 'L' ? where.Local(code + ".dvk") : where.Remote(code));
  }
  return names;
}

// The files of one order, made afresh.
struct OrderFiles {
  OrderFiles(const PgTestServer& server, const std::vector<std::string>& codes)
      : where(server), names(Names(where, codes)) {
    CreateFiles(where, names);
  }
  MixedLocations where;
  std::vector<std::string> names;
};

// A client with every file of `files` open.
struct OpenClient {
  explicit OpenClient(const OrderFiles& files)
      : client(files.where), open(client.get(), files.names) {}
  int32_t status() const { return client.status != 0 ? client.status : open.status; }
  dovek_client get() const { return client.get(); }
  MixedClient client;
  Files open;
};

const std::vector<Order>& Orders() {
  static const std::vector<Order> orders = {
      {"local, then server", {"L1", "R1"}},
      {"server, then local", {"R1", "L1"}},
      {"two local files around a server file", {"L1", "R1", "L2"}},
      {"two files of the server and two local ones", {"R1", "L1", "R2", "L2"}},
  };
  return orders;
}

TEST(MixedLocationTransaction, CommitLandsInEveryFileAndAbortInNone) {
  DOVEK_REQUIRE_PG_SERVER(server);
  for (const Order& order : Orders()) {
    SCOPED_TRACE(order.what);
    OrderFiles files(server, order.names);
    OpenClient client(files);
    ASSERT_EQ(client.status(), 0);

    ASSERT_EQ(WriteEach(client.open, 1), 0);
    ASSERT_EQ(DovekClientTransactionAbort(client.get()), 0);
    EXPECT_EQ(KeysOf(files.where, files.names), Repeat("", files.names.size()));

    ASSERT_EQ(WriteEach(client.open, 2), 0);
    ASSERT_EQ(DovekClientTransactionEnd(client.get()), 0);
    EXPECT_EQ(KeysOf(files.where, files.names), Repeat("2", files.names.size()));
  }
}

// The server's session ends before TransactionEnd (the server takes its part back): the
// commit reports it, and the local files keep nothing of the transaction either.
TEST(MixedLocationTransaction, AServerThatLosesItsPartLeavesTheLocalPartRolledBack) {
  DOVEK_REQUIRE_PG_SERVER(server);
  for (const Order& order : Orders()) {
    SCOPED_TRACE(order.what);
    OrderFiles files(server, order.names);
    {
      OpenClient client(files);
      ASSERT_EQ(client.status(), 0);
      ASSERT_EQ(WriteEach(client.open, 1), 0);
      TerminateSessions(server, client.get());
      EXPECT_EQ(DovekClientTransactionEnd(client.get()), DOVEK_STATUS_CODE_IO_ERROR);
    }
    EXPECT_EQ(KeysOf(files.where, files.names), Repeat("", files.names.size()));
  }
}

// A local part that fails to commit after the server's part committed: TransactionEnd gives the
// local failure, the server's files hold the transaction and the local ones do not.
TEST(MixedLocationTransaction, ALocalFailureAfterTheServerCommittedIsReported) {
  DOVEK_REQUIRE_PG_SERVER(server);
  FaultVfs::Register();
  FaultVfs::Disarm();
  OrderFiles files(server, {"L1", "R1"});
  {
    OpenClient client(files);
    ASSERT_EQ(client.status(), 0);
    ASSERT_EQ(WriteEach(client.open, 1), 0);
    FaultVfs::Arm(FaultKind::kWrite, 1, /*persistent=*/true);
    const int32_t status = DovekClientTransactionEnd(client.get());
    FaultVfs::Disarm();
    EXPECT_EQ(status, DOVEK_STATUS_CODE_IO_ERROR);
  }
  EXPECT_EQ(KeysOf(files.where, files.names), (std::vector<std::string>{"", "1"}));
}

// A writer killed between the two parts: after the server committed, at the first write of the
// local part's commit. The server's part stays; the local file, at its next open, holds nothing
// of the transaction.
TEST(MixedLocationTransaction, ACrashBetweenThePartsLeavesTheServerPartOnly) {
  DOVEK_REQUIRE_PG_SERVER(server);
  FaultVfs::Register();
  FaultVfs::Disarm();
  for (const Order& order : Orders()) {
    SCOPED_TRACE(order.what);
    OrderFiles files(server, order.names);
    ChildProcess committer([&](int report_fd) {
      OpenClient client(files);
      if (client.status() != 0 || WriteEach(client.open, 1) != 0) {
        Report(report_fd, "could not write");
        return;
      }
      // Every local file's commit writes its log; the first such write is the crash.
      FaultVfs::StopAtWriteTo("-wal");
      Report(report_fd, "ended with " + std::to_string(DovekClientTransactionEnd(client.get())));
    });
    const int status = committer.Wait();
    const std::vector<std::string> lines = committer.DrainLines();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << (lines.empty() ? "" : lines[0]);
    std::vector<std::string> expected;
    for (const std::string& code : order.names) expected.push_back(code[0] == 'R' ? "1" : "");
    EXPECT_EQ(KeysOf(files.where, files.names), expected);
  }
}

}  // namespace
}  // namespace dovek::test
