#pragma once
// The page names a base folder by number; each number stands for one
// folder variable of path patterns.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace terranox_desktop_lib::services {

// 1 "$AUDIO" ... 23 "$TEMPLATE"; nothing for an unknown number.
std::optional<std::string_view> base_directory_variable(std::uint64_t number);

// A number, or a variable text such as "$HOME"; nothing otherwise.
std::optional<std::string_view> base_directory_variable(const nlohmann::json& value);

}  // namespace terranox_desktop_lib::services
