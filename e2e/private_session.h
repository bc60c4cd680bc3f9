#pragma once
// A display, a D-Bus session and an unlocked keyring of the test's own, so
// that a journey neither sees nor disturbs the keys and windows of tests
// running beside it.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace terranox_e2e {

// A helper program started by the test and ended by its pid, together with
// whatever it started: it leads a process group of its own. It also ends
// when the process that started it dies, however that happens, and at
// exit() when no destructor ran. Start it from a thread that outlives it
// (the kernel ties that end to the starting thread).
class Child {
 public:
  // `report_fd` >= 3 is handed to the child as a pipe whose first line
  // read_report() returns; `input` goes to its standard input.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int report_fd = -1,
        const std::string& input = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::optional<std::string> read_report(int timeout_ms);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
};

class PrivateSession {
 public:
  // Everything lives under `root` (a folder of the test's sandbox).
  explicit PrivateSession(const std::filesystem::path& root, const std::filesystem::path& home);
  ~PrivateSession();

  // Why the session could not be set up (the test skips), empty when it runs.
  const std::string& missing() const { return missing_; }

  const std::string& display() const { return display_; }
  // Environment settings for the programs that use the session.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment() const;

  // A picture of the whole screen; false when it could not be taken.
  bool screenshot(const std::filesystem::path& file) const;

  // The helpers it runs (display, bus, keyring), as far as they started.
  std::vector<pid_t> pids() const;

 private:
  std::vector<std::string> base_env() const;

  std::filesystem::path home_;
  std::filesystem::path runtime_;
  std::string missing_;
  std::string display_;
  std::string bus_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> dbus_;
  std::unique_ptr<Child> keyring_;
};

// Ends the helpers still running: for exits that skip their destructors.
// Returns their pids.
std::vector<pid_t> end_leftover_children();

}  // namespace terranox_e2e
