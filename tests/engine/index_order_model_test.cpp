// A randomized test that holds two clients of one file against a model (std::map): creates,
// updates and deletes that succeed or fail on a duplicate key, inside and outside transactions
// that commit or abort, and walks along both indexes by both clients, with the file's integrity
// check now and then. Keys mostly rise with creation, so the indexes keep and break their
// creation-order promise (index_order.h) in every way a transaction can. A failure names the
// seed and the step; DOVEK_MODEL_SEED=N runs that seed alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "records_fixture.h"

namespace dovek::test {
namespace {

// 12-byte records: a key at 0 (index 0, no duplicates), a group at 4 (index 1, duplicates
// allowed), a serial at 8 that names the record.
constexpr int32_t kLength = 12;

struct ModelRecord {
  int32_t key;
  int32_t group;
  int32_t serial;
};
using Records = std::map<int64_t, ModelRecord>;  // by cursor position

std::string Bytes(const ModelRecord& r) { return Le(r.key) + Le(r.group) + Le(r.serial); }

// The serials along `index` as the engine must order them: by key, then by cursor position.
std::vector<int32_t> ExpectedWalk(const Records& records, int32_t index, bool forward) {
  std::vector<std::pair<std::pair<int32_t, int64_t>, int32_t>> order;
  for (const auto& [position, r] : records) {
    order.push_back({{index == 0 ? r.key : r.group, position}, r.serial});
  }
  std::sort(order.begin(), order.end());
  if (!forward) std::reverse(order.begin(), order.end());
  std::vector<int32_t> serials;
  for (const auto& entry : order) serials.push_back(entry.second);
  return serials;
}

std::vector<int32_t> EngineWalk(dovek_file file, int32_t index, bool forward) {
  std::vector<int32_t> serials;
  std::string buffer(kLength, '\0');
  int32_t length = forward ? DovekFileRecordRetrieveFirst(file, index, &buffer[0], kLength, 0)
                           : DovekFileRecordRetrieveLast(file, index, &buffer[0], kLength, 0);
  while (length == kLength) {
    serials.push_back(FromLe<int32_t>(buffer, 8));
    length = forward ? DovekFileRecordRetrieveNext(file, &buffer[0], kLength, 0)
                     : DovekFileRecordRetrievePrevious(file, &buffer[0], kLength, 0);
  }
  EXPECT_EQ(DovekFileGetLastStatusCode(file), DOVEK_STATUS_CODE_END_OF_FILE);
  return serials;
}

// One fresh file and its model. A file's promise, once broken by a commit, stays broken, so a
// run is many short episodes, each on a new file.
class ModelRun {
 public:
  ModelRun(const TestLocation& location, const std::string& name, std::mt19937& random)
      : f_(location, kLength, DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
           {OneSegmentIndex(0, 4, DOVEK_DATA_TYPE_INTEGER),
            OneSegmentIndex(4, 4, DOVEK_DATA_TYPE_INTEGER, DOVEK_DUPLICATE_MODE_ALLOWED)},
           name),
        random_(random) {
    EXPECT_EQ(f_.AllocateClient(&other_, 2, 2), 0);
    clients_[0] = f_.client();
    clients_[1] = other_;
    // Commits that skip the sync keep thousands of them fast; what they change is the same.
    EXPECT_EQ(DovekClientFileClose(f_.client(), f_.file()), 0);
    files_[0] = f_.Open(f_.client(), DOVEK_OPEN_MODE_ACCELERATED);
    files_[1] = f_.Open(other_, DOVEK_OPEN_MODE_ACCELERATED);
  }
  ~ModelRun() { DovekClientFree(other_); }

  void Run(int steps) {
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      OneStep();
      if (::testing::Test::HasFailure()) return;
    }
    if (owner_) EndTransaction(Below(2) == 0);
    // Each client creates a record below every other in both indexes: a client whose hint
    // wrongly says that an index is out of order would leave its promise standing.
    for (int c = 0; c < 2; ++c) {
      const ModelRecord r{-1 - serial_, -1 - serial_, serial_ + 1};
      ++serial_;
      std::string bytes = Bytes(r);
      ASSERT_EQ(DovekFileRecordCreate(files_[c], &bytes[0], kLength), 0);
      committed_[DovekFileGetCursorPosition(files_[c])] = r;
    }
    CheckIntegrity();
    for (int c = 0; c < 2; ++c) {
      for (int32_t index = 0; index < 2; ++index) Walk(c, index, true);
    }
  }

 private:
  int32_t Below(int n) { return static_cast<int32_t>(random_() % static_cast<uint32_t>(n)); }
  Records& View(int c) { return owner_ == c ? working_ : committed_; }

  // Keys and groups mostly lie above every other. One below them breaks the order, and only
  // writes inside transactions (which mostly abort) make such keys, so that a promise lives long
  // enough to be broken and restored many times; the end of each episode breaks it outside. A
  // key already there makes the write fail.
  int32_t PickKey(const Records& records) {
    int32_t greatest = 0;
    for (const auto& entry : records) greatest = std::max(greatest, entry.second.key);
    const int32_t roll = Below(20);
    if (roll < 3 && !records.empty()) {
      return std::next(records.begin(), Below(static_cast<int>(records.size())))->second.key;
    }
    if (roll < 8 && owner_) return Below(greatest + 1);
    return greatest + 1 + Below(10);
  }
  int32_t PickGroup(const Records& records) {
    int32_t greatest = 0;
    for (const auto& entry : records) greatest = std::max(greatest, entry.second.group);
    return owner_ && Below(4) == 0 ? Below(greatest + 1) : greatest + Below(2);
  }
  static bool KeyTaken(const Records& records, int32_t key, int64_t except) {
    for (const auto& [position, r] : records) {
      if (r.key == key && position != except) return true;
    }
    return false;
  }

  void OneStep() {
    // Writes go through the transaction's owner while one is open: the other client would wait
    // for the write lock and get FILE_LOCKED.
    const int c = owner_ ? *owner_ : Below(2);
    const int32_t roll = Below(24);
    if (roll < 3) {
      if (owner_) {
        if (roll == 0) EndTransaction(Below(4) == 0);
      } else {
        ASSERT_EQ(DovekClientTransactionBegin(clients_[c], DOVEK_TRANSACTION_MODE_CONCURRENT, 0),
                  0);
        owner_ = c;
        working_ = committed_;
      }
    } else if (roll < 10) {
      Create(c);
    } else if (roll < 13) {
      UpdateOrDelete(c);
    } else if (roll < 23) {
      // Mostly the writer, which sees its own uncommitted writes.
      Walk(Below(3) == 0 ? 1 - c : c, Below(2), Below(4) != 0);
    } else {
      CheckIntegrity();
    }
  }

  void EndTransaction(bool commit) {
    const int c = *owner_;
    if (commit) {
      ASSERT_EQ(DovekClientTransactionEnd(clients_[c]), 0);
      committed_ = working_;
    } else {
      ASSERT_EQ(DovekClientTransactionAbort(clients_[c]), 0);
    }
    owner_.reset();
  }

  void Create(int c) {
    Records& records = View(c);
    const ModelRecord r{PickKey(records), PickGroup(records), ++serial_};
    std::string bytes = Bytes(r);
    const int32_t status = DovekFileRecordCreate(files_[c], &bytes[0], kLength);
    if (KeyTaken(records, r.key, 0)) {
      ASSERT_EQ(status, DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE) << "key " << r.key;
      return;
    }
    ASSERT_EQ(status, 0) << "key " << r.key;
    records[DovekFileGetCursorPosition(files_[c])] = r;
  }

  void UpdateOrDelete(int c) {
    Records& records = View(c);
    if (records.empty()) return;
    const auto it = std::next(records.begin(), Below(static_cast<int>(records.size())));
    std::string buffer(kLength, '\0');
    ASSERT_EQ(
        DovekFileRecordRetrieveByCursorPosition(files_[c], 0, it->first, &buffer[0], kLength, 0),
        kLength);
    // An update changes keys, which breaks the order: outside transactions records only go.
    if (!owner_ || Below(3) == 0) {
      ASSERT_EQ(DovekFileRecordDelete(files_[c]), 0);
      records.erase(it);
      return;
    }
    const ModelRecord r{PickKey(records), PickGroup(records), ++serial_};
    const std::string bytes = Bytes(r);
    const int32_t status = DovekFileRecordUpdate(files_[c], bytes.data(), kLength);
    if (KeyTaken(records, r.key, it->first)) {
      ASSERT_EQ(status, DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE) << "key " << r.key;
      return;
    }
    ASSERT_EQ(status, 0) << "key " << r.key;
    it->second = r;
  }

  void Walk(int c, int32_t index, bool forward) {
    SCOPED_TRACE("client " + std::to_string(c) + " walks index " + std::to_string(index) +
                 (forward ? " forward" : " backward"));
    EXPECT_EQ(EngineWalk(files_[c], index, forward), ExpectedWalk(View(c), index, forward));
  }

  // The check reads the committed file on a connection of its own. On a server it goes through
  // the client's session, which refuses it while the client's own transaction is open there
  // (TRANSACTION_ACTIVE, dovekC.h): then the other client checks.
  void CheckIntegrity() {
    char report[512] = {};
    const int checker = f_.location().on_server() && owner_ == 0 ? 1 : 0;
    EXPECT_EQ(
        DovekClientFileCheckIntegrity(clients_[checker], f_.path().c_str(), report, sizeof report),
        0)
        << report;
  }

  RecordFile f_;
  dovek_client other_ = nullptr;
  dovek_client clients_[2] = {};
  dovek_file files_[2] = {};
  std::mt19937& random_;
  Records committed_;
  Records working_;           // the owner's view while its transaction is open
  std::optional<int> owner_;  // the client whose transaction is open
  int32_t serial_ = 0;
};

TEST(IndexOrderModel, TwoClientsAgreeWithAMapModelThroughFailedWritesAndAborts) {
  std::vector<uint32_t> seeds = {1, 2, 3, 4};
  if (const char* chosen = std::getenv("DOVEK_MODEL_SEED")) {
    seeds = {static_cast<uint32_t>(std::strtoul(chosen, nullptr, 10))};
  }
  for (const uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (DOVEK_MODEL_SEED=" + std::to_string(seed) +
                 " runs it alone)");
    std::mt19937 random(seed);
    const TestLocation location;  // one for the seed's episodes, each on a file of its own
    for (int episode = 0; episode < 30; ++episode) {
      SCOPED_TRACE("episode " + std::to_string(episode));
      ModelRun(location, "episode" + std::to_string(episode) + ".dvk", random).Run(50);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace dovek::test
