#pragma once
// JSON that comes from outside: files on disk, the page's request bodies
// and headers.

#include <string_view>

#include <nlohmann/json.hpp>

namespace terranox_desktop_lib::text {

// The value of the whole text, or a discarded value when it is not JSON.
// The parser takes a NUL byte for the end of its input and would read
// "{}\0[[[" as "{}"; a NUL is never part of JSON text, so one anywhere
// makes the text invalid.
nlohmann::json parse_json_text(std::string_view text);

}  // namespace terranox_desktop_lib::text
