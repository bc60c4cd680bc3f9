// The real executable under Xvfb: it starts, keeps its log, and leaves
// cleanly on a termination request with its stores written.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_process.h"

namespace terranox_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wait_for_file(const fs::path& file, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return fs::exists(file);
}

TEST(DesktopSmoke, StartsLogsAndQuitsCleanlyOnTerminationRequest) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  Sandbox sandbox;
  const fs::path log = sandbox.home() / ".local/state/ru.glenvarrow.terranox/logs/Терранокс.log";
  const fs::path settings = sandbox.home() / ".local/share/ru.glenvarrow.terranox/settings.json";
  const fs::path cookies = sandbox.home() / ".cache/ru.glenvarrow.terranox/.cookies";

  HostProcess desktop(TERRANOX_DESKTOP, sandbox);
  ASSERT_TRUE(wait_for_file(log, 30s));
  // Services set up in order: the log first, the cookie jar a moment later.
  EXPECT_TRUE(wait_for_file(cookies, 30s));
  // The page opens the settings store while it starts; give it time to.
  std::this_thread::sleep_for(6s);

  desktop.signal(SIGTERM);
  const auto code = desktop.wait_exit(std::chrono::seconds(30));
  std::string output;
  for (const auto& line : desktop.lines()) output += line + "\n";
  ASSERT_TRUE(code.has_value()) << output;
  EXPECT_EQ(*code, 0) << output;
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(fs::exists(settings)) << "the exit handlers write every open store";
  EXPECT_EQ(output.find("не удалось запустить приложение"), std::string::npos) << output;
}

TEST(DesktopSmoke, BuildErrorsEndTheProcessWithTheStartUpFault) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  Sandbox sandbox;
  const fs::path not_a_folder = sandbox.root() / "home-file";
  std::ofstream(not_a_folder) << "x";
  const struct {
    const char* what;
    HostProcess::EnvChanges changes;
  } cases[] = {
      {"no display", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}},
      {"log folder cannot be created", {{"HOME", not_a_folder.string()}}},
  };
  for (const auto& c : cases) {
    HostProcess desktop(TERRANOX_DESKTOP, sandbox, c.changes);
    const auto code = desktop.wait_exit(std::chrono::seconds(30));
    std::string output;
    for (const auto& line : desktop.lines()) output += line + "\n";
    ASSERT_TRUE(code.has_value()) << c.what;
    EXPECT_EQ(*code, -SIGABRT) << c.what << "\n" << output;
    EXPECT_NE(output.find("не удалось запустить приложение: "), std::string::npos) << c.what << "\n" << output;
  }
  // A fault runs no exit handler.
  EXPECT_FALSE(fs::exists(sandbox.home() / ".local/share/ru.glenvarrow.terranox/settings.json"));
}

}  // namespace
}  // namespace terranox_tests
