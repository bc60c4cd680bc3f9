/*
 * Checks the built-in 32×32 window icon: its dimensions, that its pixels are the constant array
 * itself, and that visible pixels appear only in rows 9 to 22.
 */
#include <gtest/gtest.h>

#include "config/default_icon.h"

namespace terranox_desktop_lib::config {
namespace {

std::uint8_t alpha_at(std::span<const std::uint8_t> rgba, std::size_t row, std::size_t column) {
  // Each pixel takes four bytes, with alpha last. For example, row 1, column 2 reads byte
  // (1*32+2)*4+3 = 139.
  return rgba[(row * kDefaultIconSize + column) * 4 + 3];
}

TEST(DefaultIconTest, SizeAndBand) {
  IconImage icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The context refers to the constant pixels, never a copy.
  EXPECT_EQ(icon.rgba.data(), default_icon_rgba().data());

  std::size_t transparent = 0;
  std::size_t visible_in_band = 0;
  for (std::size_t row = 0; row < 32; ++row) {
    for (std::size_t column = 0; column < 32; ++column) {
      std::uint8_t alpha = alpha_at(icon.rgba, row, column);
      bool in_band = row >= 9 && row <= 22;
      if (!in_band) {
        EXPECT_EQ(alpha, 0) << "row " << row << " column " << column;
      }
      if (alpha == 0) ++transparent;
      if (in_band && alpha != 0) ++visible_in_band;
    }
  }
  // The 18 rows outside the band give 18*32 = 576 transparent pixels. So 712 in total leaves 136
  // transparent pixels among the band's 14*32 = 448.
  EXPECT_EQ(transparent, 712u);
  // The band's first and last rows carry part of the logo.
  std::size_t visible_row9 = 0, visible_row22 = 0;
  for (std::size_t column = 0; column < 32; ++column) {
    visible_row9 += alpha_at(icon.rgba, 9, column) != 0;
    visible_row22 += alpha_at(icon.rgba, 22, column) != 0;
  }
  EXPECT_GT(visible_row9, 0u);
  EXPECT_GT(visible_row22, 0u);
  EXPECT_EQ(visible_in_band, 1024u - 712u);
}

}  // namespace
}  // namespace terranox_desktop_lib::config
