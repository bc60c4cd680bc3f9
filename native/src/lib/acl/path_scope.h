#pragma once
// Path patterns ("$HOME/**") and the preparation of a path before it is
// matched: symbolic links resolved, components normalised.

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

// The path with every symbolic link along it replaced by its target (a
// missing tail is kept as written) and "." components dropped. Nothing for
// a relative path, a path holding a NUL byte or a loop of links.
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
