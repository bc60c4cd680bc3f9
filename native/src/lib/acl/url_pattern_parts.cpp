/*
 * Turns the text of one URL pattern component into a list of parts, then turns those parts back
 * into either an ECMAScript regular expression or canonical pattern text. Tokenizer splits the
 * code points into tokens. In strict mode it throws PatternError on bad syntax; in lenient mode it
 * emits invalid_char tokens instead. PatternParser always tokenizes strictly and folds the tokens
 * into Parts, merging adjacent literal text into one fixed_text part run through the encoding
 * callback. generate_regexp and generate_pattern_string both read those Parts and rely on the
 * parser's rule that a name either starts with a digit (auto-numbered) or is a custom name.
 */
#include "acl/url_pattern_parts.h"

#include <algorithm>

#include "acl/glob.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::acl::url_pattern {
namespace {

// Regexp text that the parser treats as a full wildcard; a group "(.*)" and a bare "*" both end up
// as PartType::full_wildcard with an empty value.
constexpr char32_t kFullWildcard[] = U".*";

bool is_ascii(char32_t c) { return c < 0x80; }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Walks the input once, left to right. index_ is where the current token starts and next_index_ is
// where the following one begins, so add() both records a token and advances. run() moves tokens_
// out, so it is meant to be called once.
class Tokenizer {
 public:
  Tokenizer(const std::u32string& input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::vector<Token> run() {
    while (index_ < input_.size()) {
      next_index_ = index_ + 1;
      const char32_t c = input_[index_];
      if (c == U'*') {
        add(TokenType::asterisk);
      } else if (c == U'+' || c == U'?') {
        add(TokenType::other_modifier);
      } else if (c == U'\\') {
        // A trailing backslash has nothing to escape; in lenient mode the backslash itself becomes
        // an invalid_char and scanning resumes after it.
        if (index_ == input_.size() - 1) {
          error(next_index_, index_);
          continue;
        }
        // The token's value is the escaped code point alone but its index is the backslash, and
        // scanning resumes after both; e.g. "\:" gives escaped_char ":" so it is never read as a
        // name.
        const std::size_t escaped = next_index_;
        next_index_ = escaped + 1;
        add(TokenType::escaped_char, next_index_, escaped, 1);
      } else if (c == U'{') {
        add(TokenType::open);
      } else if (c == U'}') {
        add(TokenType::close);
      } else if (c == U':') {
        // The name runs over valid name code points after the colon, and its first one may not be
        // a digit, so ":1a" has an empty name.
        std::size_t pos = next_index_;
        const std::size_t start = pos;
        while (pos < input_.size() && is_valid_name_code_point(input_[pos], pos == start)) ++pos;
        // An empty name makes the colon an invalid_char in lenient mode, and scanning resumes just
        // after it.
        if (pos <= start) {
          error(start, index_);
          continue;
        }
        add(TokenType::name, pos, start, pos - start);
      } else if (c == U'(') {
        regexp();
      } else {
        add(TokenType::ch);
      }
    }
    // A final end token at the input's length lets the parser finish with require(end).
    tokens_.push_back({TokenType::end, input_.size(), U""});
    return std::move(tokens_);
  }

 private:
  void add(TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
    tokens_.push_back({type, index_, input_.substr(value_pos, value_len)});
    index_ = next;
  }
  // Single-code-point token: its value is input_[index_] and scanning moves on by one.
  void add(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

  // In lenient mode the code point at value_pos becomes an invalid_char and scanning resumes at
  // next.
  void error(std::size_t next, std::size_t value_pos) {
    if (policy_ == TokenizePolicy::strict) throw PatternError("invalid pattern syntax");
    add(TokenType::invalid_char, next, value_pos, 1);
  }

  // Reads a parenthesised regexp whose "(" is at index_. Only ASCII is accepted, the body may not
  // start with "?", an escape must be followed by an ASCII code point, and each nested "(" must be
  // followed by "?". depth counts open parentheses, e.g. "(a(?:b)c)" closes at depth 0 on its last
  // ")" and yields "a(?:b)c".
  void regexp() {
    int depth = 1;
    std::size_t pos = next_index_;
    const std::size_t start = pos;
    while (pos < input_.size()) {
      const char32_t c = input_[pos];
      if (!is_ascii(c) || (pos == start && c == U'?')) {
        error(start, index_);
        return;
      }
      if (c == U'\\') {
        if (pos == input_.size() - 1 || !is_ascii(input_[pos + 1])) {
          error(start, index_);
          return;
        }
        // Skips the backslash and the code point it escapes, so an escaped ")" leaves depth
        // unchanged.
        pos += 2;
        continue;
      }
      if (c == U')') {
        if (--depth == 0) {
          ++pos;
          break;
        }
      } else if (c == U'(') {
        ++depth;
        if (pos == input_.size() - 1 || input_[pos + 1] != U'?') {
          error(start, index_);
          return;
        }
      }
      ++pos;
    }
    // Reaching the end of input with depth above zero means the group was never closed.
    if (depth != 0) {
      error(start, index_);
      return;
    }
    // pos is one past the closing ")", so the length excludes it; e.g. "(\d+)" gives start 1, pos
    // 5, length 3.
    const std::size_t length = pos - start - 1;
    if (length == 0) {
      error(start, index_);
      return;
    }
    // The token's index is the "(" and its value is the body without the parentheses.
    add(TokenType::regexp, pos, start, length);
  }

  // Reference to the caller's string, so the input must outlive the Tokenizer, as it does for the
  // temporary built in tokenize().
  const std::u32string& input_;
  TokenizePolicy policy_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  std::vector<Token> tokens_;
};

// Backslash-escapes every regexp syntax character, "/" included, so literal text matches only
// itself; e.g. "a.b" becomes "a\.b".
std::u32string escape_regexp_string(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s) {
    if (std::u32string_view(U".+*?^${}()[]|/\\").find(c) != std::u32string_view::npos) {
      out += U'\\';
    }
    out += c;
  }
  return out;
}

// A modifier as written in both patterns and regexps; none gives an empty string.
std::u32string modifier_text(Modifier m) {
  switch (m) {
    case Modifier::optional:
      return U"?";
    case Modifier::zero_or_more:
      return U"*";
    case Modifier::one_or_more:
      return U"+";
    case Modifier::none:
      break;
  }
  return U"";
}

// Consumes the strict token list once, front to back. pending_ collects literal text until a
// named, regexp or wildcard part, or the end, forces it out as one fixed_text part.
// segment_wildcard_ is the delimiter-based regexp given to a name with no regexp, and the value
// compared against to recognise segment wildcards.
class PatternParser {
 public:
  PatternParser(const std::u32string& input, const ParseOptions& options, EncodingCallback encode)
      : tokens_(tokenize(input, TokenizePolicy::strict)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::vector<Part> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = consume(TokenType::ch);
      const Token* name_token = consume(TokenType::name);
      const Token* regexp_or_wildcard = consume_regexp_or_wildcard(name_token);
      // A part outside braces: at most one code point, then a name, a regexp or "*". That code
      // point stays as the part's prefix only when it equals options_.prefix; e.g. with prefix
      // "/", "/:id" gives a part with prefix "/", while "-:id" adds "-" to the text before the
      // part.
      if (name_token || regexp_or_wildcard) {
        std::u32string prefix = char_token ? char_token->value : U"";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        flush_pending();
        const Token* modifier = consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, U"", modifier);
        continue;
      }
      // Plain and escaped text only accumulate in pending_.
      const Token* fixed = char_token ? char_token : consume(TokenType::escaped_char);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      // A braced group is text, an optional name, an optional regexp or wildcard, more text, then
      // "}" and an optional modifier; the close is required, so "{a" throws.
      if (consume(TokenType::open)) {
        const std::u32string prefix = consume_text();
        const Token* name = consume(TokenType::name);
        const Token* regexp = consume_regexp_or_wildcard(name);
        const std::u32string suffix = consume_text();
        require(TokenType::close);
        const Token* modifier = consume_modifier();
        add_part(prefix, name, regexp, suffix, modifier);
        continue;
      }
      // No other token can start a part here, so anything but the end token, such as a stray
      // modifier or "}", throws.
      flush_pending();
      require(TokenType::end);
    }
    return std::move(parts_);
  }

 private:
  const Token* consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* consume_modifier() {
    const Token* t = consume(TokenType::other_modifier);
    return t ? t : consume(TokenType::asterisk);
  }
  // A "*" counts as a wildcard only when there is no name, so in ":id*" the asterisk is left for
  // consume_modifier and means zero or more.
  const Token* consume_regexp_or_wildcard(const Token* name) {
    const Token* t = consume(TokenType::regexp);
    if (!name && !t) t = consume(TokenType::asterisk);
    return t;
  }
  void require(TokenType type) {
    if (!consume(type)) throw PatternError("unexpected token in pattern");
  }
  std::u32string consume_text() {
    std::u32string out;
    while (true) {
      const Token* t = consume(TokenType::ch);
      if (!t) t = consume(TokenType::escaped_char);
      if (!t) break;
      out += t->value;
    }
    return out;
  }
  // Turns the accumulated text into one encoded fixed_text part; empty text adds nothing.
  void flush_pending() {
    if (pending_.empty()) return;
    Part part;
    part.value = encode_(pending_);
    pending_.clear();
    parts_.push_back(std::move(part));
  }

  void add_part(const std::u32string& prefix, const Token* name_token, const Token* regexp_token,
                const std::u32string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      modifier = modifier_token->value == U"?"   ? Modifier::optional
                 : modifier_token->value == U"*" ? Modifier::zero_or_more
                                                 : Modifier::one_or_more;
    }
    // A group holding only text and no modifier, e.g. "{abc}", merges into the surrounding literal
    // text.
    if (!name_token && !regexp_token && modifier == Modifier::none) {
      pending_ += prefix;
      return;
    }
    flush_pending();
    // Text with a modifier becomes its own fixed_text part, e.g. "{abc}?", while "{}?" adds
    // nothing.
    if (!name_token && !regexp_token) {
      if (prefix.empty()) return;
      Part part;
      part.value = encode_(prefix);
      part.modifier = modifier;
      parts_.push_back(std::move(part));
      return;
    }
    // A name without a regexp gets the segment wildcard, and "*" maps to the full wildcard.
    std::u32string regexp_value;
    if (!regexp_token) {
      regexp_value = segment_wildcard_;
    } else if (regexp_token->type == TokenType::asterisk) {
      regexp_value = kFullWildcard;
    } else {
      regexp_value = regexp_token->value;
    }
    Part part;
    part.type = PartType::regexp;
    // A regexp written exactly like one of the wildcards is stored as that wildcard type with an
    // empty value, so "(.*)" and "*" parse alike.
    if (regexp_value == segment_wildcard_) {
      part.type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      part.type = PartType::full_wildcard;
      regexp_value.clear();
    }
    part.value = regexp_value;
    if (name_token) {
      part.name = name_token->value;
    } else {
      // Unnamed parts are numbered 0, 1, 2 in order. These names start with a digit, which custom
      // names cannot, and generate_pattern_string uses that to tell the two apart.
      part.name = to_u32(std::to_string(next_numeric_name_++));
    }
    // Names must be unique among non-text parts, so a repeated ":id" throws.
    for (const auto& existing : parts_) {
      if (existing.type != PartType::fixed_text && existing.name == part.name) {
        throw PatternError("duplicate group name in pattern");
      }
    }
    part.prefix = encode_(prefix);
    part.suffix = encode_(suffix);
    part.modifier = modifier;
    parts_.push_back(std::move(part));
  }

  // Token pointers returned by consume() point into this vector, which is not changed after
  // construction.
  std::vector<Token> tokens_;
  // Held by reference, so the caller's options must outlive the parser, as they do in
  // parse_pattern.
  const ParseOptions& options_;
  EncodingCallback encode_;
  std::u32string segment_wildcard_;
  std::vector<Part> parts_;
  std::u32string pending_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
};

}  // namespace

std::u32string to_u32(std::string_view utf8) { return decode_utf8_lossless(utf8); }

// Encodes to UTF-8, except that code points DC80 to DCFF are written as the single raw byte c -
// 0xDC00; e.g. DCFF becomes byte 0xFF.
std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c >= 0xDC80 && c <= 0xDCFF) {
      out += static_cast<char>(c - 0xDC00);  // an invalid byte, kept as it was
    } else {
      text::append_utf8(out, c);
    }
  }
  return out;
}

// Decides whether c may appear in a group name, with first selecting the stricter rule for the
// first code point; digits and the joiners 200C and 200D are allowed only after it.
bool is_valid_name_code_point(char32_t c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$') return true;
  if (!first && (is_ascii_digit(c) || c == 0x200C || c == 0x200D)) return true;
  if (c < 0xAA || c == 0xD7 || c == 0xF7) return false;
  // Beyond ASCII, a close approximation of ID_Start / ID_Continue: letters
  // yes; punctuation, symbols, arrows, shapes, spaces and emoji no.
  if (c >= 0x2000 && c <= 0x2BFF) {
    // Inside 2000 to 2BFF only the ranges 2070 to 209F and 2100 to 218F pass.
    return (c >= 0x2070 && c <= 0x209F) || (c >= 0x2100 && c <= 0x218F);
  }
  // Everything else up to 10FFFF passes except 3000 to 303F, the surrogates D800 to DFFF, FE00 to
  // FE0F, FFF0 to FFFF and 1F000 to 1FAFF.
  return !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xD800 && c <= 0xDFFF) &&
         !(c >= 0xFE00 && c <= 0xFE0F) && !(c >= 0xFFF0 && c <= 0xFFFF) &&
         !(c >= 0x1F000 && c <= 0x1FAFF) && c <= 0x10FFFF;
}

std::vector<Token> tokenize(const std::u32string& input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

std::vector<Part> parse_pattern(const std::u32string& input, const ParseOptions& options,
                                EncodingCallback encode) {
  return PatternParser(input, options, encode).run();
}

// E.g. delimiter "/" gives "[^\/]+?", a lazy run of one or more code points other than the
// delimiter.
std::u32string segment_wildcard_regexp(const ParseOptions& options) {
  return U"[^" + escape_regexp_string(options.delimiter) + U"]+?";
}

// Backslash-escapes the pattern syntax characters so literal text parses back as literal text;
// e.g. "a:b" becomes "a\:b".
std::u32string escape_pattern_string(const std::u32string& s) {
  std::u32string out;
  for (char32_t c : s) {
    if (std::u32string_view(U"+*?:{}()\\").find(c) != std::u32string_view::npos) out += U'\\';
    out += c;
  }
  return out;
}

// Builds a regexp anchored at both ends. It wraps each non-text part's value in one capture group
// and pushes that part's name in the same order.
std::string generate_regexp(const std::vector<Part>& parts, const ParseOptions& options,
                            std::vector<std::string>& names) {
  // "[^]" (any character) is not understood by every engine.
  const std::u32string segment =
      options.delimiter.empty() ? std::u32string(U"[\\s\\S]+?") : segment_wildcard_regexp(options);
  std::u32string result = U"^";
  for (const auto& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        // Optional or repeated text is wrapped in a non-capturing group, e.g. "(?:abc)?".
        result += U"(?:" + escape_regexp_string(part.value) + U")" + modifier_text(part.modifier);
      }
      continue;
    }
    names.push_back(to_utf8(part.name));
    std::u32string value = part.value;
    if (part.type == PartType::segment_wildcard) value = segment;
    if (part.type == PartType::full_wildcard) value = kFullWildcard;
    const std::u32string prefix = escape_regexp_string(part.prefix);
    const std::u32string suffix = escape_regexp_string(part.suffix);
    // single means the value occurs at most once; zero_or_more and one_or_more repeat it.
    const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += U"(" + value + U")" + modifier_text(part.modifier);
      } else {
        // The modifier sits inside the capture, so one group holds the whole repeated run.
        result += U"((?:" + value + U")" + modifier_text(part.modifier) + U")";
      }
    } else if (single) {
      result +=
          U"(?:" + prefix + U"(" + value + U")" + suffix + U")" + modifier_text(part.modifier);
    } else {
      // Repeats put the suffix and prefix between items, all inside one capture; e.g. prefix "/",
      // the segment value and "+" give "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", so "/a/b" captures
      // "a/b".
      result += U"(?:" + prefix + U"((?:" + value + U")(?:" + suffix + prefix + U"(?:" + value +
                U"))*)" + suffix + U")";
      // For zero or more, the whole prefixed group becomes optional.
      if (part.modifier == Modifier::zero_or_more) result += U"?";
    }
  }
  result += U"$";
  return to_utf8(result);
}

// Writes the parts back as pattern text that parses to the same parts, adding braces or a
// backslash where plain text would run into a neighbouring part.
std::u32string generate_pattern_string(const std::vector<Part>& parts,
                                       const ParseOptions& options) {
  std::u32string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
      } else {
        result += U"{" + escape_pattern_string(part.value) + U"}" + modifier_text(part.modifier);
      }
      continue;
    }
    // Auto-numbered names start with a digit and are not written out; a custom name is written as
    // ":name".
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // Braces are needed for any suffix, and for any prefix other than options.prefix, because only
    // that one code point is taken as a prefix outside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare ":id" would absorb following text that starts with a name code point, or take a
    // following unnamed group as its regexp; e.g. ":id" followed by fixed "x" is written "{:id}x".
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(next->value[0], false);
      } else {
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // If the previous text ends with the prefix code point, an unprefixed part written right after
    // it would parse back with that code point as its prefix; e.g. fixed "a/" then ":id" is
    // written "a/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += U"{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += U":" + part.name;
    if (part.type == PartType::regexp) {
      result += U"(" + part.value + U")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += U"(" + segment_wildcard_regexp(options) + U")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" is used only where it cannot read as a modifier of the part before it;
      // otherwise the wildcard is written "(.*)".
      if (!custom_name &&
          (!previous || previous->type == PartType::fixed_text ||
           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += U"*";
      } else {
        result += U"(" + std::u32string(kFullWildcard) + U")";
      }
    }
    // A suffix starting with a name code point would extend the name, so that code point is
    // escaped; e.g. name "id" with suffix "x" gives "{:id\x}".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(part.suffix[0], false)) {
      result += U"\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += U"}";
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace terranox_desktop_lib::acl::url_pattern
