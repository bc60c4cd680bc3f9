#pragma once
// The default window icon: the logo reduced into a band across the middle
// of a 32 x 32 square, 8-bit RGBA, rows top to bottom.

#include <cstddef>
#include <cstdint>
#include <span>

namespace terranox_desktop_lib::config {

inline constexpr std::uint32_t kDefaultIconSize = 32;
inline constexpr std::size_t kDefaultIconBytes = kDefaultIconSize * kDefaultIconSize * 4;

// An RGBA image over constant pixels; it never owns them.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::span<const std::uint8_t, kDefaultIconBytes> default_icon_rgba();
IconImage default_window_icon();

}  // namespace terranox_desktop_lib::config
