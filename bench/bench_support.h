// Pieces the benchmark programs share: a scratch directory and a reporter that keeps the best
// time of each benchmark for the program's own summary.
#ifndef DOVEK_BENCH_SUPPORT_H
#define DOVEK_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace dovek::bench {

// A directory of its own under the system's temporary directory, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dovek-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Keeps the best (minimum) real time of each benchmark, in seconds per iteration, for the
// summary after the console's own table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "min" ||
          run.iterations == 0) {
        continue;
      }
      best_[run.run_name.function_name] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
  // Seconds, or a negative number when the benchmark did not run or failed.
  double Best(const std::string& name) const {
    const auto found = best_.find(name);
    return found == best_.end() ? -1.0 : found->second;
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace dovek::bench

#endif  // DOVEK_BENCH_SUPPORT_H
