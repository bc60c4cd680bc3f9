// The real executable under Xvfb: it starts, keeps its log, and leaves
// cleanly on a termination request with its stores written.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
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

// The settings file as a JSON object, or null while it is missing or half-written.
nlohmann::json read_settings(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json(nullptr);
}

// A key found in the settings file is moved to the keyring and then removed
// from the file, so its absence shows the page has opened the settings store.
bool wait_for_key_moved(const fs::path& settings, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto stored = read_settings(settings);
    if (stored.is_object() && !stored.contains("key")) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

TEST(DesktopSmoke, StartsLogsAndQuitsCleanlyOnTerminationRequest) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  Sandbox sandbox;
  const fs::path log = sandbox.home() / ".local/state/ru.glenvarrow.terranox/logs/Терранокс.log";
  const fs::path settings = sandbox.home() / ".local/share/ru.glenvarrow.terranox/settings.json";
  const fs::path cookies = sandbox.home() / ".cache/ru.glenvarrow.terranox/.cookies";
  std::random_device random;
  const std::string key = "tx_smoke_" + std::to_string(random()) + std::to_string(random());
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << nlohmann::json{{"key", key}, {"withEgrn", true}}.dump();

  HostProcess desktop(TERRANOX_DESKTOP, sandbox);
  ASSERT_TRUE(wait_for_file(log, 30s));
  // Services set up in order: the log first, the cookie jar a moment later.
  EXPECT_TRUE(wait_for_file(cookies, 30s));
  ASSERT_TRUE(wait_for_key_moved(settings, 30s))
      << "the key stayed in settings.json (is the session keyring unlocked?): " << read_settings(settings).dump();
  // Gone from disk, the store must come back from what the app holds.
  fs::remove(settings);

  desktop.signal(SIGTERM);
  const auto code = desktop.wait_exit(std::chrono::seconds(30));
  const std::string output = desktop.output();
  ASSERT_TRUE(code.has_value()) << output;
  EXPECT_EQ(*code, 0) << output;
  EXPECT_TRUE(fs::exists(log));
  const auto written = read_settings(settings);
  ASSERT_TRUE(written.is_object()) << "the exit handlers write every open store";
  EXPECT_FALSE(written.contains("key")) << written.dump();
  EXPECT_EQ(written.value("withEgrn", false), true) << written.dump();
  EXPECT_EQ(output.find("не удалось запустить приложение"), std::string::npos) << output;
  std::stringstream logged;
  logged << std::ifstream(log).rdbuf();
  EXPECT_EQ((output + logged.str()).find(key), std::string::npos) << "the moved key must not be logged";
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
    const std::string output = desktop.output();
    ASSERT_TRUE(code.has_value()) << c.what;
    EXPECT_EQ(*code, -SIGABRT) << c.what << "\n" << output;
    EXPECT_NE(output.find("не удалось запустить приложение: "), std::string::npos) << c.what << "\n" << output;
  }
  // A fault runs no exit handler.
  EXPECT_FALSE(fs::exists(sandbox.home() / ".local/share/ru.glenvarrow.terranox/settings.json"));
}

}  // namespace
}  // namespace terranox_tests
