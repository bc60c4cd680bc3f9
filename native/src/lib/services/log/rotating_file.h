#pragma once
// The one log file: appended to, and begun anew rather than let grow past
// its limit. No older copy is kept. Not thread-safe: the sink locks.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace terranox_desktop_lib::services {

class RotatingFile {
 public:
  static constexpr std::size_t kDefaultLimit = 40'000;

  // Opens (creating) the file; one of `limit` bytes or more is begun anew.
  // Throws std::runtime_error when the file cannot be opened or is not a
  // regular file.
  explicit RotatingFile(std::filesystem::path file, std::size_t limit = kDefaultLimit);
  ~RotatingFile();
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Writes the line whole (its line feed included). A file removed or
  // replaced since it was opened is opened again first (its folder made
  // again when that went too), and a non-empty
  // file that the line would take past the limit is deleted and begun anew.
  // Nothing on success, else the failure's text.
  std::optional<std::string> write(std::string_view line);

  std::size_t size() const { return size_; }
  const std::filesystem::path& path() const { return file_; }

 private:
  // With `make_folder`, a missing folder is created with its parents.
  std::optional<std::string> open(bool make_folder = false);
  std::optional<std::string> start_anew();
  // Whether the open file is still the one the path names.
  bool still_at_path() const;

  std::filesystem::path file_;
  std::size_t limit_;
  int fd_ = -1;
  std::size_t size_ = 0;
  dev_t device_ = 0;  // of the open file
  ino_t inode_ = 0;
};

}  // namespace terranox_desktop_lib::services
