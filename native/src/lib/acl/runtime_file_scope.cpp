#include "acl/runtime_file_scope.h"

#include <algorithm>

#include "acl/path_scope.h"

namespace terranox_desktop_lib::acl {
namespace {

// Steps over "" (a trailing separator) and "." components, which name no
// folder of their own.
void skip_empty(std::filesystem::path::iterator& it, const std::filesystem::path::iterator& end) {
  while (it != end && (it->empty() || *it == ".")) ++it;
}

// Whether `path` is `folder` or lies below it, compared component by
// component; "/a/b/" and "/a/b/." are the folder "/a/b".
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  auto f = folder.begin();
  for (;;) {
    skip_empty(p, path.end());
    skip_empty(f, folder.end());
    if (f == folder.end()) return true;
    if (p == path.end() || *p != *f) return false;
    ++p;
    ++f;
  }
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
