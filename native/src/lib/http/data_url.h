#pragma once
// "data:" URLs, decoded the way the fetch standard's data: URL processor
// does (percent and base64 forms).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terranox_desktop_lib::http {

struct DataUrl {
  std::string mime_type;  // serialised; "text/plain;charset=US-ASCII" by default
  std::vector<std::uint8_t> body;
};

// Nothing when the URL is not a valid data: URL (no comma, bad base64).
std::optional<DataUrl> decode_data_url(std::string_view url);

// Forgiving-base64 decode of the infra standard; nothing on failure.
std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text);

// Parses and serialises a MIME type; nothing when it does not parse.
std::optional<std::string> normalise_mime_type(std::string_view text);

}  // namespace terranox_desktop_lib::http
