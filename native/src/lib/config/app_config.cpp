/*
 * Builds the compiled-in application configuration: identity constants, one window labelled "main"
 * that is centred, sized and titled over WindowConfig defaults, the parsed development address and
 * the bundle icon list. A development address that fails to parse goes to fault::fatal.
 */
#include "config/app_config.h"

#include <charconv>

#include "fault/fault.h"

namespace terranox_desktop_lib::config {
namespace {

constexpr std::string_view kDevUrl = "http://localhost:1420";

}  // namespace

WindowConfig main_window_config() {
  WindowConfig main;
  main.label = "main";
  main.center = true;
  main.width = 1180;
  main.height = 780;
  main.minWidth = 900;
  main.minHeight = 600;
  main.title = "Терранокс — Тальвера";
  return main;
}

// Linear search in window order; returns the first window whose label matches, or nullptr.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& window : app.windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

std::optional<DevUrl> parse_dev_url(std::string_view text) {
  std::size_t sep = text.find("://");
  // sep == 0 rejects an empty scheme such as "://host".
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  DevUrl url;
  url.scheme = std::string(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos) return std::nullopt;
  // With no colon, rfind yields npos and substr keeps all of rest as the host.
  std::size_t colon = rest.rfind(':');
  std::string_view host = rest.substr(0, colon);
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  url.host = std::string(host);
  url.port = url.scheme == "https" ? 443 : 80;
  if (colon != std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    // from_chars into the 16-bit port fails on "99999" as out of range; an empty port or trailing
    // non-digits are rejected too.
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), url.port);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size()) return std::nullopt;
  }
  return url;
}

AppConfig build_app_config() {
  AppConfig config;
  config.identifier = std::string(kIdentifier);
  config.productName = std::string(kProductName);
  config.version = std::string(kVersion);
  config.app.windows.push_back(main_window_config());
  auto dev_url = parse_dev_url(kDevUrl);
  if (!dev_url) {
    fault::fatal("invalid development address \"" + std::string(kDevUrl) + "\"");
  }
  config.build.devUrl = std::move(*dev_url);
  config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  return config;
}

}  // namespace terranox_desktop_lib::config
