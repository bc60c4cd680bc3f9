// The `path` header of "plugin:fs|write_file" and "plugin:fs|write_text_file":
// any text through the percent-decoding the service applies. A decoded path
// is UTF-8, each escape took three bytes to one, and the page's own encoding
// of it decodes to it again; a refused one has a broken escape or is not
// UTF-8 once decoded.

#include <string>

#include "fuzz_input.h"
#include "services/common/percent.h"
#include "text/percent.h"
#include "text/utf8.h"

using namespace terranox_desktop_lib;

namespace {

// encodeURIComponent, as the page sends the header.
std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string_view unreserved = "-_.!~*'()";
  std::string out;
  for (const unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || unreserved.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool has_broken_escape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || text::hex_value(text[i + 1]) < 0 || text::hex_value(text[i + 2]) < 0) return true;
    i += 2;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto header = terranox_fuzz::as_text(data, size);
  const auto decoded = services::percent_decode(header);
  if (!decoded) {
    terranox_fuzz::check(has_broken_escape(header) || !text::is_valid_utf8(text::percent_decode(header)),
                         "a refused header has a broken escape or is not UTF-8 once decoded");
    return 0;
  }
  terranox_fuzz::check(!has_broken_escape(header), "a header with a broken escape is refused");
  terranox_fuzz::check(text::is_valid_utf8(*decoded), "a decoded path is UTF-8");
  std::size_t escapes = 0;
  for (char c : header) escapes += c == '%' ? 1 : 0;
  terranox_fuzz::check(decoded->size() + 2 * escapes == header.size(), "each escape is one byte, the rest as sent");
  terranox_fuzz::check(services::percent_decode(encode_uri_component(*decoded)) == decoded,
                       "the page's encoding of a path decodes to that path");
  return 0;
}
