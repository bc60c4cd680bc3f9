// Serving the page's files as the web view asks for them: every request
// decompresses its file anew.
#include <benchmark/benchmark.h>

#include <string>

#include "assets/file_server.h"

namespace {

using terranox_desktop_lib::assets::EmbeddedAssets;
using terranox_desktop_lib::assets::embedded_file_table;
using terranox_desktop_lib::assets::serve_embedded_file;

// Takes the first embedded key that ends in ".js" and puts the scheme and host in front of it.
// When there is none, it falls back to a name that is not in the table, so the benchmark still
// runs.
std::string script_url() {
  for (const auto& file : embedded_file_table().files) {
    if (file.key.ends_with(".js")) return "terranox://localhost" + std::string(file.key);
  }
  return "terranox://localhost/missing.js";
}

void BM_ServeScript(benchmark::State& state) {
  EmbeddedAssets assets(embedded_file_table());
  const std::string url = script_url();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each call works from the embedded table again; nothing is cached between iterations.
    auto response = serve_embedded_file(assets, url);
    // Summed over all iterations so that SetBytesProcessed can report throughput in bytes per
    // second.
    bytes += response.body.size();
    benchmark::DoNotOptimize(response.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ServeScript);

void BM_ServePageFallback(benchmark::State& state) {
  EmbeddedAssets assets(embedded_file_table());
  for (auto _ : state) {
    // A path with no file extension, served through the same call as the script above.
    auto response = serve_embedded_file(assets, "terranox://localhost/history");
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_ServePageFallback);

}  // namespace

BENCHMARK_MAIN();
