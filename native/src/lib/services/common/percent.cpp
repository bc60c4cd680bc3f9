/*
 * Decodes percent escapes and then refuses the result unless it is valid UTF-8; the file service
 * uses it for the percent-encoded `path` header of writes.
 */
#include "services/common/percent.h"

#include "text/percent.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::services {

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the "%": for "ab%4" at i = 2, i + 2 is 4, equal to the size, so
    // the text is refused.
    if (i + 2 >= text.size()) {
      return std::nullopt;
    }
    const int high = text::hex_value(text[i + 1]);
    const int low = text::hex_value(text[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // For "%C3%A9", 12 * 16 + 3 gives 0xC3 and then 0xA9 follows, a valid two-byte UTF-8 sequence.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!text::is_valid_utf8(out)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace terranox_desktop_lib::services
