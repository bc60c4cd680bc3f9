#pragma once
// Text from outside (a command name, a path, a URL, an error text) on its way
// to a log line or a terminal: no byte in it may end the line, move the
// cursor or start a terminal escape sequence.

#include <string>
#include <string_view>

namespace terranox_desktop_lib::text {

// Every control character as a visible escape: C0 and DEL as "\xHH" (tab,
// line feed and carriage return as "\t", "\n", "\r"), C1 (U+0080..U+009F)
// as "\u0080".."\u009F", and each byte of a sequence that is not well-formed
// UTF-8 as "\xHH", since a terminal may take a lone 0x9B for a C1 CSI.
// Well-formed UTF-8 without control characters passes unchanged, a backslash
// included, so escaping twice changes nothing more.
std::string escape_controls(std::string_view text);

// Whether a code point is a C0 or C1 control character or DEL.
constexpr bool is_control_character(char32_t point) { return point < 0x20 || (point >= 0x7F && point <= 0x9F); }

// Whether the text holds a C0 or C1 control character or DEL; the bytes are
// read as UTF-8, and bytes that are not well-formed UTF-8 do not count.
bool has_control_character(std::string_view text);

}  // namespace terranox_desktop_lib::text
