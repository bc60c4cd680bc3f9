#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::text {

struct CodePoint {
  char32_t value;
  std::size_t length;  // bytes it took, 1 to 4
};

// The code point whose UTF-8 form starts at `at`; nothing when the bytes
// there are not a well-formed sequence (overlong forms, surrogates and values
// past U+10FFFF included).
std::optional<CodePoint> decode_code_point(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8 text: every maximal ill-formed subsequence becomes
// U+FFFD, well-formed text passes unchanged.
std::string to_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace terranox_desktop_lib::text
