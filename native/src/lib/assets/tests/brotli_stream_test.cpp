/*
 * Checks decompress_brotli against streams made by the fixture's brotli_compress. Sizes around the
 * 4096-byte decode step must round-trip exactly. Empty, truncated, padded, bit-flipped and foreign
 * input must give nothing.
 */
#include <gtest/gtest.h>

#include "assets/brotli_stream.h"
#include "table_fixture.h"

namespace terranox_desktop_lib::assets {
namespace {

using testing::as_text;
using testing::brotli_compress;

// Produces deterministic pseudo-random bytes from a linear congruential generator, taking the top
// byte of each state. The result is hard to compress, so the output spans many decode steps.
std::string pattern_text(std::size_t size) {
  std::string text(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

TEST(BrotliStreamTest, RoundTripsAcrossStepBoundaries) {
  // Covers empty input, one byte, each side of one 4096-byte step, two steps and a large input.
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 300000u}) {
    std::string content = pattern_text(size);
    auto stored = brotli_compress(content);
    auto served = decompress_brotli(stored);
    ASSERT_TRUE(served.has_value()) << size;
    EXPECT_EQ(served->size(), size);
    EXPECT_TRUE(as_text(*served) == content) << size;
  }
}

TEST(BrotliStreamTest, DamagedStreamsGiveNothing) {
  std::string content = pattern_text(20000) + std::string(20000, 'a');
  auto good = brotli_compress(content);

  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0x00);
  auto flipped = good;
  for (std::size_t i = 0; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> stored;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"trailing byte", trailing},
      {"flipped bits", flipped},
      {"not brotli", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decompress_brotli(c.stored).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::assets
