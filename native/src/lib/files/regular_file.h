#pragma once
// Opening a file that the user, the page or a file on disk names. A FIFO
// without a writer holds open(2) or read(2) for ever, and a device such as
// /dev/zero never ends, so the file is opened without waiting (O_NONBLOCK)
// and anything that is not a regular file is refused before a byte is read.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace terranox_desktop_lib::files {

struct FileFailure {
  enum class Reason { open, not_regular, too_large, read };
  Reason reason;
  int error = 0;  // errno of the failed call; EISDIR for a folder refused as not regular
  std::string path;
  std::size_t limit = 0;  // the bound a too_large file passed
  // Why, without the path: the system's text (a folder's "Is a directory"
  // too), "not a regular file" or "larger than N bytes".
  std::string why() const;
  // "<path>: <why>"
  std::string text() const { return path + ": " + why(); }
};

// Closes the descriptor it holds.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

struct OpenedFile {
  FileDescriptor fd;  // blocking again once open
  struct stat status {};  // the open file's, as the type check read it
  std::optional<FileFailure> failure;
};

// Opens `file` with open(2)'s `flags` (O_RDONLY, O_WRONLY | O_APPEND |
// O_CREAT, ...) and refuses anything but a regular file.
OpenedFile open_regular_file(const std::filesystem::path& file, int flags, unsigned mode = 0666);

struct ReadOptions {
  bool create = false;  // a missing file is created empty
  std::size_t limit = std::numeric_limits<std::size_t>::max();  // more bytes are too_large
};

struct FileContent {
  std::string bytes;
  std::optional<FileFailure> failure;  // bytes are empty when set
};

// The whole content of a regular file.
FileContent read_regular_file(const std::filesystem::path& file, const ReadOptions& options = {});

}  // namespace terranox_desktop_lib::files
