// The store and the cookie jar in the real application under Xvfb, as the
// page reaches them: damaged files are kept beside the new ones, a store
// path with a NUL is refused, and an automatic-write delay the timer cannot
// take is refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host_process.h"

namespace terranox_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write_damaged_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr) << file;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// The files in `folder` whose names start with `prefix`: the copies of a
// damaged file.
std::vector<fs::path> copies_named(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

class StoreDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }

  void start() {
    host_ = std::make_unique<HostProcess>(TERRANOX_TEST_HOST, sandbox_);
    ASSERT_TRUE(host_->wait_ready()) << host_->output();
  }

  void quit() {
    host_->send({{"op", "quit"}});
    const auto code = host_->wait_exit(HostProcess::Seconds(30));
    ASSERT_TRUE(code.has_value()) << "quit did not end the process\n" << host_->output();
    EXPECT_EQ(*code, 0) << host_->output();
  }

  // Runs `body` in the page with `ipc` bound; a rejected call is thrown as
  // its text, which the caller returns as {error}.
  json page(const std::string& body) {
    const json answer = host_->eval("const ipc = window.__TERRANOX_IPC__;\n" + body);
    EXPECT_TRUE(answer.value("ok", false)) << answer.dump() << "\n" << host_->output();
    return answer.value("value", json());
  }

  fs::path app_data() const { return sandbox_.home() / ".local/share/ru.glenvarrow.terranox"; }
  fs::path settings() const { return app_data() / "settings.json"; }
  fs::path cache() const { return sandbox_.home() / ".cache/ru.glenvarrow.terranox"; }

  Sandbox sandbox_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(StoreDisplayTest, DamagedStoreAndJarAreKeptBesideTheNewFiles) {
  const std::string damaged_settings = "{\"base\": \"https://x.test\", \"history\": [\"\xff\"]}";
  const std::string damaged_jar = "[{\"raw_cookie\":\"sid=1\"}, trailing";
  write_damaged_file(settings(), damaged_settings);
  write_damaged_file(cache() / ".cookies", damaged_jar);
  start();
  const json answer = page(R"(
    const rid = await ipc.invoke("plugin:store|load", { path: "settings.json", options: { autoSave: true, defaults: {} } });
    const length = await ipc.invoke("plugin:store|length", { rid });
    await ipc.invoke("plugin:store|set", { rid, key: "withEgrn", value: true });
    await ipc.invoke("plugin:store|save", { rid });
    return { length };
  )");
  EXPECT_EQ(answer["length"], 0) << "a damaged file loads as an empty store";
  EXPECT_EQ(read_text(settings()), "{\n  \"withEgrn\": true\n}");
  const auto store_copies = copies_named(app_data(), "settings.json.damaged-");
  ASSERT_EQ(store_copies.size(), 1u);
  EXPECT_EQ(read_text(store_copies[0]), damaged_settings);
  EXPECT_NE(host_->output().find("is kept as " + store_copies[0].string()), std::string::npos) << host_->output();

  EXPECT_EQ(read_text(cache() / ".cookies"), damaged_jar) << "the jar keeps its text until it is written";
  quit();
  EXPECT_EQ(read_text(cache() / ".cookies"), "[]");
  const auto jar_copies = copies_named(cache(), ".cookies.damaged-");
  ASSERT_EQ(jar_copies.size(), 1u);
  EXPECT_EQ(read_text(jar_copies[0]), damaged_jar);
  EXPECT_NE(host_->output().find("is kept as " + jar_copies[0].string()), std::string::npos) << host_->output();
}

TEST_F(StoreDisplayTest, AStorePathWithANulIsRefusedAndTheFileKeepsOneStore) {
  start();
  const json answer = page(R"(
    const first = await ipc.invoke("plugin:store|load", { path: "nul-probe.json" });
    let second;
    try { second = await ipc.invoke("plugin:store|load", { path: "nul-probe.json\u0000x" }); }
    catch (e) { second = String(e); }
    const again = await ipc.invoke("plugin:store|load", { path: "nul-probe.json" });
    await ipc.invoke("plugin:store|set", { rid: first, key: "first", value: "A" });
    await ipc.invoke("plugin:store|save", { rid: first });
    return { first, second, again };
  )");
  EXPECT_EQ(answer["second"],
            "store path must not contain a NUL or another control character: \"nul-probe.json\\u0000x\"");
  EXPECT_EQ(answer["again"], answer["first"]) << "the same file gives the same store";
  EXPECT_EQ(read_text(app_data() / "nul-probe.json"), "{\n  \"first\": \"A\"\n}");
  quit();
}

TEST_F(StoreDisplayTest, AnAutoSaveDelayTheTimerCannotTakeIsRefused) {
  start();
  const json answer = page(R"(
    const tries = {};
    for (const autoSave of [9223372036854775807, 2 ** 53, 1e13, -1]) {
      try { tries[String(autoSave)] = await ipc.invoke("plugin:store|load", { path: "huge.json", options: { autoSave } }); }
      catch (e) { tries[String(autoSave)] = String(e); }
    }
    const open = await ipc.invoke("plugin:store|get_store", { path: "huge.json" });
    const longest = await ipc.invoke("plugin:store|load", { path: "longest.json", options: { autoSave: 2147483647 } });
    await ipc.invoke("plugin:store|set", { rid: longest, key: "k", value: 1 });
    return { tries, open, longest };
  )");
  const std::string refusal =
      "invalid args `autoSave` for command `load`: expected true, false or a number of milliseconds from 0 to "
      "2147483647";
  ASSERT_EQ(answer["tries"].size(), 4u) << answer.dump();
  for (const auto& [delay, outcome] : answer["tries"].items()) EXPECT_EQ(outcome, refusal) << delay;
  EXPECT_EQ(answer["open"], nullptr) << "a refused load opens nothing";
  EXPECT_TRUE(answer["longest"].is_number()) << answer.dump();
  EXPECT_FALSE(fs::exists(app_data() / "huge.json"));
  // The exit writes what the longest delay still holds back.
  quit();
  EXPECT_EQ(read_text(app_data() / "longest.json"), "{\n  \"k\": 1\n}");
  EXPECT_EQ(host_->output().find("runtime error"), std::string::npos) << host_->output();
}

}  // namespace
}  // namespace terranox_tests
