#pragma once
// The per-user folders behind the folder variables of path patterns
// ("$HOME", "$DOWNLOAD", "$APPDATA", ...). Pure data: the platform layer
// fills it from the environment; tests build it by hand.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::paths {

class Folders {
 public:
  Folders() = default;
  explicit Folders(std::map<std::string, std::filesystem::path, std::less<>> by_variable);

  // "$HOME" -> /home/user; nothing for an unknown or unset variable.
  std::optional<std::filesystem::path> resolve(std::string_view variable) const;

  // Shorthands for the folders the services create and use.
  std::filesystem::path app_data() const;   // "$APPDATA": settings stores
  std::filesystem::path app_cache() const;  // "$APPCACHE": cookie jar
  std::filesystem::path app_log() const;    // "$APPLOG": log file

  const std::map<std::string, std::filesystem::path, std::less<>>& all() const { return by_variable_; }

  // Looks up an environment variable; empty optional when unset.
  using Environment = std::function<std::optional<std::string>(std::string_view)>;

  // Linux: XDG base and user folders (user-dirs.dirs text given separately,
  // empty when the file is missing), then the identifier below them.
  static Folders for_linux(const Environment& env, std::string_view user_dirs_text,
                           std::string_view identifier);
  // macOS layout: Library/Application Support, Library/Caches, Library/Logs.
  static Folders for_macos(const std::filesystem::path& home, const std::filesystem::path& temp,
                           std::string_view identifier);

 private:
  std::map<std::string, std::filesystem::path, std::less<>> by_variable_;
};

}  // namespace terranox_desktop_lib::paths
