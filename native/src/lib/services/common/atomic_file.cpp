/*
 * Writes a file by creating a hidden, uniquely named temporary next to the target, copying an
 * existing target's permission bits onto it, writing and syncing the bytes, then renaming it over
 * the target. Because the rename happens last, the target path names either the old file or the
 * complete new one. Every failure after the temporary exists closes and removes it, and the errno
 * is reported with a stage: open when no temporary could be created, write for every later step.
 * The folder is synced last so that the rename itself reaches the disk.
 */
#include "services/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace terranox_desktop_lib::services {

namespace {

// Twelve hex digits come from the low 48 bits of one 64-bit draw, four bits per digit with the
// lowest digit first; the engine is per thread, so concurrent writers share no state.
std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  auto bits = engine();
  for (int i = 0; i < 12; ++i, bits >>= 4) {
    out.push_back(digits[bits & 0xF]);
  }
  return out;
}

// Loops because write may store fewer bytes than asked; an interrupted call (EINTR) is retried,
// any other failure returns false with errno left for the caller, and a zero size returns true at
// once.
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

// Best effort: a folder that cannot be opened, or an fsync that fails, is ignored, since the
// rename has already taken effect by then.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string WriteFailure::text() const { return std::strerror(error); }

std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes) {
  std::filesystem::path folder = target.parent_path();
  // A bare file name has an empty parent; "." keeps the temporary in the current folder beside the
  // target, on the same file system as the rename needs.
  if (folder.empty()) {
    folder = ".";
  }
  struct stat old {};
  // Only an existing target's mode is copied; a new file keeps the 0666 given to open, less the
  // umask.
  const bool existed = ::stat(target.c_str(), &old) == 0;

  std::filesystem::path temp;
  int fd = -1;
  // Up to 16 names are tried; only a name clash (EEXIST) leads to another try, and any other open
  // error stops the loop with errno intact for the reply below.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / ("." + target.filename().string() + ".tmp-" + random_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return WriteFailure{WriteFailure::Stage::open, errno};
  }

  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return WriteFailure{WriteFailure::Stage::write, error};
  };
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits of st_mode.
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) {
    return fail(errno);
  }
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    return fail(errno);
  }
  // errno is saved before unlink, which could overwrite it; a close failure still counts as a
  // failed write.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return WriteFailure{WriteFailure::Stage::write, error};
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return WriteFailure{WriteFailure::Stage::write, error};
  }
  // The reply does not depend on this sync, which runs only after a successful rename.
  sync_folder(folder);
  return std::nullopt;
}

std::optional<WriteFailure> write_file_atomically(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomically(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace terranox_desktop_lib::services
