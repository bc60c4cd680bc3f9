// The desktop's own save dialog, opened by the page through the bridge:
// where it starts when the page proposes a file name without a folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "host_process.h"

namespace terranox_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kCsvName = "Пакетная проверка.csv";

class SaveDialogDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // Documents under a name of the user's language, as the desktop's
    // user-dirs file gives it.
    fs::create_directories(documents());
    fs::create_directories(sandbox_.home() / ".config");
    std::ofstream(sandbox_.home() / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
    host_ = std::make_unique<HostProcess>(TERRANOX_TEST_HOST, sandbox_,
                                          HostProcess::EnvChanges{{"TERRANOX_TEST_NATIVE_DIALOGS", "1"}});
    ASSERT_TRUE(host_->wait_ready()) << output();
  }

  fs::path documents() const { return sandbox_.home() / "Документы"; }

  // Opens the save dialog as the page's exports do, without waiting for its answer.
  void open_save_dialog(const std::string& default_path) {
    const json options = {{"defaultPath", default_path}, {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}};
    const json opened = host_->eval("window.__saved = window.__TERRANOX_IPC__.invoke('plugin:dialog|save', " +
                                    json{{"options", options}}.dump() + ");");
    ASSERT_EQ(opened["ok"], true) << opened.dump();
  }

  json chooser() {
    host_->send({{"op", "chooser"}});
    const auto shown = host_->wait_event("chooser");
    return shown ? json::parse(*shown, nullptr, false) : json();
  }

  // Polls the dialog until `holds` is true of it; what was seen last otherwise.
  ::testing::AssertionResult wait_chooser(const std::function<bool(const json&)>& holds, json* seen = nullptr) {
    json last;
    const auto end = std::chrono::steady_clock::now() + 10s;
    do {
      last = chooser();
      if (holds(last)) {
        if (seen) *seen = last;
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(25ms);
    } while (std::chrono::steady_clock::now() < end);
    return ::testing::AssertionFailure() << "the save dialog shows " << last.dump();
  }

  ::testing::AssertionResult wait_chooser_in(const fs::path& folder) {
    return wait_chooser([&](const json& c) { return c.value("shown", false) && c["folder"] == folder.string(); });
  }

  void respond(bool accept) {
    host_->send({{"op", "chooser-respond"}, {"accept", accept}});
    ASSERT_TRUE(host_->wait_event("chooser-responded").has_value()) << output();
  }

  json answer() { return host_->eval("return await window.__saved;"); }

  std::string output() const { return host_ ? host_->output() : std::string(); }

  Sandbox sandbox_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(SaveDialogDisplayTest, BareFileNameOpensInDocumentsThenInTheFolderSavedToLast) {
  // The host runs in the sandbox's root: the working directory that a
  // dialog without a folder would show.
  ASSERT_NO_FATAL_FAILURE(open_save_dialog(kCsvName));
  json seen;
  ASSERT_TRUE(wait_chooser([&](const json& c) { return c.value("shown", false) && c["folder"] == documents().string(); },
                           &seen));
  EXPECT_EQ(seen["name"], kCsvName);

  // The user picks another folder and saves there.
  const fs::path reports = sandbox_.elsewhere() / "Отчёты";
  fs::create_directories(reports);
  host_->send({{"op", "chooser-folder"}, {"folder", reports.string()}});
  ASSERT_TRUE(host_->wait_event("chooser-folder").has_value()) << output();
  ASSERT_TRUE(wait_chooser_in(reports));
  ASSERT_NO_FATAL_FAILURE(respond(true));
  const json saved = answer();
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["value"], (reports / kCsvName).string());

  // The next bare name opens where the user saved last; cancelling answers null.
  ASSERT_NO_FATAL_FAILURE(open_save_dialog(kCsvName));
  ASSERT_TRUE(wait_chooser_in(reports));
  ASSERT_NO_FATAL_FAILURE(respond(false));
  const json cancelled = answer();
  ASSERT_EQ(cancelled["ok"], true) << cancelled.dump();
  EXPECT_TRUE(cancelled["value"].is_null()) << cancelled.dump();
  ASSERT_TRUE(wait_chooser([](const json& c) { return c.value("shown", true) == false; }));

  // A folder the page remembers is where the dialog opens.
  ASSERT_NO_FATAL_FAILURE(open_save_dialog((documents() / "Отчёт 50-04-0080501-6165.pdf").string()));
  ASSERT_TRUE(wait_chooser([&](const json& c) {
    return c.value("shown", false) && c["folder"] == documents().string() && c["name"] == "Отчёт 50-04-0080501-6165.pdf";
  }));
  ASSERT_NO_FATAL_FAILURE(respond(false));
}

}  // namespace
}  // namespace terranox_tests
