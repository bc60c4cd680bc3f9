/*
 * Chooses a save dialog's starting path from the proposal and a start folder; remember feeds the
 * last chosen folder back into start.
 */
#include "platform/save_folder.h"

#include <system_error>

namespace terranox_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

// Needs a non-empty, absolute, existing directory; a filesystem error counts as not a folder.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return !path.empty() && path.is_absolute() && fs::is_directory(path, error);
}

}  // namespace

std::optional<fs::path> SaveFolder::place(const std::optional<fs::path>& proposed,
                                          const paths::Folders& folders) const {
  // An absolute proposal is kept when it is itself a folder or its parent is.
  if (proposed && proposed->is_absolute() && (is_folder(*proposed) || is_folder(proposed->parent_path()))) {
    return proposed;
  }
  const auto folder = start(folders);
  if (!folder) return proposed;
  if (!proposed || !proposed->has_filename()) return folder;
  // For a start folder /home/u/Documents, "out/a.pdf" is kept whole only if /home/u/Documents/out
  // exists; otherwise just a.pdf is placed there.
  if (proposed->is_relative() && is_folder((*folder / *proposed).parent_path())) return *folder / *proposed;
  return *folder / proposed->filename();
}

void SaveFolder::remember(const fs::path& chosen) {
  // A relative choice leaves the remembered folder unchanged.
  if (chosen.parent_path().is_absolute()) last_ = chosen.parent_path();
}

std::optional<fs::path> SaveFolder::start(const paths::Folders& folders) const {
  if (is_folder(last_)) return last_;
  if (const auto documents = folders.resolve("$DOCUMENT"); documents && is_folder(*documents)) return documents;
  const auto home = folders.resolve("$HOME");
  // Home only has to be absolute, not existing, so it can serve as the final fallback.
  if (home && home->is_absolute()) return home;
  return std::nullopt;
}

}  // namespace terranox_desktop_lib::platform
