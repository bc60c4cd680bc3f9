#pragma once
// Folders and files for tests that touch the disk.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

namespace terranox_desktop_lib::files::testing {

// A socket's name, bound and closed; the name stays. False when it cannot be made.
inline bool make_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// A fresh folder below the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tx-files-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// While alive, a file cannot grow past `bytes` (writes fail with EFBIG),
// which makes a write fail even for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t previous_;
};

// The entries of `folder` by name, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The content of a regular file; "<missing>" or "<not a regular file>"
// otherwise. A FIFO left where a file was expected is never waited on.
inline std::string read_text(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return "<not a regular file>";
  }
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Runs `step` in a child process as a user without privileges and gives
// back its text. Root may write any file, so a test of what a user is not
// allowed to do runs there as "nobody" (65534), with `folder` and what is
// in it handed over to that user first. A child that fails, dies or takes
// longer than `bound` gives a text that says so.
inline std::string run_unprivileged(const std::filesystem::path& folder, const std::function<std::string()>& step,
                                    std::chrono::seconds bound = std::chrono::seconds(30)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "<no pipe>";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string text;
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0) {
      std::error_code ec;
      ::lchown(folder.c_str(), kNobody, kNobody);
      for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        ::lchown(it->path().c_str(), kNobody, kNobody);
      }
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        text = "<could not become nobody>";
      }
    }
    if (text.empty()) {
      try {
        text = step();
      } catch (const std::exception& e) {
        text = std::string("<the step threw: ") + e.what() + ">";
      }
    }
    const bool sent = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return "<no child>";
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool ended = false;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{ends[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else {
      ended = n == 0;
      if (n < 0 && errno != EINTR) break;
    }
  }
  ::close(ends[0]);
  if (!ended) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!ended) return "<the child took too long>";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<the child failed>";
  return text;
}

// Runs `step` on a thread of its own. When it has not returned within
// `bound`, it is taken to be stuck on the FIFO at `fifo` (opening it or
// reading from it): `let_go` runs once (a test that holds a writer closes
// it there), then the FIFO is opened from the other side until the step
// lets go, so that the test fails rather than hangs. A step still running
// another `bound` later is stuck on something else (reading a device that
// never ends): the test process ends with a note on standard error. True
// when the step returned in time.
inline bool returns_despite_fifo(const std::function<void()>& step, const std::filesystem::path& fifo,
                                 std::chrono::seconds bound = std::chrono::seconds(30),
                                 const std::function<void()>& let_go = {}) {
  std::packaged_task<void()> task(step);
  auto done = task.get_future();
  std::thread runner(std::move(task));
  const bool in_time = done.wait_for(bound) == std::future_status::ready;
  if (!in_time && let_go) let_go();
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "a step stuck beside %s did not return when the FIFO was opened: ending the test\n",
                   fifo.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    }
    // A writer that comes and goes: a waiting open returns, a waiting read ends.
    const int other_side = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (other_side >= 0) ::close(other_side);
  }
  runner.join();
  done.get();
  return in_time;
}

}  // namespace terranox_desktop_lib::files::testing
