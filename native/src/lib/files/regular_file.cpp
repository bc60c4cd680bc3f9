/*
 * Opens a path without waiting and keeps the descriptor only when fstat shows a regular file, then
 * clears O_NONBLOCK so reads on it block as usual. read_regular_file builds on that open, checking
 * the size fstat gave against the caller's limit before reading, and again at every chunk since
 * the file may grow. Failures come back as a FileFailure value carrying the stage, errno and path,
 * and FileDescriptor closes whatever is still open when it goes.
 */
#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace terranox_desktop_lib::files {

std::string FileFailure::why() const {
  switch (reason) {
    case Reason::not_regular:
      // Error 0 marks a FIFO, socket or device, which has no system text; a folder carries EISDIR
      // and falls through to strerror.
      if (error == 0) return "not a regular file";
      break;
    case Reason::too_large:
      return "larger than " + std::to_string(limit) + " bytes";
    case Reason::open:
    case Reason::read:
      break;
  }
  return std::strerror(error);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    // The self-check keeps a move into itself from closing the descriptor it would then take.
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::reset() {
  // Negative means empty, so a second reset, or the destructor after release, closes nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

FileFailure not_regular(const std::filesystem::path& file, mode_t kind) {
  return {FileFailure::Reason::not_regular, S_ISDIR(kind) ? EISDIR : 0, file.string()};
}

}  // namespace

OpenedFile open_regular_file(const std::filesystem::path& file, int flags, unsigned mode) {
  OpenedFile opened;
  opened.fd = FileDescriptor(::open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!opened.fd) {
    const int error = errno;
    // A socket (ENXIO), a FIFO opened for writing without a reader (ENXIO)
    // or a folder opened for writing (EISDIR) fails here: say what it is.
    struct stat info {};
    // stat follows links as the open did, so the kind reported is that of what the path leads to;
    // a missing file keeps the open's own error.
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      opened.failure = not_regular(file, info.st_mode);
    } else {
      opened.failure = FileFailure{FileFailure::Reason::open, error, file.string()};
    }
    return opened;
  }
  if (::fstat(opened.fd.get(), &opened.status) != 0) {
    opened.failure = FileFailure{FileFailure::Reason::open, errno, file.string()};
  } else if (!S_ISREG(opened.status.st_mode)) {
    opened.failure = not_regular(file, opened.status.st_mode);
  } else if (const int status = ::fcntl(opened.fd.get(), F_GETFL);
             status < 0 || ::fcntl(opened.fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    opened.failure = FileFailure{FileFailure::Reason::open, errno, file.string()};
  }
  // Any failure after the open closes the descriptor, so a caller holds one only when there is no
  // failure.
  if (opened.failure) opened.fd.reset();
  return opened;
}

FileContent read_regular_file(const std::filesystem::path& file, const ReadOptions& options) {
  FileContent content;
  auto opened = open_regular_file(file, O_RDONLY | (options.create ? O_CREAT : 0));
  if (opened.failure) {
    content.failure = std::move(opened.failure);
    return content;
  }
  const auto too_large = [&] {
    content.bytes.clear();
    content.failure = FileFailure{FileFailure::Reason::too_large, 0, file.string(), options.limit};
    return std::move(content);
  };
  // Example: a limit of 1000 and a file of 1200 bytes by fstat fail here before a byte is read.
  if (static_cast<std::uintmax_t>(opened.status.st_size) > options.limit) return too_large();
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(opened.fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      // A read cut short by a signal is tried again rather than reported.
      if (errno == EINTR) continue;
      content.bytes.clear();
      content.failure = FileFailure{FileFailure::Reason::read, errno, file.string()};
      return content;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > options.limit - content.bytes.size()) return too_large();
    content.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace terranox_desktop_lib::files
