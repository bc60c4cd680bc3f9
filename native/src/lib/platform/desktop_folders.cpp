#include "platform/desktop_folders.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace terranox_desktop_lib::platform {
namespace {

std::optional<std::string> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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
