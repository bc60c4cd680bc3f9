/*
 * Assembles package metadata from compiled-in constants, with the name shared with the application
 * configuration; the version string is parsed with parse_semver, and a parse failure goes to
 * fault::fatal.
 */
#include "config/package_info.h"

#include "config/app_config.h"
#include "fault/fault.h"

namespace terranox_desktop_lib::config {

PackageInfo build_package_info() {
  auto version = parse_semver(kVersion);
  if (!version) {
    fault::fatal("invalid package version \"" + std::string(kVersion) + "\"");
  }
  return PackageInfo{
      .name = std::string(kProductName),
      .version = std::move(*version),
      .authors = "Тальвера",
      .description = "Настольный клиент API сервиса проверки земельных участков Терранокс",
      .packageName = "terranox-desktop",
  };
}

}  // namespace terranox_desktop_lib::config
