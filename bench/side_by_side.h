#pragma once
// Times a benchmark's runs by name, so that its closing lines can print our
// figure beside a baseline measured in the same run, and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace terranox_bench {

// Mean seconds per iteration of each timed run, by name.
inline std::map<std::string, double>& seconds_per_iteration() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// Runs the benchmark's loop over `body` and keeps its mean time as `name`.
template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  seconds_per_iteration()[name] = spent.count() / static_cast<double>(state.iterations());
}

// The mean seconds per iteration of `name`; nothing when it did not run.
inline std::optional<double> seconds_of(const std::string& name) {
  const auto found = seconds_per_iteration().find(name);
  if (found == seconds_per_iteration().end()) return std::nullopt;
  return found->second;
}

// Runs the benchmarks the command line names; false for an argument it
// does not know.
inline bool run_benchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace terranox_bench
