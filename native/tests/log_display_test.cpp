// Text from outside on its way to the log streams of the real application:
// a command name from the page, a folder from the environment. Standard
// output, standard error and the log file get one line per record, with
// every control character written as a visible escape.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host_process.h"

namespace terranox_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A record that a raw line break would let the sender write as its own.
const std::string kForgedRecord = "[2026-01-01][00:00:00][store][ERROR] forged";
// The same text as the log shows it: its breaks and escape as escapes.
const std::string kShownName = R"(x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred)";

bool eventually(const std::function<bool()>& probe, std::chrono::milliseconds timeout = 30s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!probe()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// No byte of a stream may be a control character other than the line feed
// that ends each line, nor a lone C1 byte; no line may be a forged record.
void expect_only_escaped_lines(const std::string& stream, const char* name) {
  SCOPED_TRACE(name);
  const auto control = std::find_if(stream.begin(), stream.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7f;
  });
  EXPECT_EQ(control, stream.end()) << "a raw control character at byte " << (control - stream.begin()) << ":\n"
                                   << stream;
  EXPECT_EQ(stream.find("\xC2\x9B"), std::string::npos) << stream;
  EXPECT_FALSE(stream.starts_with(kForgedRecord)) << stream;
  EXPECT_EQ(stream.find("\n" + kForgedRecord), std::string::npos) << stream;
}

class LogDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }

  void start(const HostProcess::EnvChanges& changes = {}) {
    host_ = std::make_unique<HostProcess>(TERRANOX_TEST_HOST, sandbox_, changes);
    ASSERT_TRUE(host_->wait_ready()) << output();
  }

  std::string output() const { return host_ ? host_->output() : std::string(); }
  std::string log_text() const { return read_text(log_file()); }
  fs::path log_file() const { return sandbox_.home() / ".local/state/ru.glenvarrow.terranox/logs/Терранокс.log"; }

  Sandbox sandbox_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(LogDisplayTest, ForgedTextReachesNoStreamRaw) {
  // The stores' folder comes from the environment, and the page's settings
  // store there is damaged: its warning names the folder.
  const std::string data_name = "data\x1b[31m\n" + kForgedRecord + "\r\xC2\x9B";
  const fs::path data_home = sandbox_.root() / data_name;
  fs::create_directories(data_home / "ru.glenvarrow.terranox");
  {
    const int fd = ::open((data_home / "ru.glenvarrow.terranox/settings.json").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "[1,", 3), 3);
    ::close(fd);
  }
  start({{"XDG_DATA_HOME", data_home.string()}});
  const std::string shown_data = R"(data\x1b[31m\n)" + kForgedRecord + R"(\r\u009b)";
  const auto store_record = [&] {
    const std::string text = log_text();
    return text.find("][store][WARN] ") != std::string::npos && text.find(shown_data) != std::string::npos;
  };
  EXPECT_TRUE(eventually(store_record)) << "no store warning naming the folder\n" << log_text() << output();

  // A call with a wrong run key whose command name carries its own record.
  const json forged = host_->eval(R"(
    const name = "x\n[2026-01-01][00:00:00][store][ERROR] forged\r\x1b[31mred";
    const res = await fetch("terranox://localhost/__ipc__/" + encodeURIComponent(name), {
      method: "POST", body: "{}",
      headers: { "Content-Type": "application/json", "x-terranox-ipc-key": "0".repeat(64) } });
    return res.status;
  )");
  ASSERT_TRUE(forged["ok"]) << forged.dump() << "\n" << output();
  EXPECT_EQ(forged["value"], 403);
  const std::string refusal = "refused a call of " + kShownName + ": it does not carry this run's key";
  EXPECT_TRUE(eventually([&] { return output().find(refusal) != std::string::npos; }))
      << "the refusal is not on standard error as one readable line\n" << output();

  host_->send({{"op", "quit"}});
  EXPECT_TRUE(host_->wait_exit().has_value()) << output();
  expect_only_escaped_lines(output(), "standard output and error");
  expect_only_escaped_lines(log_text(), "log file");
  EXPECT_TRUE(store_record()) << log_text();
}

TEST_F(LogDisplayTest, ASkippedUserDirsFileIsLoggedOnce) {
  const fs::path user_dirs = sandbox_.home() / ".config/user-dirs.dirs";
  fs::create_directories(user_dirs);
  start();
  const std::string note =
      "][folders][WARN] user-dirs.dirs skipped, the usual folders apply: " + user_dirs.string() + ": Is a directory";
  EXPECT_TRUE(eventually([&] { return log_text().find(note) != std::string::npos; })) << log_text() << output();
  host_->send({{"op", "quit"}});
  EXPECT_TRUE(host_->wait_exit().has_value()) << output();
  EXPECT_EQ(count_of(log_text(), note), 1u) << log_text();
  EXPECT_EQ(count_of(output(), note), 1u) << output();
}

// The start-up fault names the log folder, which the environment gives.
TEST_F(LogDisplayTest, TheStartUpFaultShowsTheFolderEscaped) {
  const fs::path not_a_folder = sandbox_.root() / "state\x1b[2J\n[2026-01-01][00:00:00][store][ERROR] forged";
  {
    const int fd = ::open(not_a_folder.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  HostProcess desktop(TERRANOX_DESKTOP, sandbox_, {{"XDG_STATE_HOME", not_a_folder.string()}});
  const auto code = desktop.wait_exit(30s);
  const std::string text = desktop.output();
  ASSERT_TRUE(code.has_value()) << text;
  EXPECT_EQ(*code, -SIGABRT) << text;
  EXPECT_NE(text.find("не удалось запустить приложение: "), std::string::npos) << text;
  EXPECT_NE(text.find(R"(state\x1b[2J\n[2026-01-01][00:00:00][store][ERROR] forged)"), std::string::npos) << text;
  expect_only_escaped_lines(text, "standard error");
}

}  // namespace
}  // namespace terranox_tests
