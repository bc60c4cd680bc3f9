#include "services/log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace terranox_desktop_lib::services {

RotatingFile::RotatingFile(std::filesystem::path file, std::size_t limit) : file_(std::move(file)), limit_(limit) {
  if (auto failure = open()) {
    throw std::runtime_error(*failure);
  }
  if (size_ >= limit_) {
    if (auto failure = start_anew()) {
      throw std::runtime_error(*failure);
    }
  }
}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<std::string> RotatingFile::open() {
  fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    return "cannot open log file " + file_.string() + ": " + std::strerror(errno);
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    return "cannot read the size of log file " + file_.string() + ": " + std::strerror(errno);
  }
  size_ = static_cast<std::size_t>(info.st_size);
  return std::nullopt;
}

std::optional<std::string> RotatingFile::start_anew() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
    return "cannot delete log file " + file_.string() + ": " + std::strerror(errno);
  }
  return open();
}

std::optional<std::string> RotatingFile::write(std::string_view line) {
  if (fd_ < 0 || (size_ > 0 && size_ + line.size() > limit_)) {
    if (auto failure = start_anew()) {
      return failure;
    }
  }
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return "cannot write to log file " + file_.string() + ": " + std::strerror(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
    size_ += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace terranox_desktop_lib::services
