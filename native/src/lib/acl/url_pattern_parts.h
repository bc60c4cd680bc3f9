#pragma once
// Internals of URL patterns: the tokenizer, the pattern parser that turns
// one component's pattern text into parts, and the part matcher.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace terranox_desktop_lib::acl::url_pattern {

struct PatternError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class TokenType {
  open,
  close,
  regexp,
  name,
  ch,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char
};

struct Token {
  TokenType type;
  std::size_t index;  // start in the input, in code points
  std::u32string value;
};

enum class TokenizePolicy { strict, lenient };
std::vector<Token> tokenize(const std::u32string& input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::u32string value;
  Modifier modifier = Modifier::none;
  std::u32string name;
  std::u32string prefix;
  std::u32string suffix;
};

struct ParseOptions {
  std::u32string delimiter;  // "" or one code point
  std::u32string prefix;     // "" or one code point
  bool ignore_case = false;
};

// Throws PatternError. The callback canonicalises fixed text.
using EncodingCallback = std::u32string (*)(const std::u32string&);
std::vector<Part> parse_pattern(const std::u32string& input, const ParseOptions& options,
                                EncodingCallback encode);

std::u32string segment_wildcard_regexp(const ParseOptions& options);
std::u32string generate_pattern_string(const std::vector<Part>& parts, const ParseOptions& options);
// The regular expression text (ECMAScript) and its capture names.
std::string generate_regexp(const std::vector<Part>& parts, const ParseOptions& options,
                            std::vector<std::string>& names);

bool is_valid_name_code_point(char32_t c, bool first);
std::u32string escape_pattern_string(const std::u32string& s);

std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

}  // namespace terranox_desktop_lib::acl::url_pattern
