#pragma once
// The fixture of a user's journeys: a sandboxed home with its own display,
// D-Bus session and keyring, the test host running the real page, and the
// stand-in service; with the steps every journey takes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "page_driver.h"
#include "private_session.h"
#include "stand_in_service.h"

namespace terranox_e2e {

namespace fs = std::filesystem;
using nlohmann::json;
using terranox_tests::HostProcess;
using terranox_tests::Sandbox;
using namespace std::chrono_literals;

inline std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool eventually(const std::function<bool()>& probe, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!probe()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<PrivateSession>(sandbox_.root() / "session", sandbox_.home());
    if (!session_->missing().empty()) GTEST_SKIP() << session_->missing();
    record_opened_files();
    before_first_start();
    ASSERT_NO_FATAL_FAILURE(start_host());
  }

  // What the home holds before the application first starts in it.
  virtual void before_first_start() {}

  // A failure that no screen caught would have been written into the title.
  void TearDown() override {
    if (!page_) return;
    json title;
    EXPECT_TRUE(page_->run("return document.title;", &title));
    EXPECT_EQ(title, "Терранокс — Тальвера");
  }

  void start_host() {
    HostProcess::EnvChanges env;
    for (const auto& [name, value] : session_->environment()) env.emplace_back(name, value);
    host_ = std::make_unique<HostProcess>(TERRANOX_TEST_HOST, sandbox_, env);
    ASSERT_TRUE(host_->wait_ready()) << output();
    page_ = std::make_unique<PageDriver>(*host_);
  }

  // Quits as the menu does; what the run wrote stays in `earlier_output_`.
  void quit_host() {
    host_->send({{"op", "quit"}});
    const auto code = host_->wait_exit();
    ASSERT_TRUE(code.has_value()) << output();
    EXPECT_EQ(*code, 0) << output();
    for (const auto& line : host_->lines()) earlier_output_.push_back(line);
    page_.reset();
    host_.reset();
  }

  // Opening a PDF launches a recorder instead of a viewer.
  void record_opened_files() {
    const fs::path script = sandbox_.root() / "open-recorder.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_log().string() << "'\n";
    chmod(script.c_str(), 0755);
    const fs::path apps = sandbox_.home() / ".local/share/applications";
    fs::create_directories(apps);
    std::ofstream(apps / "e2e-recorder.desktop") << "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
                                                 << script.string() << " %f\nMimeType=application/pdf;\n";
    fs::create_directories(sandbox_.home() / ".config");
    std::ofstream(sandbox_.home() / ".config/mimeapps.list")
        << "[Default Applications]\napplication/pdf=e2e-recorder.desktop\n";
  }

  std::string output() const {
    std::string all;
    for (const auto& line : earlier_output_) all += line + "\n";
    if (host_) {
      for (const auto& line : host_->lines()) all += line + "\n";
    }
    return all;
  }

  fs::path settings_file() const { return sandbox_.home() / ".local/share/ru.glenvarrow.terranox/settings.json"; }
  fs::path log_file() const { return sandbox_.home() / ".local/state/ru.glenvarrow.terranox/logs/Терранокс.log"; }
  fs::path opened_log() const { return sandbox_.root() / "opened.txt"; }

  // The settings file's content; an empty object while it is missing or unreadable.
  json settings() const {
    json content = json::parse(read_bytes(settings_file()), nullptr, false);
    return content.is_object() ? content : json::object();
  }

  long long newest_check_time() const {
    const json history = settings().value("history", json::array());
    return history.empty() ? 0 : history[0].value("at", 0LL);
  }

  testing::AssertionResult open_tab(const std::string& label) {
    return page_->run("const b = await until(() => [...document.querySelectorAll('nav button')]"
                      ".find((e) => e.textContent.endsWith(" + js_string(label) + ") && !e.disabled), 10000);"
                      "if (!b) throw 'no tab " + label + "'; b.click();");
  }

  // First start: through the connect screen with the good key to the check screen.
  void connect() {
    ASSERT_TRUE(page_->wait_heading("Подключение к API"));
    ASSERT_TRUE(page_->click("summary", "Адрес сервера"));
    ASSERT_TRUE(page_->type("#api-base", service_.base_url()));
    ASSERT_TRUE(page_->type("#api-key", kGoodKey));
    ASSERT_TRUE(page_->click_button("Проверить и сохранить"));
    ASSERT_TRUE(page_->wait_heading("Проверка участка"));
    ASSERT_NO_FATAL_FAILURE(wait_past_hand_over());
  }

  // The connect screen hands over to the check screen 500 ms after a key is
  // accepted, wherever the user is by then; a user is not faster. A page
  // timer of the same delay started after the acceptance fires after it,
  // however slowly the page runs.
  void wait_past_hand_over() {
    ASSERT_TRUE(page_->run("await sleep(500);"));
  }

  // Types a number on the check screen, presses the button and waits for the check to end.
  void check_on_screen(const std::string& typed) {
    ASSERT_TRUE(page_->type("input.cad", typed));
    // The button holds its spinner until the history entry is stored; a
    // number refused on the spot shows its message without a spinner.
    ASSERT_TRUE(page_->run(R"(
      const busy = () => !byText("button", "Проверить") || byText("button", "Проверить").disabled;
      const main = document.querySelector("main");
      const before = main.innerHTML;
      const button = await until(() => !busy() && byText("button", "Проверить"), 10000);
      if (!button) throw "the check button is not there";
      button.click();
      await until(() => busy() || main.innerHTML !== before, 2000);
      if (!(await until(() => !busy(), 10000))) throw "the check did not end";
    )"));
  }

  // A press and release of the key, as the keyboard sends it to the window.
  void press(const std::string& key) {
    host_->send({{"op", "key"}, {"name", key}});
    ASSERT_TRUE(host_->wait_event("key").has_value()) << output();
  }

  // Drops the focus, then presses Tab until an element matching `selector`
  // (and reading `label`, when one is given) holds it; what the focus went
  // through otherwise.
  testing::AssertionResult tab_to(const std::string& selector, const std::string& label = "") {
    if (auto blurred = page_->run("document.activeElement?.blur();"); !blurred) return blurred;
    const std::string wanted = "!!now && now.matches(" + js_string(selector) + ")" +
                               (label.empty() ? "" : " && plain(now.textContent).trim() === " + js_string(label));
    std::string path;
    for (int presses = 0; presses < 30; ++presses) {
      if (auto marked = page_->run("window.__focusBefore = document.activeElement;"); !marked) return marked;
      press("Tab");
      json focus;
      auto moved = page_->run(
          "await until(() => document.activeElement !== window.__focusBefore, 2000);"
          "const now = document.activeElement;"
          "return { match: " + wanted + ","
          "         what: now ? now.tagName.toLowerCase() + ' ' + plain(now.textContent).trim().slice(0, 24) : 'nothing' };",
          &focus);
      if (!moved) return moved;
      if (focus["match"] == true) return testing::AssertionSuccess();
      path += focus["what"].get<std::string>() + " | ";
    }
    return testing::AssertionFailure() << "Tab never reached " << selector << " " << label
                                       << "; it went through: " << path;
  }

  // Sets the window's size and waits until the page has it.
  void resize(int width, int height) {
    host_->send({{"op", "resize"}, {"width", width}, {"height", height}});
    ASSERT_TRUE(host_->wait_event("resized").has_value()) << output();
    // The height holds the menu bar as well, so only the width is the page's.
    ASSERT_TRUE(page_->run("if (!(await until(() => window.innerWidth === " + std::to_string(width) +
                           ", 5000))) throw 'not resized';"));
  }

  void screenshot(const std::string& name, const fs::path& folder = "/tmp") {
    // Let the web view paint what the page now holds.
    EXPECT_TRUE(page_->run("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"));
    std::this_thread::sleep_for(500ms);
    const fs::path file = folder / ("e2e-" + name + ".png");
    if (!session_->screenshot(file)) std::cerr << "no screenshot " << file << " (is ImageMagick installed?)\n";
  }

  Sandbox sandbox_;
  StandInService service_;
  std::unique_ptr<PrivateSession> session_;
  std::unique_ptr<HostProcess> host_;
  std::unique_ptr<PageDriver> page_;
  std::vector<std::string> earlier_output_;
};

}  // namespace terranox_e2e
