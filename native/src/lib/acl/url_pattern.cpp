/*
 * Turns URL pattern text into eight compiled per-component matchers and tests parsed URLs against
 * them. A constructor string is first split by ConstructorStringParser into a UrlPatternInit;
 * process_init then folds in a base URL and strips a trailing ':' or a leading '?' or '#';
 * from_init fills open components with "*" and compiles each one through compile_component. Each
 * compile passes a canonical_* callback that normalises fixed text by running it through the URL
 * parser. A component keeps a std::regex only when some part carries its own expression; otherwise
 * PartMatcher backtracks over the parts directly. test and exec take the eight values from a Url,
 * and every component must match.
 */
#include "acl/url_pattern.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "acl/url_pattern_parts.h"

namespace terranox_desktop_lib::acl {
namespace {

using namespace url_pattern;
using C = UrlComponent;

// protocol_matches_special_scheme runs the protocol pattern against these names, which decides
// both special_scheme_ in the constructor parser and the pathname mode in from_init.
constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp",   "file", "http",
                                                          "https", "ws",   "wss"};

// ---- canonicalisation of fixed text, per component ----

Url special_dummy() {
  // A special scheme with a host makes the component parser treat hostnames and paths under
  // special-URL rules.
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  return url;
}

// Runs the URL parser over `value` from `state` into `url`.
void parse_part(const std::string& value, Url& url, UrlStateOverride state, const char* part) {
  // Turns any parser failure into a PatternError naming the component, which surfaces through the
  // error out-parameter of the public factories.
  if (!parse_url_component(value, url, state)) {
    throw PatternError(std::string("invalid ") + part + " in pattern");
  }
}

std::u32string canonical_protocol(const std::u32string& value) {
  // Empty text stays empty without parsing. Otherwise a whole URL is built so the full parser
  // validates the scheme, e.g. "HTTPS" comes back as "https"; text the scheme state rejects fails
  // here.
  if (value.empty()) return value;
  auto url = parse_url(to_utf8(value) + "://dummy.test");
  if (!url) throw PatternError("invalid protocol in pattern");
  return to_u32(url->scheme);
}

// No parser runs here; the text is only percent-encoded with the userinfo set, so empty text
// yields empty.
std::u32string canonical_userinfo(const std::u32string& value) {
  std::string out;
  percent_encode_append(out, to_utf8(value), PercentEncodeSet::userinfo);
  return to_u32(out);
}

std::u32string canonical_hostname(const std::u32string& value) {
  if (value.empty()) return value;
  Url url = special_dummy();
  // The host is cleared so that only what the hostname state writes is read back; a parse that
  // sets no host yields "".
  url.host.reset();
  parse_part(to_utf8(value), url, UrlStateOverride::hostname, "hostname");
  return to_u32(url.host.value_or(""));
}

// Only hex digits, brackets and colons are accepted, so the A–Z lowering can only touch A–F:
// "[::AB]" becomes "[::ab]". The address is not parsed, so its structure is not checked.
std::u32string canonical_ipv6_hostname(const std::u32string& value) {
  std::u32string out;
  for (char32_t c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != U'[' && c != U']' && c != U':') throw PatternError("invalid IPv6 hostname");
    out += (c >= 'A' && c <= 'Z') ? c + 32 : c;
  }
  return out;
}

std::u32string canonical_port(const std::u32string& value) {
  if (value.empty()) return value;
  Url url;
  parse_part(to_utf8(value), url, UrlStateOverride::port, "port");
  // port_text gives the decimal number, or "" when the parser stored no port.
  return to_u32(url.port_text());
}

std::u32string canonical_pathname(const std::u32string& value) {
  if (value.empty()) return value;
  const bool leading_slash = value[0] == U'/';
  // Text without a leading slash, such as "a b", gets a "/-" prefix so the path-start state sees
  // it as a segment after a first one. "/-a b" serialises as "/-a%20b", and cutting two characters
  // leaves "a%20b". The std::min guards a result shorter than two.
  const std::string modified = (leading_slash ? "" : "/-") + to_utf8(value);
  Url url = special_dummy();
  parse_part(modified, url, UrlStateOverride::path_start, "pathname");
  std::u32string result = to_u32(url.pathname());
  if (!leading_slash) result = result.substr(std::min<std::size_t>(2, result.size()));
  return result;
}

std::u32string canonical_opaque_pathname(const std::u32string& value) {
  if (value.empty()) return value;
  Url url;
  // An empty, non-special Url keeps the parser on the opaque-path rules, so slashes are not
  // treated as separators.
  parse_part(to_utf8(value), url, UrlStateOverride::opaque_path, "pathname");
  return to_u32(url.pathname());
}

std::u32string canonical_search(const std::u32string& value) {
  if (value.empty()) return value;
  Url url;
  // The query is engaged beforehand, so the parser has a query to write into and the dereference
  // below reads it.
  url.query = "";
  parse_part(to_utf8(value), url, UrlStateOverride::query, "search");
  return to_u32(*url.query);
}

std::u32string canonical_hash(const std::u32string& value) {
  if (value.empty()) return value;
  Url url;
  // Engaged for the same reason as the query above.
  url.fragment = "";
  parse_part(to_utf8(value), url, UrlStateOverride::fragment, "hash");
  return to_u32(*url.fragment);
}

// ---- the constructor-string parser ----

enum class ConstructorState {
  // init lasts until a ':' shows there is a protocol; authority only looks ahead to choose between
  // userinfo and hostname; done ends the loop.
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done
};

// Only states that collect text map to a component; init, authority and done give nothing, so
// change_state records no text when leaving them.
std::optional<C> component_of(ConstructorState s) {
  switch (s) {
    case ConstructorState::protocol:
      return C::protocol;
    case ConstructorState::username:
      return C::username;
    case ConstructorState::password:
      return C::password;
    case ConstructorState::hostname:
      return C::hostname;
    case ConstructorState::port:
      return C::port;
    case ConstructorState::pathname:
      return C::pathname;
    case ConstructorState::search:
      return C::search;
    case ConstructorState::hash:
      return C::hash;
    default:
      return std::nullopt;
  }
}

// Declared ahead because its definition follows compile_component, while
// compute_special_scheme_flag needs it.
bool protocol_matches_special_scheme(const std::vector<Part>& parts);

// Walks the lenient token stream one token per step and slices each component's text from
// component_start_ to the current token. change_state records the text of the component being
// left. rewind jumps back to component_start_ to rescan the same tokens under a new state; for
// example, authority scans ahead for '@' and then rewinds into username or hostname.
class ConstructorStringParser {
 public:
  // input_ is held by reference, so the string must outlive run(); parse_constructor_string keeps
  // it as a local for exactly that span.
  explicit ConstructorStringParser(const std::u32string& input)
      : input_(input), tokens_(tokenize(input, TokenizePolicy::lenient)) {}

  UrlPatternInit run() {
    while (index_ < tokens_.size()) {
      // rewind and change_state set increment_ to 0, so the index they choose is not advanced
      // again at the bottom of the loop.
      increment_ = 1;
      if (tokens_[index_].type == TokenType::end) {
        // Reaching the end still in init means no protocol ':' was found and the whole input is
        // relative. It restarts from the first token, chosen by that token: "?q" becomes search
        // with the '?' skipped, and "/a" becomes pathname.
        if (state_ == ConstructorState::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(ConstructorState::hash, 1);
          } else if (is_search_prefix()) {
            change_state(ConstructorState::search, 1);
          } else {
            change_state(ConstructorState::pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == ConstructorState::authority) {
          rewind_and_set(ConstructorState::hostname);
          index_ += increment_;
          continue;
        }
        // Moving to done records the last open component.
        change_state(ConstructorState::done, 0);
        break;
      }
      // Tokens inside '{…}' are skipped, so a ':' or '/' inside a group never switches components.
      // The closing token falls through to step, where is_char ignores it.
      if (tokens_[index_].type == TokenType::open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      step();
      index_ += increment_;
    }
    if (result_[C::hostname] && !result_[C::port]) result_[C::port] = "";
    return result_;
  }

 private:
  void step() {
    switch (state_) {
      case ConstructorState::init:
        // is_char ignores name tokens, so the ':' of ":id" is not taken as a protocol end. The
        // rewind rescans from the start as the protocol.
        if (is_char(index_, U':')) rewind_and_set(ConstructorState::protocol);
        break;
      case ConstructorState::protocol:
        // After "https:", "//" sends the parser into authority and skips all three tokens. A
        // special scheme without slashes, as in "https:a.com", still enters authority after
        // skipping only ':'. Anything else, such as "data:text", goes to the pathname.
        if (is_char(index_, U':')) {
          compute_special_scheme_flag();
          ConstructorState next = ConstructorState::pathname;
          std::size_t skip = 1;
          if (is_char(index_ + 1, U'/') && is_char(index_ + 2, U'/')) {
            next = ConstructorState::authority;
            skip = 3;
          } else if (special_scheme_) {
            next = ConstructorState::authority;
          }
          change_state(next, skip);
        }
        break;
      case ConstructorState::authority:
        // An '@' means userinfo is present, so the rescan starts as username. A '/', '?' or '#'
        // seen first means there is none, and the same tokens become the hostname.
        if (is_char(index_, U'@')) {
          rewind_and_set(ConstructorState::username);
        } else if (is_char(index_, U'/') || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set(ConstructorState::hostname);
        }
        break;
      case ConstructorState::username:
        if (is_char(index_, U':')) {
          change_state(ConstructorState::password, 1);
        } else if (is_char(index_, U'@')) {
          change_state(ConstructorState::hostname, 1);
        }
        break;
      case ConstructorState::password:
        if (is_char(index_, U'@')) change_state(ConstructorState::hostname, 1);
        break;
      case ConstructorState::hostname:
        // The bracket depth keeps the colons of "[::1]" from being read as the port separator.
        if (is_char(index_, U'[')) {
          ++ipv6_depth_;
        } else if (is_char(index_, U']')) {
          --ipv6_depth_;
        } else if (is_char(index_, U':') && ipv6_depth_ == 0) {
          change_state(ConstructorState::port, 1);
        } else if (is_char(index_, U'/')) {
          // A skip of 0 keeps the '/' as the first character of the pathname.
          change_state(ConstructorState::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(ConstructorState::search, 1);
        } else if (is_hash_prefix()) {
          change_state(ConstructorState::hash, 1);
        }
        break;
      case ConstructorState::port:
        if (is_char(index_, U'/')) {
          change_state(ConstructorState::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(ConstructorState::search, 1);
        } else if (is_hash_prefix()) {
          change_state(ConstructorState::hash, 1);
        }
        break;
      case ConstructorState::pathname:
        if (is_search_prefix()) {
          change_state(ConstructorState::search, 1);
        } else if (is_hash_prefix()) {
          change_state(ConstructorState::hash, 1);
        }
        break;
      case ConstructorState::search:
        if (is_hash_prefix()) change_state(ConstructorState::hash, 1);
        break;
      case ConstructorState::hash:
      case ConstructorState::done:
        break;
    }
  }

  // Reads past the end return the last token, which lets look-ahead like index_ + 2 go unchecked;
  // this needs a non-empty token list.
  const Token& safe_token(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  // Only literal character tokens count, so a '*' or a name token with the same text is never a
  // delimiter.
  bool is_char(std::size_t i, char32_t value) const {
    const Token& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::ch || t.type == TokenType::escaped_char ||
           t.type == TokenType::invalid_char;
  }
  // Besides a plain '?', a "?" modifier token counts as the search start unless it follows
  // something it could modify. In "/a?b" it follows the character 'a' and starts the search; in
  // "/:id?" it follows a name and stays an optional marker in the path.
  bool is_search_prefix() const {
    if (is_char(index_, U'?')) return true;
    if (tokens_[index_].value != U"?") return false;
    if (index_ == 0) return true;
    const Token& previous = safe_token(index_ - 1);
    return !(previous.type == TokenType::name || previous.type == TokenType::regexp ||
             previous.type == TokenType::close || previous.type == TokenType::asterisk);
  }
  bool is_hash_prefix() const { return is_char(index_, U'#'); }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set(ConstructorState s) {
    rewind();
    state_ = s;
  }

  // Slices by source positions, so the text keeps raw escapes and group syntax for parse_pattern
  // later. The start goes through safe_token because a skip can push component_start_ past the
  // last token.
  std::string component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return to_utf8(input_.substr(start, end - start));
  }

  // Compiles the protocol text with canonical_protocol and asks whether it could match a special
  // scheme, so "http{s}?" counts as special. A PatternError from this parse propagates out of run.
  void compute_special_scheme_flag() {
    const auto parts =
        parse_pattern(to_u32(component_string()), ParseOptions{}, canonical_protocol);
    special_scheme_ = protocol_matches_special_scheme(parts);
  }

  void change_state(ConstructorState next, std::size_t skip) {
    if (auto c = component_of(state_)) result_[*c] = component_string();
    if (state_ != ConstructorState::init && next != ConstructorState::done) {
      const bool from_authority_part = state_ == ConstructorState::protocol || state_ == ConstructorState::authority ||
                                       state_ == ConstructorState::username || state_ == ConstructorState::password;
      const bool from_before_path =
          from_authority_part || state_ == ConstructorState::hostname || state_ == ConstructorState::port;
      if (from_authority_part &&
          (next == ConstructorState::port || next == ConstructorState::pathname || next == ConstructorState::search ||
           next == ConstructorState::hash) &&
          !result_[C::hostname]) {
        result_[C::hostname] = "";
      }
      if (from_before_path && (next == ConstructorState::search || next == ConstructorState::hash) &&
          !result_[C::pathname]) {
        result_[C::pathname] = special_scheme_ ? "/" : "";
      }
      if ((from_before_path || state_ == ConstructorState::pathname) && next == ConstructorState::hash &&
          !result_[C::search]) {
        result_[C::search] = "";
      }
    }
    state_ = next;
    // skip steps over the delimiter tokens, and the next component starts right after them.
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  const std::u32string& input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // component_start_ and index_ are token indices, not character offsets.
  std::size_t component_start_ = 0, index_ = 0, increment_ = 1;
  int group_depth_ = 0, ipv6_depth_ = 0;
  bool special_scheme_ = false;
  ConstructorState state_ = ConstructorState::init;
};

// ---- matching ----

bool is_line_terminator(char32_t c) {
  // The full wildcard stops at these characters, just as '.' in an ECMAScript regular expression
  // does not match them.
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

// ASCII-only folding: under ignore_case, non-ASCII letters still have to match exactly.
char32_t fold(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Backtracking matcher over parts without custom regular expressions, in
// the priority order the generated regular expression would use.
class PartMatcher {
 public:
  // Only non-fixed parts capture. capture_index_ maps each such part to its slot in order, and the
  // entries for fixed-text parts are never read.
  PartMatcher(const std::vector<Part>& parts, const ParseOptions& options,
              const std::u32string& input)
      : parts_(parts), options_(options), in_(input) {
    for (const auto& p : parts_) {
      if (p.type != PartType::fixed_text) ++groups_;
    }
    captures_.resize(groups_);
    capture_index_.resize(parts_.size());
    int g = 0;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (parts_[i].type != PartType::fixed_text) capture_index_[i] = g++;
    }
  }

  std::optional<std::vector<std::optional<std::u32string>>> run() {
    // Starts at the first part at offset 0; match succeeds only when the last part ends exactly at
    // the end of the input.
    if (!match(0, 0)) return std::nullopt;
    return captures_;
  }

 private:
  bool literal_at(std::size_t pos, const std::u32string& lit) const {
    // An empty literal always matches, so an empty prefix or suffix costs nothing.
    if (pos + lit.size() > in_.size()) return false;
    for (std::size_t i = 0; i < lit.size(); ++i) {
      const char32_t a = in_[pos + i], b = lit[i];
      if (a != b && !(options_.ignore_case && fold(a) == fold(b))) return false;
    }
    return true;
  }

  // End positions a wildcard may reach from `pos`, in priority order.
  std::vector<std::size_t> wildcard_ends(const Part& part, std::size_t pos) const {
    // A segment wildcard runs up to the first delimiter character, or to the end when there is no
    // delimiter. Its ends go shortest first and are never empty: in "ab.c" with "." from 0, the
    // candidate ends are 1 and 2.
    std::size_t limit = pos;
    if (part.type == PartType::segment_wildcard) {
      while (limit < in_.size() &&
             (options_.delimiter.empty() || in_[limit] != options_.delimiter[0])) {
        ++limit;
      }
      std::vector<std::size_t> ends;  // lazy, at least one character
      for (std::size_t e = pos + 1; e <= limit; ++e) ends.push_back(e);
      return ends;
    }
    while (limit < in_.size() && !is_line_terminator(in_[limit])) ++limit;
    std::vector<std::size_t> ends;  // greedy, possibly empty
    for (std::size_t e = limit + 1; e-- > pos;) ends.push_back(e);
    return ends;
  }

  bool match(std::size_t pi, std::size_t pos) {
    if (pi == parts_.size()) return pos == in_.size();
    // Packs the part index into the high 32 bits and the position into the low 32 bits.
    const std::uint64_t key = (static_cast<std::uint64_t>(pi) << 32) | pos;
    // Captures are written only on the success path, so a part and position that failed once fail
    // again; this memo keeps backtracking from repeating work.
    if (failed_.contains(key)) return false;
    if (step(pi, pos)) return true;
    failed_.insert(key);
    return false;
  }

  bool step(std::size_t pi, std::size_t pos) {
    const Part& part = parts_[pi];
    if (part.type == PartType::fixed_text) {
      const std::size_t n = part.value.size();
      // Optional text is tried present first. Repeated text collects the ends of back-to-back
      // occurrences and tries the most repetitions first, down to one for one_or_more or zero
      // otherwise. The n > 0 guard stops empty text from looping forever.
      switch (part.modifier) {
        case Modifier::none:
          return literal_at(pos, part.value) && match(pi + 1, pos + n);
        case Modifier::optional:
          return (literal_at(pos, part.value) && match(pi + 1, pos + n)) || match(pi + 1, pos);
        default: {
          std::vector<std::size_t> ends{pos};
          while (n > 0 && literal_at(ends.back(), part.value)) ends.push_back(ends.back() + n);
          const std::size_t min = part.modifier == Modifier::one_or_more ? 1 : 0;
          for (std::size_t k = ends.size(); k-- > min;) {
            if (match(pi + 1, ends[k])) return true;
          }
          return false;
        }
      }
    }
    const int g = capture_index_[pi];
    const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
    if (single) {
      // The prefix, the wildcard and the suffix must all fit and the rest must match before the
      // capture is written. An optional part can instead be skipped whole, prefix included, which
      // leaves its capture empty.
      if (literal_at(pos, part.prefix)) {
        const std::size_t start = pos + part.prefix.size();
        for (std::size_t end : wildcard_ends(part, start)) {
          if (literal_at(end, part.suffix) && match(pi + 1, end + part.suffix.size())) {
            captures_[g] = in_.substr(start, end - start);
            return true;
          }
        }
      }
      if (part.modifier == Modifier::optional && match(pi + 1, pos)) {
        captures_[g].reset();
        return true;
      }
      return false;
    }
    // A repeated part with no prefix or suffix may not repeat empty text. If it matches zero
    // times, its capture is "" when bare and absent otherwise.
    const bool bare = part.prefix.empty() && part.suffix.empty();
    if (literal_at(pos, part.prefix)) {
      const std::size_t start = pos + part.prefix.size();
      for (std::size_t end : wildcard_ends(part, start)) {
        if (bare && end == start) continue;  // an empty repetition never counts
        if (repeat(pi, start, end)) return true;
      }
    }
    if (part.modifier == Modifier::zero_or_more) {
      if (match(pi + 1, pos)) {
        if (bare) {
          captures_[g] = std::u32string();
        } else {
          captures_[g].reset();
        }
        return true;
      }
    }
    return false;
  }

  // After a repetition ending at `pos`: try one more (greedy), else finish.
  bool repeat(std::size_t pi, std::size_t start, std::size_t pos) {
    // Repetitions are joined by suffix+prefix, and the capture spans all of them including
    // separators. With "/:p+" on "/a/b", the capture starts at 1, ends first at 2, sees "/" and
    // then ends at 4, giving "a/b".
    const Part& part = parts_[pi];
    const std::u32string separator = part.suffix + part.prefix;
    if (literal_at(pos, separator)) {
      const std::size_t next = pos + separator.size();
      for (std::size_t end : wildcard_ends(part, next)) {
        // An empty separator makes next equal pos; skipping an empty repetition there prevents
        // endless recursion.
        if (end == pos) continue;
        if (repeat(pi, start, end)) return true;
      }
    }
    if (literal_at(pos, part.suffix) && match(pi + 1, pos + part.suffix.size())) {
      captures_[capture_index_[pi]] = in_.substr(start, pos - start);
      return true;
    }
    return false;
  }

  const std::vector<Part>& parts_;
  const ParseOptions& options_;
  const std::u32string& in_;
  std::size_t groups_ = 0;
  std::vector<std::optional<std::u32string>> captures_;
  std::vector<int> capture_index_;
  std::unordered_set<std::uint64_t> failed_;
};

// Backslash escapes a regular expression with the "u"/"v" flags accepts.
void validate_regexp_escapes(const std::u32string& value) {
  // A backslash at the end, or one followed by a character outside this list, is rejected before
  // std::regex sees it.
  static constexpr std::u32string_view kAllowed = U"^$\\.*+?()[]{}|/-dDwWsSbBfnrtv0cxukpP123456789";
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != U'\\') continue;
    if (i + 1 >= value.size() || kAllowed.find(value[i + 1]) == std::u32string_view::npos) {
      throw PatternError("invalid escape in regular expression");
    }
    // Skips the escaped character, so "\\\\" counts as one escape.
    ++i;
  }
}

// Named groups inside a part's own expression are not reported and the
// engine lacks them: "(?<x>" becomes "(?:".
std::string drop_inner_group_names(const std::string& regexp) {
  std::string out;
  for (std::size_t i = 0; i < regexp.size(); ++i) {
    // Escapes are copied as pairs, so an escaped "(" is never rewritten.
    if (regexp[i] == '\\' && i + 1 < regexp.size()) {
      out += regexp.substr(i, 2);
      ++i;
      continue;
    }
    // Lookbehinds "(?<=" and "(?<!" are left alone; "(?<y>\d+)" becomes "(?:\d+)". Text with no
    // closing '>' is copied unchanged.
    if (regexp.compare(i, 3, "(?<") == 0 && i + 3 < regexp.size() && regexp[i + 3] != '=' &&
        regexp[i + 3] != '!') {
      const auto close = regexp.find('>', i + 3);
      if (close != std::string::npos) {
        out += "(?:";
        i = close;
        continue;
      }
    }
    out += regexp[i];
  }
  return out;
}

}  // namespace

// regex_match requires the whole value to match, and the name at index i is read from submatch i +
// 1. Without a regex, the PartMatcher captures are read in the same name order.
std::optional<ComponentMatch> UrlPattern::Component::match(const std::string& input) const {
  ComponentMatch result;
  result.input = input;
  if (regex) {
    std::smatch m;
    if (!std::regex_match(input, m, *regex)) return std::nullopt;
    for (std::size_t i = 0; i < group_names.size(); ++i) {
      result.groups[group_names[i]] =
          m[i + 1].matched ? std::optional<std::string>(m[i + 1].str()) : std::nullopt;
    }
    return result;
  }
  const std::u32string text = to_u32(input);
  auto captures = PartMatcher(parts, options, text).run();
  if (!captures) return std::nullopt;
  for (std::size_t i = 0; i < group_names.size(); ++i) {
    const auto& c = (*captures)[i];
    result.groups[group_names[i]] = c ? std::optional<std::string>(to_utf8(*c)) : std::nullopt;
  }
  return result;
}

// The encode callback canonicalises fixed text while parsing, and pattern is regenerated from the
// parts, so pattern_text shows the normalised form.
UrlPattern::Component UrlPattern::compile_component(const std::string& input,
                                                    url_pattern::EncodingCallback encode,
                                                    const url_pattern::ParseOptions& options) {
  Component c;
  c.parts = parse_pattern(to_u32(input), options, encode);
  c.options = options;
  std::string regexp = generate_regexp(c.parts, options, c.group_names);
  const bool custom = std::any_of(c.parts.begin(), c.parts.end(),
                                  [](const Part& p) { return p.type == PartType::regexp; });
  if (custom) {
    for (const auto& p : c.parts) {
      if (p.type == PartType::regexp) validate_regexp_escapes(p.value);
    }
    auto flags = std::regex::ECMAScript;
    regexp = drop_inner_group_names(regexp);
    // icase is added only here; the PartMatcher path uses the ignore_case flag through fold
    // instead.
    if (options.ignore_case) flags |= std::regex::icase;
    try {
      c.regex = std::regex(regexp, flags);
    } catch (const std::regex_error&) {
      throw PatternError("invalid regular expression in pattern");
    }
  }
  c.pattern = to_utf8(generate_pattern_string(c.parts, options));
  return c;
}

namespace {

// Uses default options: case-sensitive and with no delimiter. "*" matches "ftp" and returns true,
// while "data" matches none of the six.
bool protocol_matches_special_scheme(const std::vector<Part>& parts) {
  ParseOptions options;
  std::vector<std::string> names;
  const std::string regexp = generate_regexp(parts, options, names);
  const bool custom = std::any_of(parts.begin(), parts.end(),
                                  [](const Part& p) { return p.type == PartType::regexp; });
  std::optional<std::regex> re;
  if (custom) {
    try {
      re = std::regex(regexp, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      throw PatternError("invalid regular expression in pattern");
    }
  }
  for (auto scheme : kSpecialSchemes) {
    if (re ? std::regex_match(std::string(scheme), *re)
           : PartMatcher(parts, options, to_u32(scheme)).run().has_value()) {
      return true;
    }
  }
  return false;
}

// "/x", an escaped slash "\/" and a group opening with a slash "{/" count as absolute; anything
// else is joined to the base's directory.
bool is_absolute_pathname(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '/') return true;
  if (s.size() < 2) return false;
  return (s[0] == '\\' || s[0] == '{') && s[1] == '/';
}

// Base URL values become literal pattern text, so a "*" or ":" in them cannot act as a wildcard or
// group.
std::string escape_pattern(std::string_view s) { return to_utf8(escape_pattern_string(to_u32(s))); }

UrlPatternInit process_init(const UrlPatternInit& init) {
  UrlPatternInit result;
  auto has = [&](std::initializer_list<C> components) {
    return std::any_of(components.begin(), components.end(),
                       [&](C c) { return init[c].has_value(); });
  };
  std::optional<Url> base;
  if (init.base_url) {
    base = parse_url(*init.base_url);
    if (!base) throw PatternError("invalid base URL");
    if (!init[C::protocol]) result[C::protocol] = escape_pattern(base->scheme);
    if (!has({C::protocol, C::hostname})) result[C::hostname] = escape_pattern(base->hostname());
    // The port is used as it stands, since base->port_text() is a number or empty.
    if (!has({C::protocol, C::hostname, C::port})) result[C::port] = base->port_text();
    if (!has({C::protocol, C::hostname, C::port, C::pathname})) {
      result[C::pathname] = escape_pattern(base->pathname());
    }
    if (!has({C::protocol, C::hostname, C::port, C::pathname, C::search})) {
      result[C::search] = escape_pattern(base->query.value_or(""));
    }
    if (!has({C::protocol, C::hostname, C::port, C::pathname, C::search, C::hash})) {
      result[C::hash] = escape_pattern(base->fragment.value_or(""));
    }
  }
  if (init[C::protocol]) {
    std::string v = *init[C::protocol];
    // "https:" becomes "https", so both spellings give the same pattern.
    if (!v.empty() && v.back() == ':') v.pop_back();
    result[C::protocol] = v;
  }
  for (C c : {C::username, C::password, C::hostname, C::port}) {
    if (init[c]) result[c] = init[c];
  }
  if (init[C::pathname]) {
    std::string v = *init[C::pathname];
    // A relative pathname replaces the last segment of the base path: base "/a/b" with "c" gives
    // "/a/c". A base with an opaque path is not joined.
    if (base && !base->opaque_path && !is_absolute_pathname(v)) {
      const std::string base_path = escape_pattern(base->pathname());
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) v = base_path.substr(0, slash + 1) + v;
    }
    result[C::pathname] = v;
  }
  if (init[C::search]) {
    std::string v = *init[C::search];
    if (!v.empty() && v.front() == '?') v.erase(0, 1);
    result[C::search] = v;
  }
  if (init[C::hash]) {
    std::string v = *init[C::hash];
    if (!v.empty() && v.front() == '#') v.erase(0, 1);
    result[C::hash] = v;
  }
  return result;
}

// A leading "[", an escaped "\[" or a group opening with "{[" selects the IPv6 canonicaliser for
// the hostname.
bool is_ipv6_pattern(std::string_view s) {
  if (s.size() < 2) return false;
  return s[0] == '[' || ((s[0] == '{' || s[0] == '\\') && s[1] == '[');
}

}  // namespace

std::string_view component_name(UrlComponent c) {
  static constexpr std::array<std::string_view, 8> kNames{
      "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};
  // Indexed by enum value; the name order must follow UrlComponent.
  return kNames[static_cast<int>(c)];
}

std::array<std::string, 8> url_component_values(const Url& url) {
  // An absent query or fragment becomes "", so "?" with nothing after it cannot be told from no
  // query at all.
  return {url.scheme,      url.username,   url.password,           url.hostname(),
          url.port_text(), url.pathname(), url.query.value_or(""), url.fragment.value_or("")};
}

std::optional<UrlPatternInit> UrlPattern::parse_constructor_string(
    std::string_view input, std::optional<std::string_view> base_url, std::string* error) {
  try {
    const std::u32string text = to_u32(input);
    UrlPatternInit init = ConstructorStringParser(text).run();
    // A constructor string without a protocol is relative and is accepted only with a base; the
    // base is only attached here, and from_init applies it.
    if (!base_url && !init[C::protocol]) {
      throw PatternError("a relative pattern needs a base URL");
    }
    if (base_url) init.base_url = std::string(*base_url);
    return init;
  } catch (const PatternError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<UrlPattern> UrlPattern::from_init(const UrlPatternInit& init,
                                                UrlPatternOptions options, std::string* error) {
  try {
    UrlPatternInit processed = process_init(init);
    for (C c : kUrlComponents) {
      // Components left open after processing become "*", which matches anything.
      if (!processed[c]) processed[c] = "*";
    }
    const std::string& protocol = *processed[C::protocol];
    if (is_special_scheme(protocol)) {
      const auto port = default_port(protocol);
      // Only a literal special scheme name drops its default port: "https" with "443" becomes "".
      // Pattern text such as "http{s}?" is left as it is.
      if (port && *processed[C::port] == std::to_string(*port)) processed[C::port] = "";
    }
    UrlPattern pattern;
    auto& comps = pattern.components_;
    const ParseOptions plain;
    // Segment wildcards stop at "." in hostnames and at "/" in pathnames. ignore_case reaches only
    // the pathname, search and hash; the protocol, userinfo, hostname and port stay
    // case-sensitive.
    ParseOptions hostname_options;
    hostname_options.delimiter = U".";
    ParseOptions ignore = plain;
    ignore.ignore_case = options.ignore_case;
    ParseOptions pathname_options;
    pathname_options.delimiter = U"/";
    pathname_options.prefix = U"/";
    pathname_options.ignore_case = options.ignore_case;

    comps[0] = compile_component(protocol, canonical_protocol, plain);
    comps[1] = compile_component(*processed[C::username], canonical_userinfo, plain);
    comps[2] = compile_component(*processed[C::password], canonical_userinfo, plain);
    const std::string& hostname = *processed[C::hostname];
    comps[3] = compile_component(
        hostname, is_ipv6_pattern(hostname) ? canonical_ipv6_hostname : canonical_hostname,
        hostname_options);
    comps[4] = compile_component(*processed[C::port], canonical_port, plain);
    // A protocol pattern that could match a special scheme gets the slash-separated pathname
    // rules; otherwise the pathname is treated as opaque.
    if (protocol_matches_special_scheme(comps[0].parts)) {
      comps[5] = compile_component(*processed[C::pathname], canonical_pathname, pathname_options);
    } else {
      comps[5] = compile_component(*processed[C::pathname], canonical_opaque_pathname, ignore);
    }
    comps[6] = compile_component(*processed[C::search], canonical_search, ignore);
    comps[7] = compile_component(*processed[C::hash], canonical_hash, ignore);
    return pattern;
  } catch (const PatternError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<UrlPattern> UrlPattern::from_constructor_string(
    std::string_view input, std::optional<std::string_view> base_url, UrlPatternOptions options,
    std::string* error) {
  // A failure in either step reports through the same error string.
  auto init = parse_constructor_string(input, base_url, error);
  if (!init) return std::nullopt;
  return from_init(*init, options, error);
}

std::optional<std::array<ComponentMatch, 8>> UrlPattern::exec_components(
    const std::array<std::string, 8>& values) const {
  std::array<ComponentMatch, 8> result;
  // Components are checked in URL order, and the first one that fails ends the match.
  for (std::size_t i = 0; i < 8; ++i) {
    auto m = components_[i].match(values[i]);
    if (!m) return std::nullopt;
    result[i] = std::move(*m);
  }
  return result;
}

std::optional<std::array<ComponentMatch, 8>> UrlPattern::exec(const Url& url) const {
  return exec_components(url_component_values(url));
}

bool UrlPattern::test(const Url& url) const {
  // Performs the same checks as exec_components but builds no result.
  const auto values = url_component_values(url);
  for (std::size_t i = 0; i < 8; ++i) {
    if (!components_[i].match(values[i])) return false;
  }
  return true;
}

}  // namespace terranox_desktop_lib::acl
