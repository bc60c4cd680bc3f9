#pragma once
// Text from outside (a command name, a path, a URL, an error text) on its way
// to a log line, a terminal or the page: no byte in it may end the line, move
// the cursor, start a terminal escape sequence or reorder what a viewer shows.

#include <string>
#include <string_view>

namespace terranox_desktop_lib::text {

// Every control character as a visible escape: C0 and DEL as "\xHH" (tab,
// line feed and carriage return as "\t", "\n", "\r"), C1 (U+0080..U+009F)
// as "\u0080".."\u009f", a layout control as "\u2028", "\u202e", ..., and
// each byte of a sequence that is not well-formed UTF-8 as "\xHH", since a
// terminal may take a lone 0x9B for a C1 CSI. Well-formed UTF-8 without
// either kind of control passes unchanged, a backslash included, so escaping
// twice changes nothing more.
std::string escape_controls(std::string_view text);

// Whether a code point is a C0 or C1 control character or DEL.
constexpr bool is_control_character(char32_t point) { return point < 0x20 || (point >= 0x7F && point <= 0x9F); }

// Whether a code point splits or reorders a line in a viewer: the line and
// paragraph separators (U+2028, U+2029), the bidirectional embeddings and
// overrides (U+202A..U+202E) and isolates (U+2066..U+2069).
constexpr bool is_layout_control(char32_t point) {
  return (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// Whether the text holds a C0 or C1 control character or DEL; the bytes are
// read as UTF-8, and bytes that are not well-formed UTF-8 do not count. The
// layout controls do not count either: a file or folder name may hold them,
// and every text shown escapes them.
bool has_control_character(std::string_view text);

}  // namespace terranox_desktop_lib::text
