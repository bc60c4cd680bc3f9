#include <gtest/gtest.h>

#include "text/ascii.h"
#include "text/control_escape.h"
#include "text/json_depth.h"
#include "text/json_text.h"
#include "text/percent.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::text {
namespace {

TEST(Ascii, ChangesOnlyLatinLetters) {
  EXPECT_EQ(ascii_lower("Content-Type: ÄБ"), "content-type: ÄБ");
  EXPECT_EQ(ascii_upper("get ÿ"), "GET ÿ");
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  };
  const Case cases[] = {
      {"", 0, true},
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[{"b":[]}]})", 4, true},
      {R"({"a":[{"b":[]}]})", 3, false},
      {R"(["[[[[", "{{{{"])", 1, true},
      {R"(["\\"[["])", 1, false},  // an escaped backslash does not hide the closing quote
      {R"(["\"[[" ])", 1, true},    // an escaped quote keeps the string open
      {"]]]][", 1, true},                // stray closers never go below zero
      {std::string(100000, '[') + std::string(100000, ']'), kMaxJsonDepth, false},
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), kMaxJsonDepth, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text.substr(0, 40) << " limit " << c.limit;
  }
}

TEST(JsonText, ANulAnywhereMakesTheTextInvalid) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"theme":"dark"})", true},
      {" [1, 2] \n", true},
      {"{\"theme\":\"dark\"}\0{\"garbage\":[[["s, false},
      {"{\"theme\":\"dark\"}\0"s, false},
      {"\0{}"s, false},
      {"{\"a\":\"x\0y\"}"s, false},
      {R"({"a":"x\u0000y"})", true},  // escaped, the NUL is part of the value
      {"{\"theme\":\"dark\"} {}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json_text(c.text);
    EXPECT_EQ(!parsed.is_discarded(), c.valid) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(parse_json_text(R"({"a":"x\u0000y"})")["a"].get<std::string>(), std::string("x\0y", 3));
}

TEST(Percent, DecodesEscapesAndKeepsMalformedOnes) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"a%20b%3a%7C", "a b:|"}, {"100%", "100%"},       {"%2", "%2"},
      {"%g0", "%g0"},           {"%%41", "%A"},         {"%00", std::string(1, '\0')},
      {"%FF", "\xFF"},          {"%D0%B0", "\xD0\xB0"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
  EXPECT_EQ(hex_value('f'), 15);
  EXPECT_EQ(hex_value('G'), -1);
}

TEST(Utf8, ValidatesTheShortestFormOfScalarValues) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xD0\xB0\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // а € 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC0\xAF", false},                             // overlong "/"
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"\xE2\x82", false},  // cut short
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, DecodesAndEncodesCodePoints) {
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, c);
    const auto point = decode_code_point(bytes, 0);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->value, c);
    EXPECT_EQ(point->length, bytes.size());
  }
  EXPECT_FALSE(decode_code_point("a\xC3", 1));
}

TEST(Utf8, ReplacesEachMaximalIllFormedRunOnce) {
  EXPECT_EQ(to_valid_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("\xD0\xB0"), "\xD0\xB0");
}

TEST(ControlEscape, EveryControlCharacterBecomesAVisibleEscape) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain ASCII, a \\ and \"quotes\"", "plain ASCII, a \\ and \"quotes\""},
      {"Терранокс — €, 😀", "Терранокс — €, 😀"},
      {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
      {"nul\0end"s, "nul\\x00end"},
      {"\x01\x1b[31mred\x1f", "\\x01\\x1b[31mred\\x1f"},
      {"del\x7f", "del\\x7f"},
      // C1 as code points: NEL, CSI and the last of them; U+00A0 is not one.
      {"\xC2\x80 \xC2\x85 \xC2\x9B \xC2\x9F \xC2\xA0", "\\u0080 \\u0085 \\u009b \\u009f \xC2\xA0"},
      // Bytes that are not UTF-8, one escape each: a lone CSI byte, a cut
      // sequence, an overlong slash, a surrogate.
      {"\x9b" "31m", "\\x9b31m"},
      {"a\xE2\x82", "a\\xe2\\x82"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      // Separators and bidirectional controls split or reorder a line in a
      // viewer; their neighbours are plain characters.
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"\u202A\u202B\u202C\u202D\u202Eevil", "\\u202a\\u202b\\u202c\\u202d\\u202eevil"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u2027 \u202F \u2065 \u206A \u200F", "\u2027 \u202F \u2065 \u206A \u200F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    const auto escaped = escape_controls(c.text);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_EQ(escape_controls(escaped), escaped) << "a second pass changes nothing";
    EXPECT_FALSE(has_control_character(escaped));
  }
}

TEST(ControlEscape, FindsControlCharactersAsUtf8Reads) {
  using namespace std::string_literals;
  for (const std::string& text : {"\0"s, "a\nb"s, "\x1b"s, "\x7f"s, "\xC2\x85"s, "\xC2\x9F"s}) {
    EXPECT_TRUE(has_control_character(text)) << escape_controls(text);
  }
  // A name may hold a separator or a bidirectional control; shown, it is
  // escaped.
  for (const std::string& text :
       {""s, "Загрузки"s, "\xC2\xA0"s, "\x85"s, "\xE2\x82"s, "a\\b"s, "\u2028"s, "\u202E"s, "\u2069"s}) {
    EXPECT_FALSE(has_control_character(text)) << escape_controls(text);
  }
}

// A byte that starts a sequence the text does not finish is one byte: the
// control right after it is still seen and escaped.
TEST(ControlEscape, AnInvalidByteDoesNotHideTheControlAfterIt) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"\xFF\x1b[2J", "\\xff\\x1b[2J"},
      {"\xFF\0"s, "\\xff\\x00"},
      {"\xE2\x1b", "\\xe2\\x1b"},
      {"\xE2\x82\0x"s, "\\xe2\\x82\\x00x"},
      {"\xF0\x9F\x98\n", "\\xf0\\x9f\\x98\\n"},
      {"\xC2\xC2\x9B", "\\xc2\\u009b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_TRUE(has_control_character(c.text));
    EXPECT_EQ(escape_controls(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::text
