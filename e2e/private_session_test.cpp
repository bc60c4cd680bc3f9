// A private session's helpers end with the process that started them, even
// when it dies without running a destructor, and take what they started
// along.

#include "private_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "host_process.h"

namespace terranox_e2e {
namespace {

using namespace std::chrono_literals;

// Orphans come to this process instead of to init, which may never reap
// them; a reaped process is truly gone.
class AdoptOrphans {
 public:
  AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

bool gone(pid_t pid) {
  waitpid(pid, nullptr, WNOHANG);
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// The pids of `pids` still running once all have ended or 15 s have passed.
std::vector<pid_t> still_running(const std::vector<pid_t>& pids) {
  const auto end = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    std::vector<pid_t> left;
    for (const pid_t pid : pids) {
      if (!gone(pid)) left.push_back(pid);
    }
    if (left.empty() || std::chrono::steady_clock::now() > end) return left;
    std::this_thread::sleep_for(20ms);
  }
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[256];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

struct Ending {
  const char* how;
  void (*end)();
};

TEST(SessionHelpers, EndWhenTheProcessThatStartedThemDies) {
  const Ending endings[] = {
      {"aborts", [] { std::abort(); }},
      {"is killed", [] { kill(getpid(), SIGKILL); }},
      {"exits without destructors", [] { std::exit(1); }},
  };
  AdoptOrphans adopt;
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    terranox_tests::Sandbox sandbox;
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    std::fflush(nullptr);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
      close(report[0]);
      // Stays alive until the process ends: no destructor ever runs.
      PrivateSession session(sandbox.root() / "session", sandbox.home());
      std::string line = session.missing().empty() ? "ok" : "missing";
      for (const pid_t pid : session.pids()) line += " " + std::to_string(pid);
      line += "\n";
      [[maybe_unused]] const ssize_t written = write(report[1], line.data(), line.size());
      ending.end();
      _exit(3);
    }
    close(report[1]);
    std::istringstream words(read_to_end(report[0]));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    std::string state;
    words >> state;
    std::vector<pid_t> pids;
    for (pid_t pid = 0; words >> pid;) pids.push_back(pid);
    if (state == "missing") GTEST_SKIP() << "no Xvfb, dbus-daemon, gnome-keyring-daemon or gdbus here";
    ASSERT_EQ(state, "ok");
    ASSERT_EQ(pids.size(), 3u) << "display, bus and keyring";
    EXPECT_EQ(still_running(pids), std::vector<pid_t>{});
  }
}

TEST(SessionHelpers, EndWithWhatTheyStarted) {
  AdoptOrphans adopt;
  pid_t grandchild = -1;
  {
    // The helper's own child ignores SIGTERM and outlives it unless the whole group is ended.
    Child helper({"/bin/sh", "-c", "(trap '' TERM; exec sleep 300) & echo $! >&3; wait"}, {"PATH=/usr/bin:/bin"}, 3);
    const auto reported = helper.read_report(10000);
    ASSERT_TRUE(reported.has_value());
    grandchild = std::stoi(*reported);
    ASSERT_FALSE(gone(grandchild));
  }
  EXPECT_EQ(still_running({grandchild}), std::vector<pid_t>{});
}

}  // namespace
}  // namespace terranox_e2e
