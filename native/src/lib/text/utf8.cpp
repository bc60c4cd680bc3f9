/*
 * Decodes, checks, repairs and encodes UTF-8 text. decode_code_point reads one sequence from its
 * lead byte and refuses overlong forms, surrogates and values past U+10FFFF, and is_valid_utf8
 * walks a whole string with it. to_valid_utf8 copies bytes through, using per-lead ranges for the
 * second byte so that each maximal ill-formed subsequence turns into one U+FFFD.
 */
#include "text/utf8.h"

namespace terranox_desktop_lib::text {
namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

std::optional<CodePoint> decode_code_point(std::string_view text, std::size_t at) {
  // at must be below text.size(); the lead is read without a bounds check.
  const auto lead = static_cast<unsigned char>(text[at]);
  // The length comes from the lead's high bits: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
  // gives 4, while continuation bytes or 0xF8 upward give 0. For 0xE2, 0xE2 >> 4 is 14, so the
  // length is 3.
  const std::size_t length = lead < 0x80          ? 1
                             : (lead >> 5) == 6  ? 2
                             : (lead >> 4) == 14 ? 3
                             : (lead >> 3) == 30 ? 4
                                                 : 0;
  // A sequence cut short by the end of the text fails here, before any continuation byte is read.
  if (length == 0 || text.size() - at < length) return std::nullopt;
  char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // The smallest value each length may carry; anything below it is an overlong form, such as C0 80
  // decoding to 0.
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return CodePoint{value, length};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto point = decode_code_point(text, i);
    if (!point) return false;
    i += point->length;
  }
  return true;
}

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
    // Lone continuation bytes, C0, C1 and F5 upward fall to the else branch. E0 and F0 raise the
    // second byte's floor against overlong forms, ED lowers its ceiling against surrogates, and F4
    // lowers it against values past U+10FFFF.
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
      text += kReplacementCharacter;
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
    // Only a whole sequence is copied. For E2 82 'A', E2 and 82 become one U+FFFD and 'A' is read
    // next.
    if (taken == continuation + 1) {
      text.append(bytes.substr(i, taken));
    } else {
      text += kReplacementCharacter;
    }
    i += taken;
  }
  return text;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace terranox_desktop_lib::text
