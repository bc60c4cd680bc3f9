#pragma once

#include <string>

#include "config/semver.h"

namespace terranox_desktop_lib::config {

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string packageName;
};

// Parses the compiled-in version; a version that does not parse is a fault.
PackageInfo build_package_info();

}  // namespace terranox_desktop_lib::config
