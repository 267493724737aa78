// Field indexes on a collection of small documents (about 150 bytes): a one-value lookup
// through an index against SQLite with an expression index on the same data, a 1 % range query
// through the index against the scan, and DocumentCreate with two field indexes against none.
// Usage: bench_field_index [DOCUMENTS [CREATES]] (1,000,000 and 20,000 by default).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dovek.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Document(size_t i) {
  char text[256];
  std::snprintf(text, sizeof text,
                R"({"uid":%zu,"name":"person-%06zu","city":"city-%03zu","age":%zu,)"
                R"("tags":["t%zu","t%zu"],"note":"lorem ipsum dolor sit amet, consectetur"})",
                i, i, i % 997, 18 + i % 70, i % 13, i % 7);
  return text;
}

// A document record: the 20-byte header (identifier left to the engine, JSON length with its
// zero byte, JSON offset 20, no binary part) and the text.
std::vector<unsigned char> RecordOf(const std::string& json) {
  std::vector<unsigned char> record(20 + json.size() + 1, 0);
  const int32_t fields[5] = {0, static_cast<int32_t>(json.size() + 1), 20, 0,
                             static_cast<int32_t>(20 + json.size() + 1)};
  for (int f = 0; f < 5; ++f) {
    for (int b = 0; b < 4; ++b) {
      record[4 * f + b] = static_cast<unsigned char>(static_cast<uint32_t>(fields[f]) >> (8 * b));
    }
  }
  std::copy(json.begin(), json.end(), record.begin() + 20);
  return record;
}

// The best of `rounds` runs of `run`, in seconds.
template <typename Run>
double Best(int rounds, Run run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const size_t creates = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
  dovek::bench::ScratchDirectory directory;
  if (directory.path().empty() || count < 100) return 1;
  const std::string path = directory.path() + "/people.dvk";
  DovekClient client;
  DovekCollection collection;
  if (client.CollectionCreate(path.c_str()) != 0 ||
      client.CollectionOpen(&collection, path.c_str()) != 0) {
    return 1;
  }
  sqlite3* db = nullptr;
  sqlite3_open((directory.path() + "/people.sqlite").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO docs(body) VALUES(?)", -1, &insert, nullptr);
  size_t bytes = 0;
  const Clock::time_point load = Clock::now();
  // Loaded in one transaction beneath the document layer, in its record layout: a million
  // durable DocumentCreate commits would take the benchmark's whole time.
  DovekFile plain;
  if (client.FileOpen(&plain, path.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                      Dovek::LOCATION_MODE_DEFAULT) != 0 ||
      client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE) != 0) {
    return 1;
  }
  for (size_t i = 1; i <= count; ++i) {
    const std::string document = Document(i);
    bytes += document.size();
    if (plain.RecordCreate(RecordOf(document).data(),
                           static_cast<int32_t>(20 + document.size() + 1)) != 0)
      return 1;
    sqlite3_bind_text(insert, 1, document.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (client.TransactionEnd() != 0) return 1;
  client.FileClose(&plain);
  sqlite3_exec(db, "COMMIT; CREATE INDEX docs_uid ON docs(json_extract(body, '$.uid'))", nullptr,
               nullptr, nullptr);
  const double load_seconds = SecondsSince(load);
  const Clock::time_point build = Clock::now();
  if (collection.IndexCreate("uid") != 0 || collection.IndexCreate("city") != 0) return 1;
  const double build_seconds = SecondsSince(build);

  // One value: the count and the identifiers, on both sides.
  const size_t wanted = count * 7 / 9;
  const std::string lookup = "{\"uid\": " + std::to_string(wanted) + "}";
  size_t found = 0;
  const double index_lookup = Best(200, [&] {
    DovekDocumentSet set;
    collection.Query(&set, lookup.c_str());
    found = static_cast<size_t>(set.Size());
  });
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id FROM docs WHERE json_extract(body, '$.uid') = ?", -1, &select,
                     nullptr);
  size_t sqlite_found = 0;
  const double sqlite_lookup = Best(200, [&] {
    sqlite3_bind_int64(select, 1, static_cast<sqlite3_int64>(wanted));
    sqlite_found = 0;
    while (sqlite3_step(select) == SQLITE_ROW) ++sqlite_found;
    sqlite3_reset(select);
  });
  sqlite3_finalize(select);

  // 1 % of the documents by a range of the indexed field, through the index and by the scan.
  // The index serves the first comparison; the second is checked on each candidate.
  const std::string range =
      "{\"uid\": {\"$gte\": " + std::to_string(count - count / 100) + "}, \"age\": {\"$gte\": 0}}";
  size_t range_found = 0;
  size_t scan_found = 0;
  const double index_range = Best(5, [&] {
    DovekDocumentSet set;
    collection.Query(&set, range.c_str());
    range_found = static_cast<size_t>(set.Size());
  });
  collection.SetIndexesUsed(false);
  const double scan_range = Best(2, [&] {
    DovekDocumentSet set;
    collection.Query(&set, range.c_str());
    scan_found = static_cast<size_t>(set.Size());
  });
  collection.SetIndexesUsed(true);
  DovekDocumentCursor cursor;
  collection.OpenCursor(&cursor, range.c_str());
  const bool range_used_index = cursor.UsesIndex();
  cursor.Close();

  // DocumentCreate into a fresh collection without indexes and into one with two, in
  // alternating rounds, so that both see the same disk and the same load: every create waits for
  // the disk, and a disk's wait varies from second to second far more than the two differ.
  constexpr size_t kRound = 100;
  double create_seconds[2] = {0, 0};
  DovekCollection targets[2];
  for (int indexed = 0; indexed < 2; ++indexed) {
    const std::string name = directory.path() + "/create" + std::to_string(indexed) + ".dvk";
    if (client.CollectionCreate(name.c_str()) != 0 ||
        client.CollectionOpen(&targets[indexed], name.c_str()) != 0) {
      return 1;
    }
  }
  if (targets[1].IndexCreate("uid") != 0 || targets[1].IndexCreate("city") != 0) return 1;
  for (size_t first = 1; first <= creates; first += kRound) {
    const size_t last = std::min(creates, first + kRound - 1);
    for (int indexed = 0; indexed < 2; ++indexed) {
      const Clock::time_point start = Clock::now();
      for (size_t i = first; i <= last; ++i) {
        if (targets[indexed].DocumentCreate(Document(i).c_str(), nullptr, 0) < 0) return 1;
      }
      create_seconds[indexed] += SecondsSince(start);
    }
  }
  for (DovekCollection& target : targets) client.CollectionClose(&target);
  client.CollectionClose(&collection);
  sqlite3_close(db);

  std::printf(
      "%zu documents of %.0f bytes on average; loaded in %.1f s, two indexes built in "
      "%.1f s\n",
      count, static_cast<double>(bytes) / count, load_seconds, build_seconds);
  std::printf(
      "one-value lookup: index %.4f ms (%zu found), SQLite expression index %.4f ms (%zu "
      "found): ratio %.2f (target 3)\n",
      1e3 * index_lookup, found, 1e3 * sqlite_lookup, sqlite_found, index_lookup / sqlite_lookup);
  std::printf(
      "1 %% range: index %.1f ms, scan %.1f ms (%zu and %zu found, index %s): %.1fx "
      "(target 20)\n",
      1e3 * index_range, 1e3 * scan_range, range_found, scan_found,
      range_used_index ? "used" : "NOT used", scan_range / index_range);
  std::printf(
      "DocumentCreate: %.1f us without indexes, %.1f us with two: ratio %.2f (target "
      "1.5)\n",
      1e6 * create_seconds[0] / creates, 1e6 * create_seconds[1] / creates,
      create_seconds[1] / create_seconds[0]);
  return found == sqlite_found && range_found == scan_found ? 0 : 1;
}
