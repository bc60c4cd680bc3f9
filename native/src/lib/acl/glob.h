#pragma once
// Shell-style glob patterns: "*", "?", "[set]", "[!set]" and "**" as a
// whole path component. Used for window labels, path scopes and opener URLs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terranox_desktop_lib::acl {

struct GlobOptions {
  bool case_sensitive = true;                // false: ASCII letters only
  bool require_literal_separator = false;    // wildcards never match "/"
  bool require_literal_leading_dot = false;  // a component's leading "." only literally
};

class Glob {
 public:
  // Nothing, with `error` set, for a malformed pattern.
  static std::optional<Glob> compile(std::string_view pattern, std::string* error = nullptr);
  // A pattern that matches `text` literally, followed by `rest` as a glob.
  static std::optional<Glob> compile_with_literal_prefix(std::string_view literal,
                                                         std::string_view rest,
                                                         std::string* error = nullptr);

  bool matches(std::string_view text, const GlobOptions& options) const;

  // Wraps the special characters of `text` in brackets.
  static std::string escape(std::string_view text);

  struct Token {
    enum class Kind { literal, any_char, any_sequence, any_recursive, set } kind;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // for sets
  };

 private:
  std::vector<Token> tokens_;
};

// UTF-8 to code points; each invalid byte maps to its own private code point,
// so that matching stays exact.
std::u32string decode_utf8_lossless(std::string_view text);

}  // namespace terranox_desktop_lib::acl
