#pragma once
// Removing a target's leftover temporary files once a run rather than at
// every write. Only a write that was killed leaves one, and the clean-up
// lists the whole folder: a save into a folder of many files would pay for
// that each time. Whoever writes a kind of file (the fs service, say) owns
// one of these for as long as it writes.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_set>

namespace terranox_desktop_lib::files {

class LeftoverCleanup {
 public:
  // Past this many targets the record starts over: a target written again
  // after that is cleaned once more, which costs time, never a file.
  static constexpr std::size_t kRemembered = 1024;

  // Runs remove_leftover_temp_files(reached_as) unless it ran for `target`
  // before; thread-safe. True when it ran. `reached_as` is where the folder
  // is reached now (through a descriptor, say), `target` the path it stands
  // for, which stays the same across writes.
  bool clean_once(const std::filesystem::path& target, const std::filesystem::path& reached_as);
  bool clean_once(const std::filesystem::path& target) { return clean_once(target, target); }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> cleaned_;
};

}  // namespace terranox_desktop_lib::files
