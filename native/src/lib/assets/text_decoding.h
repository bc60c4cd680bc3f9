#pragma once

#include <string>
#include <string_view>

namespace terranox_desktop_lib::assets {

// The bytes as UTF-8 text: every maximal ill-formed subsequence becomes
// U+FFFD, well-formed text passes unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Decodes "%XX" escapes (a "%" not followed by two hex digits stays as it
// is), then makes the result valid UTF-8 as above.
std::string percent_decode(std::string_view text);

}  // namespace terranox_desktop_lib::assets
