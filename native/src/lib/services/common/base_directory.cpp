/*
 * Maps the page's base folder numbers, counted from 1, and the variable texts themselves to the 23
 * folder variables of the table. The path and file services then resolve the variable through the
 * host's folders.
 */
#include "services/common/base_directory.h"

#include <array>

namespace terranox_desktop_lib::services {

namespace {
constexpr std::array<std::string_view, 23> kVariables = {
    "$AUDIO",    "$CACHE",     "$CONFIG",  "$DATA",   "$LOCALDATA",    "$DOCUMENT", "$DOWNLOAD", "$PICTURE",
    "$PUBLIC",   "$VIDEO",     "$RESOURCE", "$TEMP",  "$APPCONFIG",    "$APPDATA",  "$APPLOCALDATA",
    "$APPCACHE", "$APPLOG",    "$DESKTOP", "$EXE",    "$FONT",         "$HOME",     "$RUNTIME",  "$TEMPLATE"};
}

std::optional<std::string_view> base_directory_variable(std::uint64_t number) {
  // Numbers are 1-based: 1 gives "$AUDIO" and 23 gives "$TEMPLATE"; 0 and anything from 24 up give
  // nothing.
  if (number < 1 || number > kVariables.size()) {
    return std::nullopt;
  }
  return kVariables[number - 1];
}

std::optional<std::string_view> base_directory_variable(const nlohmann::json& value) {
  // A negative integer is refused here instead of reaching get<std::uint64_t>, where it would wrap
  // to a huge number.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() > 0)) {
    return base_directory_variable(value.get<std::uint64_t>());
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // The text must match exactly, including the leading "$" and upper case; "$home" gives
    // nothing.
    for (const auto variable : kVariables) {
      if (variable == text) {
        return variable;
      }
    }
  }
  return std::nullopt;
}

}  // namespace terranox_desktop_lib::services
