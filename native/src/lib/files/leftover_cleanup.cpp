#include "files/leftover_cleanup.h"

#include "files/atomic_file.h"

namespace terranox_desktop_lib::files {

bool LeftoverCleanup::clean_once(const std::filesystem::path& target, const std::filesystem::path& reached_as) {
  {
    std::lock_guard lock(mutex_);
    if (cleaned_.contains(target.native())) return false;
    if (cleaned_.size() >= kRemembered) cleaned_.clear();
    cleaned_.insert(target.native());
  }
  // Outside the lock: a write to another target does not wait on this
  // folder's listing.
  remove_leftover_temp_files(reached_as);
  return true;
}

}  // namespace terranox_desktop_lib::files
