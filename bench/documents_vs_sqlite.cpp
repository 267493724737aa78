// DocumentCreate and DocumentRetrieve beside SQLite used directly on the same texts.
//
// Both sides store the same documents (real data from the iso-codes package, repeated as
// needed) in a file of their own in WAL mode with the same synchronous setting: SQLite a table
// of an integer key and a text column, one transaction per insert; Dovek one DocumentCreate per
// document, each its own transaction. Then both read the same random identifiers back, each
// read on its own. Prints the times and the ratio Dovek / SQLite.
//
//   bench_documents_vs_sqlite [documents] [reads]    (defaults 100000 and 100000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dovek.h"
#include "iso_codes_documents.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Check(int status, const char* what) {
  if (status == 0) return true;
  std::fprintf(stderr, "%s failed with status %d\n", what, status);
  return false;
}

bool CheckSqlite(sqlite3* db, int code, const char* what) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return true;
  std::fprintf(stderr, "%s failed: %s\n", what, sqlite3_errmsg(db));
  return false;
}

struct Timings {
  double create_seconds = 0;
  double retrieve_seconds = 0;
  size_t bytes_read = 0;
};

bool RunSqlite(const std::string& path, const std::vector<std::string>& documents,
               const std::vector<int64_t>& reads, Timings* timings) {
  sqlite3* db = nullptr;
  if (!CheckSqlite(db, sqlite3_open(path.c_str(), &db), "open")) return false;
  bool ok = CheckSqlite(db,
                        sqlite3_exec(db,
                                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                                     "CREATE TABLE documents (id INTEGER PRIMARY KEY, "
                                     "json TEXT NOT NULL)",
                                     nullptr, nullptr, nullptr),
                        "create table");
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* select = nullptr;
  ok = ok && CheckSqlite(db, sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr), "prepare") &&
       CheckSqlite(
           db,
           sqlite3_prepare_v2(db, "INSERT INTO documents (json) VALUES (?)", -1, &insert, nullptr),
           "prepare") &&
       CheckSqlite(db, sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr), "prepare") &&
       CheckSqlite(
           db,
           sqlite3_prepare_v2(db, "SELECT json FROM documents WHERE id = ?", -1, &select, nullptr),
           "prepare");
  const Clock::time_point create_start = Clock::now();
  for (size_t i = 0; ok && i < documents.size(); ++i) {
    ok = CheckSqlite(db, sqlite3_step(begin), "begin");
    sqlite3_reset(begin);
    sqlite3_bind_text(insert, 1, documents[i].c_str(), static_cast<int>(documents[i].size()),
                      SQLITE_STATIC);
    ok = ok && CheckSqlite(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
    ok = ok && CheckSqlite(db, sqlite3_step(commit), "commit");
    sqlite3_reset(commit);
  }
  timings->create_seconds = SecondsSince(create_start);
  const Clock::time_point retrieve_start = Clock::now();
  for (size_t i = 0; ok && i < reads.size(); ++i) {
    sqlite3_bind_int64(select, 1, reads[i]);
    ok = sqlite3_step(select) == SQLITE_ROW;
    if (ok) {
      // Copied out, as DocumentRetrieve copies into its buffer.
      char copy[61440];
      const int length = sqlite3_column_bytes(select, 0);
      std::memcpy(copy, sqlite3_column_text(select, 0), static_cast<size_t>(length) + 1);
      timings->bytes_read += std::strlen(copy);
    }
    sqlite3_reset(select);
  }
  timings->retrieve_seconds = SecondsSince(retrieve_start);
  sqlite3_finalize(begin);
  sqlite3_finalize(insert);
  sqlite3_finalize(commit);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return ok;
}

bool RunDovek(const std::string& path, const std::vector<std::string>& documents,
              const std::vector<int64_t>& reads, Timings* timings) {
  DovekClient client;
  DovekCollection collection;
  if (!Check(client.CollectionCreate(path.c_str()), "CollectionCreate") ||
      !Check(client.CollectionOpen(&collection, path.c_str()), "CollectionOpen")) {
    return false;
  }
  std::vector<int64_t> identifiers;
  identifiers.reserve(documents.size());
  bool ok = true;
  const Clock::time_point create_start = Clock::now();
  for (size_t i = 0; ok && i < documents.size(); ++i) {
    const int64_t identifier = collection.DocumentCreate(documents[i].c_str(), nullptr, 0);
    ok = Check(identifier == -1 ? collection.GetLastStatusCode() : 0, "DocumentCreate");
    identifiers.push_back(identifier);
  }
  timings->create_seconds = SecondsSince(create_start);
  const Clock::time_point retrieve_start = Clock::now();
  for (size_t i = 0; ok && i < reads.size(); ++i) {
    // The reads name documents by their place in the order of creation, as on the SQLite side.
    const char* json = collection.DocumentRetrieve(identifiers[reads[i] - 1]);
    ok = Check(json == nullptr ? collection.GetLastStatusCode() : 0, "DocumentRetrieve");
    if (ok) timings->bytes_read += std::strlen(json);
  }
  timings->retrieve_seconds = SecondsSince(retrieve_start);
  client.CollectionClose(&collection);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t document_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const size_t read_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100000;
  const std::vector<std::string> entries = dovek::bench::LoadIsoCodesEntries();
  if (entries.empty() || document_count == 0) {
    std::fprintf(stderr, "no documents: is the iso-codes package installed?\n");
    return 1;
  }
  const std::vector<std::string> documents = dovek::bench::SmallDocuments(entries, document_count);
  size_t total_bytes = 0;
  for (const std::string& document : documents) total_bytes += document.size();
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int64_t> pick(1, static_cast<int64_t>(document_count));
  std::vector<int64_t> reads(read_count);
  for (int64_t& read : reads) read = pick(random);

  std::string pattern = (std::filesystem::temp_directory_path() / "dovek-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path directory(pattern);
  Timings sqlite;
  Timings dovek;
  const bool ok = RunSqlite((directory / "sqlite.db").string(), documents, reads, &sqlite) &&
                  RunDovek((directory / "dovek.dvk").string(), documents, reads, &dovek);
  std::filesystem::remove_all(directory);
  if (!ok) return 1;
  if (sqlite.bytes_read != dovek.bytes_read) {
    std::fprintf(stderr, "the two sides read different texts\n");
    return 1;
  }

  std::printf("%zu documents of %.0f bytes on average (iso-codes), WAL, synchronous FULL\n",
              document_count, static_cast<double>(total_bytes) / document_count);
  std::printf("%-34s %12s %12s %8s\n", "", "SQLite", "Dovek", "ratio");
  std::printf("%-34s %9.2f us %9.2f us %8.2f  (target 1.4)\n", "create, one transaction each",
              1e6 * sqlite.create_seconds / document_count,
              1e6 * dovek.create_seconds / document_count,
              dovek.create_seconds / sqlite.create_seconds);
  std::printf("%-34s %9.2f us %9.2f us %8.2f  (target 2.0)\n", "retrieve by random identifier",
              1e6 * sqlite.retrieve_seconds / read_count, 1e6 * dovek.retrieve_seconds / read_count,
              dovek.retrieve_seconds / sqlite.retrieve_seconds);
  return 0;
}
