/*
 * Parses URL strings into Url records and turns them back into text, using a
 * character-by-character state machine. parse_url trims bytes up to 0x20 from both ends, replaces
 * invalid UTF-8, removes tabs and newlines, and runs Parser from scheme_start. Parser writes
 * straight into the caller's Url and reads an optional base Url to resolve relative input.
 * parse_url_component starts the same machine at a later state with an override, so a single
 * component of an existing Url can be replaced. Hosts go through parse_host, which picks IPv6,
 * opaque-host or domain handling; domains go through IDNA with a punycode fallback and then IPv4
 * parsing. The PercentEncodeSet tiers decide which bytes each component escapes.
 */
#include "acl/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "acl/glob.h"
#include "acl/punycode.h"
#include "text/ascii.h"
#include "text/percent.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::acl {
namespace {

// Returned by the character accessors past the end of input; being negative, it never equals a
// byte value 0–255.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// Only 'A'..'Z' change, so bytes at or above 0x80 pass through untouched.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Callers test is_ascii_hex first, so only valid hex digits reach the conversion.
int hex_value(int c) { return text::hex_value(static_cast<char>(c)); }

// Each byte that does not belong to a well-formed sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // A failed decode consumes exactly one byte, so the next byte starts a fresh attempt: "\xC3A"
    // becomes U+FFFD followed by "A".
    if (const auto point = text::decode_code_point(bytes, i)) {
      out.append(bytes.substr(i, point->length));
      i += point->length;
    } else {
      out += text::kReplacementCharacter;
      ++i;
    }
  }
  return out;
}

// Bytes below 0x20 and above 0x7E are always escaped, which covers DEL and every byte of a
// multi-byte UTF-8 sequence. The sets nest through recursion: query is inside special_query, and
// query, path, userinfo and component each contain the one before. fragment stands alone.
bool in_encode_set(unsigned char c, PercentEncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case PercentEncodeSet::c0_control:
      return false;
    case PercentEncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case PercentEncodeSet::special_query:
      return in_encode_set(c, PercentEncodeSet::query) || c == '\'';
    case PercentEncodeSet::path:
      return in_encode_set(c, PercentEncodeSet::query) || c == '?' || c == '^' || c == '`' ||
             c == '{' || c == '}';
    case PercentEncodeSet::userinfo:
      return in_encode_set(c, PercentEncodeSet::path) || c == '/' || c == ':' || c == ';' ||
             c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|';
    case PercentEncodeSet::component:
      // The range '$'..'&' takes in '$', '%' and '&'.
      return in_encode_set(c, PercentEncodeSet::userinfo) || (c >= '$' && c <= '&') || c == '+' ||
             c == ',';
  }
  // Reached only for a value outside the enumerators; such a byte is escaped.
  return true;
}

// An opaque host containing any of these bytes is refused. Note that '%' is not in this list.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // Checked on the ASCII result of domain conversion, so a percent-decoded '%' or control byte
  // cannot survive into a domain host.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// Parses one dotted part; nothing on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part fails. "0x"/"0X" selects hex and a leading '0' selects octal; a part that is
  // only a prefix counts as 0. Examples: "0x1F" gives 31, "017" gives 15, "08" fails, and "0x"
  // gives 0.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // No valid part can exceed 2^32, so capping at 2^40 keeps the value too large while stopping
    // uint64 overflow on long digit strings.
    if (value > (1ull << 40)) value = (1ull << 40);  // saturate: already too big
  }
  return value;
}

// Always returns at least one part: "" gives {""}, "a." gives {"a",""}, and "a..b" gives
// {"a","","b"}.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is ignored unless it is the whole domain, so "foo.1." is judged on "1".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // A last label of only digits counts even when it is too large to parse. Otherwise, any label
  // parse_ipv4_number accepts counts, such as "0x1f" or "0x".
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // A single trailing dot is allowed; an empty part anywhere else fails in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part except the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  // Writes the four bytes most significant first as decimal, with no leading zeros.
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

// ---- IPv6 ----

std::optional<std::string> parse_ipv6(std::string_view input) {
  // Returns a bracketed, lowercase, compressed address, or nothing. piece_index is the next 16-bit
  // piece to fill. compress records the piece index where "::" appeared; -1 means none.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto c_at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };
  // A leading colon must be the pair "::"; input such as ":1" fails.
  if (c_at(p) == ':') {
    if (c_at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (c_at(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    // This is the second colon of a "::" in the middle of the address, because the first one was
    // consumed after the previous piece. The skipped piece stays zero.
    if (c_at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    int value = 0, length = 0;
    // At most four hex digits per piece; a fifth digit falls through to the failure at the final
    // else.
    while (length < 4 && is_ascii_hex(c_at(p))) {
      value = value * 16 + hex_value(c_at(p));
      ++p;
      ++length;
    }
    // Embedded IPv4: rewind to the digits just read and re-read them as decimal. This needs room
    // for two pieces, so at most six pieces may come before it.
    if (c_at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c_at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c_at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(c_at(p))) return std::nullopt;
        while (is_ascii_digit(c_at(p))) {
          const int number = c_at(p) - '0';
          // Decimal parts may not have leading zeros ("01" fails), and each must be at most 255.
          // Two parts are packed into one 16-bit piece.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The dotted part must finish the address; anything after it would have failed inside the
      // loop.
      break;
    } else if (c_at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", fails.
      if (c_at(p) == kEof) return std::nullopt;
    } else if (c_at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces written after the "::" to the end. For "1::2", address[0]=1, compress=2 and
  // address[2]=2; the one swap moves 2 into address[7], giving 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  // Serialise, compressing the first longest run of two or more zeros.
  int best_start = -1, best_len = 1;
  // Starting best_len at 1 means only runs of two or more zeros qualify, and the strict '>' keeps
  // the earlier of two equal runs. For 1:0:0:2:0:0:0:3, the run at index 4 wins.
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    // The previous piece has already written its ':', so one more ':' makes "::". At index 0, both
    // colons are written. ignore0 then skips the rest of that zero run.
    if (best_start == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    std::uint16_t v = address[i];
    do {
      // Hex digits are built from the low nibble up, so there are no leading zeros.
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- domains ----

// Symbols and emoji; never noncharacters, specials, private use or the
// replacement character.
bool lenient_code_point(char32_t c) {
  // Code points below U+2000 are refused here; ASCII is handled by the caller before this check.
  // The ranges also exclude surrogates and the BMP private-use area, U+FDD0–U+FDEF, every code
  // point ending in FFFE/FFFF, U+FFF0–U+FFFF and everything from U+F0000 up.
  if (c < 0x2000 || (c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFFF0 && c <= 0xFFFF) || c >= 0xF0000) return false;
  return true;
}

// The IDNA library follows IDNA2008, which refuses symbols and some labels
// the URL standard's lenient processing accepts; encode those label by label.
std::optional<std::string> lenient_domain_to_ascii(const std::string& domain) {
  // Labels are split on '.', U+3002, U+FF0E and U+FF61, and each separator is written as '.'.
  // Empty labels are kept, so dots survive as they are. Any label that fails rejects the whole
  // domain.
  std::u32string points = decode_utf8_lossless(domain);
  std::string out;
  std::u32string label;
  auto flush = [&]() -> bool {
    // An all-ASCII label is lowercased. If it starts with "xn--", it must decode as punycode and
    // must not decode to non-empty pure ASCII.
    const bool ascii = std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
    if (ascii) {
      std::string text;
      for (char32_t c : label) text += ascii_lower(static_cast<char>(c));
      if (text.starts_with("xn--")) {
        auto decoded = punycode_decode(std::string_view(text).substr(4));
        if (!decoded) return false;
        if (!decoded->empty() &&
            std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
          return false;
        }
      }
      out += text;
    } else {
      // In a mixed label, ASCII letters are lowercased and every other code point must pass
      // lenient_code_point before the label is punycode-encoded.
      for (char32_t& c : label) {
        if (c < 0x80) c = static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
        if (c >= 0x80 && !lenient_code_point(c)) return false;
      }
      auto encoded = punycode_encode(label);
      if (!encoded) return false;
      out += "xn--" + *encoded;
    }
    label.clear();
    return true;
  };
  for (char32_t c : points) {
    if (c == U'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
      if (!flush()) return std::nullopt;
      out += '.';
    } else {
      label += c;
    }
  }
  if (!flush()) return std::nullopt;
  return out;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // NUL is a forbidden domain code point, and the IDNA library reads a C
  // string: it would end the host there and drop what follows.
  if (domain.find('\0') != std::string::npos) return std::nullopt;
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // All-ASCII input with no label starting with "xn--" (checked case-insensitively on the
  // lowercased copy) is returned lowercased, without going through IDNA.
  if (ascii) {
    std::string lower = text::ascii_lower(domain);
    bool punycode = false;
    for (auto label : split_dots(lower)) punycode = punycode || label.starts_with("xn--");
    if (!punycode) return lower;
  }
  char* out = nullptr;
  // Nontransitional processing; the result is owned by the unique_ptr, so idn2_free runs on every
  // return path. If IDNA fails, the lenient label-by-label encoder gets a second try.
  const int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
  if (rc == IDN2_OK && out) return text::ascii_lower(out);
  return lenient_domain_to_ascii(domain);
}

// ---- paths ----

bool is_windows_drive_letter(std::string_view s, bool normalized_only) {
  // "C:" always matches. "c|" matches only when normalized_only is false.
  return s.size() == 2 && is_ascii_alpha(s[0]) &&
         (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view rest) {
  // The two characters must also end the input or be followed by '/', '\\', '?' or '#', so "c:x"
  // does not match.
  if (rest.size() < 2 || !is_windows_drive_letter(rest.substr(0, 2), false)) return false;
  if (rest.size() == 2) return true;
  const char c = rest[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Matching is case-insensitive, so "%2E" and ".%2E" count as dot segments.
bool is_single_dot(std::string_view s) { return s == "." || text::ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const auto l = text::ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Each state handles one character in Parser::run. States that rewind the cursor have that same
// character handled again by the next state.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment
};

// Runs the state machine over one prepared input string, filling url_ in place. buffer_ collects
// the current scheme, userinfo, host, port or path segment and is cleared when each of them ends.
// base_ may be null; override_ turns a run into a single-component update. If folded_parent_ is
// given, it is set when a ".." segment is applied.
class Parser {
 public:
  Parser(std::string input, Url& url, const Url* base, UrlStateOverride override, bool* folded_parent = nullptr)
      : s_(std::move(input)), url_(url), base_(base), override_(override), folded_parent_(folded_parent) {}

  bool run(State state);

 private:
  int c() const { return p_ < s_.size() ? static_cast<unsigned char>(s_[p_]) : kEof; }
  int at(std::size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : kEof; }
  std::string_view remaining() const {
    return p_ + 1 <= s_.size() ? std::string_view(s_).substr(p_ + 1) : std::string_view{};
  }
  bool special() const { return url_.is_special(); }
  bool has_override() const { return override_ != UrlStateOverride::none; }
  // "?" opens an empty query and "#" an empty fragment; false for any other.
  bool open_query_or_fragment(int ch, State& state) {
    if (ch == '?') {
      url_.query = "";
      state = State::query;
      return true;
    }
    if (ch == '#') {
      url_.fragment = "";
      state = State::fragment;
      return true;
    }
    return false;
  }
  // Requires base_ to be non-null; it is called only from relative states, which are reached only
  // when a base exists.
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::string s_;
  std::size_t p_ = 0;
  // The Url being built is owned by the caller; fields are written as they are recognised, so a
  // failed run leaves it partly filled.
  Url& url_;
  const Url* base_;
  UrlStateOverride override_;
  bool* folded_parent_;
  std::string buffer_;
  // at_sign_seen_ marks that userinfo was already flushed, inside_brackets_ keeps IPv6 colons from
  // starting a port, and password_token_seen_ sends later userinfo bytes to password.
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
};

bool Parser::run(State state) {
  // The cursor moves on after every step, even at the end of input, where c() yields kEof. "--p_"
  // at position 0 wraps to SIZE_MAX, and the next increment brings it back to 0.
  for (;; ++p_) {
    const int ch = c();
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(ch)) {
          buffer_ += ascii_lower(static_cast<char>(ch));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p_;
        }
        break;
      case State::scheme:
        if (is_ascii_alnum(ch) || ch == '+' || ch == '-' || ch == '.') {
          buffer_ += ascii_lower(static_cast<char>(ch));
        } else if (ch == ':') {
          url_.scheme = buffer_;
          // Special schemes go to authority handling, and a special scheme matching the base's
          // scheme may be relative. A non-special scheme followed by '/' may have an authority;
          // anything else starts an opaque path with one empty segment.
          buffer_.clear();
          if (url_.scheme == "file") {
            state = State::file;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            state = State::special_relative_or_authority;
          } else if (special()) {
            state = State::special_authority_slashes;
          } else if (at(p_ + 1) == '/') {
            state = State::path_or_authority;
            ++p_;
          } else {
            url_.opaque_path = true;
            url_.path = {""};
            state = State::opaque_path;
          }
        } else {
          // Not a scheme after all (including input that ends without ':'). Parsing restarts from
          // position 0 as schemeless input, because the increment wraps SIZE_MAX back to 0.
          buffer_.clear();
          state = State::no_scheme;
          p_ = static_cast<std::size_t>(-1);
        }
        break;
      case State::no_scheme:
        // Without a base, schemeless input fails. A base with an opaque path accepts only a
        // fragment: base "mailto:x" with "#y" gives "mailto:x#y".
        if (!base_ || (base_->opaque_path && ch != '#')) return false;
        if (base_->opaque_path && ch == '#') {
          url_.scheme = base_->scheme;
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          url_.fragment = "";
          state = State::fragment;
        } else if (base_->scheme != "file") {
          state = State::relative;
          --p_;
        } else {
          state = State::file;
          --p_;
        }
        break;
      case State::special_relative_or_authority:
        if (ch == '/' && at(p_ + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state = State::relative;
          --p_;
        }
        break;
      case State::path_or_authority:
        if (ch == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p_;
        }
        break;
      case State::relative:
        url_.scheme = base_->scheme;
        if (ch == '/') {
          state = State::relative_slash;
        } else if (special() && ch == '\\') {
          state = State::relative_slash;
        } else {
          copy_base_authority();
          url_.path = base_->path;
          url_.query = base_->query;
          if (!open_query_or_fragment(ch, state) && ch != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state = State::path;
            --p_;
          }
        }
        break;
      case State::relative_slash:
        if (special() && (ch == '/' || ch == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (ch == '/') {
          state = State::authority;
        } else {
          copy_base_authority();
          state = State::path;
          --p_;
        }
        break;
      case State::special_authority_slashes:
        if (ch == '/' && at(p_ + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state = State::special_authority_ignore_slashes;
          --p_;
        }
        break;
      case State::special_authority_ignore_slashes:
        // Special schemes skip any number of '/' and '\\', so "http:h" and "http:\\\\\\h" both
        // reach the host.
        if (ch != '/' && ch != '\\') {
          state = State::authority;
          --p_;
        }
        break;
      case State::authority:
        if (ch == '@') {
          // A second '@' means the earlier one was part of userinfo. It is prefixed as "%40", so
          // "a:b@c@host" gives username "a" and password "b%40c". The first ':' switches to the
          // password.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (std::size_t i = 0; i < buffer_.size(); ++i) {
            const char b = buffer_[i];
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            auto& target = password_token_seen_ ? url_.password : url_.username;
            percent_encode_append(target, std::string_view(&buffer_[i], 1),
                                  PercentEncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          // Rewinds to the first buffered character (the +1 offsets the loop increment) so the
          // host state reparses those bytes.
          p_ -= buffer_.size() + 1;
          buffer_.clear();
          state = State::host;
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;
      case State::host:
        // Host overrides on file URLs go through file_host, which handles "localhost" and empty
        // hosts.
        if (has_override() && url_.scheme == "file") {
          --p_;
          state = State::file_host;
        } else if (ch == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          // A hostname override does not accept a port.
          if (override_ == UrlStateOverride::hostname) return false;
          // Non-special schemes get an opaque host, special schemes get domain or IP handling.
          auto host = parse_host(buffer_, !special());
          if (!host) return false;
          url_.host = *host;
          buffer_.clear();
          state = State::port;
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\')) {
          --p_;
          // Special schemes need a non-empty host; non-special ones accept an empty opaque host.
          if (special() && buffer_.empty()) return false;
          auto host = parse_host(buffer_, !special());
          if (!host) return false;
          url_.host = *host;
          buffer_.clear();
          state = State::path_start;
          if (has_override()) return true;
        } else {
          if (ch == '[') inside_brackets_ = true;
          if (ch == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(ch);
        }
        break;
      case State::port:
        if (is_ascii_digit(ch)) {
          buffer_ += static_cast<char>(ch);
        } else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\') ||
                   has_override()) {
          if (!buffer_.empty()) {
            std::uint64_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + (d - '0');
              if (port > 65535) return false;
            }
            const auto def = default_port(url_.scheme);
            if (def && *def == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
            // With an override, parsing stops after the port; any trailing non-digit is ignored.
            // Having no digits at all fails.
            if (has_override()) return true;
          }
          if (has_override()) return false;
          state = State::path_start;
          --p_;
        } else {
          return false;
        }
        break;
      case State::file:
        url_.scheme = "file";
        // File URLs always have a host, possibly the empty string.
        url_.host = "";
        if (ch == '/' || ch == '\\') {
          state = State::file_slash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (!open_query_or_fragment(ch, state) && ch != kEof) {
            url_.query.reset();
            // With a file base, relative input replaces the base's last segment. If the input
            // starts with a drive letter, it replaces the whole base path instead.
            if (!starts_with_windows_drive_letter(std::string_view(s_).substr(p_))) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state = State::path;
            --p_;
          }
        } else {
          state = State::path;
          --p_;
        }
        break;
      case State::file_slash:
        if (ch == '/' || ch == '\\') {
          state = State::file_host;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(std::string_view(s_).substr(p_)) &&
                !base_->path.empty() && is_windows_drive_letter(base_->path[0], true)) {
              url_.path.push_back(base_->path[0]);
            }
          }
          state = State::path;
          --p_;
        }
        break;
      case State::file_host:
        if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
          --p_;
          if (!has_override() && is_windows_drive_letter(buffer_, false)) {
            state = State::path;
          } else if (buffer_.empty()) {
            url_.host = "";
            if (has_override()) return true;
            state = State::path_start;
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return false;
            // "localhost" becomes the empty host.
            if (*host == "localhost") host = "";
            url_.host = *host;
            if (has_override()) return true;
            buffer_.clear();
            state = State::path_start;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;
      case State::path_start:
        // Special schemes consume one leading slash or backslash here; the path state then splits
        // on the rest.
        if (special()) {
          state = State::path;
          if (ch != '/' && ch != '\\') --p_;
        } else if (!has_override() && (ch == '?' || ch == '#')) {
          open_query_or_fragment(ch, state);
        } else if (ch != kEof) {
          state = State::path;
          if (ch != '/') --p_;
        } else if (has_override() && !url_.host) {
          url_.path.push_back("");
        }
        break;
      case State::path:
        // A segment ends at end of input, '/', '\\' for special schemes, or '?'/'#' unless an
        // override is active; with an override, those two are escaped into the segment.
        if (ch == kEof || ch == '/' || (special() && ch == '\\') ||
            (!has_override() && (ch == '?' || ch == '#'))) {
          const bool slash = ch == '/' || (special() && ch == '\\');
          // ".." drops the previous segment, and at the end of the path it leaves a trailing empty
          // segment, so "/a/b/.." becomes "/a/". Likewise, "." adds nothing except at the end:
          // "/a/." becomes "/a/".
          if (is_double_dot(buffer_)) {
            if (folded_parent_) *folded_parent_ = true;
            shorten_path(url_);
            if (!slash) url_.path.push_back("");
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path.push_back("");
          } else if (!is_single_dot(buffer_)) {
            // The first segment of a file path is normalized from "c|" to "c:".
            if (url_.scheme == "file" && url_.path.empty() &&
                is_windows_drive_letter(buffer_, false)) {
              buffer_[1] = ':';
            }
            url_.path.push_back(buffer_);
          }
          buffer_.clear();
          open_query_or_fragment(ch, state);
        } else {
          // Bytes are escaped one at a time, so each byte of a UTF-8 sequence becomes its own %XX.
          percent_encode_append(buffer_, std::string_view(&s_[p_], 1), PercentEncodeSet::path);
        }
        break;
      case State::opaque_path:
        // Path index 0 must exist here, which both entry points ensure before starting this state.
        if (open_query_or_fragment(ch, state)) break;
        if (ch == ' ') {
          const int next = at(p_ + 1);
          // A space directly before '?' or '#' is written "%20"; other spaces are kept literal.
          if (next == '?' || next == '#') {
            url_.path[0] += "%20";
          } else {
            url_.path[0] += ' ';
          }
        } else if (ch != kEof) {
          percent_encode_append(url_.path[0], std::string_view(&s_[p_], 1),
                                PercentEncodeSet::c0_control);
        }
        break;
      case State::query:
        // The query is collected whole, then escaped in one pass; special schemes also escape
        // '\''. This writes into *url_.query, which open_query_or_fragment or parse_url_component
        // engage beforehand.
        if ((!has_override() && ch == '#') || ch == kEof) {
          percent_encode_append(
              *url_.query, buffer_,
              special() ? PercentEncodeSet::special_query : PercentEncodeSet::query);
          buffer_.clear();
          if (ch == '#') {
            url_.fragment = "";
            state = State::fragment;
          }
        } else {
          buffer_ += static_cast<char>(ch);
        }
        break;
      case State::fragment:
        if (ch != kEof) {
          // Each byte is escaped on its own and appended to the fragment, which must already be
          // engaged.
          percent_encode_append(*url_.fragment, std::string_view(&s_[p_], 1),
                                PercentEncodeSet::fragment);
        }
        break;
    }
    // Rewinding states move the pointer back; only a pointer at the end stops.
    if (p_ != static_cast<std::size_t>(-1) && p_ >= s_.size()) return true;
  }
}

std::string strip_tabs_and_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch != '\t' && ch != '\n' && ch != '\r') out += ch;
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  // "file" is special but has no default port.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::pathname() const {
  // An opaque path is its single element. Otherwise each segment is prefixed with '/', and an
  // empty path gives "".
  if (opaque_path) return path.empty() ? std::string{} : path[0];
  std::string out;
  for (const auto& segment : path) out += "/" + segment;
  return out;
}

// An engaged but empty query gives "" here, while href still writes a bare '?'.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // '@' is written only when username or password is non-empty, and ':' only when the password
    // is non-empty.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

void percent_encode_append(std::string& out, std::string_view text, PercentEncodeSet set) {
  // Hex digits are uppercase, so a space becomes "%20" and byte 0xC3 becomes "%C3".
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (in_encode_set(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // A leading '[' requires a closing ']'. The inside must be a full IPv6 address, so "[]" fails
  // because no pieces are read.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Opaque hosts keep '%' and printable ASCII as they are; only controls and non-ASCII bytes are
  // escaped.
  if (is_opaque) {
    for (char ch : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
    }
    std::string out;
    percent_encode_append(out, input, PercentEncodeSet::c0_control);
    return out;
  }
  // Domains are percent-decoded before conversion, so "%41" is read as 'A' and then lowercased.
  const std::string domain = to_valid_utf8(text::percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char ch : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  bool folded_parent = false;
  return parse_url(input, base, folded_parent);
}

// folded_parent is reset first and set only when a ".." segment is applied. Trimming happens
// before the UTF-8 repair, so only raw bytes up to 0x20 are removed from the ends.
std::optional<Url> parse_url(std::string_view input, const Url* base, bool& folded_parent) {
  folded_parent = false;
  std::string_view trimmed = input;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) {
    trimmed.remove_prefix(1);
  }
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) {
    trimmed.remove_suffix(1);
  }
  Url url;
  Parser parser(strip_tabs_and_newlines(to_valid_utf8(trimmed)), url, base, UrlStateOverride::none, &folded_parent);
  if (!parser.run(State::scheme_start)) return std::nullopt;
  return url;
}

bool parse_url_component(std::string_view input, Url& url, UrlStateOverride state) {
  // Each override starts at the state that parses that component. UrlStateOverride::none is
  // refused, because a full parse goes through parse_url.
  State start = State::path_start;
  switch (state) {
    case UrlStateOverride::hostname:
      start = State::host;
      break;
    case UrlStateOverride::port:
      start = State::port;
      break;
    case UrlStateOverride::path_start:
      start = State::path_start;
      break;
    case UrlStateOverride::opaque_path:
      start = State::opaque_path;
      break;
    case UrlStateOverride::query:
      start = State::query;
      break;
    case UrlStateOverride::fragment:
      start = State::fragment;
      break;
    case UrlStateOverride::none:
      return false;
  }
  // The query and fragment states append into already-engaged optionals, and the opaque-path state
  // writes into path[0], so those are created here first. No base is used, and the input is not
  // trimmed.
  if (state == UrlStateOverride::query && !url.query) url.query = "";
  if (state == UrlStateOverride::fragment && !url.fragment) url.fragment = "";
  if (state == UrlStateOverride::opaque_path && url.path.empty()) {
    url.opaque_path = true;
    url.path = {""};
  }
  Parser parser(strip_tabs_and_newlines(to_valid_utf8(input)), url, nullptr, state);
  return parser.run(start);
}

}  // namespace terranox_desktop_lib::acl
