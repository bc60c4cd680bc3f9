#pragma once

#include <string>
#include <string_view>

namespace terranox_desktop_lib::text {

// Only A-Z and a-z change; other bytes, UTF-8 included, pass unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Line breaks (CR, LF) become spaces, so the text stays on one line.
std::string one_line(std::string text);

}  // namespace terranox_desktop_lib::text
