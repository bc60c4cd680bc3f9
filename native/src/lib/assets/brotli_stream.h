#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace terranox_desktop_lib::assets {

// Decompresses one complete brotli stream into a new buffer whose initial
// capacity is the stored size. Nothing when the stream is damaged,
// truncated or followed by stray bytes.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored);

}  // namespace terranox_desktop_lib::assets
