#include "assets/text_decoding.h"

namespace terranox_desktop_lib::assets {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t continuation = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (in(lead, 0xC2, 0xDF)) {
      continuation = 1;
    } else if (in(lead, 0xE0, 0xEF)) {
      continuation = 2;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
      continuation = 3;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      text += kReplacement;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; a misfit ends the subsequence
    // and is looked at again as the start of the next.
    std::size_t taken = 1;
    while (taken <= continuation && i + taken < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[i + taken]);
      bool fits = taken == 1 ? in(next, second_low, second_high) : in(next, 0x80, 0xBF);
      if (!fits) break;
      ++taken;
    }
    if (taken == continuation + 1) {
      text.append(bytes.substr(i, taken));
    } else {
      text += kReplacement;
    }
    i += taken;
  }
  return text;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return to_valid_utf8(bytes);
}

}  // namespace terranox_desktop_lib::assets
