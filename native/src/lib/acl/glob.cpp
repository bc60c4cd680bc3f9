/*
 * Compiles shell-style glob patterns into a flat token list and matches text against it by
 * memoised backtracking over code points. Pattern and text both pass through decode_utf8_lossless,
 * so an invalid byte on either side compares equal only to the same invalid byte. parse turns each
 * wildcard, bracket set or literal into one Token, and the two compile functions differ only in
 * whether the parsed part starts a path component. matches builds a Matcher whose memo table
 * records each (token, position) result, so each pair is decided at most once.
 */
#include "acl/glob.h"

#include <cstdint>

#include "text/utf8.h"

namespace terranox_desktop_lib::acl {
namespace {

using Kind = Glob::Token::Kind;

// Builds a token with no ranges that is not negated; ch stays 0 for every kind except literal.
Glob::Token token(Kind kind, char32_t ch = 0) {
  Glob::Token t;
  t.kind = kind;
  t.ch = ch;
  return t;
}

// Invalid bytes become U+DC80..U+DCFF, which valid UTF-8 cannot produce.
constexpr char32_t kInvalidByteBase = 0xDC00;

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Case folding applies only when both code points are ASCII, e.g. 'A' matches 'a' when
// insensitive, while non-ASCII letters must be identical.
bool chars_equal(char32_t a, char32_t b, bool case_sensitive) {
  if (a == b) return true;
  return !case_sensitive && a < 128 && b < 128 && ascii_lower(a) == ascii_lower(b);
}

bool in_set(const Glob::Token& t, char32_t c, bool case_sensitive) {
  for (const auto& [lo, hi] : t.ranges) {
    if (c >= lo && c <= hi) return true;
    // Folding is tried only for ranges whose bounds are both ASCII letters: with [A-Z] and c =
    // 'q', 'q' lies in 'a'..'z' and matches, while [0-z] gets no folding.
    if (!case_sensitive && c < 128 && is_ascii_letter(lo) && is_ascii_letter(hi)) {
      const char32_t l = ascii_lower(c);
      if (l >= ascii_lower(lo) && l <= ascii_lower(hi)) return true;
    }
  }
  return false;
}

// Holds references to the caller's tokens, decoded text and options, so it must not outlive the
// matches call that builds it.
struct Matcher {
  const std::vector<Glob::Token>& tokens;
  const std::u32string& text;
  const GlobOptions& options;
  // 0 unknown, 1 match, 2 no match, per (token, position).
  std::vector<std::uint8_t> memo;

  bool follows_separator(std::size_t pos) const { return pos == 0 || text[pos - 1] == U'/'; }

  bool run(std::size_t ti, std::size_t pos) {
    // Row-major index where each token row has text.size()+1 slots, so the end-of-text position
    // and the past-last token both have entries.
    const std::size_t slot = ti * (text.size() + 1) + pos;
    if (memo[slot]) return memo[slot] == 1;
    const bool result = step(ti, pos);
    memo[slot] = result ? 1 : 2;
    return result;
  }

  bool step(std::size_t ti, std::size_t pos) {
    // Past the last token, the match succeeds only when all text is consumed.
    if (ti == tokens.size()) return pos == text.size();
    const Glob::Token& t = tokens[ti];
    if (t.kind == Kind::any_sequence || t.kind == Kind::any_recursive) {
      // Tries the empty span first, then each longer span by resuming the rest of the pattern
      // right after character p.
      if (run(ti + 1, pos)) return true;
      for (std::size_t p = pos; p < text.size(); ++p) {
        const char32_t c = text[p];
        // Returning rather than skipping is needed: every longer span, including the final
        // whole-text try, would also contain this leading dot.
        if (options.require_literal_leading_dot && c == U'.' && follows_separator(p)) return false;
        const bool separator = c == U'/';
        if (t.kind == Kind::any_recursive) {
          // Whole components only: resume right after a separator.
          if (!separator) continue;
        } else if (options.require_literal_separator && separator) {
          return false;
        }
        if (run(ti + 1, p + 1)) return true;
      }
      // Everything consumed: the rest of the pattern meets the empty end.
      return run(ti + 1, text.size());
    }
    // Every remaining kind consumes exactly one character, so it fails at the end of the text.
    if (pos == text.size()) return false;
    const char32_t c = text[pos];
    const bool separator = c == U'/';
    bool ok = false;
    switch (t.kind) {
      case Kind::literal:
        ok = chars_equal(c, t.ch, options.case_sensitive);
        break;
      case Kind::any_char:
      case Kind::set:
        if ((options.require_literal_separator && separator) ||
            (options.require_literal_leading_dot && c == U'.' && follows_separator(pos))) {
          return false;
        }
        // The set result is flipped when negated: '[!a]' against 'a' gives true != true, so no
        // match.
        ok = t.kind == Kind::any_char || (in_set(t, c, options.case_sensitive) != t.negated);
        break;
      default:
        break;
    }
    return ok && run(ti + 1, pos + 1);
  }
};

// Appends to out, so tokens already pushed by the caller stay in front; start_component_ok says
// whether index 0 follows a separator. The first malformed construct stops parsing, with the error
// position counted in code points.
bool parse(const std::u32string& p, std::size_t start_component_ok, std::vector<Glob::Token>& out,
           std::string* error) {
  auto fail = [&](std::string message, std::size_t at) {
    if (error) *error = message + " at " + std::to_string(at);
    return false;
  };
  std::size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == U'?') {
      out.push_back(token(Kind::any_char));
      ++i;
    } else if (c == U'*') {
      std::size_t run = 0;
      while (i + run < p.size() && p[i + run] == U'*') ++run;
      // A lone '*' stays within the text as any_sequence; runs of two or more go through the
      // recursive checks.
      if (run == 1) {
        out.push_back(token(Kind::any_sequence));
        i += 1;
        continue;
      }
      const bool after_separator = i == 0 ? start_component_ok != 0 : p[i - 1] == U'/';
      const bool before_separator = i + run == p.size() || p[i + run] == U'/';
      if (run > 2 || !after_separator || !before_separator) {
        return fail("recursive wildcards must form a single path component", i);
      }
      i += run;
      if (i < p.size()) ++i;  // the separator belongs to "**"
      if (out.empty() || out.back().kind != Kind::any_recursive) {
        out.push_back(token(Kind::any_recursive));
      }
    } else if (c == U'[') {
      Glob::Token t = token(Kind::set);
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == U'!') {
        t.negated = true;
        ++j;
      }
      const std::size_t body = j;
      // A "]" right at the start is a member, not the end.
      std::size_t close = body < p.size() ? p.find(U']', body + 1) : std::u32string::npos;
      if (close == std::u32string::npos) return fail("unclosed bracket", i);
      // A range needs a character on both sides of '-' inside the brackets: '[a-c]' gives a..c,
      // while '[a-]' gives the single members 'a' and '-'.
      for (std::size_t k = body; k < close;) {
        if (k + 2 < close && p[k + 1] == U'-') {
          t.ranges.emplace_back(p[k], p[k + 2]);
          k += 3;
        } else {
          t.ranges.emplace_back(p[k], p[k]);
          ++k;
        }
      }
      out.push_back(std::move(t));
      i = close + 1;
    } else {
      out.push_back(token(Kind::literal, c));
      ++i;
    }
  }
  return true;
}

}  // namespace

// A byte that does not start a valid sequence becomes kInvalidByteBase plus the byte, e.g. 0xFF
// becomes U+DCFF, and decoding resumes at the next byte.
std::u32string decode_utf8_lossless(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const auto point = text::decode_code_point(text, i)) {
      out.push_back(point->value);
      i += point->length;
    } else {
      out.push_back(kInvalidByteBase + static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  return out;
}

std::optional<Glob> Glob::compile(std::string_view pattern, std::string* error) {
  Glob g;
  // Passing 1 makes the start of the pattern count as a component start, so a leading '**' is
  // accepted.
  if (!parse(decode_utf8_lossless(pattern), 1, g.tokens_, error)) return std::nullopt;
  return g;
}

std::optional<Glob> Glob::compile_with_literal_prefix(std::string_view literal,
                                                      std::string_view rest, std::string* error) {
  Glob g;
  const std::u32string prefix = decode_utf8_lossless(literal);
  for (char32_t c : prefix) g.tokens_.push_back(token(Kind::literal, c));
  // With prefix '/home/' a leading '**' in rest is accepted; with '/home' it is rejected, since it
  // would join the prefix's last component. An empty prefix counts as a start.
  const bool component_start = prefix.empty() || prefix.back() == U'/';
  if (!parse(decode_utf8_lossless(rest), component_start ? 1 : 0, g.tokens_, error)) {
    return std::nullopt;
  }
  return g;
}

bool Glob::matches(std::string_view text, const GlobOptions& options) const {
  const std::u32string decoded = decode_utf8_lossless(text);
  Matcher m{tokens_, decoded, options, {}};
  // One row per token plus one for the past-last index, each with one slot per position including
  // the end.
  m.memo.assign((tokens_.size() + 1) * (decoded.size() + 1), 0);
  return m.run(0, 0);
}

// Works byte by byte; bytes of multibyte UTF-8 never equal these ASCII characters. ']' becomes
// '[]]', which parse reads as a set whose only member is ']'.
std::string Glob::escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '?' || c == '*' || c == '[' || c == ']') {
      out.push_back('[');
      out.push_back(c);
      out.push_back(']');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace terranox_desktop_lib::acl
