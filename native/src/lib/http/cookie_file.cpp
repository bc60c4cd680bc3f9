#include "http/cookie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <spdlog/spdlog.h>

namespace terranox_desktop_lib::http {
namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The temp files replace_file makes: the file's name, ".", six letters or digits.
bool is_temp_name_of(const std::string& name, const std::string& file_name) {
  if (name.size() != file_name.size() + 7 || !name.starts_with(file_name + ".")) return false;
  return std::all_of(name.end() - 6, name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

void remove_leftover_temp_files(const std::filesystem::path& file) {
  std::error_code ec;
  const std::string file_name = file.filename().string();
  std::filesystem::directory_iterator it(file.parent_path(), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!is_temp_name_of(it->path().filename().string(), file_name)) continue;
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error)) continue;
    std::error_code remove_error;
    std::filesystem::remove(it->path(), remove_error);
  }
}

std::string open_cookie_file(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    throw std::runtime_error("cannot create the cache folder " + file.parent_path().string() +
                             ": " + ec.message());
  }
  // Left by a process that ended while writing the jar.
  remove_leftover_temp_files(file);
  Fd fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    throw std::runtime_error("cannot open the cookie file " + file.string() + ": " +
                             errno_text(errno));
  }
  std::string text;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // An unreadable jar counts as an empty one.
      spdlog::warn("cookie file {} cannot be read: {}", file.string(), errno_text(errno));
      return {};
    }
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

void replace_file(const std::filesystem::path& file, std::string_view text) {
  std::string temp_name = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
  std::vector<char> temp(temp_name.begin(), temp_name.end());
  temp.push_back('\0');
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) {
    throw std::runtime_error("cannot create a temporary file next to " + file.string() + ": " +
                             errno_text(errno));
  }
  auto fail = [&](const std::string& what) {
    int error = errno;
    ::unlink(temp.data());
    throw std::runtime_error(what + " " + file.string() + ": " + errno_text(error));
  };
  // Keep the mode the file was created with.
  struct stat existing {};
  mode_t mode = ::stat(file.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
  if (::fchmod(fd.get(), mode) != 0) fail("cannot set the mode of the new");
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write the new");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail("cannot flush the new");
  if (::close(fd.release()) != 0) fail("cannot close the new");
  if (::rename(temp.data(), file.c_str()) != 0) fail("cannot replace");
}

CookieFileWriter::CookieFileWriter(std::filesystem::path file, Spawn spawn)
    : file_(std::move(file)), spawn_(std::move(spawn)) {}

void CookieFileWriter::save(std::string text) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(text);
    if (!writing_) {
      writing_ = true;
      start = true;
    }
  }
  if (start) {
    auto self = shared_from_this();
    spawn_([self] { self->drain(); });
  }
}

void CookieFileWriter::save_and_wait(std::string text) {
  std::unique_lock lock(mutex_);
  pending_ = std::move(text);
  if (writing_) {
    // The writer in flight takes the newest text before it stops.
    idle_.wait(lock, [&] { return !writing_; });
    return;
  }
  writing_ = true;
  lock.unlock();
  drain();
}

void CookieFileWriter::drain() {
  std::unique_lock lock(mutex_);
  while (pending_) {
    std::string text = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    write(text);
    lock.lock();
  }
  writing_ = false;
  idle_.notify_all();
}

void CookieFileWriter::write(const std::string& text) {
  try {
    replace_file(file_, text);
  } catch (const std::exception& e) {
    // The next save writes the whole jar again.
    spdlog::warn("cookie jar not saved: {}", e.what());
  }
}

}  // namespace terranox_desktop_lib::http
