/*
 * Runs the program under test as a child process inside a throwaway home folder and talks to it in
 * lines: commands go as JSON on its standard input, and a reader thread splits its merged standard
 * output and error into lines. wait_event picks out lines that begin with "@@" and a name, taking
 * each line at most once, so eval can send a numbered command and wait for the matching "result
 * <id>" line with its JSON. The reader thread and the callers share lines_, taken_ and closed_
 * under mutex_, with changed_ waking any waiter. Once wait_exit has recorded an exit code, signal
 * and the destructor leave the process alone.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace terranox_tests {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  // Without waiting: a FIFO left where a file was expected fails the test
  // instead of holding it.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A file that is missing or cannot be opened reads as empty text, and so does anything that is
  // not a regular file.
  if (fd < 0) return {};
  struct stat info {};
  std::string text;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

Sandbox::Sandbox() {
  // mkdtemp rewrites the six X's in place, so the name must be a writable array and not a string
  // literal.
  char name[] = "/tmp/terranox-display-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = name;
  fs::create_directories(home());
  fs::create_directories(tmp());
  fs::create_directories(elsewhere());
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // Errors are ignored so the destructor never throws; home, tmp and elsewhere all go with the
  // root.
  fs::remove_all(root_, ignored);
}

namespace {

std::vector<std::string> child_environment(const Sandbox& sandbox, const HostProcess::EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An entry without '=' makes find return npos, so the whole entry is taken as the name.
    const std::string name = text.substr(0, text.find('='));
    // XDG_CONFIG_HOME is matched as a prefix, so any name that begins with it is dropped as well.
    if (name == "HOME" || name == "TMPDIR" || name.starts_with("XDG_CONFIG_HOME") || name == "XDG_DATA_HOME" ||
        name == "XDG_CACHE_HOME" || name == "XDG_STATE_HOME") {
      continue;
    }
    env.push_back(text);
  }
  env.push_back("HOME=" + sandbox.home().string());
  env.push_back("TMPDIR=" + sandbox.tmp().string());
  for (const auto& [name, value] : changes) {
    // Each change first drops every entry with that name, so it overrides HOME and TMPDIR above;
    // an empty value only removes the name.
    std::erase_if(env, [&name](const std::string& entry) { return entry.starts_with(name + "="); });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

}  // namespace

HostProcess::HostProcess(const fs::path& executable, const Sandbox& sandbox, const EnvChanges& changes) {
  int to_child[2];
  int from_child[2];
  // O_CLOEXEC keeps these ends out of the new program; dup2 clears the flag on 0, 1 and 2, so only
  // those copies survive execve.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  auto env = child_environment(sandbox, changes);
  std::vector<char*> envp;
  // envp points into env's strings, so env must stay alive until execve; building it before fork
  // leaves the child only dup2, chdir and execve.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string program = executable.string();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // Standard error shares the output pipe, so output() shows both streams in the order they were
    // written.
    dup2(from_child[1], 2);
    if (chdir(sandbox.root().c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    // Exit codes 126 and 127 let wait_exit tell a failed chdir apart from a failed execve.
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  input_ = to_child[1];
  reader_ = std::thread([this, fd = from_child[0]] { read_output(fd); });
}

HostProcess::~HostProcess() {
  // A process that was never reaped is killed and then reaped before the pipes are closed.
  if (!exit_code_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_exit(Seconds(10));
  }
  if (input_ >= 0) close(input_);
  if (reader_.joinable()) reader_.join();
}

void HostProcess::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // End-of-file and a read error both end the loop.
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      taken_.push_back(false);
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  // A last line with no newline is still kept.
  if (!pending.empty()) {
    lines_.push_back(pending);
    taken_.push_back(false);
  }
  closed_ = true;
  changed_.notify_all();
}

std::optional<std::string> HostProcess::wait_event(const std::string& name, Seconds timeout) {
  const std::string prefix = "@@" + name;
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // scanned persists across wake-ups, so each pass checks only the new lines.
  std::size_t scanned = 0;
  for (;;) {
    // Events may come in any order; each line is taken once.
    for (; scanned < lines_.size(); ++scanned) {
      const std::string& line = lines_[scanned];
      // The prefix must match exactly or be followed by a space: for the name "result 1", the line
      // "@@result 12" does not match because '2' follows the prefix.
      if (!taken_[scanned] && (line == prefix || line.starts_with(prefix + " "))) {
        taken_[scanned] = true;
        return line.size() > prefix.size() ? line.substr(prefix.size() + 1) : std::string();
      }
    }
    if (closed_) return std::nullopt;
    // This gives up only if the deadline passed and no new line arrived; otherwise one more scan
    // runs first.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && scanned == lines_.size()) {
      return std::nullopt;
    }
  }
}

void HostProcess::send(const nlohmann::json& command) {
  const std::string line = command.dump() + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(input_, line.data() + written, line.size() - written);
    // On a write error the rest of the line is dropped, and a caller waiting for an answer then
    // runs into its timeout.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

nlohmann::json HostProcess::eval(const std::string& js, Seconds timeout) {
  const int id = next_id_++;
  send({{"op", "eval"}, {"id", id}, {"js", js}});
  const std::string name = "result " + std::to_string(id);
  auto answer = wait_event(name, timeout);
  if (!answer) return {{"ok", false}, {"type", "timeout"}, {"error", "no answer from the host"}};
  // Parsing does not throw: text that is not JSON gives a discarded value.
  return nlohmann::json::parse(*answer, nullptr, false);
}

void HostProcess::answer_dialog(const std::optional<fs::path>& path) {
  send({{"op", "dialog"}, {"answer", path ? nlohmann::json(path->string()) : nlohmann::json(nullptr)}});
}

void HostProcess::signal(int number) {
  if (pid_ > 0 && !exit_code_) kill(pid_, number);
}

std::optional<int> HostProcess::wait_exit(Seconds timeout) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A death by signal is stored negated, for example -SIGABRT, so it cannot be mistaken for an
      // exit status from 0 to 255.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    // WNOHANG polling every 20 ms is what puts a deadline on waitpid.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> HostProcess::lines() const {
  std::lock_guard lock(mutex_);
  // A copy is returned so output() can build its text without holding the lock.
  return lines_;
}

std::string HostProcess::output() const {
  std::string all;
  for (const auto& line : lines()) all += line + "\n";
  return all;
}

}  // namespace terranox_tests
