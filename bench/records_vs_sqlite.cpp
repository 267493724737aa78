// The record manager beside SQLite used directly, on the same work in one run:
//   create  100,000 records of 100 bytes with one unique 4-byte integer index, in one
//           transaction (keys in a shuffled order, the same for both);
//   scan    every record in index order (RecordRetrieveFirst and RecordRetrieveNext);
//   lookup  100,000 equality lookups by key, each its own read, keys shuffled.
// Both sides use WAL with synchronous=FULL, as the engine opens its files. Each figure is the
// best of a few rounds; the ratio is engine time over SQLite time (targets: scan 1.5, the
// others 2).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dovekC.h"

namespace {

// Times the same three jobs on two storage layers and prints them side by side. main makes a
// scratch directory and one shuffled key list, then alternates an engine round with a SQLite
// round. A round starts from a deleted file and runs create, scan and lookup in that order,
// because the later two read what create committed. Rounds share nothing but the keys and the
// Figures they lower, from which main prints its table. A failed check ends the process, so no
// table comes from a partial run.
constexpr int kRecords = 100000;
constexpr int kRecordLength = 100;
constexpr int kRounds = 3;

// A function rather than a macro, so its argument is evaluated in every build; many callers put
// the call being measured inside it.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
  }
}

// The steady clock is not moved by changes to the system time. The std::function is called once
// per phase, so its overhead is not multiplied by the record count.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The key fills bytes 0 to 3 in the machine's own byte order, and 96 filler bytes follow. The
// engine's key segment relies on this layout.
std::string RecordFor(int32_t key) {
  std::string record(kRecordLength, 'r');
  std::memcpy(&record[0], &key, 4);
  return record;
}

// Times in seconds. The huge starting values let the first round's std::min always take the
// measured time.
struct Figures {
  double create = 1e9;
  double scan = 1e9;
  double lookup = 1e9;
};

// ---- the engine ----

void EngineRound(const std::string& directory, const std::vector<int32_t>& keys, Figures* best) {
  const std::string path = directory + "/engine.dvk";
  // Clears the previous round's file; in the first round there is nothing to remove, so the result
  // is ignored.
  unlink(path.c_str());
  dovek_client client = nullptr;
  Check(DovekClientAllocate(&client, static_cast<int32_t>(getpid()), 1) == 0, "client");
  dovek_file_attributes attributes = nullptr;
  dovek_index_attributes index = nullptr;
  dovek_key_segment segment = nullptr;
  DovekFileAttributesAllocate(&attributes);
  DovekFileAttributesSetFixedRecordLength(attributes, kRecordLength);
  DovekIndexAttributesAllocate(&index);
  DovekKeySegmentAllocate(&segment);
  // Must match RecordFor: an integer of 4 bytes at offset 0.
  DovekKeySegmentSetField(segment, 0, 4, DOVEK_DATA_TYPE_INTEGER);
  DovekIndexAttributesAddKeySegment(index, segment);
  Check(DovekClientFileCreate(client, attributes, index, path.c_str(), DOVEK_CREATE_MODE_OVERWRITE,
                              DOVEK_LOCATION_MODE_DEFAULT) == 0,
        "engine file create");
  DovekKeySegmentFree(segment);
  DovekIndexAttributesFree(index);
  DovekFileAttributesFree(attributes);
  dovek_file file = nullptr;
  Check(DovekClientFileOpen(client, &file, path.c_str(), nullptr, DOVEK_OPEN_MODE_NORMAL,
                            DOVEK_LOCATION_MODE_DEFAULT) == 0,
        "engine file open");

  std::vector<std::string> records;
  // Built before the clock starts, so that allocating 100,000 strings is not charged to create.
  for (int32_t key : keys) records.push_back(RecordFor(key));
  best->create = std::min(
      best->create, Seconds([&] {
        // Begin and end sit inside the timed work, so the cost of the commit counts.
        Check(DovekClientTransactionBegin(client, DOVEK_TRANSACTION_MODE_CONCURRENT, 0) == 0,
              "begin");
        for (std::string& record : records) {
          Check(DovekFileRecordCreate(file, &record[0], kRecordLength) == 0, "engine create");
        }
        Check(DovekClientTransactionEnd(client) == 0, "end");
      }));

  char buffer[kRecordLength];
  best->scan =
      std::min(best->scan, Seconds([&] {
                 int count = 0;
                 int32_t length = DovekFileRecordRetrieveFirst(file, 0, buffer, kRecordLength, 0);
                 // Anything but a full record length stops the walk, an error included; the check
                 // below tells the end of the file from a failure.
                 while (length == kRecordLength) {
                   ++count;
                   length = DovekFileRecordRetrieveNext(file, buffer, kRecordLength, 0);
                 }
                 Check(count == kRecords &&
                           DovekFileGetLastStatusCode(file) == DOVEK_STATUS_CODE_END_OF_FILE,
                       "engine scan");
               }));

  best->lookup =
      std::min(best->lookup, Seconds([&] {
                 for (int32_t key : keys) {
                   Check(DovekFileRecordRetrieve(file, DOVEK_COMPARISON_EQUAL, 0, &key, 4, buffer,
                                                 kRecordLength, 0) == kRecordLength,
                         "engine lookup");
                 }
               }));
  DovekClientFileClose(client, file);
  DovekClientFree(client);
}

// ---- SQLite directly ----

void Execute(sqlite3* db, const char* sql) {
  Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

void SqliteRound(const std::string& directory, const std::vector<int32_t>& keys, Figures* best) {
  const std::string path = directory + "/direct.db";
  // The WAL and shared-memory files must go with the database, or a leftover log could be found
  // beside a new file.
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path + suffix).c_str());
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
  // The key has its own unique index beside the rowid table, so an insert maintains both, and a
  // lookup finds the rowid in the index before fetching the data.
  Execute(db,
          "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
          "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
          " data BLOB NOT NULL);"
          "CREATE UNIQUE INDEX records_key ON records(key);");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* scan = nullptr;
  sqlite3_stmt* lookup = nullptr;
  // Prepared once, after the table exists and outside the timed work, so parsing and planning are
  // not counted.
  sqlite3_prepare_v2(db, "INSERT INTO records(key, data) VALUES (?, ?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "SELECT data FROM records ORDER BY key", -1, &scan, nullptr);
  sqlite3_prepare_v2(db, "SELECT data FROM records WHERE key = ?", -1, &lookup, nullptr);

  std::vector<std::string> records;
  for (int32_t key : keys) records.push_back(RecordFor(key));
  char buffer[kRecordLength];
  best->create =
      std::min(best->create, Seconds([&] {
                 Execute(db, "BEGIN");
                 for (size_t i = 0; i < keys.size(); ++i) {
                   sqlite3_bind_int(insert, 1, keys[i]);
                   // SQLITE_STATIC makes SQLite keep the pointer without copying, so records must
                   // stay unchanged and alive while the binding is in use.
                   sqlite3_bind_blob(insert, 2, records[i].data(), kRecordLength, SQLITE_STATIC);
                   Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
                   // A statement that has been stepped must be reset before new values can be
                   // bound to it.
                   sqlite3_reset(insert);
                 }
                 Execute(db, "COMMIT");
               }));

  best->scan = std::min(best->scan, Seconds([&] {
                          int count = 0;
                          while (sqlite3_step(scan) == SQLITE_ROW) {
                            // The blob pointer is valid only until the next step or reset, so the
                            // bytes are copied out first.
                            std::memcpy(buffer, sqlite3_column_blob(scan, 0), kRecordLength);
                            ++count;
                          }
                          sqlite3_reset(scan);
                          Check(count == kRecords, "sqlite scan");
                        }));

  best->lookup = std::min(best->lookup, Seconds([&] {
                            for (int32_t key : keys) {
                              sqlite3_bind_int(lookup, 1, key);
                              // Keys are unique, so one step yields the only row; the reset below
                              // then ends this read before the next key is bound.
                              Check(sqlite3_step(lookup) == SQLITE_ROW, "sqlite lookup");
                              std::memcpy(buffer, sqlite3_column_blob(lookup, 0), kRecordLength);
                              sqlite3_reset(lookup);
                            }
                          }));
  // Statements go first, since sqlite3_close refuses to close a connection that still has some.
  sqlite3_finalize(insert);
  sqlite3_finalize(scan);
  sqlite3_finalize(lookup);
  sqlite3_close(db);
}

}  // namespace

int main() {
  // The system's temporary directory, wherever it is.
  std::string pattern = (std::filesystem::temp_directory_path() / "dovek_bench_XXXXXX").string();
  // mkdtemp rewrites the X's in place and returns a pointer into pattern, which must therefore
  // outlive directory.
  const char* directory = mkdtemp(&pattern[0]);
  Check(directory != nullptr, "temporary directory");
  std::vector<int32_t> keys(kRecords);
  // Keys run from 1 to 100,000 without duplicates, as both unique indexes require.
  std::iota(keys.begin(), keys.end(), 1);
  // The fixed seed repeats the same order from run to run.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));

  Figures engine;
  Figures direct;
  for (int round = 0; round < kRounds; ++round) {
    EngineRound(directory, keys, &engine);
    SqliteRound(directory, keys, &direct);
  }
  std::printf("%-8s %12s %12s %8s %8s\n", "work", "engine ms", "sqlite ms", "ratio", "target");
  const struct {
    const char* name;
    double engine;
    double direct;
    double target;
  } rows[] = {{"create", engine.create, direct.create, 2.0},
              {"scan", engine.scan, direct.scan, 1.5},
              {"lookup", engine.lookup, direct.lookup, 2.0}};
  for (const auto& row : rows) {
    // Seconds become milliseconds: 0.3 against 0.2 prints 300.0, 200.0 and a ratio of 1.50.
    std::printf("%-8s %12.1f %12.1f %8.2f %8.1f\n", row.name, row.engine * 1e3, row.direct * 1e3,
                row.engine / row.direct, row.target);
  }
  for (const char* name : {"engine.dvk", "engine.dvk-wal", "engine.dvk-shm", "direct.db",
                           "direct.db-wal", "direct.db-shm"}) {
    // rmdir removes only an empty directory, so the side files are unlinked too; names that no
    // longer exist are simply passed over.
    unlink((std::string(directory) + "/" + name).c_str());
  }
  rmdir(directory);
  return 0;
}
