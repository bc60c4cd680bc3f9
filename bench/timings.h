#pragma once
// What a benchmark here measured, kept for the table it prints after the
// run: our figure beside a baseline from the same run, and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace terranox_bench {

class Timings {
 public:
  // Runs `body` for each of the state's iterations and keeps the mean
  // seconds per iteration under `name` and the state's first argument.
  template <typename Body>
  void timed(benchmark::State& state, const std::string& name, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    seconds_[{name, state.range(0)}] = spent.count() / static_cast<double>(state.iterations());
  }

  // Ours over the baseline's, both in seconds; nothing when either was not
  // run (a filter on the command line left it out).
  struct Pair {
    double ours;
    double baseline;
    double ratio() const { return ours / baseline; }
  };
  std::optional<Pair> pair(const std::string& ours, const std::string& baseline, std::int64_t argument) const {
    const auto a = seconds_.find({ours, argument});
    const auto b = seconds_.find({baseline, argument});
    if (a == seconds_.end() || b == seconds_.end()) return std::nullopt;
    return Pair{a->second, b->second};
  }

 private:
  std::map<std::pair<std::string, std::int64_t>, double> seconds_;
};

// The benchmarks the command line asks for; false when it holds arguments
// that are not the library's.
inline bool run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace terranox_bench
