#include "files/damaged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace terranox_desktop_lib::files {

namespace {

constexpr std::string_view kMarker = ".damaged-";
constexpr std::size_t kStampLength = 16;  // YYYYMMDDTHHMMSSZ
constexpr int kMaxCopiesPerSecond = 100;

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A copy's place in time: its stamp, then its number within that second.
struct CopyOrder {
  std::string stamp;
  int number = 1;
  auto operator<=>(const CopyOrder&) const = default;
};

std::optional<CopyOrder> copy_order(std::string_view name, std::string_view original) {
  if (!name.starts_with(original)) return std::nullopt;
  name.remove_prefix(original.size());
  if (!name.starts_with(kMarker)) return std::nullopt;
  name.remove_prefix(kMarker.size());
  if (name.size() < kStampLength || !all_digits(name.substr(0, 8)) || name[8] != 'T' ||
      !all_digits(name.substr(9, 6)) || name[15] != 'Z') {
    return std::nullopt;
  }
  CopyOrder order{std::string(name.substr(0, kStampLength))};
  name.remove_prefix(kStampLength);
  if (name.empty()) return order;
  if (!name.starts_with('-')) return std::nullopt;
  name.remove_prefix(1);
  if (name.size() > 3 || !all_digits(name) || name.front() == '0') return std::nullopt;
  order.number = std::stoi(std::string(name));
  if (order.number < 2) return std::nullopt;
  return order;
}

std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// 0, or the errno of the move; EEXIST when `to` is taken.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: look first. A name taken between the
  // look and the move is lost, which nothing else in the folder makes.
  struct stat taken {};
  if (::lstat(to.c_str(), &taken) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

using Copies = std::vector<std::pair<CopyOrder, std::filesystem::path>>;

// The copies of `original` in `folder`, whatever their kind.
Copies copies_in(const std::filesystem::path& folder, std::string_view original) {
  Copies copies;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto order = copy_order(it->path().filename().native(), original)) {
      copies.emplace_back(std::move(*order), it->path());
    }
  }
  return copies;
}

// The number the next copy stamped `stamp` takes: past every copy of that
// second, even when a lower name is free again, so that names keep the
// order the copies were made in.
int next_number(const Copies& copies, const std::string& stamp) {
  int highest = 0;
  for (const auto& [order, path] : copies) {
    if (order.stamp == stamp) highest = std::max(highest, order.number);
  }
  return highest + 1;
}

// Leaves the newest kKeptDamagedCopies - 1 of `others`, the copies there
// were before the one just made, which always stays. A stamp later than
// `stamp` (the clock's now) came from a clock that was ahead: such a copy
// counts as older than any stamped by the clock as it is.
void remove_old_copies(Copies others, const std::string& stamp) {
  const auto newest_first = [&](const auto& a, const auto& b) {
    const bool a_now = a.first.stamp <= stamp;
    const bool b_now = b.first.stamp <= stamp;
    return a_now != b_now ? a_now : a.first > b.first;
  };
  if (others.size() < kKeptDamagedCopies) return;
  std::sort(others.begin(), others.end(), newest_first);
  for (std::size_t i = kKeptDamagedCopies - 1; i < others.size(); ++i) {
    // unlink(2) leaves a folder and whatever the user put in it.
    ::unlink(others[i].second.c_str());
  }
}

}  // namespace

bool is_damaged_copy_name(std::string_view name, std::string_view original) {
  return copy_order(name, original).has_value();
}

std::string SetAside::why() const { return std::strerror(error); }

SetAside set_aside_damaged_file(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  SetAside result;
  struct stat there {};
  if (::lstat(file.c_str(), &there) != 0) {
    if (errno != ENOENT) result.error = errno;
    return result;
  }
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const std::string original = file.filename().string();
  const std::string stamp = utc_stamp(now);
  const std::string base = original + std::string(kMarker) + stamp;
  Copies others = copies_in(folder, original);
  for (int number = next_number(others, stamp); number <= kMaxCopiesPerSecond; ++number) {
    const std::filesystem::path copy = folder / (number == 1 ? base : base + "-" + std::to_string(number));
    const int error = move_without_replacing(file, copy);
    if (error == EEXIST) continue;
    if (error == ENOENT) return result;  // gone meanwhile: nothing to keep
    if (error != 0) {
      result.error = error;
      return result;
    }
    result.copy = copy;
    remove_old_copies(std::move(others), stamp);
    return result;
  }
  result.error = EEXIST;
  return result;
}

}  // namespace terranox_desktop_lib::files
