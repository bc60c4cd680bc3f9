// Start-up cost of the ".cookies" loader against the size of the file:
// CookieJar::load_file_text beside a plain nlohmann parse of the same text,
// for jars of up to the 32 MiB the file may hold. Prints both per record
// count and their ratio; a loader that grows linearly keeps the ratio flat.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "http/cookie_file.h"
#include "http/cookie_jar.h"
#include "side_by_side.h"

namespace {

using terranox_desktop_lib::http::CookieJar;
using terranox_desktop_lib::http::Seconds;

Seconds fixed_now() { return Seconds{std::chrono::seconds{1'800'000'000}}; }

// Small distinct records over many hosts, as a hand-made file that fills
// the size bound would hold them.
const std::string& jar_text(std::int64_t records) {
  static std::map<std::int64_t, std::string> made;
  auto& text = made[records];
  if (!text.empty()) return text;
  text = "[";
  for (std::int64_t i = 0; i < records; ++i) {
    if (i > 0) text += ',';
    const std::string host = "h" + std::to_string(i % 5000) + ".example.ru";
    text += R"({"raw_cookie":"c)" + std::to_string(i) + R"(=v; Path=/","path":["/",true],"domain":{"HostOnly":")" +
            host + R"("},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}})";
  }
  text += ']';
  return text;
}

// Timed as what was measured and the record count.
template <typename Body>
void timed(benchmark::State& state, const std::string& name, Body body) {
  terranox_bench::timed(state, name + " " + std::to_string(state.range(0)), body);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(jar_text(state.range(0)).size()));
}

void BM_JarLoad(benchmark::State& state) {
  const std::string& text = jar_text(state.range(0));
  timed(state, "jar", [&] {
    CookieJar jar(fixed_now);
    if (!jar.load_file_text(text)) state.SkipWithError("the jar did not load");
    benchmark::DoNotOptimize(jar);
  });
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = jar_text(state.range(0));
  timed(state, "json", [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}

constexpr std::int64_t kCounts[] = {1'000, 10'000, 100'000, 240'000};

void counts(benchmark::internal::Benchmark* b) {
  for (auto count : kCounts) b->Arg(count);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_JarLoad)->Apply(counts);
BENCHMARK(BM_JsonParse)->Apply(counts);

}  // namespace

int main(int argc, char** argv) {
  if (!terranox_bench::run_benchmarks(argc, argv)) return 1;
  std::printf("%9s %9s %12s %12s %7s\n", "records", "MiB", "jar load ms", "JSON ms", "ratio");
  for (auto count : kCounts) {
    const auto jar = terranox_bench::seconds_of("jar " + std::to_string(count));
    const auto json = terranox_bench::seconds_of("json " + std::to_string(count));
    if (!jar || !json) continue;
    std::printf("%9lld %9.1f %12.1f %12.1f %7.2f\n", static_cast<long long>(count),
                static_cast<double>(jar_text(count).size()) / (1024 * 1024), *jar * 1000,
                *json * 1000, *jar / *json);
  }
  std::printf("(the largest file the jar reads: %.0f MiB)\n",
              static_cast<double>(terranox_desktop_lib::http::kMaxCookieFileBytes) / (1024 * 1024));
  return 0;
}
