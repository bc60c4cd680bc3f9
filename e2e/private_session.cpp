#include "private_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace terranox_e2e {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// In a child between fork and exec: a process group of its own, so that
// ending it ends what it starts, and an end of its own when the parent dies.
void lead_group_and_die_with(pid_t parent) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that died before prctl would leave this child behind.
  if (getppid() != parent) _exit(127);
}

// Helpers started and not yet ended. Never destroyed, so that exit handlers
// can still read them.
std::mutex& running_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::set<pid_t>& running() {
  static auto* pids = new std::set<pid_t>;
  return *pids;
}

// True when `pid` was still listed: the caller is the one to end it.
bool take_running(pid_t pid) {
  std::lock_guard lock(running_mutex());
  return running().erase(pid) == 1;
}

// SIGTERM first, so that Xvfb and the daemons remove their sockets and
// locks; then SIGKILL for whatever the group still holds. The leader is
// reaped last: until then its id, and so the group's, cannot pass to
// another process.
void end_group(pid_t pid) {
  kill(-pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return;  // not a child of this process
    }
    if (info.si_pid == pid || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A test that leaks a session fails here rather than leaving daemons behind.
class LeftoverHelpers : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto left = end_leftover_children();
    EXPECT_TRUE(left.empty()) << left.size() << " session helper(s) outlived their test";
  }
};

[[maybe_unused]] ::testing::Environment* const kLeftoverHelpers =
    ::testing::AddGlobalTestEnvironment(new LeftoverHelpers);

// Runs a program to its end with its output thrown away; its exit code.
int run_to_end(std::vector<std::string> argv, std::vector<std::string> env, int timeout_ms) {
  auto args = pointers(argv);
  auto envp = pointers(env);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    lead_group_and_die_with(parent);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::vector<pid_t> end_leftover_children() {
  std::vector<pid_t> left;
  {
    std::lock_guard lock(running_mutex());
    left.assign(running().begin(), running().end());
    running().clear();
  }
  for (const pid_t pid : left) end_group(pid);
  return left;
}

Child::Child(const std::vector<std::string>& argv_in, const std::vector<std::string>& env_in, int report_fd,
             const std::string& input) {
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = env_in;
  auto args = pointers(argv);
  auto envp = pointers(env);
  int report[2] = {-1, -1};
  int feed[2] = {-1, -1};
  if (report_fd >= 0 && pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(feed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  static const bool ended_at_exit = std::atexit([] { end_leftover_children(); }) == 0;
  (void)ended_at_exit;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    lead_group_and_die_with(parent);
    const int null = open("/dev/null", O_RDWR);
    dup2(feed[0], 0);
    dup2(null, 1);
    dup2(null, 2);
    if (report_fd >= 0) dup2(report[1], report_fd);  // dup2 clears close-on-exec
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // From this side too, so the group exists before anyone signals it.
  setpgid(pid_, pid_);
  {
    std::lock_guard lock(running_mutex());
    running().insert(pid_);
  }
  close(feed[0]);
  if (!input.empty()) {
    [[maybe_unused]] const ssize_t written = write(feed[1], input.data(), input.size());
  }
  close(feed[1]);
  if (report_fd >= 0) {
    close(report[1]);
    report_ = report[0];
  }
}

Child::~Child() {
  if (report_ >= 0) close(report_);
  if (pid_ > 0 && take_running(pid_)) end_group(pid_);
}

std::optional<std::string> Child::read_report(int timeout_ms) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{report_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t got = read(report_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

PrivateSession::PrivateSession(const fs::path& root, const fs::path& home) : home_(home), runtime_(root / "run") {
  const auto xvfb = find_program("Xvfb");
  const auto dbus = find_program("dbus-daemon");
  const auto keyring = find_program("gnome-keyring-daemon");
  const auto gdbus = find_program("gdbus");
  if (!xvfb || !dbus || !keyring || !gdbus) {
    missing_ = "needs Xvfb, dbus-daemon, gnome-keyring-daemon and gdbus";
    return;
  }
  fs::create_directories(runtime_);
  chmod(runtime_.c_str(), 0700);

  xvfb_ = std::make_unique<Child>(
      std::vector<std::string>{*xvfb, "-displayfd", "3", "-screen", "0", "1280x860x24", "-nolisten", "tcp"},
      base_env(), 3);
  const auto number = xvfb_->read_report(15000);
  if (!number) {
    missing_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + *number;

  dbus_ = std::make_unique<Child>(std::vector<std::string>{*dbus, "--session", "--nofork", "--print-address=3"},
                                  base_env(), 3);
  const auto address = dbus_->read_report(10000);
  if (!address) {
    missing_ = "dbus-daemon did not start";
    return;
  }
  bus_ = *address;

  // A password makes the daemon create and unlock the login collection
  // without a prompt; it guards only this throwaway home.
  keyring_ = std::make_unique<Child>(
      std::vector<std::string>{*keyring, "--foreground", "--unlock", "--components=secrets"}, base_env(), -1,
      "terranox-e2e");
  // The page must not reach the keyring before this daemon owns the name,
  // or the bus would start a locked one of its own.
  if (run_to_end({*gdbus, "wait", "--session", "--timeout", "10", "org.freedesktop.secrets"}, base_env(), 15000) !=
      0) {
    missing_ = "the keyring daemon did not come up";
  }
}

PrivateSession::~PrivateSession() {
  keyring_.reset();
  dbus_.reset();
  xvfb_.reset();
}

std::vector<pid_t> PrivateSession::pids() const {
  std::vector<pid_t> out;
  for (const Child* child : {xvfb_.get(), dbus_.get(), keyring_.get()}) {
    if (child) out.push_back(child->pid());
  }
  return out;
}

std::vector<std::string> PrivateSession::base_env() const {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name == "DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "HOME" || name == "XDG_RUNTIME_DIR" ||
        name == "XAUTHORITY" || name == "WAYLAND_DISPLAY" || name == "GNOME_KEYRING_CONTROL") {
      continue;
    }
    env.push_back(text);
  }
  env.push_back("HOME=" + home_.string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  if (!bus_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
  return env;
}

std::vector<std::pair<std::string, std::optional<std::string>>> PrivateSession::environment() const {
  return {{"DISPLAY", display_},
          {"DBUS_SESSION_BUS_ADDRESS", bus_},
          {"XDG_RUNTIME_DIR", runtime_.string()},
          {"XAUTHORITY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"GNOME_KEYRING_CONTROL", std::nullopt},
          {"NO_AT_BRIDGE", "1"}};
}

bool PrivateSession::screenshot(const fs::path& file) const {
  const auto import = find_program("import");
  if (!import || display_.empty()) return false;
  return run_to_end({*import, "-display", display_, "-window", "root", file.string()}, base_env(), 20000) == 0;
}

}  // namespace terranox_e2e
