#pragma once
// The application configuration compiled into the executable.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/window_config.h"

namespace terranox_desktop_lib::config {

inline constexpr std::string_view kIdentifier = "ru.glenvarrow.terranox";
inline constexpr std::string_view kProductName = "Терранокс";
inline constexpr std::string_view kVersion = "0.1.2";

// How page commands reach the native side: straight to the command bridge.
enum class Pattern { brownfield };

struct AssetProtocolConfig {
  bool enable = false;
  std::vector<std::string> scope;  // path scope; empty
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> devCsp;
  bool freezePrototype = false;
  bool dangerousDisableAssetCspModification = false;
  // Extra response headers for served files.
  std::optional<std::map<std::string, std::string>> headers;
  Pattern pattern = Pattern::brownfield;
  AssetProtocolConfig assetProtocol;
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  bool trayIcon = false;
  bool withGlobalApi = false;
  SecurityConfig security;
};

// A parsed development-server address; only development builds use it.
struct DevUrl {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const DevUrl&, const DevUrl&) = default;
};

struct BuildSettings {
  std::string frontendDist = "../dist";
  DevUrl devUrl;
};

struct DmgPosition {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct DmgSettings {
  std::uint32_t windowWidth = 660;
  std::uint32_t windowHeight = 400;
  DmgPosition appPosition{180, 170};
  DmgPosition applicationFolderPosition{480, 170};
};

struct BundleSettings {
  std::vector<std::string> icon;
  std::string macOSMinimumSystemVersion = "10.13";
  std::string iOSMinimumSystemVersion = "14.0";
  std::uint32_t androidMinSdkVersion = 24;
  std::uint32_t rpmRelease = 1;
  DmgSettings dmg;
  // Resources, extra files per package kind and file associations: none.
  std::map<std::string, std::string> resources;
  std::map<std::string, std::string> macOSFiles;
  std::map<std::string, std::string> linuxFiles;
};

struct AppConfig {
  std::string identifier;
  std::optional<std::string> productName;
  std::optional<std::string> version;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  // Per native service, by the service's name; empty, so every service
  // starts with its own defaults.
  std::map<std::string, nlohmann::json> plugins;

  // The configuration of the window with this label, if any.
  const WindowConfig* window(std::string_view label) const;
};

// Parses a development-server address "scheme://host[:port][/]"; nothing
// when the text is not such an address.
std::optional<DevUrl> parse_dev_url(std::string_view text);

// Builds the configuration from the compiled-in constants. A constant that
// does not parse is a fault.
AppConfig build_app_config();

}  // namespace terranox_desktop_lib::config
