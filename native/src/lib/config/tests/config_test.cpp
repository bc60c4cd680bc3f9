/*
 * Checks the compiled-in configuration against fixed expectations: identity constants, the single
 * main window and how it differs from WindowConfig defaults, the default field values, security,
 * build and bundle settings, development-address parsing, package metadata and the page-origin
 * constants. Each test builds its configuration afresh, so none depends on another's state.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/package_info.h"
#include "config/page_origin.h"
#include "config/service_host.h"

namespace terranox_desktop_lib::config {
namespace {

TEST(AppConfigTest, IdentityAndSingleMainWindow) {
  AppConfig config = build_app_config();
  EXPECT_EQ(config.identifier, "ru.glenvarrow.terranox");
  EXPECT_EQ(config.productName, "Терранокс");
  EXPECT_EQ(config.version, "0.1.2");
  ASSERT_EQ(config.app.windows.size(), 1u);
  // window returns a pointer into app.windows itself, and nullptr for an unknown label.
  EXPECT_EQ(config.window("main"), &config.app.windows.front());
  EXPECT_EQ(config.window("other"), nullptr);
  EXPECT_TRUE(config.plugins.empty());
}

TEST(AppConfigTest, MainWindowDiffersFromDefaultsOnlyInItsSixKeys) {
  WindowConfig main = main_window_config();
  EXPECT_TRUE(main.center);
  EXPECT_EQ(main.width, 1180);
  EXPECT_EQ(main.height, 780);
  EXPECT_EQ(main.minWidth, 900);
  EXPECT_EQ(main.minHeight, 600);
  EXPECT_EQ(main.title, "Терранокс — Тальвера");
  EXPECT_FALSE(main.maxWidth.has_value());
  EXPECT_FALSE(main.maxHeight.has_value());

  // Resetting the six changed keys to their defaults and comparing whole structs proves that no
  // other field of the main window, label included, differs from a default WindowConfig.
  WindowConfig back_to_defaults = main;
  WindowConfig defaults;
  back_to_defaults.center = defaults.center;
  back_to_defaults.width = defaults.width;
  back_to_defaults.height = defaults.height;
  back_to_defaults.minWidth = defaults.minWidth;
  back_to_defaults.minHeight = defaults.minHeight;
  back_to_defaults.title = defaults.title;
  EXPECT_EQ(back_to_defaults, defaults);
}

// Pins the default-constructed WindowConfig; optional fields and flags checked with EXPECT_FALSE
// are unset or off.
TEST(AppConfigTest, ReaderDefaults) {
  WindowConfig d;
  EXPECT_EQ(d.label, "main");
  EXPECT_TRUE(d.create);
  EXPECT_EQ(d.url.kind, WindowUrl::Kind::app);
  EXPECT_EQ(d.url.value, "index.html");
  EXPECT_FALSE(d.userAgent);
  EXPECT_TRUE(d.dragDropEnabled);
  EXPECT_FALSE(d.center);
  EXPECT_FALSE(d.x);
  EXPECT_FALSE(d.y);
  EXPECT_EQ(d.width, 800);
  EXPECT_EQ(d.height, 600);
  EXPECT_FALSE(d.minWidth);
  EXPECT_FALSE(d.minHeight);
  EXPECT_FALSE(d.preventOverflow);
  EXPECT_TRUE(d.resizable && d.maximizable && d.minimizable && d.closable);
  EXPECT_FALSE(d.title);
  EXPECT_FALSE(d.fullscreen);
  EXPECT_TRUE(d.focus && d.focusable && d.visible && d.decorations && d.shadow);
  EXPECT_FALSE(d.transparent || d.maximized || d.alwaysOnBottom || d.alwaysOnTop);
  EXPECT_FALSE(d.visibleOnAllWorkspaces || d.contentProtected || d.skipTaskbar);
  EXPECT_FALSE(d.theme);
  EXPECT_EQ(d.titleBarStyle, TitleBarStyle::standard);
  EXPECT_FALSE(d.hiddenTitle || d.acceptFirstMouse || d.incognito);
  EXPECT_FALSE(d.zoomHotkeysEnabled || d.browserExtensionsEnabled || d.useHttpsScheme);
  EXPECT_FALSE(d.devtools);
  EXPECT_FALSE(d.backgroundColor);
  EXPECT_FALSE(d.backgroundThrottling);
  EXPECT_FALSE(d.javascriptDisabled);
  EXPECT_TRUE(d.allowLinkPreview);
  EXPECT_FALSE(d.disableInputAccessoryView);
  EXPECT_FALSE(d.dataStoreIdentifier);
  EXPECT_EQ(d.scrollBarStyle, ScrollBarStyle::standard);
  EXPECT_TRUE(d.generalAutofillEnabled);
}

// Every security switch is off and no CSP or extra headers are set; the development host comes
// from the parsed kDevUrl.
TEST(AppConfigTest, SecurityBuildAndBundleSettings) {
  AppConfig config = build_app_config();
  const auto& security = config.app.security;
  EXPECT_FALSE(security.csp);
  EXPECT_FALSE(security.devCsp);
  EXPECT_FALSE(security.freezePrototype);
  EXPECT_FALSE(security.dangerousDisableAssetCspModification);
  EXPECT_FALSE(security.headers);
  EXPECT_EQ(security.pattern, Pattern::brownfield);
  EXPECT_FALSE(security.assetProtocol.enable);
  EXPECT_TRUE(security.assetProtocol.scope.empty());
  EXPECT_FALSE(config.app.trayIcon);
  EXPECT_FALSE(config.app.withGlobalApi);

  EXPECT_EQ(config.build.frontendDist, "../dist");
  EXPECT_EQ(config.build.devUrl.host, "localhost");

  const auto& bundle = config.bundle;
  EXPECT_EQ(bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                   "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(bundle.macOSMinimumSystemVersion, "10.13");
  EXPECT_EQ(bundle.iOSMinimumSystemVersion, "14.0");
  EXPECT_EQ(bundle.androidMinSdkVersion, 24u);
  EXPECT_EQ(bundle.rpmRelease, 1u);
  EXPECT_EQ(bundle.dmg.windowWidth, 660u);
  EXPECT_EQ(bundle.dmg.windowHeight, 400u);
  EXPECT_EQ(bundle.dmg.appPosition.x, 180u);
  EXPECT_EQ(bundle.dmg.appPosition.y, 170u);
  EXPECT_EQ(bundle.dmg.applicationFolderPosition.x, 480u);
  EXPECT_EQ(bundle.dmg.applicationFolderPosition.y, 170u);
  EXPECT_TRUE(bundle.resources.empty() && bundle.macOSFiles.empty() && bundle.linuxFiles.empty());
}

TEST(AppConfigTest, DevUrlParsing) {
  struct Case {
    const char* text;
    std::optional<DevUrl> expected;
  };
  // Rejected: no scheme separator, a scheme other than http or https, an empty host, an empty
  // port, a port beyond the 16-bit range, a space in the host and a path after the host. A single
  // trailing slash is allowed, and the port defaults by scheme.
  const Case cases[] = {
      {"http://localhost:1420", DevUrl{"http", "localhost", 1420}},
      {"http://localhost:1420/", DevUrl{"http", "localhost", 1420}},
      {"https://example.test", DevUrl{"https", "example.test", 443}},
      {"http://127.0.0.1", DevUrl{"http", "127.0.0.1", 80}},
      {"localhost:1420", std::nullopt},
      {"ftp://localhost", std::nullopt},
      {"http://", std::nullopt},
      {"http://localhost:", std::nullopt},
      {"http://localhost:99999", std::nullopt},
      {"http://local host", std::nullopt},
      {"http://localhost/app", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_dev_url(c.text), c.expected) << c.text;
  }
}

// The version is the parsed kVersion with empty pre-release and build parts; the description must
// stay a single line.
TEST(PackageInfoTest, Fields) {
  PackageInfo info = build_package_info();
  EXPECT_EQ(info.name, "Терранокс");
  EXPECT_EQ(info.version, (SemVer{0, 1, 2, "", ""}));
  EXPECT_EQ(info.authors, "Тальвера");
  EXPECT_FALSE(info.description.empty());
  EXPECT_EQ(info.description.find('\n'), std::string::npos);
  EXPECT_EQ(info.packageName, "terranox-desktop");
}

TEST(ConstantsTest, PageOriginAndServiceHost) {
  // Enforces that kPageOrigin is kPageScheme joined to kPageHost with "://".
  EXPECT_EQ(std::string(kPageScheme) + "://" + std::string(kPageHost), kPageOrigin);
  EXPECT_FALSE(apiHostAscii.empty());
  EXPECT_FALSE(parentDomainAscii.empty());
  // The API host is one of the service's own hosts.
  EXPECT_TRUE(apiHostAscii.ends_with("." + std::string(parentDomainAscii)));
}

}  // namespace
}  // namespace terranox_desktop_lib::config
