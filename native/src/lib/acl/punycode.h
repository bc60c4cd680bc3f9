#pragma once
// Punycode (RFC 3492) for host labels that the IDNA library refuses but the
// URL standard's lenient processing accepts (symbols, emoji).

#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::acl {

std::optional<std::string> punycode_encode(std::u32string_view label);
std::optional<std::u32string> punycode_decode(std::string_view encoded);

}  // namespace terranox_desktop_lib::acl
