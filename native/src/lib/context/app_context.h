#pragma once
// Everything the start-up needs to build the application, assembled once on
// the context-building thread and handed over whole.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "acl/permission_tables.h"
#include "assets/asset_provider.h"
#include "config/app_config.h"
#include "config/default_icon.h"
#include "config/package_info.h"

namespace terranox_desktop_lib::context {

struct AppContext {
  config::AppConfig config;
  std::unique_ptr<assets::AssetProvider> assets;
  std::optional<config::IconImage> default_window_icon;  // over constant pixels
  std::optional<config::IconImage> app_icon;
  config::PackageInfo package_info;
  acl::PermissionTables permission_tables;
  // Scripts the services would add to the page's global API object; none.
  std::optional<std::vector<std::string>> plugin_global_api_scripts;
};

static_assert(!std::is_copy_constructible_v<AppContext> && std::is_nothrow_move_constructible_v<AppContext>,
              "the context is handed over, never copied");

}  // namespace terranox_desktop_lib::context
