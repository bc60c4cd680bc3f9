#include "files/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace terranox_desktop_lib::files {

namespace {

constexpr std::size_t kSuffixLength = 12;

std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  auto bits = engine();
  for (std::size_t i = 0; i < kSuffixLength; ++i, bits >>= 4) {
    out.push_back(digits[bits & 0xF]);
  }
  return out;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// At most kLongestNameInTempName bytes of `name`, cut before a UTF-8
// sequence rather than inside it.
std::string_view name_in_temp_name(std::string_view name) {
  if (name.size() <= kLongestNameInTempName) return name;
  std::size_t end = kLongestNameInTempName;
  const auto continues = [&](std::size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
  // A sequence is four bytes at most: past that the bytes are not UTF-8.
  for (int step = 0; step < 3 && end > 0 && continues(end); ++step) --end;
  return continues(end) ? name.substr(0, kLongestNameInTempName) : name.substr(0, end);
}

std::string temp_prefix(const std::filesystem::path& target) {
  return "." + std::string(name_in_temp_name(target.filename().native())) + ".tmp-";
}

// What a plain write would meet opening `target` for writing (it is not
// truncated, and a FIFO put there meanwhile is not waited on); 0 when it
// opens or is gone. A link put at the name is not followed out of its folder.
int plain_write_error(const std::filesystem::path& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  ::close(fd);
  return 0;
}

bool is_temp_name_of(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kSuffixLength || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool is_temp_file_name(std::string_view name) {
  constexpr std::string_view kMiddle = ".tmp-";
  if (!name.starts_with('.') || name.size() <= 1 + kMiddle.size() + kSuffixLength) return false;
  const auto target = name.substr(1, name.size() - 1 - kMiddle.size() - kSuffixLength);
  return is_temp_name_of(name, "." + std::string(target) + std::string(kMiddle));
}

std::size_t remove_leftover_temp_files(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  const std::string prefix = temp_prefix(target);
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (is_temp_name_of(it->path().filename().native(), prefix) && it->is_regular_file(kind) && !it->is_symlink(kind)) {
      candidates.push_back(it->path());
    }
  }
  std::size_t removed = 0;
  for (const auto& candidate : candidates) {
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // A write in progress holds the lock; removed under our own lock, so a
    // writer that locks it next sees it gone.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(candidate.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

std::string WriteFailure::text() const {
  return stage == Stage::not_regular && error == 0 ? "not a regular file" : std::strerror(error);
}

std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes, NonRegularTarget non_regular) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  // A name past the system's bound: the temporary file, its name cut short,
  // would be made and written only for the rename to refuse the target.
  if (!existed && errno == ENAMETOOLONG) return WriteFailure{WriteFailure::Stage::open, ENAMETOOLONG};
  const bool users = non_regular == NonRegularTarget::refuse;
  if (existed && !S_ISREG(old.st_mode) && users) {
    return WriteFailure{WriteFailure::Stage::not_regular, S_ISDIR(old.st_mode) ? EISDIR : 0};
  }
  // A socket's or a device's mode would make the new file executable.
  const bool keep_mode = existed && S_ISREG(old.st_mode);
  // The rename would replace a file that the user protected from writes.
  if (keep_mode && users) {
    if (const int error = plain_write_error(target)) return WriteFailure{WriteFailure::Stage::open, error};
  }

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / (temp_prefix(target) + random_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    // Locked so that a clean-up leaves it alone. One that came between the
    // creation and the lock has removed it: start again under a new name.
    // (A file system without locks gets an unlocked write.)
    struct stat created {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &created) == 0 && created.st_nlink == 0) {
      ::close(fd);
      fd = -1;
      errno = EEXIST;
    }
  }
  if (fd < 0) {
    return WriteFailure{WriteFailure::Stage::open, errno};
  }

  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    ::close(fd);
    return WriteFailure{WriteFailure::Stage::write, error};
  };
  if (keep_mode && ::fchmod(fd, old.st_mode & 07777) != 0) {
    return fail(errno);
  }
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    return fail(errno);
  }
  // Renamed while still locked; the bytes are synced, so closing after the
  // rename loses nothing.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(errno);
  }
  ::close(fd);
  sync_folder(folder);
  return std::nullopt;
}

std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target, std::string_view text,
                                                  NonRegularTarget non_regular) {
  return write_file_atomically(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      non_regular);
}

}  // namespace terranox_desktop_lib::files
