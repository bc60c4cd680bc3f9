// Cost of the gate's lookup and of the HTTP scope test on the real tables.
#include <benchmark/benchmark.h>

#include "acl/permission_tables.h"

namespace {

using terranox_desktop_lib::acl::build_permission_tables;
using terranox_desktop_lib::acl::CallOrigin;
using terranox_desktop_lib::acl::PermissionTables;
using terranox_desktop_lib::acl::ResolvedCommand;

// Built on the first call and kept for the whole run, so every benchmark in this file measures
// lookups against one shared set of tables rather than rebuilding them.
const PermissionTables& tables() {
  static const PermissionTables built = build_permission_tables();
  return built;
}

void BM_CheckAccessGranted(benchmark::State& state) {
  // The same default-constructed origin is passed on every call, so each iteration repeats one
  // identical lookup.
  const CallOrigin local;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tables().check_access("plugin:http|fetch_read_body", "main", "main", local));
  }
}
BENCHMARK(BM_CheckAccessGranted);

// Same lookup as above with a different command identifier, so the two timings can be set side by
// side.
void BM_CheckAccessRefused(benchmark::State& state) {
  const CallOrigin local;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tables().check_access("plugin:log|log", "main", "main", local));
  }
}
BENCHMARK(BM_CheckAccessRefused);

void BM_CheckFetchUrl(benchmark::State& state) {
  // The admission is worked out once, outside the loop, so only the URL test is timed.
  const auto admission = tables().check_access("plugin:http|fetch", "main", "main", CallOrigin{});
  // std::get throws std::bad_variant_access if check_access returned anything other than the list
  // of resolved commands, which ends this benchmark before its loop starts.
  const auto& admitted = std::get<std::vector<ResolvedCommand>>(admission);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tables().check_fetch_url(admitted, "http://127.0.0.1:8080/api/public/v1/me?x=1"));
  }
}
BENCHMARK(BM_CheckFetchUrl);

void BM_CheckFsPath(benchmark::State& state) {
  const auto admission =
      tables().check_access("plugin:fs|write_file", "main", "main", CallOrigin{});
  const auto& admitted = std::get<std::vector<ResolvedCommand>>(admission);
  const auto temp = std::filesystem::temp_directory_path();
  // Both placeholders $HOME and $TEMP resolve to the temporary folder, and $DOWNLOAD resolves to
  // its "Downloads" subfolder.
  const terranox_desktop_lib::paths::Folders folders(
      {{"$HOME", temp}, {"$TEMP", temp}, {"$DOWNLOAD", temp / "Downloads"}});
  const terranox_desktop_lib::acl::RuntimeFileScope runtime;
  // Built from the same temporary folder, so the path lies inside the folder given for $DOWNLOAD.
  const std::string path = (temp / "Downloads/report.pdf").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tables().check_fs_path(admitted, runtime, folders, path, std::nullopt));
  }
}
BENCHMARK(BM_CheckFsPath);

}  // namespace

// Supplies main, which reads the library's command-line flags and runs every benchmark registered
// above.
BENCHMARK_MAIN();
