// The per-file store of a file on a server, through the store's interface: the definition and
// its version, index builds (a unique index refused over duplicates), lookups by key, position
// and rank, bulk inserts all or nothing, AUTOINCREMENT marks, the change counter, savepoints, and
// the write locks between two sessions (two writers go on side by side; one that holds the whole
// file keeps the other out after its bounded wait; a read snapshot that another commit made stale
// cannot be raised to write, and one raised holds the whole file).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dovekC.h"
#include "pg_file_schema.h"
#include "pg_file_store.h"
#include "pg_session.h"
#include "pg_test_server.h"
#include "remote_sessions.h"

namespace dovek::test {
namespace {

using engine::FileDefinition;
using engine::FileStore;
using engine::IndexDefinition;
using engine::KeyColumnValue;
using engine::PgFileStore;
using engine::RecordRow;

IndexDefinition KeyIndex(int32_t number) {
  IndexDefinition index;
  index.number = number;
  index.column = "key_" + std::to_string(number);
  engine::KeySegmentSpec segment;
  segment.length = 2;
  segment.data_type = DOVEK_DATA_TYPE_BINARY;
  index.spec.segments = {segment};
  return index;
}

// One client logged in to a scratch database holding one file without indexes.
struct Side {
  Side(const PgTestServer& server, const std::string& database) {
    uri = server.Uri(database);
    EXPECT_EQ(DovekClientAllocate(&client, 1, 1), 0);
    EXPECT_EQ(DovekClientLogin(client, uri.c_str()), 0);
    session = engine::FindRemoteSession(DovekClientGetClientIdentifier(client), uri);
  }
  ~Side() {
    store.reset();
    DovekClientFree(client);
  }
  std::string uri;
  dovek_client client = nullptr;
  engine::PgSession* session = nullptr;
  std::unique_ptr<PgFileStore> store;
};

class RemoteFileStoreTest : public ::testing::Test {
 protected:
  void Open(const PgTestServer& server) {
    database_ = std::make_unique<ScratchDatabase>(server);
    a_ = std::make_unique<Side>(server, database_->name());
    b_ = std::make_unique<Side>(server, database_->name());
    ASSERT_NE(a_->session, nullptr);
    ASSERT_NE(b_->session, nullptr);
    FileDefinition definition;
    definition.fixed_record_length = 2;
    int32_t id = 0;
    ASSERT_EQ(engine::CreateRemoteFile(*a_->session, "/store", definition, nullptr, false,
                                       DOVEK_CREATE_MODE_NO_OVERWRITE, &id),
              0);
    a_->store = std::make_unique<PgFileStore>(*a_->session, id);
    b_->store = std::make_unique<PgFileStore>(*b_->session, id);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
  }
  static std::vector<KeyColumnValue> Key(const IndexDefinition& index, const std::string& value) {
    KeyColumnValue column;
    column.index = &index;
    column.value = value;
    return {column};
  }

  std::unique_ptr<ScratchDatabase> database_;
  std::unique_ptr<Side> a_;
  std::unique_ptr<Side> b_;
};

TEST_F(RemoteFileStoreTest, DefinitionAndIndexBuilds) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  FileStore& store = *a_->store;
  int64_t version = -1;
  ASSERT_EQ(store.DefinitionVersion(&version), 0);
  const int64_t before = version;
  const IndexDefinition index = KeyIndex(1);
  ASSERT_EQ(store.BeginTransaction(true), 0);
  ASSERT_EQ(store.StoreDefinitionValue("owner_mode", DOVEK_OWNER_MODE_READ_ONLY_WITHOUT), 0);
  ASSERT_EQ(store.StoreDefinitionText("owner_salt", "a1b2"), 0);
  int64_t first = 0;
  int64_t second = 0;
  ASSERT_EQ(store.InsertRow("r1", {}, &first), 0);
  ASSERT_EQ(store.InsertRow("r2", {}, &second), 0);
  ASSERT_EQ(store.AddKeyColumn(index), 0);
  const std::string same = "ab";
  ASSERT_EQ(store.WriteKey(index, first, &same), 0);
  ASSERT_EQ(store.WriteKey(index, second, &same), 0);
  // A unique index over two equal values is refused; the savepoint takes the try back.
  ASSERT_EQ(store.Savepoint(), 0);
  EXPECT_EQ(store.CreateIndex(index, true), DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  ASSERT_EQ(store.RollbackToSavepoint(), 0);
  ASSERT_EQ(store.ReleaseSavepoint(), 0);
  const std::string other = "ac";
  ASSERT_EQ(store.WriteKey(index, second, &other), 0);
  ASSERT_EQ(store.CreateIndex(index, true), 0);
  ASSERT_EQ(store.StoreIndexDefinition(index), 0);
  ASSERT_EQ(store.CommitTransaction(), 0);
  FileDefinition loaded;
  ASSERT_EQ(store.LoadDefinition(&loaded), 0);
  EXPECT_EQ(loaded.owner_mode, DOVEK_OWNER_MODE_READ_ONLY_WITHOUT);
  EXPECT_EQ(loaded.owner_salt, "a1b2");
  ASSERT_EQ(loaded.indexes.count(1), 1u);
  EXPECT_EQ(loaded.indexes.at(1).column, "key_1");
  ASSERT_EQ(store.DefinitionVersion(&version), 0);
  EXPECT_NE(version, before) << "another connection can tell the indexes changed";
  // The other session sees the index at work.
  int64_t refused = 0;
  EXPECT_EQ(b_->store->InsertRow("r3", Key(index, "ab"), &refused),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  const int64_t with_index = version;
  ASSERT_EQ(store.BeginTransaction(true), 0);
  ASSERT_EQ(store.DropIndex(index), 0);
  ASSERT_EQ(store.RemoveIndexDefinition(1), 0);
  ASSERT_EQ(store.CommitTransaction(), 0);
  ASSERT_EQ(store.LoadDefinition(&loaded), 0);
  EXPECT_TRUE(loaded.indexes.empty());
  ASSERT_EQ(store.DefinitionVersion(&version), 0);
  EXPECT_NE(version, with_index);
  EXPECT_EQ(b_->store->InsertRow("r3", {}, &refused), 0) << "no key column any more";
}

TEST_F(RemoteFileStoreTest, LookupsByKeyPositionAndRank) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  FileStore& store = *a_->store;
  IndexDefinition index = KeyIndex(0);
  index.spec.duplicates_allowed = true;  // two rows hold b
  ASSERT_EQ(store.BeginTransaction(true), 0);
  ASSERT_EQ(store.AddKeyColumn(index), 0);
  ASSERT_EQ(store.CreateIndex(index, false), 0);
  // Rows p[0..3] with keys b, a, b, c.
  std::vector<int64_t> p(4);
  const char* keys[] = {"b", "a", "b", "c"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(store.InsertRow("d" + std::to_string(i), Key(index, keys[i]), &p[i]), 0);
  }
  ASSERT_EQ(store.CommitTransaction(), 0);
  RecordRow row;
  ASSERT_EQ(store.FindEqual(index, "b", true, &row), 0);
  EXPECT_EQ(row.cursor_position, p[0]) << "the first in cursor-position order";
  EXPECT_EQ(row.data, "d0");
  EXPECT_EQ(store.FindEqual(index, "bb", false, &row), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  const struct {
    int32_t comparison;
    int64_t position;
    int expected;  // index into p, or -1 for none
  } positions[] = {
      {DOVEK_COMPARISON_EQUAL, p[2], 2},
      {DOVEK_COMPARISON_GREATER, p[1], 2},
      {DOVEK_COMPARISON_GREATER_OR_EQUAL, p[1], 1},
      {DOVEK_COMPARISON_LESS, p[1], 0},
      {DOVEK_COMPARISON_LESS_OR_EQUAL, p[1], 1},
      {DOVEK_COMPARISON_LESS, p[0], -1},
      {DOVEK_COMPARISON_GREATER, p[3], -1},
  };
  for (const auto& c : positions) {
    SCOPED_TRACE(c.comparison);
    const int32_t status = store.FindByPosition(c.comparison, c.position, true, &row);
    if (c.expected < 0) {
      EXPECT_EQ(status, DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
    } else {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(row.cursor_position, p[c.expected]);
      EXPECT_EQ(row.data, "d" + std::to_string(c.expected));
    }
  }
  EXPECT_EQ(store.FindByPosition(DOVEK_COMPARISON_NOT_EQUAL, p[0], false, &row),
            DOVEK_STATUS_CODE_INVALID_COMPARISON);
  int64_t found = 0;
  const std::string upper = "c";
  ASSERT_EQ(store.FindDuplicate(index, "b", &upper, p[0], &found), 0);
  EXPECT_EQ(found, p[2]);
  ASSERT_EQ(store.FindDuplicate(index, "a", &upper, p[1], &found), 0);
  EXPECT_TRUE(found == p[0] || found == p[2]);
  ASSERT_EQ(store.FindDuplicate(index, "c", nullptr, p[3], &found), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(store.ReadIndexEnd(index, false, false, &row), 0);
  EXPECT_EQ(row.cursor_position, p[1]);
  ASSERT_EQ(store.ReadIndexEnd(index, true, true, &row), 0);
  EXPECT_EQ(row.cursor_position, p[3]);
  EXPECT_EQ(row.key_column, "c");
  // Ranks along the index: a, b (p0), b (p2), c.
  const int order[] = {1, 0, 2, 3};
  for (int rank = 0; rank < 4; ++rank) {
    ASSERT_EQ(store.RowOfRank(&index, rank, &row), 0);
    EXPECT_EQ(row.cursor_position, p[order[rank]]);
    ASSERT_EQ(store.RowOfRank(nullptr, rank, &row), 0);
    EXPECT_EQ(row.cursor_position, p[rank]);
  }
  EXPECT_EQ(store.RowOfRank(&index, 4, &row), DOVEK_STATUS_CODE_END_OF_FILE);
  bool reached_end = false;
  bool walked = true;
  ASSERT_EQ(store.VisitInCursorOrder(
                index, true, 0, "", -1, [](const engine::VisitedRow&) { return true; },
                &reached_end, &walked, nullptr),
            0);
  EXPECT_FALSE(walked) << "no cursor-order promise on a server";
  EXPECT_FALSE(store.TracksIndexOrder());
}

TEST_F(RemoteFileStoreTest, BulkInsertsMarksAndTheChangeCounter) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  FileStore& store = *a_->store;
  // A key whose second segment is an AUTOINCREMENT field, whose mark is the store's sequence.
  IndexDefinition index = KeyIndex(0);
  engine::KeySegmentSpec counted;
  counted.length = 2;
  counted.data_type = DOVEK_DATA_TYPE_AUTOINCREMENT;
  index.spec.segments.push_back(counted);
  int64_t counter = -1;
  ASSERT_EQ(store.ReadChangeCounter(&counter), 0);
  const int64_t start = counter;
  ASSERT_EQ(store.BeginTransaction(true), 0);
  ASSERT_EQ(store.AddKeyColumn(index), 0);
  ASSERT_EQ(store.CreateIndex(index, true), 0);
  std::vector<engine::NewRow> rows(3);
  for (int i = 0; i < 3; ++i) {
    rows[i].data = "n" + std::to_string(i);
    rows[i].columns = Key(index, std::string(1, static_cast<char>('a' + i)));
  }
  rows[2].columns = Key(index, "a");  // the last one repeats the first's key
  std::vector<int64_t> positions;
  // The rows before the refused one stay (InsertRowsChecksKeys).
  EXPECT_TRUE(store.InsertRowsChecksKeys());
  EXPECT_EQ(store.InsertRows(rows.data(), rows.size(), &positions),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_LT(positions[0], positions[1]);
  int64_t count = -1;
  ASSERT_EQ(store.CountRows(nullptr, true, "", 0, &count), 0);
  EXPECT_EQ(count, 2);
  // A row whose key the table holds already refuses the first row.
  EXPECT_EQ(store.InsertRows(rows.data(), rows.size(), &positions),
            DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE);
  EXPECT_TRUE(positions.empty());
  for (int i = 0; i < 3; ++i) rows[i].columns = Key(index, std::string(1, 'c' + i));
  ASSERT_EQ(store.InsertRows(rows.data(), rows.size(), &positions), 0);
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_LT(positions[0], positions[1]);
  EXPECT_LT(positions[1], positions[2]);
  ASSERT_TRUE(store.HandsOutAutoincrements());
  int64_t mark = -1;
  ASSERT_EQ(store.ReadHighWater(0, 1, &mark), 0);
  EXPECT_EQ(mark, 0) << "nothing given yet";
  ASSERT_EQ(store.WriteHighWater(0, 1, 41), 0);
  ASSERT_EQ(store.WriteHighWater(0, 1, 42), 0);
  ASSERT_EQ(store.WriteHighWater(0, 1, 40), 0);
  ASSERT_EQ(store.CommitTransaction(), 0);
  ASSERT_EQ(store.ReadHighWater(0, 1, &mark), 0);
  EXPECT_EQ(mark, 42) << "a mark never goes back";
  ASSERT_EQ(store.ReadHighWater(0, 0, &mark), 0);
  EXPECT_EQ(mark, 0) << "no such sequence";
  // Values handed out go on above the mark, also in a transaction that is rolled back.
  int64_t value = 0;
  ASSERT_EQ(b_->store->BeginTransaction(true), 0);
  ASSERT_EQ(b_->store->TakeAutoincrement(0, 1, &value), 0);
  EXPECT_EQ(value, 43);
  ASSERT_EQ(b_->store->RollbackTransaction(), 0);
  ASSERT_EQ(store.BeginTransaction(true), 0);
  ASSERT_EQ(store.TakeAutoincrement(0, 1, &value), 0);
  EXPECT_EQ(value, 44) << "a rolled-back value leaves a gap";
  ASSERT_EQ(store.CommitTransaction(), 0);
  ASSERT_EQ(store.BeginTransaction(true), 0);
  ASSERT_EQ(store.RemoveHighWater(0), 0);
  ASSERT_EQ(store.CommitTransaction(), 0);
  ASSERT_EQ(store.ReadHighWater(0, 1, &mark), 0);
  EXPECT_EQ(mark, 0);
  ASSERT_EQ(b_->store->ReadChangeCounter(&counter), 0);
  EXPECT_GT(counter, start) << "writes advance the counter, and other sessions see it";
}

TEST_F(RemoteFileStoreTest, WriteLocksBetweenTwoSessions) {
  DOVEK_REQUIRE_PG_SERVER(server);
  Open(server);
  PgFileStore& a = *a_->store;
  PgFileStore& b = *b_->store;
  uint32_t seen = 0;
  ASSERT_EQ(b.CommittedVersion(&seen), 0);
  int64_t counter = 0;
  ASSERT_EQ(b.ReadChangeCounter(&counter), 0);
  // Two writers of the file go on side by side, each counting its own writes.
  ASSERT_EQ(a.BeginTransaction(true), 0);
  EXPECT_TRUE(a.InWriteTransaction());
  ASSERT_EQ(b.BeginTransaction(true), 0) << "no wait for the other writer";
  const uint32_t own = a.SnapshotVersion();
  int64_t position = 0;
  ASSERT_EQ(a.InsertRow("x", {}, &position), 0);
  EXPECT_NE(a.SnapshotVersion(), own);
  int64_t theirs = 0;
  ASSERT_EQ(b.InsertRow("z", {}, &theirs), 0);
  // A savepoint rolled back takes back its row alone, and its count.
  ASSERT_EQ(a.Savepoint(), 0);
  int64_t dropped = 0;
  ASSERT_EQ(a.InsertRow("y", {}, &dropped), 0);
  ASSERT_EQ(a.RollbackToSavepoint(), 0);
  ASSERT_EQ(a.ReleaseSavepoint(), 0);
  int64_t counted = 0;
  ASSERT_EQ(a.ReadChangeCounter(&counted), 0);
  EXPECT_EQ(counted, counter + 1) << "its own write, not the other's uncommitted one";
  ASSERT_EQ(b.CommitTransaction(), 0);
  ASSERT_EQ(a.CommitTransaction(), 0);
  ASSERT_EQ(b.ReadChangeCounter(&counted), 0);
  EXPECT_EQ(counted, counter + 2);
  uint32_t now = 0;
  ASSERT_EQ(b.CommittedVersion(&now), 0);
  EXPECT_NE(now, seen) << "the other session's commit is told";
  RecordRow row;
  EXPECT_EQ(b.ReadRowAt(nullptr, position, &row), 0);
  EXPECT_EQ(b.ReadRowAt(nullptr, dropped, &row), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  // A writer holding the whole file keeps the other out after the bounded wait, and waits for
  // it itself.
  a.SetWriteMode(PgFileStore::WriteMode::kWholeFile);
  ASSERT_EQ(a.BeginTransaction(true), 0);
  EXPECT_EQ(b.BeginTransaction(true), DOVEK_STATUS_CODE_FILE_LOCKED);
  EXPECT_FALSE(b.InTransaction());
  ASSERT_EQ(a.CommitTransaction(), 0);
  ASSERT_EQ(b.BeginTransaction(true), 0);
  EXPECT_EQ(a.BeginTransaction(true), DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(b.CommitTransaction(), 0);
  a.SetWriteMode(PgFileStore::WriteMode::kAlone);
  // A read snapshot that a later commit made stale cannot be raised; it stays readable.
  ASSERT_EQ(b.BeginTransaction(false), 0);
  ASSERT_EQ(b.ReadRowAt(nullptr, position, &row), 0);
  EXPECT_FALSE(b.InWriteTransaction());
  ASSERT_EQ(a.BeginTransaction(true), 0);
  ASSERT_EQ(a.DeleteRow(position), 0);
  ASSERT_EQ(a.CommitTransaction(), 0);
  EXPECT_EQ(b.RaiseToWrite(), DOVEK_STATUS_CODE_FILE_LOCKED);
  EXPECT_EQ(b.ReadRowAt(nullptr, position, &row), 0) << "the snapshot still shows the row";
  ASSERT_EQ(b.RollbackTransaction(), 0);
  EXPECT_EQ(b.ReadRowAt(nullptr, position, &row), DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND);
  // A fresh snapshot is raised, and then holds the file: no other writer goes on beside it.
  ASSERT_EQ(b.BeginTransaction(false), 0);
  int64_t count = 0;
  ASSERT_EQ(b.CountRows(nullptr, true, "", 0, &count), 0);
  ASSERT_EQ(b.RaiseToWrite(), 0);
  EXPECT_TRUE(b.InWriteTransaction());
  EXPECT_EQ(a.BeginTransaction(true), DOVEK_STATUS_CODE_FILE_LOCKED);
  ASSERT_EQ(b.CommitTransaction(), 0);
}

}  // namespace
}  // namespace dovek::test
