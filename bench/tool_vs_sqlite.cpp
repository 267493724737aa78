// The dovek tool against the sqlite3 shell on the same lines: importing a file of JSON Lines,
// printing every match of a query, and exporting a collection to a file. Both programs run as
// child processes, as a user runs them, each step three times in alternation; the best time of
// each side counts, and the summary prints their ratio and the tool's peak memory.
//
// The sqlite3 side: .import of the same lines into a one-column table that checks every text
// with json_valid, then SELECT of every text, to the standard output or to a file.
//
//   bench_tool_vs_sqlite [--documents=N]     (1,000,000 documents of about 150 bytes by default)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long peak_kilobytes = 0;
};

// Runs `arguments` in `directory` with standard input from `input` and standard output to
// `output` (both "/dev/null" when empty); standard error stays the bench's.
ChildRun RunChild(const std::vector<std::string>& arguments, const std::string& directory,
                  const std::string& input, const std::string& output) {
  ChildRun run;
  std::fflush(stdout);  // the child must not print what the bench has buffered
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (std::freopen(input.empty() ? "/dev/null" : input.c_str(), "rb", stdin) == nullptr ||
        std::freopen(output.empty() ? "/dev/null" : output.c_str(), "wb", stdout) == nullptr) {
      _exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kilobytes = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Lines of about 150 bytes with a few kinds of values, the same on every run.
void WriteDocuments(const std::string& path, size_t count) {
  static const char* const kWords[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                       "foxtrot", "golf",  "hotel",   "india", "juliet"};
  std::mt19937 random(20261225);
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (size_t n = 0; n < count; ++n) {
    auto word = [&] { return std::string(kWords[random() % 10]); };
    line = "{\"id\":" + std::to_string(n) + ",\"name\":\"" + word() + " " + word() +
           "\",\"city\":\"" + word() + "\",\"score\":" + std::to_string(random() % 100000) + "." +
           std::to_string(random() % 1000) + ",\"tags\":[\"" + word() + "\",\"" + word() + "\",\"" +
           word() + "\"],\"active\":" + (n % 3 == 0 ? "true" : "false") + ",\"note\":\"" +
           std::string(18 + random() % 20, 'x') + "\"}\n";
    out << line;
  }
}

struct Side {
  double best = -1;
  long peak_kilobytes = 0;
  void Note(const ChildRun& run) {
    if (!run.ok) return;
    if (best < 0 || run.seconds < best) best = run.seconds;
    if (run.peak_kilobytes > peak_kilobytes) peak_kilobytes = run.peak_kilobytes;
  }
};

void PrintRow(const char* work, const Side& dovek, const Side& sqlite) {
  if (dovek.best < 0 || sqlite.best < 0) {
    std::printf("%-40s failed (see the messages above)\n", work);
    return;
  }
  std::printf("%-40s dovek %7.2f s  sqlite3 %7.2f s  ratio %5.2f  dovek peak %6.1f MB\n", work,
              dovek.best, sqlite.best, dovek.best / sqlite.best, dovek.peak_kilobytes / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  size_t documents = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--documents=", 12) == 0)
      documents = std::strtoul(argv[i] + 12, nullptr, 10);
  }
  if (RunChild({"sqlite3", "-version"}, ".", "", "").ok == false) {
    std::printf("sqlite3 is not installed (package sqlite3): nothing to compare with\n");
    return 0;
  }
  dovek::bench::ScratchDirectory scratch;
  const std::string root = scratch.path();
  const std::string lines = root + "/documents.jsonl";
  WriteDocuments(lines, documents);
  std::printf("%zu documents, %.1f MB of JSON Lines\n", documents,
              std::filesystem::file_size(lines) / 1e6);

  const std::string tool = DOVEK_TOOL_PATH;
  const std::string import_script = root + "/import.sql";
  std::ofstream(import_script) << "PRAGMA journal_mode=WAL;\n"
                                  "CREATE TABLE documents(doc TEXT CHECK (json_valid(doc)));\n"
                                  ".mode ascii\n"
                                  ".separator \"\\037\" \"\\n\"\n"
                                  ".import '"
                               << lines << "' documents\n";
  Side dovek_import, sqlite_import;
  for (int round = 0; round < 3; ++round) {
    const std::string dovek_directory = root + "/dovek" + std::to_string(round);
    const std::string sqlite_file = root + "/sqlite" + std::to_string(round) + ".db";
    std::filesystem::create_directory(dovek_directory);
    dovek_import.Note(RunChild({tool, "import", "items", lines}, dovek_directory, "", ""));
    sqlite_import.Note(RunChild({"sqlite3", sqlite_file}, root, import_script, ""));
    // Keep the last round's files for the reads below.
    if (round < 2) {
      std::filesystem::remove_all(dovek_directory);
      std::filesystem::remove(sqlite_file);
      std::filesystem::remove(sqlite_file + "-wal");
      std::filesystem::remove(sqlite_file + "-shm");
    }
  }
  const std::string collection_directory = root + "/dovek2";
  const std::string database = root + "/sqlite2.db";

  const std::string select_script = root + "/select.sql";
  std::ofstream(select_script) << "SELECT doc FROM documents;\n";
  const std::string export_script = root + "/export.sql";
  std::ofstream(export_script) << ".output '" << root
                               << "/sqlite-export.jsonl'\n"
                                  "SELECT doc FROM documents;\n";
  Side dovek_query, sqlite_query, dovek_export, sqlite_export;
  for (int round = 0; round < 3; ++round) {
    dovek_query.Note(RunChild({tool, "query", "items", "{}"}, collection_directory, "", ""));
    sqlite_query.Note(RunChild({"sqlite3", database}, root, select_script, ""));
    dovek_export.Note(RunChild({tool, "export", "items", "-o", root + "/dovek-export.jsonl"},
                               collection_directory, "", ""));
    sqlite_export.Note(RunChild({"sqlite3", database}, root, export_script, ""));
  }
  if (std::filesystem::file_size(root + "/dovek-export.jsonl") !=
      std::filesystem::file_size(root + "/sqlite-export.jsonl")) {
    std::printf("the two exports differ in size\n");
  }

  std::printf("\n");
  PrintRow("import (JSON Lines)", dovek_import, sqlite_import);
  PrintRow("query printing every document", dovek_query, sqlite_query);
  PrintRow("export to a file", dovek_export, sqlite_export);
  return 0;
}
