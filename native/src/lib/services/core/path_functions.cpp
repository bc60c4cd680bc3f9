/*
 * Implements the path helpers with std::filesystem's POSIX path rules, after first stripping
 * trailing slashes so that "a/b/" behaves like "a/b". Each helper throws std::runtime_error when
 * the input has no answer, and the path service turns that into a rejected call. join hands its
 * result to normalize.
 */
#include "services/core/path_functions.h"

#include <filesystem>
#include <stdexcept>

namespace terranox_desktop_lib::services::path_functions {

namespace {

// The path without trailing separators, the root itself kept.
std::filesystem::path trimmed(std::string_view path) {
  std::string text(path);
  // The size check keeps "/" as "/" instead of emptying it; "//" also becomes "/".
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return std::filesystem::path(text);
}

}  // namespace

std::string basename(std::string_view path, std::string_view strip_extension) {
  const auto name = trimmed(path).filename().string();
  if (name.empty() || name == "/" || name == "." || name == "..") {
    throw std::runtime_error("could not get the file name of " + std::string(path));
  }
  // A name must remain after stripping: basename("a.txt", ".txt") gives "a", but basename(".txt",
  // ".txt") gives ".txt".
  if (!strip_extension.empty() && name.size() > strip_extension.size() && name.ends_with(strip_extension)) {
    return name.substr(0, name.size() - strip_extension.size());
  }
  return name;
}

std::string dirname(std::string_view path) {
  const auto p = trimmed(path);
  // A bare "file" has no parent and throws, as does "/"; "/a" gives "/".
  if (p.empty() || p == "/" || !p.has_parent_path()) {
    throw std::runtime_error("could not get the parent folder of " + std::string(path));
  }
  return p.parent_path().string();
}

std::string extname(std::string_view path) {
  const auto name = trimmed(path).filename();
  const auto extension = name.extension().string();
  // For "a.tar.gz" the extension is ".gz", giving "gz"; "a." has only "." and throws, as do "a"
  // and ".bashrc", which std::filesystem treats as having no extension.
  if (extension.size() < 2) {
    throw std::runtime_error("could not get the extension of " + std::string(path));
  }
  return extension.substr(1);
}

std::string join(const std::vector<std::string>& parts) {
  std::filesystem::path joined;
  for (const auto& part : parts) {
    // Empty parts are skipped; a part that starts with "/" replaces everything joined before it,
    // as path's /= does.
    if (!part.empty()) {
      joined /= part;
    }
  }
  return normalize(joined.string());
}

std::string normalize(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  // lexically_normal keeps the slash of "a/b/", and the loop then gives "a/b"; "./a/../b" becomes
  // "b".
  auto text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

bool is_absolute(std::string_view path) { return std::filesystem::path(path).is_absolute(); }

}  // namespace terranox_desktop_lib::services::path_functions
