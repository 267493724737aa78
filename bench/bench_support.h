// Pieces the benchmark programs share: their start-up, a scratch directory and a reporter that
// keeps the best time of each benchmark for the program's own summary.
#ifndef DOVEK_BENCH_SUPPORT_H
#define DOVEK_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace dovek::bench {

// benchmark::Initialize, with the repetitions of all benchmarks run in random interleaved order
// when `interleave` is set and the command line does not decide it: a slow spell of a shared
// machine then falls on every benchmark alike, and ratios of best times compare like with like.
inline void InitializeBenchmarks(int* argc, char** argv, bool interleave) {
  static const char kFlag[] = "--benchmark_enable_random_interleaving";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  static std::vector<char*> arguments;
  arguments.assign(argv, argv + *argc);
  bool decided = false;
  for (int i = 1; i < *argc; ++i) {
    decided = decided || std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0;
  }
  if (interleave && !decided) arguments.insert(arguments.begin() + 1, kInterleave);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  // Hand back what benchmark::Initialize left over, for the program's own checks.
  for (int i = 0; i < count; ++i) argv[i] = arguments[static_cast<size_t>(i)];
  *argc = count;
}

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

// Runs a benchmark `repetitions` times and shows only the aggregates, the best (minimum) among
// them, which SummaryReporter keeps.
inline benchmark::internal::Benchmark* BestOf(benchmark::internal::Benchmark* benchmark,
                                              int repetitions) {
  return benchmark->Repetitions(repetitions)
      ->ComputeStatistics("min",
                          [](const std::vector<double>& values) {
                            return *std::min_element(values.begin(), values.end());
                          })
      ->DisplayAggregatesOnly(true);
}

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
