/*
 * Walks the text one UTF-8 code point at a time with decode_code_point, copying well-formed
 * sequences that are not controls and writing an escape for each control and for each byte that
 * does not decode.
 */
#include "text/control_escape.h"

#include "text/utf8.h"

namespace terranox_desktop_lib::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\x";
      // High nibble, then low nibble, in lowercase: byte 0x1B gives "\x1b".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
  }
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto point = decode_code_point(text, i);
    // A failed decode advances by one byte only, so a control right after a cut sequence is still
    // found.
    if (!point) {
      append_byte_escape(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (!is_control_character(point->value) && !is_layout_control(point->value)) {
      out.append(text.substr(i, point->length));
    } else if (point->value < 0x80) {
      append_byte_escape(out, static_cast<unsigned char>(point->value));
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(point->value >> shift) & 0xF]);
    }
    i += point->length;
  }
  return out;
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto point = decode_code_point(text, i);
    if (point && is_control_character(point->value)) return true;
    i += point ? point->length : 1;
  }
  return false;
}

}  // namespace terranox_desktop_lib::text
