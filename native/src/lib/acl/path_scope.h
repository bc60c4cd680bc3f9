#pragma once
// Path patterns ("$HOME/**") and the preparation of a path before it is
// matched: symbolic links resolved, components normalised.

#include <limits.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/glob.h"
#include "paths/folders.h"

namespace terranox_desktop_lib::acl {

// Path patterns ignore letter case only where the file system below them
// does; on Linux "/x/HOME" and "/x/home" are two folders.
#if defined(__APPLE__) || defined(_WIN32)
inline constexpr bool kPathsIgnoreCase = true;
#else
inline constexpr bool kPathsIgnoreCase = false;
#endif

// Whether a path names a ".." component.
bool has_parent_component(std::string_view path);

// The longest path the system takes (PATH_MAX less its closing NUL).
inline constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

// The refusal of a path of `bytes` bytes, longer than kMaxPathBytes.
std::string path_too_long(std::size_t bytes);

// The path as the system resolves it: every symbolic link that exists along
// it replaced by its target, "." and ".." applied, a missing tail kept as
// written. Nothing for a relative path, one longer than kMaxPathBytes or
// holding a NUL byte, a loop of links, or a ".." that would climb out of a
// part that is missing or no folder, where the system fails.
std::optional<std::filesystem::path> prepare_path(const std::filesystem::path& path);

// One pattern: its folder variable resolved, plus a second form whose
// folder is canonical so that canonical paths still match.
class PathPattern {
 public:
  // Nothing, without an error, when the folder variable is unknown here: such
  // a pattern can match nothing. Nothing with `error` set when malformed.
  static std::optional<PathPattern> compile(std::string_view pattern, const paths::Folders& folders,
                                            std::string* error);
  bool matches(const std::filesystem::path& prepared) const;

 private:
  std::vector<Glob> forms_;
};

}  // namespace terranox_desktop_lib::acl
