#pragma once
// Acting on a path that a scope check resolved. Such a path names no
// symbolic link, so it is opened here part by part from the root without
// following any: a link put in its way after the check fails the call
// (ELOOP) instead of leading somewhere the check never saw. What is opened
// is then reached through its descriptor ("/proc/self/fd/N"), never through
// the path's text again.

#include <filesystem>
#include <string_view>

#include "files/regular_file.h"

namespace terranox_desktop_lib::files {

struct LinkFreeEntry {
  FileDescriptor fd;  // O_PATH: names the entry, reads nothing
  int error = 0;      // errno; ELOOP for a link met on the way or at the end

  explicit operator bool() const { return static_cast<bool>(fd); }
  // The entry, or `name` inside it, as a path the system resolves through
  // the descriptor; valid while this lives.
  std::filesystem::path path(std::string_view name = {}) const;
};

// The entry `path` names (absolute), itself never a link.
LinkFreeEntry open_link_free(const std::filesystem::path& path);

// The folder that holds the last part of `path`, for making or replacing
// that part; ELOOP when the part is a link, EISDIR when `path` is the root.
LinkFreeEntry open_link_free_parent(const std::filesystem::path& path);

// The folder `path` names; missing folders are made on the way.
LinkFreeEntry make_link_free_folders(const std::filesystem::path& path);

}  // namespace terranox_desktop_lib::files
