#include "acl/path_scope.h"

#include <algorithm>
#include <system_error>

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

std::optional<fs::path> prepare_path(const fs::path& path) {
  // The system would cut the path at a NUL byte, past every check.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
  std::vector<fs::path> pending;
  for (const auto& part : path.relative_path()) pending.push_back(part);
  std::reverse(pending.begin(), pending.end());
  fs::path resolved = path.root_path();
  bool missing = false;  // once a component is missing, nothing below exists
  int hops = 0;
  while (!pending.empty()) {
    const fs::path part = pending.back();
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      resolved = resolved.parent_path();
      continue;
    }
    const fs::path candidate = resolved / part;
    std::error_code ec;
    const auto status =
        missing ? fs::file_status(fs::file_type::not_found) : fs::symlink_status(candidate, ec);
    if (!missing && fs::is_symlink(status)) {
      if (++hops > kMaxLinkHops) return std::nullopt;
      const fs::path target = fs::read_symlink(candidate, ec);
      if (ec) return std::nullopt;
      std::vector<fs::path> target_parts;
      for (const auto& t : target.relative_path()) target_parts.push_back(t);
      for (auto it = target_parts.rbegin(); it != target_parts.rend(); ++it) pending.push_back(*it);
      if (target.is_absolute()) resolved = target.root_path();
      continue;
    }
    if (!fs::exists(status)) missing = true;
    resolved = candidate;
  }
  return resolved;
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
