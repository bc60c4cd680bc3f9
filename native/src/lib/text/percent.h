#pragma once

#include <string>
#include <string_view>

namespace terranox_desktop_lib::text {

// 0-15 for a hex digit in either case, -1 for anything else.
int hex_value(char c);

// "%XX" becomes the byte 0xXX; a "%" not followed by two hex digits stays as
// it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace terranox_desktop_lib::text
