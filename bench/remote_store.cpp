// The store of a file on a PostgreSQL server (PgFileStore) beside SQLite used directly, on the
// same work in one run:
//   create  1,000 records of 100 bytes with one 16-byte key, each in its own write transaction;
//   read    20,000 point reads by cursor position, in random order;
//   scan    every one of 200,000 records with its data, along the position order.
// Neither side waits for the disk (the session commits with synchronous_commit off; SQLite with
// synchronous=OFF in WAL), so the figures compare the work and the round trips, not the disks.
// The server is the one DOVEK_PG_CONNINFO names (./run bench starts one); without it the
// program says so and does nothing. Each figure is the best of three rounds.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dovekC.h"
#include "pg_file_schema.h"
#include "pg_file_store.h"
#include "remote_sessions.h"
#include "server_location.h"

namespace {

using dovek::engine::IndexDefinition;
using dovek::engine::KeyColumnValue;
using dovek::engine::PgFileStore;

// Times the same work on a PgFileStore and on a SQLite database in a scratch directory. main sets
// up both, then runs the stages in a fixed order: creates, a fill that tops both up to the scan's
// size, point reads, scan. The stages share their rows, so the reads and the scan depend on the
// fill, and the fill counts on what the creates left behind. The figures are printed last, after
// every check has passed.
constexpr int kCreates = 1000;
constexpr int kReads = 20000;
constexpr int kScanned = 200000;
constexpr int kRounds = 3;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

// Runs work kRounds times and returns the shortest time in seconds. What work changes adds up over
// the rounds: a create stage leaves 3 * 1,000 = 3,000 rows behind, and a counter has to be cleared
// inside work.
double Best(const std::function<void()>& work) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The dovek:// location of the server and database a libpq conninfo names.
std::string LocationOf(const char* conninfo) {
  std::string location;
  Check(dovek::bench::ServerLocationOf(conninfo, &location), "DOVEK_PG_CONNINFO parses");
  return location;
}

std::string Record(std::mt19937& random) {
  std::string record(100, '\0');
  for (char& c : record) c = static_cast<char>(random());
  return record;
}

}  // namespace

int main() {
  const char* conninfo = std::getenv("DOVEK_PG_CONNINFO");
  if (conninfo == nullptr || conninfo[0] == '\0') {
    std::printf("skipped: DOVEK_PG_CONNINFO names no PostgreSQL server (./run bench starts one)\n");
    return 0;
  }
  const std::string uri = LocationOf(conninfo);
  dovek_client client = nullptr;
  Check(DovekClientAllocate(&client, 1, 1) == 0, "client");
  Check(DovekClientLogin(client, uri.c_str()) == 0, "login to the server");
  dovek::engine::PgSession* session =
      dovek::engine::FindRemoteSession(DovekClientGetClientIdentifier(client), uri);
  // Holds for this session alone, so it has to be the session the store below is built on.
  Check(session->Execute("SET synchronous_commit = off") == 0, "commits without waiting");
  // The process id keeps runs at the same time on one machine from overwriting each other's file.
  const std::string name = "/bench/remote_store_" + std::to_string(getpid());
  IndexDefinition index;
  index.column = "key_0";
  dovek::engine::KeySegmentSpec segment;
  segment.length = 16;
  segment.data_type = DOVEK_DATA_TYPE_BINARY;
  index.spec.segments = {segment};
  index.spec.duplicates_allowed = true;  // as the file's index, which is not unique
  dovek::engine::FileDefinition definition;
  definition.fixed_record_length = 100;
  int32_t id = 0;
  Check(dovek::engine::CreateRemoteFile(*session, name, definition, &index, false,
                                        DOVEK_CREATE_MODE_OVERWRITE, &id) == 0,
        "remote file");
  PgFileStore store(*session, id);

  dovek::bench::ScratchDirectory scratch;
  sqlite3* db = nullptr;
  Check(sqlite3_open((scratch.path() + "/bench.db").c_str(), &db) == SQLITE_OK, "sqlite");
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
               "CREATE TABLE records(position INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT "
               "NULL, key_0 BLOB); CREATE INDEX records_key ON records(key_0, position)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records(data, key_0) VALUES (?1, ?2)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "SELECT data FROM records WHERE position = ?1", -1, &read, nullptr);
  sqlite3_prepare_v2(db, "SELECT position, data FROM records ORDER BY position", -1, &scan,
                     nullptr);

  // The fixed seed gives the same record and the same offsets of the point reads on each run.
  std::mt19937 random(15);
  const std::string record = Record(random);
  std::vector<KeyColumnValue> columns(1);
  columns[0].index = &index;

  const double remote_create = Best([&] {
    for (int i = 0; i < kCreates; ++i) {
      // Offsets run from 0 to 79, so the last key ends at byte 95 of 100. The 80 keys repeat
      // within a round (i = 0 and i = 80 give the same one), which is why the index has to allow
      // duplicates.
      columns[0].value = record.substr(i % 80, 16);
      int64_t position = 0;
      // As the engine writes a record outside a transaction: one round trip.
      store.BeginOneWrite();
      store.CommitWithNextRowWrite();
      Check(store.InsertRow(record, columns, &position) == 0, "insert");
      Check(store.CommitTransaction() == 0, "commit");
    }
  });
  const double local_create = Best([&] {
    for (int i = 0; i < kCreates; ++i) {
      // A named string, because SQLITE_STATIC makes SQLite keep the pointer without copying: the
      // bytes must live until the step is done.
      const std::string key = record.substr(i % 80, 16);
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      sqlite3_bind_blob(insert, 1, record.data(), 100, SQLITE_STATIC);
      sqlite3_bind_blob(insert, 2, key.data(), 16, SQLITE_STATIC);
      Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      // Without the reset the next bind on this statement would fail with SQLITE_MISUSE.
      sqlite3_reset(insert);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
  });
  // Fill both to the scan's size in a few large transactions.
  int64_t rows = 0;
  Check(store.CountRows(nullptr, true, "", 0, &rows) == 0, "count");
  std::vector<dovek::engine::NewRow> batch(1000);
  for (auto& row : batch) {
    row.data = record;
    // The key is still that of the last create (i = 999, offset 999 % 80 = 39), so the bulk rows
    // share one key, as they do in the SQLite fill.
    row.columns = columns;
  }
  std::vector<int64_t> positions;
  const int64_t filled_from = rows;
  // The fill is timed once, not through Best, because another round would add more rows.
  auto start = std::chrono::steady_clock::now();
  // With 3,000 rows from the creates this takes 197 batches to reach 200,000. A starting count
  // that is no multiple of 1,000 would overshoot, hence the later checks for at least kScanned.
  while (rows < kScanned) {
    Check(store.BeginTransaction(true) == 0, "begin");
    Check(store.InsertRows(batch.data(), batch.size(), &positions) == 0, "insert rows");
    Check(store.CommitTransaction() == 0, "commit");
    rows += static_cast<int64_t>(batch.size());
  }
  const double remote_fill =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  // Starts after the 3,000 rows of the create rounds and stops at the remote total, so both sides
  // end with the same count.
  for (int64_t i = kCreates * kRounds; i < rows; ++i) {
    sqlite3_bind_blob(insert, 1, record.data(), 100, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, record.data(), 16, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double local_fill =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  dovek::engine::RecordRow row;
  std::vector<int64_t> targets(kReads);
  bool found = false;
  Check(store.VisitRows(
            nullptr, true, true, 0, "", 1, false,
            [&](const dovek::engine::VisitedRow& first) {
              for (int64_t& target : targets) {
                // Counts from the first row's position instead of assuming where positions start.
                // The kScanned positions from there on must have no gaps, or a read below fails.
                target = first.cursor_position + random() % kScanned;
              }
              found = true;
              return false;
            },
            &found) == 0,
        "first row");
  const double remote_read = Best([&] {
    for (int64_t target : targets) Check(store.ReadRowAt(nullptr, target, &row) == 0, "read");
  });
  const double local_read = Best([&] {
    for (int64_t target : targets) {
      // Maps the target onto SQLite's positions 1 to 200,000: target 200,000 gives 1, target
      // 200,001 gives 2.
      sqlite3_bind_int64(read, 1, 1 + target % kScanned);
      Check(sqlite3_step(read) == SQLITE_ROW, "sqlite read");
      sqlite3_reset(read);
    }
  });
  int64_t visited = 0;
  const double remote_scan = Best([&] {
    // Cleared each round; otherwise three rounds would leave 600,000 and spoil the rate.
    visited = 0;
    bool reached_end = false;
    Check(store.VisitRows(
              nullptr, true, true, 0, "", -1, true,
              [&](const dovek::engine::VisitedRow&) {
                ++visited;
                return true;
              },
              &reached_end) == 0,
          "scan");
  });
  Check(visited >= kScanned, "the scan saw every row");
  const double local_scan = Best([&] {
    int64_t count = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) ++count;
    sqlite3_reset(scan);
    Check(count >= kScanned, "sqlite scan");
  });

  std::printf("%-52s %12s %12s %8s\n", "work", "PostgreSQL", "SQLite", "ratio");
  // The factor per turns the seconds of a whole stage into the unit for one item: 0.5 s for 1,000
  // creates, times 1e6 / 1,000, prints 500.0 us. A ratio above 1 means PostgreSQL took longer.
  auto line = [](const char* what, double remote, double local, double per, const char* unit) {
    std::printf("%-52s %9.1f %s %9.1f %s %7.1fx\n", what, remote * per, unit, local * per, unit,
                remote / local);
  };
  line("create + commit, one transaction each (per create)", remote_create, local_create,
       1e6 / kCreates, "us");
  line("bulk create, 1,000 rows to a call (per row)", remote_fill, local_fill,
       1e6 / static_cast<double>(rows - filled_from), "us");
  line("point read by cursor position (per read)", remote_read, local_read, 1e6 / kReads, "us");
  // Shows rates, yet the ratio is still time over time, so above 1 means PostgreSQL is slower here
  // too.
  std::printf("%-52s %8.2f M/s %8.2f M/s %7.1fx\n", "scan with data, batches of 1,000 (rows/s)",
              visited / remote_scan / 1e6, visited / local_scan / 1e6, remote_scan / local_scan);

  // sqlite3_close refuses with SQLITE_BUSY while a statement is not finalized.
  sqlite3_finalize(insert);
  sqlite3_finalize(read);
  sqlite3_finalize(scan);
  sqlite3_close(db);
  // Needs the session, so it runs before the client is freed.
  dovek::engine::DeleteRemoteFile(*session, name);
  DovekClientFree(client);
  return 0;
}
