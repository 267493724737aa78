// One selection over 100,000 records, made two ways in one run:
//   BulkRetrieveNext:   DovekFile::BulkRetrieveNext with one filter (amount < 100), called
//                       again from where the last call stopped until the end of the file, with
//                       a maximum record count of 100, 1,000 or 10,000 per call;
//   RecordRetrieveNext: DovekFile::RecordRetrieveNext over every record, the same test made
//                       by the caller on the bytes it gets.
// For scale, a third walk: the same records in a plain SQLite table (rowid, record bytes, key
// bytes, an index on the key), read in table order by one statement, the test in the caller.
// The serials were created in ascending order, so the engine walks index 0 in table order too
// (its records lie in the table in key order): this walk is the floor of both above.
// Both engine walks go along index 0 from its first record, copy each selected record into the
// caller's buffer and add up its serial number; each benchmark checks the count and the sum against
// the values known from generating the records. The summary gives the best time of each and the
// ratio RecordRetrieveNext / BulkRetrieveNext (the aim: at least 3).
//
//   bench_bulk_retrieve [--records=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "dovek.h"

namespace {

using dovek::bench::ScratchDirectory;
using dovek::bench::SummaryReporter;

// Record layout: serial (8-byte signed integer, the key of index 0), amount (4-byte signed
// integer, spread evenly over 0..999), then a name that fills the record.
constexpr int32_t kRecordLength = 100;
constexpr int32_t kSerialOffset = 0;
constexpr int32_t kSerialLength = 8;
constexpr int32_t kAmountOffset = 8;
constexpr int32_t kAmountLength = 4;
constexpr int32_t kNameOffset = kAmountOffset + kAmountLength;
constexpr int32_t kAmountBound = 100;  // selects a tenth of the records
constexpr int32_t kBatchSizes[] = {100, 1000, 10000};
constexpr int kRepetitions = 5;

bool Fail(const std::string& what) {
  std::fprintf(stderr, "bench_bulk_retrieve: %s\n", what.c_str());
  return false;
}

int32_t AmountOf(int64_t serial) { return static_cast<int32_t>((serial * 7919) % 1000); }

// Little-endian, as the engine's integer fields are.
void Store(int64_t value, int32_t length, unsigned char* out) {
  for (int32_t byte = 0; byte < length; ++byte) {
    out[byte] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * byte));
  }
}

int64_t Load(const unsigned char* in, int32_t length) {
  uint64_t value = 0;
  for (int32_t byte = length - 1; byte >= 0; --byte) value = (value << 8) | in[byte];
  // Sign-extend from the field's width.
  const int shift = 64 - 8 * length;
  return static_cast<int64_t>(value << shift) >> shift;
}

// What a walk found: how many records, and the sum of their serials.
struct Selection {
  int64_t count = 0;
  int64_t serial_sum = 0;
  bool operator==(const Selection& other) const {
    return count == other.count && serial_sum == other.serial_sum;
  }
};

// Creates the file with its one index and fills it with `records` records, serials 1..records.
bool CreateRecords(DovekClient& client, const char* name, int64_t records, Selection* expected) {
  DovekFileAttributes file_attributes;
  DovekKeySegment segment;
  DovekIndexAttributes index;
  if (file_attributes.SetFixedRecordLength(kRecordLength) != Dovek::STATUS_CODE_SUCCESS ||
      segment.SetField(kSerialOffset, kSerialLength, Dovek::DATA_TYPE_INTEGER) !=
          Dovek::STATUS_CODE_SUCCESS ||
      index.AddKeySegment(&segment) != Dovek::STATUS_CODE_SUCCESS ||
      client.FileCreate(&file_attributes, &index, name, Dovek::CREATE_MODE_NO_OVERWRITE,
                        Dovek::LOCATION_MODE_DEFAULT) != Dovek::STATUS_CODE_SUCCESS) {
    return Fail(std::string("cannot create ") + name);
  }
  DovekFile file;
  if (client.FileOpen(&file, name, nullptr, Dovek::OPEN_MODE_NORMAL,
                      Dovek::LOCATION_MODE_DEFAULT) != Dovek::STATUS_CODE_SUCCESS) {
    return Fail(std::string("cannot open ") + name);
  }
  // Batches of records, one commit each: a commit per record would sync to disk every time.
  constexpr int64_t kBatch = 10000;
  bool ok = true;
  for (int64_t first = 1; ok && first <= records; first += kBatch) {
    DovekBulkCreatePayload payload;
    for (int64_t serial = first; ok && serial < first + kBatch && serial <= records; ++serial) {
      unsigned char record[kRecordLength];
      std::memset(record, ' ', sizeof record);
      Store(serial, kSerialLength, record + kSerialOffset);
      Store(AmountOf(serial), kAmountLength, record + kAmountOffset);
      // The name is padded with blanks: snprintf's terminating zero is overwritten.
      const int written =
          std::snprintf(reinterpret_cast<char*>(record) + kNameOffset, kRecordLength - kNameOffset,
                        "record %lld", static_cast<long long>(serial));
      record[kNameOffset + written] = ' ';
      ok = payload.AddRecord(record, kRecordLength) == Dovek::STATUS_CODE_SUCCESS;
      if (AmountOf(serial) < kAmountBound) {
        ++expected->count;
        expected->serial_sum += serial;
      }
    }
    DovekBulkCreateResult made;
    const Dovek::StatusCode status =
        ok ? file.BulkCreate(&payload, &made) : Dovek::STATUS_CODE_INVALID_ARGUMENT;
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      ok = Fail(std::string("BulkCreate: ") + Dovek::StatusCodeToString(status));
    }
  }
  client.FileClose(&file);
  return ok;
}

// The selection with the engine's filter, `batch` records at most per call.
bool SelectWithBulkRetrieve(DovekFile& file, DovekBulkRetrieveAttributes& attributes,
                            DovekBulkRetrieveResult& result, Selection* found) {
  unsigned char record[kRecordLength];
  if (file.RecordRetrieveFirst(Dovek::INDEX_0, record, kRecordLength, Dovek::LOCK_MODE_NONE) !=
      kRecordLength) {
    return Fail("RecordRetrieveFirst failed");
  }
  // The first record is a candidate; after that each call starts past the last one examined.
  attributes.SetSkipCurrentRecord(false);
  while (true) {
    const Dovek::StatusCode status =
        file.BulkRetrieveNext(&attributes, &result, Dovek::LOCK_MODE_NONE);
    const int32_t delivered = result.GetRecordCount();
    for (int32_t i = 0; i < delivered; ++i) {
      if (result.GetRecord(i, record, kRecordLength) != kRecordLength) {
        return Fail("GetRecord delivered another length");
      }
      ++found->count;
      found->serial_sum += Load(record + kSerialOffset, kSerialLength);
    }
    if (status == Dovek::STATUS_CODE_END_OF_FILE) return true;
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      return Fail(std::string("BulkRetrieveNext: ") + Dovek::StatusCodeToString(status));
    }
    attributes.SetSkipCurrentRecord(true);
  }
}

// The same selection made by the caller, record by record.
bool SelectWithRecordRetrieve(DovekFile& file, Selection* found) {
  unsigned char record[kRecordLength];
  int32_t delivered =
      file.RecordRetrieveFirst(Dovek::INDEX_0, record, kRecordLength, Dovek::LOCK_MODE_NONE);
  while (delivered == kRecordLength) {
    if (Load(record + kAmountOffset, kAmountLength) < kAmountBound) {
      ++found->count;
      found->serial_sum += Load(record + kSerialOffset, kSerialLength);
    }
    delivered = file.RecordRetrieveNext(record, kRecordLength, Dovek::LOCK_MODE_NONE);
  }
  const Dovek::StatusCode status = file.GetLastStatusCode();
  if (status == Dovek::STATUS_CODE_END_OF_FILE) return true;
  return Fail(std::string("RecordRetrieveNext: ") + Dovek::StatusCodeToString(status));
}

// The same records in a plain SQLite table, each with its key as 8 big-endian bytes with the
// sign bit flipped, so that the byte order of the key column is the order of the serials.
bool CreateSqliteCopy(sqlite3* db, int64_t records) {
  const char* schema =
      "CREATE TABLE records (position INTEGER PRIMARY KEY, data BLOB NOT NULL, key BLOB);"
      "CREATE INDEX records_key ON records (key);";
  if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  sqlite3_stmt* insert = nullptr;
  bool ok = sqlite3_prepare_v2(db, "INSERT INTO records (data, key) VALUES (?, ?)", -1, &insert,
                               nullptr) == SQLITE_OK;
  for (int64_t serial = 1; ok && serial <= records; ++serial) {
    unsigned char record[kRecordLength];
    std::memset(record, ' ', sizeof record);
    Store(serial, kSerialLength, record + kSerialOffset);
    Store(AmountOf(serial), kAmountLength, record + kAmountOffset);
    unsigned char key[8];
    const uint64_t flipped = static_cast<uint64_t>(serial) ^ (uint64_t{1} << 63);
    for (int byte = 0; byte < 8; ++byte)
      key[byte] = static_cast<unsigned char>(flipped >> (56 - 8 * byte));
    sqlite3_bind_blob(insert, 1, record, kRecordLength, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, key, sizeof key, SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!ok) Fail(std::string("sqlite insert: ") + sqlite3_errmsg(db));
  return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

bool SelectWithSqlite(sqlite3* db, Selection* found) {
  sqlite3_stmt* walk = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT position, data, key FROM records WHERE key IS NOT NULL "
                         "ORDER BY position",
                         -1, &walk, nullptr) != SQLITE_OK) {
    return Fail(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  unsigned char record[kRecordLength];
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(walk)) == SQLITE_ROW) {
    if (sqlite3_column_bytes(walk, 1) != kRecordLength) break;
    std::memcpy(record, sqlite3_column_blob(walk, 1), kRecordLength);
    if (Load(record + kAmountOffset, kAmountLength) < kAmountBound) {
      ++found->count;
      found->serial_sum += Load(record + kSerialOffset, kSerialLength);
    }
  }
  sqlite3_finalize(walk);
  return step == SQLITE_DONE || Fail("the SQLite walk stopped early");
}

// Runs `select` once per iteration; a failed walk or another selection stops the benchmark.
void Measure(benchmark::State& state, const Selection& expected,
             const std::function<bool(Selection*)>& select) {
  for (auto _ : state) {
    Selection found;
    if (!select(&found) || !(found == expected)) {
      state.SkipWithError(("selected " + std::to_string(found.count) + " records, expected " +
                           std::to_string(expected.count))
                              .c_str());
      break;
    }
  }
}

// Best of kRepetitions single walks: one walk is long enough to time on its own.
void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
  dovek::bench::BestOf(benchmark::RegisterBenchmark(name.c_str(), std::move(body))
                           ->Unit(benchmark::kMillisecond)
                           ->Iterations(1),
                       kRepetitions);
}

int64_t ParseRecords(int* argc, char** argv) {
  int64_t records = 100000;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      records = std::strtoll(argv[i] + 10, nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t records = ParseRecords(&argc, argv);
  dovek::bench::InitializeBenchmarks(&argc, argv, /*interleave=*/true);
  ScratchDirectory scratch;
  DovekClient client;
  if (records < 1 || scratch.path().empty() ||
      client.SetCurrentDirectory(scratch.path().c_str()) != Dovek::STATUS_CODE_SUCCESS) {
    Fail("no scratch directory, or no records asked for");
    return 1;
  }
  Selection expected;
  if (!CreateRecords(client, "records.dvk", records, &expected)) return 1;
  DovekFile file;
  if (client.FileOpen(&file, "records.dvk", nullptr, Dovek::OPEN_MODE_NORMAL,
                      Dovek::LOCATION_MODE_DEFAULT) != Dovek::STATUS_CODE_SUCCESS) {
    Fail("cannot open records.dvk");
    return 1;
  }

  // The one filter: amount < kAmountBound, as a 4-byte little-endian constant.
  DovekFilter filter;
  unsigned char bound[kAmountLength];
  Store(kAmountBound, kAmountLength, bound);
  DovekBulkRetrieveResult result;
  std::vector<std::unique_ptr<DovekBulkRetrieveAttributes>> attributes;
  bool ok = filter.SetField(kAmountOffset, kAmountLength, Dovek::DATA_TYPE_INTEGER) == 0 &&
            filter.SetComparison(Dovek::COMPARISON_LESS) == 0 &&
            filter.SetComparisonConstant(bound, kAmountLength) == 0 &&
            filter.SetConnector(Dovek::CONNECTOR_NONE) == 0;
  for (const int32_t batch : kBatchSizes) {
    attributes.push_back(std::make_unique<DovekBulkRetrieveAttributes>());
    ok = ok && attributes.back()->AddFilter(&filter) == 0 &&
         attributes.back()->SetMaximumRecordCount(batch) == 0;
  }
  if (!ok) {
    Fail("cannot describe the bulk retrieval");
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open((scratch.path() + "/records.sqlite").c_str(), &db) != SQLITE_OK ||
      !CreateSqliteCopy(db, records)) {
    Fail("cannot make the SQLite copy");
    return 1;
  }
  std::printf("%lld records, %lld selected\n", static_cast<long long>(records),
              static_cast<long long>(expected.count));

  for (size_t i = 0; i < attributes.size(); ++i) {
    DovekBulkRetrieveAttributes* walk = attributes[i].get();
    Register("BulkRetrieveNext/" + std::to_string(kBatchSizes[i]),
             [&file, walk, &result, &expected](benchmark::State& state) {
               Measure(state, expected, [&file, walk, &result](Selection* found) {
                 return SelectWithBulkRetrieve(file, *walk, result, found);
               });
             });
  }
  Register("RecordRetrieveNext", [&file, &expected](benchmark::State& state) {
    Measure(state, expected,
            [&file](Selection* found) { return SelectWithRecordRetrieve(file, found); });
  });

  Register("SqliteTableWalk", [db, &expected](benchmark::State& state) {
    Measure(state, expected, [db](Selection* found) { return SelectWithSqlite(db, found); });
  });

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double by_record = reporter.Best("RecordRetrieveNext");
  std::printf("\n%-26s %10s %22s\n", "walk", "best", "RecordRetrieveNext / it");
  std::printf("%-26s %8.1fms %22s\n", "RecordRetrieveNext", by_record * 1e3, "1.00x");
  for (const int32_t batch : kBatchSizes) {
    const double bulk = reporter.Best("BulkRetrieveNext/" + std::to_string(batch));
    char ratio[32] = "n/a";
    if (bulk > 0 && by_record > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", by_record / bulk);
    std::printf("BulkRetrieveNext (%5d/call) %6.1fms %22s\n", batch, bulk * 1e3, ratio);
  }
  const double floor = reporter.Best("SqliteTableWalk");
  std::printf("%-26s %8.1fms %22s   (SQLite alone: the floor of both)\n", "SQLite table walk",
              floor * 1e3, "");
  std::printf("target: BulkRetrieveNext at least 3x faster\n");

  client.FileClose(&file);
  sqlite3_close(db);
  benchmark::Shutdown();
  return 0;
}
