/*
 * Forwards to the text library; percent decoding runs before UTF-8 repair, so escaped ill-formed
 * bytes get replaced too.
 */
#include "assets/text_decoding.h"

#include "text/percent.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::assets {

std::string to_valid_utf8(std::string_view bytes) { return text::to_valid_utf8(bytes); }

std::string percent_decode(std::string_view text) { return text::to_valid_utf8(text::percent_decode(text)); }

}  // namespace terranox_desktop_lib::assets
