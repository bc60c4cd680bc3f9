#pragma once
// The per-user folders of this desktop session, read from the environment
// and the XDG user-dirs file.

#include <string_view>

#include "paths/folders.h"

namespace terranox_desktop_lib::platform {

// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) feeds the user
// folders; a missing file leaves their defaults.
paths::Folders desktop_folders(std::string_view identifier);

}  // namespace terranox_desktop_lib::platform
