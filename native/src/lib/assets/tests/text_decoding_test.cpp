/*
 * Table tests for to_valid_utf8 and percent_decode, comparing exact byte output.
 */
#include <gtest/gtest.h>

#include "assets/text_decoding.h"

namespace terranox_desktop_lib::assets {
namespace {

constexpr const char* kFFFD = "\xEF\xBF\xBD";

TEST(TextDecodingTest, ReplacesIllFormedUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = kFFFD;
  // One replacement per maximal ill-formed subsequence: a truncated but valid prefix collapses to
  // one, while bytes that can never start or continue a sequence are replaced one by one; an
  // embedded NUL passes through.
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"Терранокс — €𝄞", "Терранокс — €𝄞"},
      {"\xFF", r},
      {"a\x80" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                    // overlong lead
      {"\xE0\x80\x80", r + r + r},            // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},            // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
      {"\xE2\x82", r},                        // truncated at the end
      {"\xE2\x82" "A", r + "A"},              // cut short, next byte kept
      {"\xF0\x9F\x98", r},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
  }
}

TEST(TextDecodingTest, PercentDecoding) {
  struct Case {
    const char* in;
    std::string out;
  };
  // Hex digits match in either case; a '%' without two hex digits after it stays literal; decoded
  // bytes that are not UTF-8 are replaced.
  const Case cases[] = {
      {"/%69ndex.html", "/index.html"},
      {"/a%20b", "/a b"},
      {"/%D0%A2", "/Т"},
      {"/%d0%a2", "/Т"},
      {"/%FF", std::string("/") + kFFFD},
      {"/100%", "/100%"},
      {"/%4", "/%4"},
      {"/%zz", "/%zz"},
      {"/%252F", "/%2F"},  // decoded once only
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::assets
