#include "acl/path_scope.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <system_error>

#include "files/regular_file.h"

namespace terranox_desktop_lib::acl {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinkHops = 40;

const GlobOptions kPathGlobOptions{.case_sensitive = !kPathsIgnoreCase,
                                   .require_literal_separator = true,
                                   .require_literal_leading_dot = true};

// The folder made canonical as far as it exists, the rest kept.
fs::path canonical_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(folder, ec);
  return ec ? folder : out;
}

// A link's target; nothing when it cannot be read.
std::optional<std::string> read_link_at(int folder, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Pushes the parts of `text` so that the first is taken next.
void push_parts(std::vector<std::string_view>& pending, std::string_view text) {
  const std::size_t mark = pending.size();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pending.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
}

files::FileDescriptor open_root() { return files::FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace

bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string path_too_long(std::size_t bytes) {
  return "path too long: " + std::to_string(bytes) + " bytes, more than the system's limit of " +
         std::to_string(kMaxPathBytes);
}

// Walks the path as the system does, part by part below an open folder, so
// each step costs the length of its part and nothing more.
std::optional<fs::path> prepare_path(const fs::path& path) {
  const std::string& text = path.native();
  // The system would cut the path at a NUL byte, past every check.
  if (!path.is_absolute() || text.size() > kMaxPathBytes || text.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> pending;
  push_parts(pending, text);
  std::deque<std::string> targets;  // the link targets `pending` points into
  std::string resolved;             // "" is the root
  files::FileDescriptor folder = open_root();
  if (!folder) return std::nullopt;
  // Set once a part is missing or no folder: the system finds nothing below
  // it, and cannot climb back out of it with "..".
  bool beyond = false;
  int hops = 0;
  while (!pending.empty()) {
    const std::string_view part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (beyond) return std::nullopt;
      if (resolved.empty()) continue;
      resolved.resize(resolved.rfind('/'));
      folder = files::FileDescriptor(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder) return std::nullopt;
      continue;
    }
    if (beyond) {
      resolved.append("/").append(part);
      continue;
    }
    const std::string name(part);
    struct stat info {};
    // A part that cannot be looked at (missing, not searchable) is missing.
    const bool found = ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && S_ISLNK(info.st_mode)) {
      if (++hops > kMaxLinkHops) return std::nullopt;
      auto target = read_link_at(folder.get(), name);
      if (!target) return std::nullopt;
      const std::string& kept = targets.emplace_back(std::move(*target));
      if (kept.front() == '/') {
        resolved.clear();
        folder = open_root();
        if (!folder) return std::nullopt;
      }
      push_parts(pending, kept);
      continue;
    }
    resolved.append("/").append(part);
    if (!found || !S_ISDIR(info.st_mode)) {
      beyond = true;
      continue;
    }
    folder = files::FileDescriptor(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    beyond = !folder;
  }
  return fs::path(resolved.empty() ? "/" : resolved);
}

std::optional<PathPattern> PathPattern::compile(std::string_view pattern,
                                                const paths::Folders& folders, std::string* error) {
  PathPattern out;
  if (!pattern.starts_with('$')) {
    auto glob = Glob::compile(pattern, error);
    if (!glob) return std::nullopt;
    out.forms_.push_back(std::move(*glob));
    return out;
  }
  const std::size_t slash = pattern.find('/');
  const std::string_view variable = pattern.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? "" : pattern.substr(slash);
  const auto folder = folders.resolve(variable);
  if (!folder) {
    if (error) error->clear();
    return std::nullopt;
  }
  const fs::path plain = folder->lexically_normal();
  for (const fs::path& form : {plain, canonical_folder(plain)}) {
    std::string literal = form.string();
    if (literal.size() > 1 && literal.back() == '/') literal.pop_back();
    auto glob = Glob::compile_with_literal_prefix(literal, rest, error);
    if (!glob) return std::nullopt;
    out.forms_.push_back(std::move(*glob));
    if (form == plain && canonical_folder(plain) == plain) break;
  }
  return out;
}

bool PathPattern::matches(const fs::path& prepared) const {
  const std::string text = prepared.string();
  for (const auto& g : forms_) {
    if (g.matches(text, kPathGlobOptions)) return true;
  }
  return false;
}

}  // namespace terranox_desktop_lib::acl
