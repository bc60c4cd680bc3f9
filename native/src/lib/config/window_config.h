/*
 * Plain value types that describe one window, gathered in WindowConfig, which main_window_config
 * returns. Smaller records (address, size, position, colour, effects) nest inside it, and each
 * declares a defaulted ==, so two configurations compare member by member down through the
 * nesting. Fields a configuration may leave unset are optionals, whose absent state differs from
 * every value. The remaining fields carry a fixed default.
 */
#pragma once
// One window's configuration. Every member's default is the value the
// window shell's reader gives a key that a configuration leaves out, so a
// default-constructed WindowConfig is an all-defaults window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace terranox_desktop_lib::config {

// A page address: a path among the application's files, or an external URL.
struct WindowUrl {
  enum class Kind { app, external };
  // A default WindowUrl is the application path "index.html", not an external address.
  Kind kind = Kind::app;
  std::string value = "index.html";

  friend bool operator==(const WindowUrl&, const WindowUrl&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// true/false, or the margin to keep from the screen's edges.
using PreventOverflow = std::variant<bool, LogicalSize>;

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  // Alpha defaults to 0 like the other channels, so a value-initialized Color has all four bytes
  // at 0.
  std::uint8_t alpha = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class Theme { light, dark };
enum class TitleBarStyle { standard, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { standard, fluentOverlay };  // "default", "fluentOverlay"

struct WindowEffects {
  // The defaulted == compares this list element by element, so the same effects in a different
  // order make two WindowEffects unequal.
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WindowUrl url{};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  // Width and height are plain doubles with defaults, while the min and max bounds below stay
  // absent unless set.
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  // A variant inside an optional. Absent means no setting; a present value holds either a flag or
  // a LogicalSize margin.
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  // None: the window shell's placeholder title.
  std::optional<std::string> title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle titleBarStyle = TitleBarStyle::standard;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  // Unlike the plain bools, this has three states: absent, explicitly on and explicitly off.
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  // When present it is exactly 16 bytes, so an identifier of any other length cannot be stored
  // here.
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::standard;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;

  // Because this is defaulted, a member added above is compared automatically, provided its type
  // has an ==.
  friend bool operator==(const WindowConfig&, const WindowConfig&) = default;
};

// The one window of the application.
WindowConfig main_window_config();

}  // namespace terranox_desktop_lib::config
