#pragma once
// Keeping a file of the program's own (a store, the cookie jar) that failed
// to load, before a write puts a new file in its place: it is moved aside
// in its folder as "<name>.damaged-<UTC time>", so that what the user had
// can still be recovered by hand. Only the newest few copies stay.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::files {

inline constexpr std::size_t kKeptDamagedCopies = 3;

// The most a copy's name adds to the file's: ".damaged-", the time and
// "-100". A file whose name leaves less room below the system's 255 bytes
// cannot be kept.
inline constexpr std::size_t kLongestCopySuffix = std::string_view(".damaged-YYYYMMDDTHHMMSSZ-100").size();

// Whether `name` is what set_aside_damaged_file calls a copy of a file named
// `original`: "<original>.damaged-YYYYMMDDTHHMMSSZ", with "-2", "-3", ...
// after it when more than one went aside within a second. Such a name never
// ends in the atomic writer's twelve hex digits, so its clean-up of
// leftover temporary files never takes a copy.
bool is_damaged_copy_name(std::string_view name, std::string_view original);

struct SetAside {
  std::filesystem::path copy;  // where the file went; empty when nothing stood there
  int error = 0;               // errno when it could not be moved; it then stays where it was
  bool kept() const { return error == 0; }
  std::string why() const;  // the system's text for `error`
};

// Moves whatever stands at `file` (a regular file, a FIFO, a folder, a link
// itself rather than what it points to) to a copy's name in the same folder,
// never over another file; within a second each copy takes a number past
// those of the copies before it. Then removes old copies: the new one
// always stays, with the newest kKeptDamagedCopies - 1 of the others, where
// a copy stamped later than `now` (made while the clock was ahead) counts as
// older than any stamped up to `now`. A folder among them is left alone.
SetAside set_aside_damaged_file(const std::filesystem::path& file,
                                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace terranox_desktop_lib::files
