#pragma once
// The per-user folders of this desktop session, read from the environment
// and the XDG user-dirs file.

#include <filesystem>
#include <string_view>
#include <vector>

#include "paths/folders.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::platform {

// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) feeds the user
// folders; a missing file leaves their defaults.
paths::Folders desktop_folders(std::string_view identifier);

// Dropped files join the file-system service's run-time scope: a file as
// that file, a folder (or a path whose kind cannot be read) with
// everything below it.
void admit_dropped(const std::vector<std::filesystem::path>& dropped, runtime::Scopes& scopes);

}  // namespace terranox_desktop_lib::platform
