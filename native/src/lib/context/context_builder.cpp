/*
 * Assembles the application context from the config, package and permission builders and the given
 * embedded file table. An exception from any builder leaves run_inner and reaches thread_main in
 * context_thread.cpp, which ends the process.
 */
#include "context/context_builder.h"

#include "acl/acl.h"

namespace terranox_desktop_lib {

context::AppContext run_inner(assets::EmbeddedFileTable table) {
  config::AppConfig config = config::build_app_config();
  auto assets = std::make_unique<assets::EmbeddedAssets>(table);
  config::PackageInfo package_info = config::build_package_info();
  acl::PermissionTables permission_tables = acl::build_permission_tables();
  return context::AppContext{
      .config = std::move(config),
      .assets = std::move(assets),
      .default_window_icon = config::default_window_icon(),
      .app_icon = std::nullopt,
      .package_info = std::move(package_info),
      .permission_tables = std::move(permission_tables),
      .plugin_global_api_scripts = std::nullopt,
  };
}

}  // namespace terranox_desktop_lib
