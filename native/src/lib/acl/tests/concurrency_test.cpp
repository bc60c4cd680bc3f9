/*
 * Drives one PermissionTables and one RuntimeFileScope from eight threads at once, mixing access
 * checks, file-scope checks, fetch-URL checks and run-time file grants. The tables are resolved
 * once from the embedded capability for macOS and shared read-only, while every thread writes to
 * the fixture's runtime_ scope as it checks. Wrong answers go into one shared counter, and at the
 * end the scope cache must hold exactly the slots these checks used.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "scope_fixture.h"

namespace terranox_desktop_lib::acl {
namespace {

using testing::TempHome;

class ConcurrencyTest : public TempHome {};

// Calls arrive on many threads while dialogs add files: answers stay the
// same as on one thread, and every added file is seen once added.
TEST_F(ConcurrencyTest, ChecksAndRunTimeAdditionsFromManyThreads) {
  const Catalogue catalogue = build_catalogue();
  const auto capability = parse_capability(nlohmann::json::parse(embedded_capability_text()));
  const PermissionTables t(catalogue,
                           resolve_capability(catalogue, capability, TargetPlatform::macos));
  // Shared by all threads, so it must be atomic; a plain int would be a data race.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n) {
    threads.emplace_back([&, n] {
      const auto fetch = std::get<std::vector<ResolvedCommand>>(
          t.check_access("plugin:http|fetch", "main", "main", {}));
      const auto write = std::get<std::vector<ResolvedCommand>>(
          t.check_access("plugin:fs|write_file", "main", "main", {}));
      for (int i = 0; i < 200; ++i) {
        // Each name carries the thread number and the round, so no two threads grant the same file
        // and each check follows its own thread's grant.
        const auto chosen =
            root_ / "outside" / ("t" + std::to_string(n) + "-" + std::to_string(i) + ".pdf");
        runtime_.allow_file(chosen);
        if (!t.check_fs_path(write, runtime_, folders_, chosen.string(), std::nullopt).allowed)
          ++wrong;
        if (t.check_fs_path(write, runtime_, folders_, (home_ / ".x").string(), std::nullopt)
                .allowed)
          ++wrong;
        if (!t.check_fetch_url(fetch, "http://localhost:" + std::to_string(1000 + i) + "/").allowed)
          ++wrong;
        if (t.check_fetch_url(fetch, "http://example.com/").allowed) ++wrong;
        if (std::holds_alternative<std::string>(
                t.check_access("plugin:store|get", "main", "main", {})))
          ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(t.filled_scope_cache_slots(), 2u);  // ids 1 and 6
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
