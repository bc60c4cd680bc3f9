#pragma once
// The text form of a store file: two-space indentation, ": " after a key,
// one member or element per line, members in sorted key order, UTF-8 left
// unescaped, numbers as JavaScript writes them (shortest form), no final
// newline.

#include <string>

#include <nlohmann/json.hpp>

namespace terranox_desktop_lib::services {

std::string format_store_json(const nlohmann::json& value);

}  // namespace terranox_desktop_lib::services
