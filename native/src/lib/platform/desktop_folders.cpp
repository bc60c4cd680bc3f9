#include "platform/desktop_folders.h"

#include <cerrno>
#include <cstdlib>

#include "files/regular_file.h"

namespace terranox_desktop_lib::platform {
namespace {

std::optional<std::string> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

SessionFolders desktop_folders(std::string_view identifier) {
  std::filesystem::path config_home;
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    config_home = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    config_home = std::filesystem::path(*home) / ".config";
  }
  SessionFolders found;
  std::string user_dirs;
  if (!config_home.empty()) {
    // Not a regular file (a FIFO would hold up the start for ever), too
    // large or unreadable: read as empty, so the usual folders apply.
    auto content = files::read_regular_file(config_home / "user-dirs.dirs", {.limit = kMaxUserDirsBytes});
    user_dirs = std::move(content.bytes);
    const auto& failure = content.failure;
    const bool missing = failure && failure->reason == files::FileFailure::Reason::open &&
                         (failure->error == ENOENT || failure->error == ENOTDIR);
    if (failure && !missing) {
      found.user_dirs_skipped = "user-dirs.dirs skipped, the usual folders apply: " + failure->text();
    }
  }
  found.folders = paths::Folders::for_linux(env, user_dirs, identifier);
  return found;
}

}  // namespace terranox_desktop_lib::platform
