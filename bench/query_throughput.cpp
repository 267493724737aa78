// Query throughput beside cJSON and beside SQLite, on the same documents and in one run:
//   Query:           DovekCollection::Query with a one-field range query over a collection,
//   (a) Parse:       cJSON_Parse, the lookup of the queried member and cJSON_Delete of the same
//                    texts held in memory: what evaluating on a parsed tree costs at the least;
//   (e) JsonExtract: SQLite's json_extract in a WHERE clause over a table of the same texts;
//   (d) WalkParse:   that table read in id order by one statement, each text parsed and
//                    tested with cJSON: a query on parsed trees over SQLite's own step.
// Data sets: "Small" (iso-codes entries, about 100 bytes each) and "Large" (runs of entries,
// 2 to 5 kB each). Each document starts with a "rank" and ends with a "last" member, both
// running from 0 to 999, and each is queried at 1 % and at 50 % selectivity, so that the
// figures show a query on an early member and on the last one. With --growth, a generated
// collection is filled in stages up to 1,000,000 small documents and queried at each stage:
// the time per document should stay flat, and so should the peak memory of the query (its
// range selects the same 1,000 documents at every size, so the document set does not grow).
//
// Every benchmark checks its count of matches against one found by parsing the texts in memory,
// so a figure never comes from a query that went wrong. After the runs the program prints the
// best time of each, the ratios against (a) and (e) beside their targets, and the peak RSS
// growth of one query, measured with getrusage after the peak has been reset through
// /proc/self/clear_refs.
//
//   bench_query_throughput [--small=N] [--large=N] [--growth] [benchmark flags]
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "dovek.h"
#include "iso_codes_documents.h"

namespace {

using dovek::bench::ScratchDirectory;
using dovek::bench::SummaryReporter;

// The range queries: on the first member or on the last, selecting 1 % or 50 %.
struct RangeQuery {
  const char* label;
  const char* field;
  int bound;
  double small_target_parse;  // most Query may take, as a multiple of (a) and of (e)
  double small_target_sql;
  double large_target_parse;
  double large_target_sql;
};
constexpr RangeQuery kRangeQueries[] = {
    {"early1", "rank", 10, 0.40, 0.60, 0.35, 0.85},
    {"early50", "rank", 500, 0.40, 0.60, 0.35, 0.85},
    {"last1", "last", 10, 0.40, 0.60, 0.35, 0.85},
    {"last50", "last", 500, 0.40, 0.60, 0.35, 0.85},
};
std::string QueryText(const RangeQuery& range) {
  return std::string("{\"") + range.field + "\":{\"$lt\":" + std::to_string(range.bound) + "}}";
}
// "serial" counts the generated documents, so this selects the first 1,000 at every size.
constexpr char kSerialQuery[] = R"({"serial":{"$lt":1000}})";
constexpr int kRepetitions = 5;  // the best of them is what the summary shows
constexpr size_t kGrowthStages[] = {250000, 500000, 1000000};

// Peak RSS in kB since the last ResetPeakRss (or since the start when the reset is refused).
long PeakRssKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Lowers the kernel's peak-RSS mark to the present RSS, so that the next PeakRssKilobytes
// shows the peak of what runs in between. False when the kernel refuses.
bool ResetPeakRss() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

// Number of texts whose top-level `field` is a number below `bound`, decided by cJSON alone.
size_t CountBelow(const std::vector<std::string>& texts, const char* field, double bound) {
  size_t count = 0;
  for (const std::string& text : texts) {
    cJSON* tree = cJSON_Parse(text.c_str());
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(tree, field);
    if (cJSON_IsNumber(value) && value->valuedouble < bound) ++count;
    cJSON_Delete(tree);
  }
  return count;
}

// One data set: its texts, a collection holding them, a SQLite table holding them, and the
// number of matches each range query must find.
struct DataSet {
  std::string name;
  std::vector<std::string> texts;
  DovekCollection collection;
  std::string table;
  std::map<std::string, size_t> expected;  // by the query's label
  long query_rss_growth_kb = -1;
  std::map<size_t, long> stage_rss_growth_kb;  // growth only: by collection size
};

bool Fail(const std::string& what) {
  std::fprintf(stderr, "bench_query_throughput: %s\n", what.c_str());
  return false;
}

// Adds texts[from..) to the collection file `file_name`, through a second handle of the same
// client, in records of the collection's layout: a 20-byte header of five little-endian 32-bit
// fields (identifier, 0 so that the engine assigns it; JSON length with its zero byte; JSON
// offset 20; binary length 0; binary offset), then the text and its zero byte. The records are
// made by BulkCreate in batches, one commit each: DocumentCreate commits every document on its
// own, with a sync to disk, which would make loading the larger sets take many minutes.
bool AddDocuments(DovekClient& client, const std::string& file_name,
                  const std::vector<std::string>& texts, size_t from) {
  constexpr size_t kBatch = 5000;
  DovekFile file;
  if (client.FileOpen(&file, file_name.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                      Dovek::LOCATION_MODE_DEFAULT) != Dovek::STATUS_CODE_SUCCESS) {
    return Fail("cannot open " + file_name + " to load it");
  }
  bool ok = true;
  for (size_t begin = from; ok && begin < texts.size(); begin += kBatch) {
    DovekBulkCreatePayload payload;
    for (size_t i = begin; ok && i < texts.size() && i < begin + kBatch; ++i) {
      const auto json_length = static_cast<int32_t>(texts[i].size() + 1);
      const int32_t header[5] = {0, json_length, 20, 0, 20 + json_length};
      std::string record(20 + static_cast<size_t>(json_length), '\0');
      for (int field = 0; field < 5; ++field) {
        const auto value = static_cast<uint32_t>(header[field]);
        for (int byte = 0; byte < 4; ++byte) {
          record[static_cast<size_t>(field * 4 + byte)] = static_cast<char>(value >> (8 * byte));
        }
      }
      std::memcpy(&record[20], texts[i].c_str(), texts[i].size() + 1);
      ok = payload.AddRecord(record.data(), static_cast<int32_t>(record.size())) ==
           Dovek::STATUS_CODE_SUCCESS;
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

// The documents were written past DocumentCreate: read the first and the last back through the
// collection, so that a loader that wrote another layout cannot go unnoticed.
bool CheckDocuments(DovekCollection& collection, const std::vector<std::string>& texts,
                    size_t from) {
  DovekDocumentSet all;
  if (collection.Query(&all, "{}") != Dovek::STATUS_CODE_SUCCESS ||
      all.Size() != static_cast<int64_t>(texts.size())) {
    return Fail("the collection does not hold every document");
  }
  if (from >= texts.size()) return true;
  std::vector<int64_t> identifiers;
  while (all.Size() > 0) identifiers.push_back(all.Pop());
  for (const size_t i : {from, texts.size() - 1}) {
    const char* stored = collection.DocumentRetrieve(identifiers[i]);
    if (stored == nullptr || texts[i] != stored) return Fail("a document reads back changed");
  }
  return true;
}

bool Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  Fail("sqlite: " + sql + ": " + (message != nullptr ? message : "?"));
  sqlite3_free(message);
  return false;
}

// Adds texts[from..) to a table in one transaction, laid out like a collection file: (id INTEGER
// PRIMARY KEY, json TEXT, key BLOB) with an index on key, which holds the id as 8 big-endian
// bytes, as the engine keeps each record's identifier key beside its bytes.
bool AddRows(sqlite3* db, const std::string& table, const std::vector<std::string>& texts,
             size_t from) {
  if (!Exec(db, "CREATE TABLE IF NOT EXISTS " + table +
                    " (id INTEGER PRIMARY KEY, json TEXT NOT NULL, key BLOB NOT NULL)") ||
      !Exec(db, "CREATE INDEX IF NOT EXISTS " + table + "_key ON " + table + " (key)") ||
      !Exec(db, "BEGIN")) {
    return false;
  }
  sqlite3_stmt* insert = nullptr;
  const std::string sql = "INSERT INTO " + table + " (id, json, key) VALUES (?, ?, ?)";
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  for (size_t i = from; ok && i < texts.size(); ++i) {
    const uint64_t id = i + 1;
    unsigned char key[8];
    for (int byte = 0; byte < 8; ++byte)
      key[byte] = static_cast<unsigned char>(id >> (56 - 8 * byte));
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(id));
    sqlite3_bind_text(insert, 2, texts[i].data(), static_cast<int>(texts[i].size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, key, sizeof key, SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!ok) Fail(std::string("sqlite insert: ") + sqlite3_errmsg(db));
  return Exec(db, ok ? "COMMIT" : "ROLLBACK") && ok;
}

// The benchmarked operations. Each returns its number of matches (or of texts parsed), or -1.
int64_t RunQuery(DovekCollection& collection, const char* query) {
  DovekDocumentSet found;
  const Dovek::StatusCode status = collection.Query(&found, query);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    Fail(std::string("Query: ") + Dovek::StatusCodeToString(status));
    return -1;
  }
  return found.Size();
}

// The same query inside a client transaction: every step then reads one snapshot, and the
// engine has no need to look for other clients' commits between steps. Shown beside (a) to
// tell what that look costs.
int64_t RunQueryInTransaction(DovekClient& client, DovekCollection& collection, const char* query) {
  if (client.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE) !=
      Dovek::STATUS_CODE_SUCCESS) {
    Fail("TransactionBegin failed");
    return -1;
  }
  const int64_t found = RunQuery(collection, query);
  if (client.TransactionEnd() != Dovek::STATUS_CODE_SUCCESS) {
    Fail("TransactionEnd failed");
    return -1;
  }
  return found;
}

// (a): parse each text, look the queried member up and test it, release the tree.
int64_t RunParse(const std::vector<std::string>& texts, const RangeQuery& range) {
  int64_t found = 0;
  for (const std::string& text : texts) {
    cJSON* tree = cJSON_Parse(text.c_str());
    if (tree == nullptr) return -1;
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(tree, range.field);
    if (cJSON_IsNumber(value) && value->valuedouble < range.bound) ++found;
    cJSON_Delete(tree);
  }
  return found;
}

int64_t RunJsonExtract(sqlite3* db, const std::string& table, const RangeQuery& range) {
  const std::string sql = "SELECT id FROM " + table + " WHERE json_extract(json, '$." +
                          range.field + "') < " + std::to_string(range.bound);
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) return -1;
  std::vector<int64_t> identifiers;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(select)) == SQLITE_ROW) {
    identifiers.push_back(sqlite3_column_int64(select, 0));
  }
  sqlite3_finalize(select);
  return step == SQLITE_DONE ? static_cast<int64_t>(identifiers.size()) : -1;
}

// What a query over SQLite storage costs at the least: walk the texts in id order, as the engine
// walks a collection (its records lie in the table in identifier order), copy each into one
// working buffer, parse it with cJSON, test the top-level "rank" and keep the ids of the matches
// in an ordered set: what a query on parsed trees over SQLite storage costs at the least.
int64_t RunWalkParse(sqlite3* db, const std::string& table, const RangeQuery& range) {
  const std::string sql = "SELECT id, json FROM " + table + " ORDER BY id";
  sqlite3_stmt* walk = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &walk, nullptr) != SQLITE_OK) return -1;
  std::vector<char> text(61441);
  std::set<int64_t> identifiers;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(walk)) == SQLITE_ROW) {
    const auto length = static_cast<size_t>(sqlite3_column_bytes(walk, 1));
    if (length >= text.size()) break;
    std::memcpy(text.data(), sqlite3_column_text(walk, 1), length);
    text[length] = '\0';
    cJSON* tree = cJSON_Parse(text.data());
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(tree, range.field);
    if (cJSON_IsNumber(value) && value->valuedouble < range.bound) {
      identifiers.insert(sqlite3_column_int64(walk, 0));
    }
    cJSON_Delete(tree);
  }
  sqlite3_finalize(walk);
  return step == SQLITE_DONE ? static_cast<int64_t>(identifiers.size()) : -1;
}

// (w): the engine's walk alone, as a query makes it: the first record of the collection file
// read along index 0, then the rest handed over in place by one BulkVisitNext, each record's
// first JSON byte read, nothing evaluated. What Query costs beyond it is the evaluation and the
// document set.
int64_t RunWalk(DovekClient& client, const std::string& file_name) {
  DovekFile file;
  if (client.FileOpen(&file, file_name.c_str(), nullptr, Dovek::OPEN_MODE_NORMAL,
                      Dovek::LOCATION_MODE_DEFAULT) != Dovek::STATUS_CODE_SUCCESS) {
    return -1;
  }
  std::vector<char> record(20 + 61440);
  const auto room = static_cast<int32_t>(record.size());
  struct Count {
    int64_t walked = 0;
    char first_bytes = 0;
  } count;
  Dovek::StatusCode status = Dovek::STATUS_CODE_END_OF_FILE;
  if (file.RecordRetrieveFirst(Dovek::INDEX_0, record.data(), room, Dovek::LOCK_MODE_NONE) >= 20) {
    benchmark::DoNotOptimize(record[20]);
    ++count.walked;
    DovekBulkRetrieveAttributes attributes;
    attributes.SetSkipCurrentRecord(true);
    attributes.SetMaximumRecordCount(std::numeric_limits<int32_t>::max());
    const dovek_record_visitor visit = [](void* context, const void* bytes, int32_t length,
                                          int64_t) -> int32_t {
      auto* seen = static_cast<Count*>(context);
      ++seen->walked;
      if (length > 20) seen->first_bytes ^= static_cast<const char*>(bytes)[20];
      return 1;
    };
    status = file.BulkVisitNext(&attributes, visit, &count, Dovek::LOCK_MODE_NONE);
    benchmark::DoNotOptimize(count.first_bytes);
  } else {
    status = file.GetLastStatusCode();
  }
  client.FileClose(&file);
  return status == Dovek::STATUS_CODE_END_OF_FILE ? count.walked : -1;
}

// Runs `operation` once per iteration and stops the benchmark with an error when it fails or
// finds another number than `expected`.
template <typename Operation>
void Measure(benchmark::State& state, int64_t expected, Operation operation) {
  for (auto _ : state) {
    const int64_t found = operation();
    if (found != expected) {
      state.SkipWithError(
          ("found " + std::to_string(found) + ", expected " + std::to_string(expected)).c_str());
      break;
    }
  }
}

// Peak RSS growth of one query over the data set, apart from everything loaded before it. Free
// heap pages are first handed back, so that the query cannot hide its growth in them.
long QueryRssGrowth(DovekCollection& collection, const char* query) {
  malloc_trim(0);
  if (!ResetPeakRss()) return -1;
  const long before = PeakRssKilobytes();
  RunQuery(collection, query);
  return PeakRssKilobytes() - before;
}

std::string Ratio(double numerator, double denominator) {
  if (numerator <= 0 || denominator <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", numerator / denominator);
  return text;
}

std::string Verdict(double ratio, double target) {
  if (ratio <= 0) return "n/a";
  return ratio <= target ? "met" : "MISSED";
}

void PrintSummary(const SummaryReporter& reporter, const std::vector<DataSet*>& sets) {
  std::printf("\n%-6s %-8s %9s %6s %10s %10s %10s %7s %7s %6s %7s %7s %6s %8s\n", "set", "query",
              "documents", "bytes", "Query", "(a) Parse", "(e) SQL", "Q/(a)", "target", "", "Q/(e)",
              "target", "", "(d)/(a)");
  for (const DataSet* set : sets) {
    size_t bytes = 0;
    for (const std::string& text : set->texts) bytes += text.size();
    const bool small = set->name == "Small";
    for (const RangeQuery& range : kRangeQueries) {
      const std::string label = range.label;
      const double query = reporter.Best(set->name + "/Query/" + label);
      const double parse = reporter.Best(set->name + "/Parse/" + label);
      const double sql = reporter.Best(set->name + "/JsonExtract/" + label);
      const double walk_parse = reporter.Best(set->name + "/WalkParse/" + label);
      const double target_parse = small ? range.small_target_parse : range.large_target_parse;
      const double target_sql = small ? range.small_target_sql : range.large_target_sql;
      const double to_parse = parse > 0 ? query / parse : 0;
      const double to_sql = sql > 0 ? query / sql : 0;
      std::printf(
          "%-6s %-8s %9zu %6zu %8.1fms %8.1fms %8.1fms %6.2fx %6.2fx %6s %6.2fx %6.2fx %6s %8s\n",
          set->name.c_str(), range.label, set->texts.size(),
          bytes / (set->texts.empty() ? 1 : set->texts.size()), query * 1e3, parse * 1e3, sql * 1e3,
          to_parse, target_parse, Verdict(to_parse, target_parse).c_str(), to_sql, target_sql,
          Verdict(to_sql, target_sql).c_str(), Ratio(walk_parse, parse).c_str());
    }
    std::printf(
        "%-6s (w) the engine's walk alone: %.1f ms, %.2fx (a) of early1; query +kB (peak RSS "
        "growth of one query): %ld\n",
        set->name.c_str(), reporter.Best(set->name + "/Walk") * 1e3,
        reporter.Best(set->name + "/Walk") / reporter.Best(set->name + "/Parse/early1"),
        set->query_rss_growth_kb);
  }
  std::printf(
      "bytes: average document; (a): cJSON parse, lookup and delete of the texts in memory;\n"
      "(e): SQLite json_extract in a WHERE clause; (d): SQLite reading the texts in id order\n"
      "plus the cJSON parse and test\n");
}

// Generated small documents shaped like the iso-codes subdivision entries, numbered by
// "serial" from 0.
std::vector<std::string> GeneratedDocuments(size_t count) {
  std::vector<std::string> texts;
  texts.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    texts.push_back("{\"serial\":" + n + ",\"rank\":" + std::to_string(i % 1000) +
                    ",\"code\":\"GE-" + std::to_string(i % 9973) + "\",\"name\":\"Place " + n +
                    "\",\"type\":\"Province\",\"parent\":\"GE\"}");
  }
  return texts;
}

struct Options {
  size_t small = 200000;
  size_t large = 25000;
  bool growth = false;
};

// Takes this program's own flags out of argv, leaving Google Benchmark's.
Options ParseOptions(int* argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--small=", 8) == 0) {
      options.small = std::strtoul(argv[i] + 8, nullptr, 10);
    } else if (std::strncmp(argv[i], "--large=", 8) == 0) {
      options.large = std::strtoul(argv[i] + 8, nullptr, 10);
    } else if (std::strcmp(argv[i], "--growth") == 0) {
      options.growth = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return options;
}

// Each text with a "last" member appended, holding the same number as its leading "rank".
void AddLastMember(std::vector<std::string>* texts) {
  for (size_t i = 0; i < texts->size(); ++i) {
    std::string& text = (*texts)[i];
    text.insert(text.size() - 1, ",\"last\":" + std::to_string(i % 1000));
  }
}

// Creates and fills one data set's collection and table; prints how long loading took.
bool LoadDataSet(DovekClient& client, sqlite3* db, DataSet& set) {
  const auto start = std::chrono::steady_clock::now();
  const std::string file = set.name + ".dvk";
  set.table = set.name + "_documents";
  if (client.CollectionCreate(file.c_str()) != Dovek::STATUS_CODE_SUCCESS ||
      client.CollectionOpen(&set.collection, file.c_str()) != Dovek::STATUS_CODE_SUCCESS) {
    return Fail("cannot create the collection " + file);
  }
  if (!AddDocuments(client, file, set.texts, 0) || !CheckDocuments(set.collection, set.texts, 0) ||
      !AddRows(db, set.table, set.texts, 0)) {
    return false;
  }
  for (const RangeQuery& range : kRangeQueries) {
    set.expected[range.label] = CountBelow(set.texts, range.field, range.bound);
  }
  std::printf("loaded %-6s %8zu documents in %.1f s\n", set.name.c_str(), set.texts.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::fflush(stdout);
  return true;
}

// Best of kRepetitions single runs: one run is a whole pass, long enough to time on its own.
benchmark::internal::Benchmark* Register(const std::string& name,
                                         std::function<void(benchmark::State&)> body) {
  return benchmark::RegisterBenchmark(name.c_str(), std::move(body))
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kRepetitions)
      ->ComputeStatistics("min",
                          [](const std::vector<double>& values) {
                            return *std::min_element(values.begin(), values.end());
                          })
      ->DisplayAggregatesOnly(true);
}

void RegisterDataSet(DovekClient& client, DataSet& set, sqlite3* db) {
  for (const RangeQuery& range : kRangeQueries) {
    const std::string suffix = std::string("/") + range.label;
    const auto expected = static_cast<int64_t>(set.expected[range.label]);
    const std::string query = QueryText(range);
    Register(set.name + "/Query" + suffix, [&set, expected, query](benchmark::State& state) {
      Measure(state, expected, [&set, &query] { return RunQuery(set.collection, query.c_str()); });
    });
    Register(set.name + "/Parse" + suffix, [&set, expected, range](benchmark::State& state) {
      Measure(state, expected, [&set, &range] { return RunParse(set.texts, range); });
    });
    Register(set.name + "/JsonExtract" + suffix, [&set, db, expected,
                                                  range](benchmark::State& state) {
      Measure(state, expected, [&set, db, &range] { return RunJsonExtract(db, set.table, range); });
    });
    Register(set.name + "/WalkParse" + suffix, [&set, db, expected,
                                                range](benchmark::State& state) {
      Measure(state, expected, [&set, db, &range] { return RunWalkParse(db, set.table, range); });
    });
  }
  const auto documents = static_cast<int64_t>(set.texts.size());
  Register(set.name + "/Walk", [&client, &set, documents](benchmark::State& state) {
    Measure(state, documents, [&client, &set] { return RunWalk(client, set.name + ".dvk"); });
  });
  // The first query once more inside a client transaction: every step then reads one snapshot.
  const RangeQuery& first = kRangeQueries[0];
  const auto expected = static_cast<int64_t>(set.expected[first.label]);
  const std::string query = QueryText(first);
  Register(set.name + "/QueryInTransaction/" + first.label,
           [&client, &set, expected, query](benchmark::State& state) {
             Measure(state, expected, [&client, &set, &query] {
               return RunQueryInTransaction(client, set.collection, query.c_str());
             });
           });
}

// Tops the growth collection up to `size` documents (untimed).
bool GrowTo(DovekClient& client, DataSet& growth, size_t size) {
  const size_t loaded = growth.texts.size();
  if (loaded >= size) return true;
  growth.texts = GeneratedDocuments(size);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = AddDocuments(client, "Growth.dvk", growth.texts, loaded) &&
                  CheckDocuments(growth.collection, growth.texts, loaded);
  std::printf("grew the collection to %zu documents in %.1f s\n", size,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::fflush(stdout);
  if (ok) growth.stage_rss_growth_kb[size] = QueryRssGrowth(growth.collection, kSerialQuery);
  return ok;
}

// The growth stages, in order over one collection: each grows it, then measures the query.
void RegisterGrowth(DovekClient& client, DataSet& growth) {
  for (const size_t stage : kGrowthStages) {
    Register("Growth/Query/" + std::to_string(stage), [&client, &growth,
                                                       stage](benchmark::State& state) {
      if (!GrowTo(client, growth, stage)) {
        state.SkipWithError("loading failed");
        return;
      }
      Measure(state, 1000, [&growth] { return RunQuery(growth.collection, kSerialQuery); });
    });
  }
}

void PrintGrowthSummary(const SummaryReporter& reporter, const DataSet& growth) {
  std::printf("\n%-9s %12s %12s %10s\n", "documents", "(a) Query", "ns/document", "query +kB");
  for (const size_t stage : kGrowthStages) {
    const double seconds = reporter.Best("Growth/Query/" + std::to_string(stage));
    const auto rss = growth.stage_rss_growth_kb.find(stage);
    std::printf("%9zu %10.1fms %12.0f %10ld\n", stage, seconds * 1e3,
                seconds * 1e9 / static_cast<double>(stage),
                rss == growth.stage_rss_growth_kb.end() ? -1L : rss->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(&argc, argv);
  if (options.small == 0 || options.large == 0) {
    Fail("--small and --large take a number of documents, at least 1");
    return 1;
  }
  // The growth stages must run in order, each on the collection the one before left.
  dovek::bench::InitializeBenchmarks(&argc, argv, /*interleave=*/!options.growth);
  ScratchDirectory scratch;
  DovekClient client;
  if (scratch.path().empty() ||
      client.SetCurrentDirectory(scratch.path().c_str()) != Dovek::STATUS_CODE_SUCCESS) {
    Fail("no scratch directory");
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open((scratch.path() + "/texts.sqlite").c_str(), &db) != SQLITE_OK) {
    Fail("cannot open the SQLite database");
    return 1;
  }

  const std::vector<std::string> entries = dovek::bench::LoadIsoCodesEntries();
  if (entries.empty()) {
    Fail("no iso-codes entries in " + dovek::bench::IsoCodesDirectory());
    return 1;
  }
  DataSet small;
  small.name = "Small";
  small.texts = dovek::bench::SmallDocuments(entries, options.small);
  AddLastMember(&small.texts);
  DataSet large;
  large.name = "Large";
  large.texts = dovek::bench::LargeDocuments(entries, options.large);
  AddLastMember(&large.texts);
  bool ok = LoadDataSet(client, db, small) && LoadDataSet(client, db, large);
  DataSet growth;
  growth.name = "Growth";
  if (ok && options.growth) {
    ok = client.CollectionCreate("Growth.dvk") == Dovek::STATUS_CODE_SUCCESS &&
         client.CollectionOpen(&growth.collection, "Growth.dvk") == Dovek::STATUS_CODE_SUCCESS;
    if (!ok) Fail("cannot create the growth collection");
  }
  if (!ok) return 1;

  for (DataSet* set : {&small, &large}) {
    set->query_rss_growth_kb = QueryRssGrowth(set->collection, QueryText(kRangeQueries[1]).c_str());
    RegisterDataSet(client, *set, db);
  }
  if (options.growth) RegisterGrowth(client, growth);

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter, {&small, &large});
  if (options.growth) {
    PrintGrowthSummary(reporter, growth);
  } else {
    std::printf("(run with --growth for the stages up to 1,000,000 documents)\n");
  }

  for (DataSet* set : {&small, &large, &growth}) client.CollectionClose(&set->collection);
  sqlite3_close(db);
  benchmark::Shutdown();
  return 0;
}
