// DocumentCreate and DocumentRetrieve beside SQLite used directly on the same texts.
//
// Both sides store the same documents (real data from the iso-codes package, repeated as
// needed) in a file of their own in WAL mode with the same synchronous setting: SQLite a table
// of an integer key and a text column, one transaction per insert; Dovek one DocumentCreate per
// document, each its own transaction. Then both read the same random identifiers back, each
// read on its own, in blocks that alternate between the two. Prints the times and the ratio
// Dovek / SQLite.
//
//   bench_documents_vs_sqlite [documents] [reads]    (defaults 100000 and 100000)
#include <sqlite3.h>

#include <algorithm>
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

// SQLite used directly: a table of an integer key and the text.
class SqliteSide {
 public:
  ~SqliteSide() {
    for (sqlite3_stmt* statement : {begin_, insert_, commit_, select_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  bool Open(const std::string& path) {
    if (!CheckSqlite(db_, sqlite3_open(path.c_str(), &db_), "open")) return false;
    return CheckSqlite(db_,
                       sqlite3_exec(db_,
                                    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                                    "CREATE TABLE documents (id INTEGER PRIMARY KEY, "
                                    "json TEXT NOT NULL)",
                                    nullptr, nullptr, nullptr),
                       "create table") &&
           Prepare("BEGIN", &begin_) &&
           Prepare("INSERT INTO documents (json) VALUES (?)", &insert_) &&
           Prepare("COMMIT", &commit_) &&
           Prepare("SELECT json FROM documents WHERE id = ?", &select_);
  }

  bool Create(const std::vector<std::string>& documents, Timings* timings) {
    bool ok = true;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; ok && i < documents.size(); ++i) {
      ok = CheckSqlite(db_, sqlite3_step(begin_), "begin");
      sqlite3_reset(begin_);
      sqlite3_bind_text(insert_, 1, documents[i].c_str(), static_cast<int>(documents[i].size()),
                        SQLITE_STATIC);
      ok = ok && CheckSqlite(db_, sqlite3_step(insert_), "insert");
      sqlite3_reset(insert_);
      ok = ok && CheckSqlite(db_, sqlite3_step(commit_), "commit");
      sqlite3_reset(commit_);
    }
    timings->create_seconds += SecondsSince(start);
    return ok;
  }

  // Reads the documents at the places reads[first..last) of the order of creation (from 1).
  bool Read(const std::vector<int64_t>& reads, size_t first, size_t last, Timings* timings) {
    bool ok = true;
    const Clock::time_point start = Clock::now();
    for (size_t i = first; ok && i < last; ++i) {
      sqlite3_bind_int64(select_, 1, reads[i]);
      ok = sqlite3_step(select_) == SQLITE_ROW;
      if (ok) {
        // Copied out, as DocumentRetrieve copies into its buffer.
        const int length = sqlite3_column_bytes(select_, 0);
        std::memcpy(copy_, sqlite3_column_text(select_, 0), static_cast<size_t>(length) + 1);
        timings->bytes_read += std::strlen(copy_);
      }
      sqlite3_reset(select_);
    }
    timings->retrieve_seconds += SecondsSince(start);
    return ok;
  }

 private:
  bool Prepare(const char* sql, sqlite3_stmt** statement) {
    return CheckSqlite(db_, sqlite3_prepare_v2(db_, sql, -1, statement, nullptr), "prepare");
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  char copy_[61440];
};

// The same through a collection: one DocumentCreate per document, one DocumentRetrieve per read.
class DovekSide {
 public:
  ~DovekSide() { client_.CollectionClose(&collection_); }

  bool Open(const std::string& path) {
    return Check(client_.CollectionCreate(path.c_str()), "CollectionCreate") &&
           Check(client_.CollectionOpen(&collection_, path.c_str()), "CollectionOpen");
  }

  bool Create(const std::vector<std::string>& documents, Timings* timings) {
    identifiers_.reserve(documents.size());
    bool ok = true;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; ok && i < documents.size(); ++i) {
      const int64_t identifier = collection_.DocumentCreate(documents[i].c_str(), nullptr, 0);
      ok = Check(identifier == -1 ? collection_.GetLastStatusCode() : 0, "DocumentCreate");
      identifiers_.push_back(identifier);
    }
    timings->create_seconds += SecondsSince(start);
    return ok;
  }

  bool Read(const std::vector<int64_t>& reads, size_t first, size_t last, Timings* timings) {
    bool ok = true;
    const Clock::time_point start = Clock::now();
    for (size_t i = first; ok && i < last; ++i) {
      // The reads name documents by their place in the order of creation, as on the SQLite side.
      const char* json = collection_.DocumentRetrieve(identifiers_[reads[i] - 1]);
      ok = Check(json == nullptr ? collection_.GetLastStatusCode() : 0, "DocumentRetrieve");
      if (ok) timings->bytes_read += std::strlen(json);
    }
    timings->retrieve_seconds += SecondsSince(start);
    return ok;
  }

 private:
  DovekClient client_;
  DovekCollection collection_;
  std::vector<int64_t> identifiers_;
};

// Both sides create their documents, then read the same identifiers in blocks that alternate
// between the two sides in a random order, so that a slow spell of a shared machine falls on
// both alike.
bool Run(const std::filesystem::path& directory, const std::vector<std::string>& documents,
         const std::vector<int64_t>& reads, Timings* sqlite, Timings* dovek) {
  SqliteSide sqlite_side;
  DovekSide dovek_side;
  if (!sqlite_side.Open((directory / "sqlite.db").string()) ||
      !dovek_side.Open((directory / "dovek.dvk").string()) ||
      !sqlite_side.Create(documents, sqlite) || !dovek_side.Create(documents, dovek)) {
    return false;
  }
  constexpr size_t kBlock = 2000;
  std::mt19937_64 order(7);
  for (size_t first = 0; first < reads.size(); first += kBlock) {
    const size_t last = std::min(first + kBlock, reads.size());
    const bool sqlite_first = order() % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ok = (turn == 0) == sqlite_first ? sqlite_side.Read(reads, first, last, sqlite)
                                                  : dovek_side.Read(reads, first, last, dovek);
      if (!ok) return false;
    }
  }
  return true;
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
  const bool ok = Run(directory, documents, reads, &sqlite, &dovek);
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
  std::printf("%-34s %9.2f us %9.2f us %8.2f  (target 1.5)\n", "retrieve by random identifier",
              1e6 * sqlite.retrieve_seconds / read_count, 1e6 * dovek.retrieve_seconds / read_count,
              dovek.retrieve_seconds / sqlite.retrieve_seconds);
  return 0;
}
