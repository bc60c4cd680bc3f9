#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::services {

// Undoes encodeURIComponent: "%XX" becomes the byte 0xXX, everything else
// stays. Nothing for a "%" not followed by two hex digits or for bytes that
// are not UTF-8 once decoded.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace terranox_desktop_lib::services
