// A collection in a directory on this machine beside the same collection in a database on a
// PostgreSQL server, through DovekCollection, on the same work in one run:
//   create     `documents` small documents (iso-codes entries with a "rank"), each
//              DocumentCreate its own transaction;
//   retrieve   `reads` documents by random identifier, each on its own;
//   scan       Query("{}"), every document, and the same walk with a DovekDocumentCursor;
//   query      Query({"rank": 7}): one document in 1,000 matches, no field index;
//   processes  1, 4, 8 and 16 processes creating `per_process` documents each in one
//              collection at once, each process its own client (fork and exec of this program).
// Prints each figure for both sides and the ratio server / local (for the processes: documents
// per second, and the ratio local time / server time, above 1 when the server is ahead).
// Reads are the best of three rounds, the two sides' rounds taken in turn; creates are timed
// once.
//
// The server is the one DOVEK_PG_CONNINFO names (./run bench starts one, with durable commits
// as the local side has them); without it the program says so and does nothing.
//
//   bench_remote_collection [documents] [reads] [per_process]   (defaults 20000 20000 1000)
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dovek.h"
#include "iso_codes_documents.h"
#include "server_location.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kProcessCounts[] = {1, 4, 8, 16};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& what, int status) {
  std::fprintf(stderr, "failed: %s (status %d)\n", what.c_str(), status);
  std::exit(1);
}

void Check(int status, const std::string& what) {
  if (status != 0) Fail(what, status);
}

// The dovek:// location of the database a libpq conninfo names.
std::string LocationOf(const char* conninfo) {
  std::string location;
  if (!dovek::bench::ServerLocationOf(conninfo, &location))
    Fail("DOVEK_PG_CONNINFO does not parse", 0);
  return location;
}

// What the server does at a commit, said beside the figures.
std::string ServerDurability(const char* conninfo) {
  PGconn* connection = PQconnectdb(conninfo);
  std::string said = "unknown";
  if (PQstatus(connection) == CONNECTION_OK) {
    PGresult* result = PQexec(connection,
                              "SELECT current_setting('fsync') || ', synchronous_commit ' || "
                              "current_setting('synchronous_commit')");
    if (PQresultStatus(result) == PGRES_TUPLES_OK) said = PQgetvalue(result, 0, 0);
    PQclear(result);
  }
  PQfinish(connection);
  return "fsync " + said;
}

// A client pointed at one side: a local directory, or a server's directory after a login.
struct Side {
  const char* label;
  std::string directory;  // local path or dovek:// location of a directory
  std::string login;      // the server's location, empty for the local side
};

void StartClient(DovekClient& client, const Side& side) {
  if (!side.login.empty()) Check(client.Login(side.login.c_str()), "login");
  Check(client.SetCurrentDirectory(side.directory.c_str()), "current directory");
}

// ---- One process of the concurrent creates ----------------------------------------------

// bench_remote_collection --create-child LOGIN DIRECTORY COLLECTION COUNT: waits for one byte
// on its standard input, creates COUNT documents, checks that the identifiers it was given
// grow, and writes "created N" on its standard output.
int RunCreateChild(char** argv) {
  const Side side{"child", argv[3], argv[2]};
  const char* name = argv[4];
  const long count = std::strtol(argv[5], nullptr, 10);
  const std::vector<std::string> entries = dovek::bench::LoadIsoCodesEntries();
  const std::vector<std::string> documents =
      dovek::bench::SmallDocuments(entries, static_cast<size_t>(count));
  DovekClient client;
  StartClient(client, side);
  DovekCollection collection;
  Check(client.CollectionOpen(&collection, name), "child open");
  std::printf("ready\n");
  std::fflush(stdout);
  char go = 0;
  if (read(0, &go, 1) != 1) return 1;
  int64_t last = 0;
  long created = 0;
  for (const std::string& document : documents) {
    const int64_t identifier = collection.DocumentCreate(document.c_str(), "", 0);
    if (collection.GetLastStatusCode() != 0) {
      std::fprintf(stderr, "child create failed: status %d\n", collection.GetLastStatusCode());
      break;
    }
    if (identifier <= last) {
      std::fprintf(stderr, "child: identifier %lld after %lld\n",
                   static_cast<long long>(identifier), static_cast<long long>(last));
      break;
    }
    last = identifier;
    ++created;
  }
  client.CollectionClose(&collection);
  std::printf("created %ld\n", created);
  return 0;
}

struct Child {
  pid_t pid = 0;
  FILE* out = nullptr;  // the child's standard output
  int go = -1;          // the child's standard input
};

Child StartChild(const Side& side, const std::string& name, long count) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) Fail("pipe", errno);
  const std::string number = std::to_string(count);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork", errno);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execl("/proc/self/exe", "bench_remote_collection", "--create-child", side.login.c_str(),
          side.directory.c_str(), name.c_str(), number.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  return Child{pid, fdopen(from_child[0], "r"), to_child[1]};
}

// P processes creating `per_process` documents each in a fresh collection at once: the wall
// time from the start signal until the last one finished. Checks that every document is there.
double ConcurrentCreates(DovekClient& client, const Side& side, int processes, long per_process) {
  const std::string name = "together_" + std::to_string(processes) + ".dvk";
  Check(client.CollectionCreate(name.c_str()), "create collection");
  std::vector<Child> children;
  for (int i = 0; i < processes; ++i) children.push_back(StartChild(side, name, per_process));
  char line[64];
  for (Child& child : children) {
    if (std::fgets(line, sizeof line, child.out) == nullptr || std::strcmp(line, "ready\n") != 0) {
      Fail("a child did not start", 0);
    }
  }
  const Clock::time_point start = Clock::now();
  for (Child& child : children) {
    if (write(child.go, "g", 1) != 1) Fail("start signal", errno);
  }
  long created = 0;
  for (Child& child : children) {
    long made = 0;
    if (std::fgets(line, sizeof line, child.out) == nullptr ||
        std::sscanf(line, "created %ld", &made) != 1) {
      Fail("a child did not finish", 0);
    }
    created += made;
  }
  const double seconds = SecondsSince(start);
  for (Child& child : children) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    std::fclose(child.out);
    close(child.go);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("a child failed", status);
  }
  if (created != processes * per_process) Fail("a child created fewer documents", 0);
  DovekCollection collection;
  Check(client.CollectionOpen(&collection, name.c_str()), "open collection");
  DovekDocumentSet all;
  Check(collection.Query(&all, "{}"), "count");
  if (all.Size() != created) Fail("the collection holds another number of documents", 0);
  client.CollectionClose(&collection);
  client.CollectionDelete(name.c_str());
  return seconds;
}

// ---- The single-process figures ---------------------------------------------------------

struct Figures {
  double create = 0;
  double retrieve = 0;
  double query_all = 0;
  double walk = 0;
  double query_rank = 0;
  int64_t matched_all = 0;
  int64_t matched_rank = 0;
  std::vector<double> together;  // per kProcessCounts
};

void CreateDocuments(DovekCollection& collection, const std::vector<std::string>& documents,
                     Figures* figures) {
  const Clock::time_point start = Clock::now();
  for (const std::string& document : documents) {
    collection.DocumentCreate(document.c_str(), "", 0);
    Check(collection.GetLastStatusCode(), "create");
  }
  figures->create = SecondsSince(start);
}

// Each read figure of both sides, round after round: local, server, local, server, ... so that
// a slow or fast spell of the machine, which can last a few seconds on a shared machine, falls
// on both sides' rounds alike; each side's figure is the best of its rounds.
void ReadDocuments(DovekCollection* collections, const std::vector<int64_t>& reads,
                   Figures* figures) {
  const auto both = [&](double Figures::*figure, const std::function<void(int side)>& work) {
    for (int side = 0; side < 2; ++side) figures[side].*figure = 1e30;
    for (int round = 0; round < kRounds; ++round) {
      for (int side = 0; side < 2; ++side) {
        const Clock::time_point start = Clock::now();
        work(side);
        figures[side].*figure = std::min(figures[side].*figure, SecondsSince(start));
      }
    }
  };
  both(&Figures::retrieve, [&](int side) {
    for (int64_t identifier : reads) {
      if (collections[side].DocumentRetrieve(identifier) == nullptr) Fail("retrieve", 0);
    }
  });
  both(&Figures::query_all, [&](int side) {
    DovekDocumentSet found;
    Check(collections[side].Query(&found, "{}"), "query all");
    figures[side].matched_all = found.Size();
  });
  both(&Figures::walk, [&](int side) {
    DovekDocumentCursor cursor;
    Check(collections[side].OpenCursor(&cursor, "{}"), "cursor");
    int64_t seen = 0;
    Dovek::StatusCode status;
    while ((status = cursor.Next()) == Dovek::STATUS_CODE_SUCCESS) ++seen;
    if (status != Dovek::STATUS_CODE_END_OF_FILE || seen != figures[side].matched_all) {
      Fail("walk", status);
    }
  });
  both(&Figures::query_rank, [&](int side) {
    DovekDocumentSet found;
    Check(collections[side].Query(&found, R"({"rank": 7})"), "query rank");
    figures[side].matched_rank = found.Size();
  });
}

void Line(const char* what, double local, double remote, double per, const char* unit) {
  std::printf("%-44s %10.1f %-4s %10.1f %-4s %7.2fx\n", what, local * per, unit, remote * per, unit,
              remote / local);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--create-child") == 0) return RunCreateChild(argv);
  const char* conninfo = std::getenv("DOVEK_PG_CONNINFO");
  if (conninfo == nullptr || conninfo[0] == '\0') {
    std::printf("skipped: DOVEK_PG_CONNINFO names no PostgreSQL server (./run bench starts one)\n");
    return 0;
  }
  const size_t document_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
  const size_t read_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
  const long per_process = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1000;
  const std::vector<std::string> entries = dovek::bench::LoadIsoCodesEntries();
  if (entries.empty() || document_count < 1000) {
    std::fprintf(stderr, "no documents (is iso-codes installed?) or fewer than 1000 asked for\n");
    return 1;
  }
  const std::vector<std::string> documents = dovek::bench::SmallDocuments(entries, document_count);
  std::mt19937_64 random(15);
  std::uniform_int_distribution<int64_t> pick(1, static_cast<int64_t>(document_count));
  std::vector<int64_t> reads(read_count);
  for (int64_t& read : reads) read = pick(random);

  dovek::bench::ScratchDirectory scratch;
  const std::string server = LocationOf(conninfo);
  const Side sides[] = {
      {"local", scratch.path(), ""},
      {"server", server + "/bench_collection_" + std::to_string(getpid()), server},
  };
  Figures figures[2];
  DovekClient clients[2];
  DovekCollection collections[2];
  for (int s = 0; s < 2; ++s) {
    StartClient(clients[s], sides[s]);
    Check(clients[s].CollectionCreate("documents.dvk"), "create collection");
    Check(clients[s].CollectionOpen(&collections[s], "documents.dvk"), "open collection");
  }
  // Side by side, phase after phase, so that a slow spell of the machine falls on both.
  for (int s = 0; s < 2; ++s) CreateDocuments(collections[s], documents, &figures[s]);
  ReadDocuments(collections, reads, figures);
  for (int processes : kProcessCounts) {
    for (int s = 0; s < 2; ++s) {
      figures[s].together.push_back(
          ConcurrentCreates(clients[s], sides[s], processes, per_process));
    }
  }
  for (int s = 0; s < 2; ++s) {
    if (figures[s].matched_all != static_cast<int64_t>(document_count) ||
        figures[s].matched_rank != figures[0].matched_rank) {
      Fail("the two sides found different documents", 0);
    }
    clients[s].CollectionClose(&collections[s]);
    clients[s].CollectionDelete("documents.dvk");
  }

  const Figures& local = figures[0];
  const Figures& remote = figures[1];
  std::printf(
      "%zu documents (iso-codes, about 100 bytes); local: WAL, durable commits; server: %s\n",
      document_count, ServerDurability(conninfo).c_str());
  std::printf("%-44s %15s %15s %8s\n", "", "local", "server", "ratio");
  const double n = static_cast<double>(document_count);
  Line("create, one transaction each (per document)", local.create, remote.create, 1e6 / n, "us");
  Line("retrieve by random identifier (per read)", local.retrieve, remote.retrieve,
       1e6 / static_cast<double>(read_count), "us");
  Line("scan: Query {} (whole query)", local.query_all, remote.query_all, 1e3, "ms");
  Line("scan: cursor walk over {} (whole walk)", local.walk, remote.walk, 1e3, "ms");
  Line("Query {\"rank\": 7} (whole query)", local.query_rank, remote.query_rank, 1e3, "ms");
  std::printf("  targets: scan and Query within 2.50x of local\n");
  std::printf("%-44s %15s %15s %8s\n", "processes creating at once (documents/s)", "local",
              "server", "ahead");
  for (size_t i = 0; i < local.together.size(); ++i) {
    const double total = static_cast<double>(kProcessCounts[i] * per_process);
    char what[64];
    std::snprintf(what, sizeof what, "%d x %ld documents", kProcessCounts[i], per_process);
    std::printf("%-44s %15.0f %15.0f %7.2fx\n", what, total / local.together[i],
                total / remote.together[i], local.together[i] / remote.together[i]);
  }
  std::printf("  target: with 8 processes the server ahead (above 1.00x)\n");
  return 0;
}
