/*
 * Builds the map from folder variables such as "$HOME" to absolute paths. for_linux reads TMPDIR,
 * XDG_RUNTIME_DIR, HOME and the XDG base variables through an injected lookup and keeps only
 * absolute values. It falls back to fixed places below home, reads user-dirs.dirs text for the
 * user folders, and appends the identifier for the app folders. Without an absolute HOME, only
 * $TEMP and, when set, $RUNTIME exist. for_macos derives every entry from the home and temp paths
 * it is given, and the app_* shorthands return an empty path for a missing variable.
 */
#include "paths/folders.h"

#include <array>
#include <utility>

#include "text/control_escape.h"

namespace terranox_desktop_lib::paths {
namespace {

namespace fs = std::filesystem;
using FolderMap = std::map<std::string, fs::path, std::less<>>;

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_env(const Folders::Environment& env, std::string_view name) {
  // An unset, empty or relative value counts as absent, so the caller's fallback applies.
  auto value = env(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  fs::path path = fs::path(*value).lexically_normal();
  // lexically_normal keeps a trailing slash as an empty filename. Dropping it turns "/home/u/"
  // into "/home/u", while "/" stays the root.
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

// Drops each backslash and keeps the character after it, so a\"b becomes a"b. A backslash that is
// the last character is kept as it is.
std::string unquote(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out.push_back(text[++i]);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Strips spaces, tabs and carriage returns from both ends; the carriage return covers files
// written with CRLF line ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Reads XDG_<NAME>_DIR="$HOME/..." or "/abs" lines of user-dirs.dirs; a
// backslash takes the next character as it is.
std::map<std::string, fs::path, std::less<>> parse_user_dirs(std::string_view text,
                                                             const fs::path& home) {
  std::map<std::string, fs::path, std::less<>> dirs;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // A last line without a '\n' is taken whole and empties the text, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // Only names shaped XDG_..._DIR count. The value must be wrapped in double quotes, and the two
    // quotes alone are enough for an empty path.
    if (!name.starts_with("XDG_") || !name.ends_with("_DIR")) continue;
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    std::string path = unquote(value.substr(1, value.size() - 2));
    // Every C call would cut a folder at a NUL, and no real folder holds a
    // line break or an escape sequence: the line is not a folder's.
    if (text::has_control_character(path)) continue;
    fs::path folder;
    if (path.starts_with("$HOME")) {
      std::string rest = path.substr(5);
      // A $HOME prefix must be the whole path or be followed by '/'. So "$HOMEX/a" is skipped, and
      // "$HOME/Downloads" becomes home plus "/Downloads".
      if (!rest.empty() && rest.front() != '/') continue;
      folder = home.native() + rest;
    } else if (!path.empty() && path.front() == '/') {
      folder = path;
    } else {
      continue;
    }
    // The key is the text between XDG_ and _DIR, so XDG_DOWNLOAD_DIR gives "DOWNLOAD". A later
    // line for the same name replaces an earlier one.
    dirs.insert_or_assign(std::string(name.substr(4, name.size() - 8)), folder.lexically_normal());
  }
  return dirs;
}

}  // namespace

Folders::Folders(std::map<std::string, std::filesystem::path, std::less<>> by_variable)
    : by_variable_(std::move(by_variable)) {}

// An exact, case-sensitive lookup. std::less<> lets a string_view be found without building a
// std::string.
std::optional<std::filesystem::path> Folders::resolve(std::string_view variable) const {
  auto it = by_variable_.find(variable);
  if (it == by_variable_.end()) return std::nullopt;
  return it->second;
}

// An empty path stands for an unset app folder, as on Linux without an absolute HOME.
std::filesystem::path Folders::app_data() const { return resolve("$APPDATA").value_or(fs::path{}); }
std::filesystem::path Folders::app_cache() const {
  return resolve("$APPCACHE").value_or(fs::path{});
}
std::filesystem::path Folders::app_log() const { return resolve("$APPLOG").value_or(fs::path{}); }

Folders Folders::for_linux(const Environment& env, std::string_view user_dirs_text,
                           std::string_view identifier) {
  FolderMap map;
  const std::string id(identifier);
  // TMPDIR counts only when it is absolute; otherwise /tmp is used. $RUNTIME is left out entirely
  // when XDG_RUNTIME_DIR is unset or relative.
  map["$TEMP"] = absolute_env(env, "TMPDIR").value_or("/tmp");
  if (auto runtime = absolute_env(env, "XDG_RUNTIME_DIR")) map["$RUNTIME"] = *runtime;

  const auto home = absolute_env(env, "HOME");
  // No other folder can be derived without a home, so the map holds just $TEMP and possibly
  // $RUNTIME.
  if (!home) return Folders(std::move(map));
  map["$HOME"] = *home;

  // Each base folder falls back to its usual place below home when its variable is absent or
  // relative.
  const fs::path data = absolute_env(env, "XDG_DATA_HOME").value_or(*home / ".local/share");
  const fs::path config = absolute_env(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
  const fs::path cache = absolute_env(env, "XDG_CACHE_HOME").value_or(*home / ".cache");
  const fs::path state = absolute_env(env, "XDG_STATE_HOME").value_or(*home / ".local/state");
  const fs::path bin = absolute_env(env, "XDG_BIN_HOME").value_or(*home / ".local/bin");
  map["$DATA"] = data;
  // On Linux, $DATA and $LOCALDATA share one folder, as do $APPDATA and $APPLOCALDATA below it.
  map["$LOCALDATA"] = data;
  map["$CONFIG"] = config;
  map["$CACHE"] = cache;
  map["$FONT"] = data / "fonts";
  map["$EXE"] = bin;
  map["$APPCONFIG"] = config / id;
  map["$APPDATA"] = data / id;
  map["$APPLOCALDATA"] = data / id;
  map["$APPCACHE"] = cache / id;
  // Logs live below the state folder. With XDG_STATE_HOME unset, home /home/u and identifier
  // "app", this gives /home/u/.local/state/app/logs.
  map["$APPLOG"] = state / id / "logs";

  // Parsed against the same home the map uses, so $HOME entries in the file resolve consistently.
  const auto user_dirs = parse_user_dirs(user_dirs_text, *home);
  // Each row holds the folder variable, the key read from user-dirs.dirs (XDG_<key>_DIR), and the
  // folder below home used when the file has no line for that key.
  constexpr std::array<std::array<std::string_view, 3>, 8> kUserDirs{{
      {"$DESKTOP", "DESKTOP", "Desktop"},
      {"$DOWNLOAD", "DOWNLOAD", "Downloads"},
      {"$DOCUMENT", "DOCUMENTS", "Documents"},
      {"$AUDIO", "MUSIC", "Music"},
      {"$PICTURE", "PICTURES", "Pictures"},
      {"$VIDEO", "VIDEOS", "Videos"},
      {"$TEMPLATE", "TEMPLATES", "Templates"},
      {"$PUBLIC", "PUBLICSHARE", "Public"},
  }};
  for (const auto& [variable, xdg_name, fallback] : kUserDirs) {
    auto it = user_dirs.find(xdg_name);
    // Every user-folder variable is set, either from the file or from the fallback. For example,
    // no XDG_MUSIC_DIR line gives $AUDIO = home/Music.
    map[std::string(variable)] = it != user_dirs.end() ? it->second : *home / fallback;
  }
  return Folders(std::move(map));
}

// Nothing is checked here: the paths are used as given. $RUNTIME, $EXE and $TEMPLATE are not set
// on this layout.
Folders Folders::for_macos(const std::filesystem::path& home, const std::filesystem::path& temp,
                           std::string_view identifier) {
  const std::string id(identifier);
  const fs::path support = home / "Library/Application Support";
  const fs::path caches = home / "Library/Caches";
  FolderMap map{
      {"$HOME", home},
      {"$TEMP", temp},
      {"$DOWNLOAD", home / "Downloads"},
      {"$DOCUMENT", home / "Documents"},
      {"$DESKTOP", home / "Desktop"},
      {"$AUDIO", home / "Music"},
      {"$PICTURE", home / "Pictures"},
      {"$VIDEO", home / "Movies"},
      {"$PUBLIC", home / "Public"},
      {"$FONT", home / "Library/Fonts"},
      {"$CONFIG", support},
      {"$DATA", support},
      {"$LOCALDATA", support},
      {"$CACHE", caches},
      {"$APPCONFIG", support / id},
      {"$APPDATA", support / id},
      {"$APPLOCALDATA", support / id},
      {"$APPCACHE", caches / id},
      {"$APPLOG", home / "Library/Logs" / id},
  };
  return Folders(std::move(map));
}

}  // namespace terranox_desktop_lib::paths
