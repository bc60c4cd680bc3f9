#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace terranox_desktop_lib::assets {

// The media type a file's first bytes identify (images, audio, video,
// fonts, archives, documents, executables, HTML and XML), or nothing.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// The media type for the text after the last "." of a path (the whole path
// without a "."); unknown extensions give "text/html".
std::string_view content_type_for_extension(std::string_view path);

// The type the embedded-file server sends: the sniffed one, unless the path
// ends in ".svg", else the one the extension gives.
std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace terranox_desktop_lib::assets
