#pragma once
// The per-user folders of this desktop session, read from the environment
// and the XDG user-dirs file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "paths/folders.h"

namespace terranox_desktop_lib::platform {

struct SessionFolders {
  paths::Folders folders;
  // Why user-dirs.dirs was passed over (not a regular file, too large,
  // unreadable), for the log; nothing when it was read or is missing.
  std::optional<std::string> user_dirs_skipped;
};

// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) feeds the user
// folders; a file that is missing or passed over leaves their defaults.
SessionFolders desktop_folders(std::string_view identifier);

// Larger than any real user-dirs file: a few lines of folder names.
inline constexpr std::size_t kMaxUserDirsBytes = 1024 * 1024;

}  // namespace terranox_desktop_lib::platform
