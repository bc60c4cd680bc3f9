// The folder table the fake host hands the service; the application's own
// definitions live with the platform layer, which these tests do not link.
#include "paths/folders.h"

namespace terranox_desktop_lib::paths {

Folders::Folders(std::map<std::string, std::filesystem::path, std::less<>> by_variable)
    : by_variable_(std::move(by_variable)) {}

std::optional<std::filesystem::path> Folders::resolve(std::string_view variable) const {
  auto it = by_variable_.find(variable);
  if (it == by_variable_.end()) return std::nullopt;
  return it->second;
}

std::filesystem::path Folders::app_data() const { return resolve("$APPDATA").value_or(""); }
std::filesystem::path Folders::app_cache() const { return resolve("$APPCACHE").value_or(""); }
std::filesystem::path Folders::app_log() const { return resolve("$APPLOG").value_or(""); }

}  // namespace terranox_desktop_lib::paths
