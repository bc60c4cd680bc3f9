/*
 * Byte-wise case mapping and line flattening: each function copies its input and rewrites only
 * matching bytes, so the result always has the input's length.
 */
#include "text/ascii.h"

namespace terranox_desktop_lib::text {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string one_line(std::string text) {
  for (char& c : text) {
    // A CRLF pair becomes two spaces, not one.
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace terranox_desktop_lib::text
