#include "platform/desktop_folders.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "files/regular_file.h"

namespace terranox_desktop_lib::platform {
namespace {

std::optional<std::string> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A few lines of folder names; anything past this is not a user-dirs file.
constexpr std::size_t kMaxUserDirsBytes = 1024 * 1024;

// Missing, not a regular file (a FIFO would hold up the start for ever) or
// too large: read as empty, so the usual folders apply.
std::string read_file(const std::filesystem::path& file) {
  return files::read_regular_file(file, {.limit = kMaxUserDirsBytes}).bytes;
}

}  // namespace

paths::Folders desktop_folders(std::string_view identifier) {
  std::filesystem::path config_home;
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    config_home = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    config_home = std::filesystem::path(*home) / ".config";
  }
  const std::string user_dirs = config_home.empty() ? std::string() : read_file(config_home / "user-dirs.dirs");
  return paths::Folders::for_linux(env, user_dirs, identifier);
}

}  // namespace terranox_desktop_lib::platform
