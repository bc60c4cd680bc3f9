// The application under Xvfb with FIFOs where its files should be: it
// starts, answers and quits, or, for the log file, ends its start-up at
// once with the start-up fault, as it does when the cookie jar's name is
// taken by a folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host_process.h"

namespace terranox_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Long enough for a loaded machine, short enough that a quit stuck on a
// file fails the test instead of its time-out.
constexpr HostProcess::Seconds kQuitBound{15};

bool is_regular(const fs::path& path) { return fs::is_regular_file(fs::symlink_status(path)); }

class FileKindsDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  }

  void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }

  fs::path settings() const { return sandbox_.home() / ".local/share/ru.glenvarrow.terranox/settings.json"; }
  fs::path cookies() const { return sandbox_.home() / ".cache/ru.glenvarrow.terranox/.cookies"; }
  fs::path log() const { return sandbox_.home() / ".local/state/ru.glenvarrow.terranox/logs/Терранокс.log"; }
  fs::path downloads() const { return sandbox_.home() / "Downloads"; }

  Sandbox sandbox_;
};

TEST_F(FileKindsDisplayTest, FifosForTheStoreAndTheJarStartAnswerAndQuit) {
  make_fifo(settings());
  make_fifo(cookies());
  make_fifo(downloads() / "pipe.csv");
  HostProcess host(TERRANOX_TEST_HOST, sandbox_);
  ASSERT_TRUE(host.wait_ready()) << "the application never became ready\n" << host.output();

  // More reads of a FIFO than there are workers, then the store: every call
  // answers, and the store starts empty.
  const json answer = host.eval(R"(
    const ipc = window.__TERRANOX_IPC__;
    const pipe = )" + json((downloads() / "pipe.csv").string()).dump() + R"(;
    const reads = await Promise.allSettled(Array.from({ length: 12 }, () =>
      ipc.invoke("plugin:fs|read_file", { path: pipe })));
    const rid = await ipc.invoke("plugin:store|load", { path: "settings.json" });
    const length = await ipc.invoke("plugin:store|length", { rid });
    await ipc.invoke("plugin:store|set", { rid, key: "withEgrn", value: true });
    await ipc.invoke("plugin:store|save", { rid });
    return { reads: reads.map((r) => r.status === "rejected" ? String(r.reason) : "read"), length };
  )");
  ASSERT_TRUE(answer["ok"]) << answer.dump() << "\n" << host.output();
  const std::string refusal =
      "failed to open file at path: " + (downloads() / "pipe.csv").string() + " with error: not a regular file";
  for (const auto& read : answer["value"]["reads"]) EXPECT_EQ(read, refusal);
  EXPECT_EQ(answer["value"]["length"], 0);
  EXPECT_TRUE(is_regular(settings())) << "the save put a regular file in the FIFO's place";
  EXPECT_EQ(read_text(settings()), "{\n  \"withEgrn\": true\n}");

  host.send({{"op", "quit"}});
  const auto code = host.wait_exit(kQuitBound);
  ASSERT_TRUE(code.has_value()) << "quit did not end the process\n" << host.output();
  EXPECT_EQ(*code, 0) << host.output();
  EXPECT_EQ(host.output().find("не удалось запустить приложение"), std::string::npos);
}

TEST_F(FileKindsDisplayTest, QuitEndsTheProcessWhileAStoreFileIsAFifo) {
  // Quit as soon as the page is there, with the settings FIFO never opened
  // from the other side.
  make_fifo(settings());
  HostProcess host(TERRANOX_TEST_HOST, sandbox_);
  ASSERT_TRUE(host.wait_ready()) << host.output();
  const json loaded = host.eval(R"(
    return await window.__TERRANOX_IPC__.invoke("plugin:store|load", { path: "settings.json" });
  )");
  EXPECT_TRUE(loaded["ok"]) << loaded.dump();
  host.send({{"op", "quit"}});
  const auto code = host.wait_exit(kQuitBound);
  ASSERT_TRUE(code.has_value()) << "quit did not end the process\n" << host.output();
  EXPECT_EQ(*code, 0) << host.output();
  EXPECT_TRUE(is_regular(settings())) << "the exit handler writes every open store";
}

TEST_F(FileKindsDisplayTest, ALogFileThatIsAFifoEndsTheStartUpWithTheFault) {
  make_fifo(log());
  HostProcess desktop(TERRANOX_DESKTOP, sandbox_);
  const auto code = desktop.wait_exit(HostProcess::Seconds(30));
  const std::string output = desktop.output();
  ASSERT_TRUE(code.has_value()) << "start-up waited on the log FIFO\n" << output;
  EXPECT_EQ(*code, -SIGABRT) << output;
  const std::string fault = "не удалось запустить приложение: failed to set up plugin log: cannot open log file " +
                            log().string() + ": not a regular file";
  EXPECT_NE(output.find(fault), std::string::npos) << output;
}

// What the README promises: a ".cookies" that cannot be opened at all is
// not loaded as empty, it ends the start-up and stays as it was.
TEST_F(FileKindsDisplayTest, ACookieJarThatIsAFolderEndsTheStartUpWithTheFault) {
  fs::create_directories(cookies() / "inside");
  HostProcess desktop(TERRANOX_DESKTOP, sandbox_);
  const auto code = desktop.wait_exit(HostProcess::Seconds(30));
  const std::string output = desktop.output();
  ASSERT_TRUE(code.has_value()) << "start-up went on\n" << output;
  EXPECT_EQ(*code, -SIGABRT) << output;
  const std::string fault = "не удалось запустить приложение: failed to set up plugin http: cannot open the cookie file " +
                            cookies().string() + ": Is a directory";
  EXPECT_NE(output.find(fault), std::string::npos) << output;
  EXPECT_TRUE(fs::is_directory(cookies() / "inside"));
}

}  // namespace
}  // namespace terranox_tests
