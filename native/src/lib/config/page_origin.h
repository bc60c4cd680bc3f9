#pragma once
// The origin the window "main" loads its page from. The window shell
// registers the scheme; the embedded-file server strips the origin from
// every request URL. Keep the three in step.

#include <string_view>

namespace terranox_desktop_lib::config {

inline constexpr std::string_view kPageScheme = "terranox";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "terranox://localhost";

}  // namespace terranox_desktop_lib::config
