#include "services/log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "files/regular_file.h"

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

std::optional<std::string> RotatingFile::open(bool make_folder) {
  // Without waiting: a FIFO would hold the open until a reader came.
  auto opened = files::open_regular_file(file_, O_WRONLY | O_APPEND | O_CREAT);
  if (make_folder && opened.failure && opened.failure->reason == files::FileFailure::Reason::open &&
      opened.failure->error == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) {
      return "cannot create log folder " + file_.parent_path().string() + ": " + ec.message();
    }
    opened = files::open_regular_file(file_, O_WRONLY | O_APPEND | O_CREAT);
  }
  if (opened.failure) {
    return "cannot open log file " + opened.failure->text();
  }
  fd_ = opened.fd.release();
  size_ = static_cast<std::size_t>(opened.status.st_size);
  device_ = opened.status.st_dev;
  inode_ = opened.status.st_ino;
  return std::nullopt;
}

bool RotatingFile::still_at_path() const {
  struct stat open_file {};
  struct stat at_path {};
  if (::fstat(fd_, &open_file) != 0 || open_file.st_nlink == 0) return false;
  return ::stat(file_.c_str(), &at_path) == 0 && at_path.st_dev == device_ && at_path.st_ino == inode_;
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
  // Removed or replaced since it was opened (by the user, or the page
  // writing into the log folder): records would go to a file no one sees.
  // What stands there now is opened instead, if it is a regular file; a
  // folder removed with it is made again, as at start-up.
  if (fd_ < 0 || !still_at_path()) {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (auto failure = open(true)) {
      return failure;
    }
  }
  if (size_ > 0 && size_ + line.size() > limit_) {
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
