// The rows of a remote file held against a simple model (a map by cursor position): random
// inserts, updates and deletes with keys that probe the byte order (0x00, 0x7F, 0x80, 0xFF,
// prefixes, empty keys, null keys, duplicates), then every walk, range, count and point read
// compared with the model's answer. Beside it: a unique index's refusal, and positions that a
// rolled-back insert used are never given again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dovekC.h"
#include "pg_file_schema.h"
#include "pg_rows.h"
#include "pg_session.h"
#include "pg_test_server.h"
#include "remote_sessions.h"

namespace dovek::test {
namespace {

using engine::FileDefinition;
using engine::IndexDefinition;
using engine::KeyColumnValue;
using engine::KeyRange;
using engine::PgRows;
using engine::RecordRow;
using engine::VisitedRow;

struct ModelRow {
  std::string data;
  bool null = false;
  std::string key;
};
using Model = std::map<int64_t, ModelRow>;

// One row as a walk or lookup gave it.
using Seen = std::tuple<int64_t, std::string, std::string>;  // position, key, data

IndexDefinition KeyIndex(bool duplicates) {
  IndexDefinition index;
  index.number = 0;
  index.column = "key_0";
  index.spec.duplicates_allowed = duplicates;
  engine::KeySegmentSpec segment;
  segment.length = 4;
  segment.data_type = DOVEK_DATA_TYPE_BINARY;
  index.spec.segments = {segment};
  return index;
}

class RemoteRowsTest : public ::testing::Test {
 protected:
  // Makes a file with one index over key_0 (unique: the store refuses duplicates).
  void Open(const PgTestServer& server, bool unique, int64_t batch_rows = 7) {
    database_ = std::make_unique<ScratchDatabase>(server);
    const std::string uri = server.Uri(database_->name());
    ASSERT_EQ(DovekClientAllocate(&client_, 1, 1), 0);
    ASSERT_EQ(DovekClientLogin(client_, uri.c_str()), 0);
    session_ = engine::FindRemoteSession(DovekClientGetClientIdentifier(client_), uri);
    ASSERT_NE(session_, nullptr);
    index_ = KeyIndex(!unique);
    FileDefinition definition;
    definition.fixed_record_length = 4;
    int32_t id = 0;
    ASSERT_EQ(engine::CreateRemoteFile(*session_, "/rows", definition, &index_, unique,
                                       DOVEK_CREATE_MODE_NO_OVERWRITE, &id),
              0);
    // Small batches, so that the walks of the tests cross from one batch to the next.
    rows_ = std::make_unique<PgRows>(*session_, id, batch_rows);
  }
  void TearDown() override {
    rows_.reset();
    if (client_ != nullptr) DovekClientFree(client_);
  }
  std::vector<KeyColumnValue> Columns(const ModelRow& row) const {
    KeyColumnValue column;
    column.index = &index_;
    column.null = row.null;
    column.value = row.key;
    return {column};
  }
  // Every row of a walk, as (position, key, data).
  std::vector<Seen> Walk(const IndexDefinition* index, bool forward, bool from_end,
                         int64_t position, const std::string& key, int64_t limit,
                         bool* ran_out = nullptr, size_t stop_after = SIZE_MAX) {
    std::vector<Seen> seen;
    bool reached_end = false;
    EXPECT_EQ(rows_->VisitRows(
                  index, forward, from_end, position, key, limit, true,
                  [&](const VisitedRow& row) {
                    seen.emplace_back(
                        row.cursor_position,
                        std::string(reinterpret_cast<const char*>(row.key), row.key_length),
                        std::string(reinterpret_cast<const char*>(row.data), row.data_length));
                    return seen.size() < stop_after;
                  },
                  &reached_end),
              0);
    if (ran_out != nullptr) *ran_out = reached_end;
    return seen;
  }

  std::unique_ptr<ScratchDatabase> database_;
  dovek_client client_ = nullptr;
  engine::PgSession* session_ = nullptr;
  IndexDefinition index_;
  std::unique_ptr<PgRows> rows_;
};

// The model's rows along the index (key, then position) or along none (position).
std::vector<Seen> ModelOrder(const Model& model, bool along_index, bool forward) {
  std::vector<Seen> order;
  for (const auto& [position, row] : model) {
    if (along_index && row.null) continue;
    order.emplace_back(position, along_index ? row.key : "", row.data);
  }
  if (along_index) {
    std::sort(order.begin(), order.end(), [](const Seen& a, const Seen& b) {
      return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
    });
  }
  if (!forward) std::reverse(order.begin(), order.end());
  return order;
}

std::string RandomBytes(std::mt19937& random, size_t most) {
  static const char kBytes[] = {'\x00', '\x01', '\x7f', '\x80', '\xff'};
  std::string bytes(random() % (most + 1), '\0');
  for (char& c : bytes) c = kBytes[random() % sizeof kBytes];
  return bytes;
}

// With duplicates allowed, and with a unique index (whose walks the server orders by the key
// alone: the row with a place's key but another position must still come where (key, position)
// puts it).
class RemoteRowsModelTest : public RemoteRowsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RemoteRowsModelTest, AgreeWithAMapModel) {
  DOVEK_REQUIRE_PG_SERVER(server);
  const bool unique = GetParam();
  Open(server, unique);
  std::mt19937 random(20261225);
  Model model;
  int64_t largest = 0;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const unsigned choice = random() % 4;
    ModelRow row{RandomBytes(random, 40), random() % 7 == 0, RandomBytes(random, 3)};
    if (row.null) row.key.clear();
    // Where the index is unique, another row holding the key refuses the write.
    auto taken_by_other = [&](int64_t except) {
      return unique && !row.null && std::any_of(model.begin(), model.end(), [&](const auto& entry) {
               return entry.first != except && !entry.second.null && entry.second.key == row.key;
             });
    };
    if (choice <= 1 || model.empty()) {
      int64_t position = 0;
      if (taken_by_other(0)) {
        EXPECT_EQ(rows_->InsertRow(row.data, Columns(row), &position),
                  DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
        continue;
      }
      ASSERT_EQ(rows_->InsertRow(row.data, Columns(row), &position), 0);
      EXPECT_GT(position, largest) << "positions only grow";
      largest = position;
      model[position] = row;
    } else {
      // An existing row, or now and then one that is not there.
      auto it = model.begin();
      std::advance(it, random() % model.size());
      const int64_t position = random() % 5 == 0 ? largest + 1 : it->first;
      const bool there = model.count(position) == 1;
      if (choice == 2) {
        const bool refused = taken_by_other(position);
        EXPECT_EQ(rows_->UpdateRow(position, row.data, Columns(row)),
                  refused  ? DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE
                  : !there ? DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND
                           : 0);
        if (there && !refused) model[position] = row;
      } else {
        EXPECT_EQ(rows_->DeleteRow(position), there ? 0 : DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
        model.erase(position);
      }
    }
  }
  // Whole walks in both directions, along the index and along none.
  const IndexDefinition* along[] = {nullptr, &index_};
  for (const IndexDefinition* index : along) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::string(index ? "index" : "none") + (forward ? " forward" : " backward"));
      bool ran_out = false;
      const std::vector<Seen> expected = ModelOrder(model, index, forward);
      EXPECT_EQ(Walk(index, forward, true, 0, "", -1, &ran_out), expected);
      EXPECT_TRUE(ran_out);
      // A visitor that stops ends the walk there, which did not run out.
      const std::vector<Seen> part = Walk(index, forward, true, 0, "", -1, &ran_out, 10);
      EXPECT_EQ(part, std::vector<Seen>(expected.begin(), expected.begin() + 10));
      EXPECT_FALSE(ran_out);
    }
  }
  // Walks from places (keys that are and are not there, between duplicates), with limits.
  for (int probe = 0; probe < 60; ++probe) {
    const bool along_index = probe % 2 == 0;
    const bool forward = probe % 4 < 2;
    const std::string key = RandomBytes(random, 3);
    const int64_t position = static_cast<int64_t>(random() % (largest + 2));
    const int64_t limit = 1 + random() % 6;
    SCOPED_TRACE(probe);
    std::vector<Seen> expected;
    for (const Seen& row : ModelOrder(model, along_index, forward)) {
      const auto place = std::make_tuple(key, position);
      const auto here = std::make_tuple(std::get<1>(row), std::get<0>(row));
      const bool beyond =
          along_index ? (forward ? here > place : here < place)
                      : (forward ? std::get<0>(row) > position : std::get<0>(row) < position);
      if (beyond && static_cast<int64_t>(expected.size()) < limit) expected.push_back(row);
    }
    bool ran_out = false;
    EXPECT_EQ(Walk(along_index ? &index_ : nullptr, forward, false, position, key, limit, &ran_out),
              expected);
    if (static_cast<int64_t>(expected.size()) < limit) {
      EXPECT_TRUE(ran_out);
    }
  }
  // Ranges, counts and point reads.
  for (int probe = 0; probe < 60; ++probe) {
    SCOPED_TRACE(probe);
    KeyRange range;
    range.has_lower = random() % 3 != 0;
    range.lower = RandomBytes(random, 2);
    range.has_upper = random() % 3 != 0;
    range.upper = RandomBytes(random, 2);
    const bool forward = probe % 2 == 0;
    const Seen* expected = nullptr;
    const std::vector<Seen> order = ModelOrder(model, true, forward);
    for (const Seen& row : order) {
      const std::string& key = std::get<1>(row);
      if ((!range.has_lower || key >= range.lower) && (!range.has_upper || key < range.upper)) {
        expected = &row;
        break;
      }
    }
    RecordRow found;
    const int32_t status = rows_->FindInRange(index_, range, forward, true, &found);
    if (expected == nullptr) {
      EXPECT_EQ(status, DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
    } else {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(Seen(found.cursor_position, found.key_column, found.data), *expected);
    }
    int64_t count = -1;
    ASSERT_EQ(rows_->CountRows(&index_, false, range.lower, 0, &count), 0);
    EXPECT_EQ(count, std::count_if(order.begin(), order.end(), [&](const Seen& row) {
                return std::get<1>(row) < range.lower;
              }));
    const int64_t position = static_cast<int64_t>(random() % (largest + 2));
    ASSERT_EQ(rows_->CountRows(nullptr, false, "", position, &count), 0);
    EXPECT_EQ(count, std::distance(model.begin(), model.lower_bound(position)));
    RecordRow read;
    const auto there = model.find(position);
    ASSERT_EQ(rows_->ReadRowAt(&index_, position, &read),
              there != model.end() ? 0 : DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
    if (there != model.end()) {
      EXPECT_EQ(read.data, there->second.data);
      EXPECT_EQ(read.key_column, there->second.key);
    }
  }
  int64_t count = -1;
  ASSERT_EQ(rows_->CountRows(nullptr, true, "", 0, &count), 0);
  EXPECT_EQ(count, static_cast<int64_t>(model.size()));
  ASSERT_EQ(rows_->CountRows(&index_, true, "", 0, &count), 0);
  EXPECT_EQ(count, static_cast<int64_t>(ModelOrder(model, true, true).size()));
}

INSTANTIATE_TEST_SUITE_P(Duplicates, RemoteRowsModelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UniqueIndex" : "DuplicatesAllowed";
                         });

TEST_F(RemoteRowsTest, AUniqueIndexRefusesADuplicateAndARolledBackInsertLeavesAGap) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server, true);
  const ModelRow first{"one", false, std::string("\x00\x01", 2)};
  int64_t position = 0;
  ASSERT_EQ(rows_->InsertRow(first.data, Columns(first), &position), 0);
  int64_t again = 0;
  EXPECT_EQ(rows_->InsertRow("two", Columns(first), &again), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  // Null keys are no values of the index: any number of them.
  const ModelRow null_key{"three", true, ""};
  ASSERT_EQ(rows_->InsertRow(null_key.data, Columns(null_key), &again), 0);
  ASSERT_EQ(rows_->InsertRow(null_key.data, Columns(null_key), &again), 0);
  const ModelRow second{"four", false, std::string("\x00\x01\x00", 3)};
  int64_t rolled_back = 0;
  {
    engine::PgTransaction transaction(*session_);
    ASSERT_EQ(transaction.Begin(), 0);
    ASSERT_EQ(rows_->InsertRow(second.data, Columns(second), &rolled_back), 0);
    EXPECT_EQ(rows_->UpdateRow(rolled_back, "four", Columns(first)),
              DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  }  // rolled back
  RecordRow row;
  EXPECT_EQ(rows_->ReadRowAt(nullptr, rolled_back, &row), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  ASSERT_EQ(rows_->InsertRow(second.data, Columns(second), &again), 0);
  EXPECT_GT(again, rolled_back) << "a position is never given twice";
  // A key column that is not the engine's never reaches a statement.
  IndexDefinition foreign = index_;
  foreign.column = "key_0; DROP TABLE x";
  EXPECT_EQ(rows_->ReadRowAt(&foreign, position, &row), DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION);
}

// A walk's statement is prepared once per session: it goes on answering after its key column
// was dropped and made again with other values, as an index dropped and built again leaves it.
TEST_F(RemoteRowsTest, AWalkAnswersAfterItsKeyColumnWasMadeAgain) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server, false);
  std::vector<int64_t> positions(3);
  for (int i = 0; i < 3; ++i) {
    const ModelRow row{"r" + std::to_string(i), false, std::string(1, static_cast<char>('c' - i))};
    ASSERT_EQ(rows_->InsertRow(row.data, Columns(row), &positions[i]), 0);
  }
  const std::vector<Seen> before = {
      {positions[2], "a", "r2"}, {positions[1], "b", "r1"}, {positions[0], "c", "r0"}};
  EXPECT_EQ(Walk(&index_, true, true, 0, "", -1), before);
  EXPECT_EQ(Walk(&index_, true, true, 0, "", -1), before) << "the prepared statement";
  int32_t id = 0;
  ASSERT_EQ(engine::FindRemoteFile(*session_, "/rows", &id), 0);
  const std::string table = engine::RemoteFileSchema(id) + ".dovek_records";
  ASSERT_EQ(session_->Execute(("ALTER TABLE " + table + " DROP COLUMN key_0; ALTER TABLE " + table +
                               " ADD COLUMN key_0 bytea; UPDATE " + table + " SET key_0 = data")
                                  .c_str()),
            0);
  ASSERT_EQ(engine::CreateIndexStructure(*session_, engine::RemoteFileSchema(id), index_, false),
            0);
  const std::vector<Seen> after = {
      {positions[0], "r0", "r0"}, {positions[1], "r1", "r1"}, {positions[2], "r2", "r2"}};
  EXPECT_EQ(Walk(&index_, true, true, 0, "", -1), after);
}

// Inside a snapshot a full batch sends the next one ahead: a walk that goes on takes its rows,
// and any other use of the session first drops them, so that the walk still sees the session's
// own write made between two batches.
TEST_F(RemoteRowsTest, AWalkReadsAheadInASnapshotAndSeesItsOwnWriteBetweenBatches) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server, false);
  Model model;
  for (int i = 0; i < 30; ++i) {
    const ModelRow row{"d" + std::to_string(i), false, std::string(1, static_cast<char>('a' + i))};
    int64_t position = 0;
    ASSERT_EQ(rows_->InsertRow(row.data, Columns(row), &position), 0);
    model[position] = row;
  }
  engine::PgTransaction transaction(*session_);
  ASSERT_EQ(transaction.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ"), 0);
  rows_->SetSnapshot(true);
  std::vector<Seen> walked = Walk(&index_, true, true, 0, "", 7);
  // A batch that goes on from the last one's end, taking the rows sent ahead where they are.
  auto go_on = [&](size_t count) {
    const Seen last = walked.back();
    const std::vector<Seen> more =
        Walk(&index_, true, false, std::get<0>(last), std::get<1>(last), 7);
    EXPECT_EQ(more.size(), count);
    walked.insert(walked.end(), more.begin(), more.end());
  };
  go_on(7);
  ASSERT_TRUE(session_->HasAhead());
  EXPECT_EQ(PQtransactionStatus(session_->connection()), PQTRANS_INTRANS)
      << "the connection is handed out with nothing waiting on it";
  EXPECT_FALSE(session_->HasAhead());
  go_on(7);
  ASSERT_TRUE(session_->HasAhead());
  // The session's own write just after the place drops the batch sent ahead, which lacks it.
  const ModelRow inserted{"new", false, std::string(1, static_cast<char>('a' + 21)) + "+"};
  int64_t position = 0;
  ASSERT_EQ(rows_->InsertRow(inserted.data, Columns(inserted), &position), 0);
  model[position] = inserted;
  EXPECT_FALSE(session_->HasAhead());
  go_on(7);
  ASSERT_TRUE(session_->HasAhead());
  go_on(3);
  EXPECT_EQ(walked, ModelOrder(model, true, true));
}

// Inside a snapshot the rows a walk was given but has not visited, and the batch sent after
// them, serve the calls that go on from its last row, whatever limit each gives: only the
// batch sent ahead costs a round trip. A walk from another place, or any other use of the
// session, drops them, and the walk still finds every row where the model puts it.
TEST_F(RemoteRowsTest, AWalkGoesOnFromTheRowsItHoldsWhateverItsLimitsUntilTheSessionIsUsed) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server, false);
  Model model;
  for (int i = 0; i < 40; ++i) {
    const ModelRow row{"d" + std::to_string(i), false, std::string(1, static_cast<char>('A' + i))};
    int64_t position = 0;
    ASSERT_EQ(rows_->InsertRow(row.data, Columns(row), &position), 0);
    model[position] = row;
  }
  engine::PgTransaction transaction(*session_);
  ASSERT_EQ(transaction.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ"), 0);
  rows_->SetSnapshot(true);
  uint64_t trips = session_->round_trips();
  std::vector<Seen> walked = Walk(&index_, true, true, 0, "", 3);
  EXPECT_EQ(session_->round_trips() - trips, 3u)
      << "the batch, and the next one's statement prepared and sent ahead";
  // Goes on from the last row walked, with `limit`: the round trips that cost.
  auto go_on = [&](int64_t limit) {
    const Seen last = walked.back();
    trips = session_->round_trips();
    const std::vector<Seen> more =
        Walk(&index_, true, false, std::get<0>(last), std::get<1>(last), limit);
    walked.insert(walked.end(), more.begin(), more.end());
    return session_->round_trips() - trips;
  };
  EXPECT_EQ(go_on(2), 1u) << "takes the 7 rows sent ahead, sends the next 7";
  EXPECT_EQ(go_on(2), 0u);
  EXPECT_EQ(go_on(1), 0u);
  EXPECT_EQ(go_on(5), 1u) << "the 2 rows held, then the 7 sent ahead";
  // A walk from elsewhere drops what was held; the first walk then goes on with a batch of its
  // own, from its place.
  EXPECT_EQ(Walk(&index_, false, true, 0, "", 2).size(), 2u);
  EXPECT_EQ(go_on(4), 2u);
  EXPECT_EQ(go_on(3), 1u) << "the walk reads ahead again: takes the 7 rows sent, sends the next";
  EXPECT_EQ(go_on(3), 0u);
  // The session used otherwise (a look at the transaction with the connection) drops them too.
  EXPECT_EQ(PQtransactionStatus(session_->connection()), PQTRANS_INTRANS);
  EXPECT_EQ(go_on(2), 2u);
  EXPECT_EQ(go_on(-1), 2u) << "one batch sent ahead for each full one taken";
  EXPECT_EQ(walked, ModelOrder(model, true, true));
}

// A batch sent ahead grows step by step while a walk's appetite is unknown, and takes at once
// the rows a walk is known to want: a round trip for each step would cost the walk more than
// the server's work.
TEST_F(RemoteRowsTest, AWalkAsksAtOnceForTheRowsItIsKnownToWant) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server, false, 256);
  Model model;
  for (int i = 0; i < 300; ++i) {
    const std::string key = {'k', static_cast<char>(i >> 8), static_cast<char>(i & 0xFF)};
    const ModelRow row{"d" + std::to_string(i), false, key};
    int64_t position = 0;
    ASSERT_EQ(rows_->InsertRow(row.data, Columns(row), &position), 0);
    model[position] = row;
  }
  engine::PgTransaction transaction(*session_);
  ASSERT_EQ(transaction.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ"), 0);
  rows_->SetSnapshot(true);
  std::vector<Seen> expected = ModelOrder(model, true, true);
  expected.resize(251);
  // Twice: the first time also prepares each statement once for the session.
  for (int round = 0; round < 2; ++round) {
    std::vector<Seen> walked = Walk(&index_, true, true, 0, "", 1);
    ASSERT_EQ(walked.size(), 1u);
    const uint64_t trips = session_->round_trips();
    const std::vector<Seen> more =
        Walk(&index_, true, false, std::get<0>(walked.back()), std::get<1>(walked.back()), 250);
    if (round == 1) {
      EXPECT_EQ(session_->round_trips() - trips, 2u)
          << "the 16 rows sent ahead, then the 234 rows more in one batch, and the next one sent";
    }
    walked.insert(walked.end(), more.begin(), more.end());
    EXPECT_EQ(walked, expected);
  }
}

// A statement deferred between two calls of a walk (a rollback to a savepoint, which a write
// inside a transaction defers) drops the batch sent ahead: its rows hold a write that the
// rollback takes back.
TEST_F(RemoteRowsTest, AWalkDoesNotServeRowsSentAheadOfADeferredRollback) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server, false);
  Model model;
  for (int i = 0; i < 10; ++i) {
    const ModelRow row{"d" + std::to_string(i), false, std::string(1, static_cast<char>('a' + i))};
    int64_t position = 0;
    ASSERT_EQ(rows_->InsertRow(row.data, Columns(row), &position), 0);
    model[position] = row;
  }
  engine::PgTransaction transaction(*session_);
  ASSERT_EQ(transaction.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ"), 0);
  rows_->SetSnapshot(true);
  ASSERT_EQ(session_->Execute("SAVEPOINT taken_back"), 0);
  // Comes right after the second row along the index, so the batch sent ahead of the walk's
  // second call holds it.
  const ModelRow inserted{"gone", false, "b+"};
  int64_t position = 0;
  ASSERT_EQ(rows_->InsertRow(inserted.data, Columns(inserted), &position), 0);
  // From before every key: the statement of the batch sent ahead is the one this batch ran.
  std::vector<Seen> walked = Walk(&index_, true, false, 0, "", 2);
  ASSERT_TRUE(session_->HasAhead());
  session_->Defer("ROLLBACK TO SAVEPOINT taken_back");
  const Seen last = walked.back();
  const std::vector<Seen> more =
      Walk(&index_, true, false, std::get<0>(last), std::get<1>(last), 2);
  walked.insert(walked.end(), more.begin(), more.end());
  const std::vector<Seen> expected = ModelOrder(model, true, true);
  EXPECT_EQ(walked, std::vector<Seen>(expected.begin(), expected.begin() + 4));
}

}  // namespace
}  // namespace dovek::test
