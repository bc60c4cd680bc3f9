/*
 * Turns "data:" URLs into a MIME type and body bytes. decode_data_url first cleans the URL, then
 * percent-decodes the text after the comma. When the part before the comma ends in ";base64", it
 * passes that text through forgiving_base64_decode. normalise_mime_type then reduces the remaining
 * type to its serialised form. If that type does not parse, the result falls back to
 * "text/plain;charset=US-ASCII".
 */
#include "http/data_url.h"

#include <utility>
#include "text/ascii.h"
#include "text/percent.h"

namespace terranox_desktop_lib::http {
namespace {

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_http_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Strips from both ends only; inner whitespace stays. An all-space input comes back empty.
std::string_view trim(std::string_view s, bool (*is_space)(char)) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// The empty string is rejected, so a missing type, subtype or parameter name fails every check
// that uses this.
bool all_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Tab, printable ASCII and every byte from 0x80 up. Other control bytes make a parameter value
// invalid.
bool is_quoted_string_char(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E) || c >= 0x80;
}

}  // namespace

// Example: ` Text/HTML ; Charset="utf-8" ` comes out as "text/html;charset=utf-8". The type and
// parameter names are lower-cased, the quotes are dropped because "utf-8" is all token characters,
// and the spaces go.
std::optional<std::string> normalise_mime_type(std::string_view input) {
  std::string_view s = trim(input, is_http_whitespace);
  std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = s.substr(0, slash);
  if (!all_token(type)) return std::nullopt;
  std::size_t pos = slash + 1;
  std::size_t semicolon = s.find(';', pos);
  std::string_view subtype = s.substr(pos, semicolon == std::string_view::npos ? std::string_view::npos
                                                                               : semicolon - pos);
  subtype = trim(subtype, is_http_whitespace);
  if (!all_token(subtype)) return std::nullopt;
  std::string result = text::ascii_lower(type) + "/" + text::ascii_lower(subtype);

  std::vector<std::pair<std::string, std::string>> parameters;
  // With no ";" this is npos and the parameter loop never runs.
  pos = semicolon;
  while (pos != std::string_view::npos && pos < s.size()) {
    ++pos;  // the ";"
    while (pos < s.size() && is_http_whitespace(s[pos])) ++pos;
    std::size_t name_end = pos;
    while (name_end < s.size() && s[name_end] != ';' && s[name_end] != '=') ++name_end;
    std::string name = text::ascii_lower(s.substr(pos, name_end - pos));
    pos = name_end;
    // A name with no "=" before the next ";" is dropped. pos stays on that ";" so the loop's ++pos
    // steps over it.
    if (pos < s.size() && s[pos] == ';') continue;
    // A name running to the end without "=" ends parsing.
    if (pos >= s.size()) break;
    ++pos;  // the "="
    std::string value;
    if (pos < s.size() && s[pos] == '"') {
      ++pos;
      while (pos < s.size()) {
        char c = s[pos];
        // A backslash takes the next character literally. A lone backslash at the end is kept as
        // itself.
        if (c == '\\') {
          ++pos;
          if (pos >= s.size()) {
            value += '\\';
            break;
          }
          value += s[pos++];
        } else if (c == '"') {
          ++pos;
          break;
        } else {
          value += c;
          ++pos;
        }
      }
      while (pos < s.size() && s[pos] != ';') ++pos;
    } else {
      std::size_t end = s.find(';', pos);
      std::string_view raw = s.substr(pos, end == std::string_view::npos ? std::string_view::npos
                                                                           : end - pos);
      raw = trim(raw, is_http_whitespace);
      value = std::string(raw);
      pos = end;
      // An empty unquoted value is dropped. When end is npos, this continue also ends the loop.
      if (value.empty()) continue;
    }
    bool value_ok = true;
    for (unsigned char c : value) value_ok = value_ok && is_quoted_string_char(c);
    if (!all_token(name) || !value_ok) continue;
    bool known = false;
    for (const auto& p : parameters) known = known || p.first == name;
    // On a duplicate name the first occurrence wins.
    if (!known) parameters.emplace_back(std::move(name), std::move(value));
  }

  for (const auto& [name, value] : parameters) {
    result += ';';
    result += name;
    result += '=';
    // Values that are not all token characters, including empty quoted ones, are quoted again,
    // with `"` and backslash escaped.
    if (all_token(value)) {
      result += value;
    } else {
      result += '"';
      for (char c : value) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
      }
      result += '"';
    }
  }
  return result;
}

std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text) {
  std::string data;
  for (char c : text) {
    if (!is_ascii_whitespace(c)) data += c;
  }
  // Up to two "=" are removed only when the length is a multiple of 4. Padding anywhere else then
  // fails as a non-alphabet character.
  if (data.size() % 4 == 0) {
    if (data.ends_with("==")) {
      data.resize(data.size() - 2);
    } else if (data.ends_with("=")) {
      data.resize(data.size() - 1);
    }
  }
  // One leftover character carries only 6 bits, too few for a byte.
  if (data.size() % 4 == 1) return std::nullopt;
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  // Example: "TWE=" becomes "TWE". After T=19 and W=22 the buffer is 1238 with 12 bits, and
  // (1238>>4)&0xFF = 77 is emitted. Adding E=4 gives 79236, and (79236>>2)&0xFF = 97. Only the low
  // bits are read, so bits shifted out of the 32-bit buffer do not matter.
  for (char c : data) {
    int v = value_of(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::optional<DataUrl> decode_data_url(std::string_view url) {
  // What the URL parser would drop: surrounding C0 controls and spaces,
  // tabs and newlines anywhere; then the fragment, which is no part of it.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string input;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  if (auto hash = input.find('#'); hash != std::string::npos) input.resize(hash);
  // The scheme is compared case-insensitively, so "DATA:" passes.
  if (input.size() < 5 || text::ascii_lower(input.substr(0, 5)) != "data:") return std::nullopt;

  std::string_view rest = std::string_view(input).substr(5);
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string mime(trim(rest.substr(0, comma), is_ascii_whitespace));
  // Percent-decoding always comes first; base64 then works on the decoded text.
  const std::string decoded_text = text::percent_decode(rest.substr(comma + 1));
  std::vector<std::uint8_t> body(decoded_text.begin(), decoded_text.end());

  // A trailing ";base64" (any case, spaces allowed before it) selects base64.
  std::string_view mime_view = mime;
  // rfind picks the last ";". Example: "data:text/plain; BASE64,SGk=" gives tail "BASE64", body
  // "Hi" and mime "text/plain".
  if (auto semicolon = mime_view.rfind(';'); semicolon != std::string_view::npos) {
    std::string_view tail = mime_view.substr(semicolon + 1);
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    if (text::ascii_lower(tail) == "base64") {
      auto decoded = forgiving_base64_decode(decoded_text);
      if (!decoded) return std::nullopt;
      body = std::move(*decoded);
      mime.resize(semicolon);
    }
  }
  // A type that is only parameters, such as ";charset=x", gets "text/plain" put in front of it.
  if (!mime.empty() && mime.front() == ';') mime = "text/plain" + mime;
  DataUrl result;
  // Anything that does not parse, including an empty type, falls back to the default.
  result.mime_type = normalise_mime_type(mime).value_or("text/plain;charset=US-ASCII");
  result.body = std::move(body);
  return result;
}

}  // namespace terranox_desktop_lib::http
