#include "acl/runtime_file_scope.h"

#include <algorithm>

namespace terranox_desktop_lib::acl {
namespace {

// Whether `path` is `folder` or lies below it, compared component by component.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

void RuntimeFileScope::allow_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  files_.push_back(file.lexically_normal());
}

void RuntimeFileScope::allow_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.push_back(folder.lexically_normal());
}

bool RuntimeFileScope::allows(const std::filesystem::path& prepared) const {
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), prepared) != files_.end()) return true;
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const auto& folder) { return is_within(prepared, folder); });
}

}  // namespace terranox_desktop_lib::acl
