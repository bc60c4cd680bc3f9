#include "acl/runtime_file_scope.h"

#include <algorithm>

#include "acl/path_scope.h"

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

// Kept as given and as prepared, since checked paths arrive prepared.
void RuntimeFileScope::allow_file(const std::filesystem::path& file) {
  const auto prepared = prepare_path(file);
  std::lock_guard lock(mutex_);
  files_.push_back(file.lexically_normal());
  if (prepared) files_.push_back(*prepared);
}

void RuntimeFileScope::allow_folder(const std::filesystem::path& folder) {
  const auto prepared = prepare_path(folder);
  std::lock_guard lock(mutex_);
  folders_.push_back(folder.lexically_normal());
  if (prepared) folders_.push_back(*prepared);
}

bool RuntimeFileScope::allows(const std::filesystem::path& prepared) const {
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), prepared) != files_.end()) return true;
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const auto& folder) { return is_within(prepared, folder); });
}

}  // namespace terranox_desktop_lib::acl
