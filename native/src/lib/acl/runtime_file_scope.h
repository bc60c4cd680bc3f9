#pragma once
// Files a native dialog returned and files or folders dropped onto the
// window during this run. Grows only; safe to use from any thread.

#include <filesystem>
#include <mutex>
#include <vector>

namespace terranox_desktop_lib::acl {

class RuntimeFileScope {
 public:
  // The exact file.
  void allow_file(const std::filesystem::path& file);
  // The folder and everything below it.
  void allow_folder(const std::filesystem::path& folder);

  // Whether a prepared (absolute, normalised) path is one of the files, or
  // a dropped folder or something below it. Compared literally.
  bool allows(const std::filesystem::path& prepared) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
};

}  // namespace terranox_desktop_lib::acl
