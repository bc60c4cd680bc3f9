#pragma once
// Starts a program under test in its own throwaway home and talks to it
// over its standard input and output.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace terranox_tests {

// A regular file's whole content; empty when it cannot be read or is not a
// regular file (a FIFO is never waited on).
std::string read_text(const std::filesystem::path& file);

// A temporary folder with a home and a TMPDIR inside; removed at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }
  // Outside every folder the page may write to without a dialog.
  std::filesystem::path elsewhere() const { return root_ / "elsewhere"; }

 private:
  std::filesystem::path root_;
};

class HostProcess {
 public:
  using Seconds = std::chrono::seconds;

  // Environment changes on top of the sandbox's: a value sets, nothing unsets.
  using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

  HostProcess(const std::filesystem::path& executable, const Sandbox& sandbox, const EnvChanges& changes = {});
  ~HostProcess();  // kills a process still running
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The first control line "@@<name> ..." not taken yet, with the text
  // after the name; nothing on timeout or exit.
  std::optional<std::string> wait_event(const std::string& name, Seconds timeout = Seconds(30));
  bool wait_ready(Seconds timeout = Seconds(60)) { return wait_event("ready", timeout).has_value(); }

  // Runs an async function body in the page; {"ok", "value"} or {"ok": false, "type", "error"}.
  nlohmann::json eval(const std::string& js, Seconds timeout = Seconds(30));

  void send(const nlohmann::json& command);
  void answer_dialog(const std::optional<std::filesystem::path>& path);

  // The exit code, or -signal when killed, or nothing on timeout.
  std::optional<int> wait_exit(Seconds timeout = Seconds(30));
  void signal(int number);

  // Everything the process wrote so far, one entry per line.
  std::vector<std::string> lines() const;
  // The same as one text, each line ended by a line break.
  std::string output() const;

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  int input_ = -1;
  int next_id_ = 1;
  std::optional<int> exit_code_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;  // per line: consumed by wait_event
  bool closed_ = false;
};

}  // namespace terranox_tests
