/*
 * Turns one Set-Cookie header value into a SetCookie. The part before the first ";" gives the name
 * and value. Each later ";"-separated attribute is split at its first "=", trimmed, and matched by
 * name ignoring ASCII case. Unknown attributes are skipped. A later attribute of the same kind
 * overrides an earlier one, except that an empty Domain or an unparsable Expires or Max-Age leaves
 * the earlier value in place.
 */
#include "http/set_cookie.h"

#include <limits>
#include "text/ascii.h"

namespace terranox_desktop_lib::http {
namespace {

// Trims only spaces and tabs, not other whitespace.
std::string_view trim_wsp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

// Accepts an optional leading "-" followed by digits only, so "+5", "-", "" and "5s" give nothing,
// and "-30" gives -30. Once the result reaches cap, later digits are still checked but no longer
// added, so a very long number stays large and positive without overflowing.
std::optional<long long> parse_max_age(std::string_view value) {
  if (value.empty()) return std::nullopt;
  bool negative = value.front() == '-';
  if (!negative && !(value.front() >= '0' && value.front() <= '9')) return std::nullopt;
  std::string_view digits = negative ? value.substr(1) : value;
  if (digits.empty()) return std::nullopt;
  long long result = 0;
  constexpr long long cap = std::numeric_limits<long long>::max() / 10 - 10;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (result < cap) result = result * 10 + (c - '0');
  }
  return negative ? -result : result;
}

}  // namespace

std::optional<SetCookie> parse_set_cookie(std::string_view header) {
  // With no ";" the whole header is the pair and rest is empty. Otherwise rest keeps its leading
  // ";", which the loop drops on each turn.
  std::size_t semicolon = header.find(';');
  std::string_view pair = header.substr(0, semicolon);
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view{} : header.substr(semicolon);

  // Only the first "=" splits, so "a=b=c" gives name "a" and value "b=c". An empty value is
  // allowed; an empty name is not.
  std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  SetCookie cookie;
  cookie.name = std::string(trim_wsp(pair.substr(0, equals)));
  cookie.value = std::string(trim_wsp(pair.substr(equals + 1)));
  if (cookie.name.empty()) return std::nullopt;
  // Line breaks or NUL could split the Cookie header this goes back out in.
  auto unsafe = [](const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (unsafe(cookie.name) || unsafe(cookie.value)) return std::nullopt;

  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ";"
    std::size_t next = rest.find(';');
    std::string_view av = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);

    // An attribute without "=" gets an empty value, which is all Secure and HttpOnly need.
    std::size_t eq = av.find('=');
    std::string_view name = trim_wsp(av.substr(0, eq));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : trim_wsp(av.substr(eq + 1));

    if (equals_ignoring_case(name, "expires")) {
      if (auto when = parse_cookie_date(value)) cookie.expires = when;
    } else if (equals_ignoring_case(name, "max-age")) {
      if (auto seconds = parse_max_age(value)) cookie.max_age = seconds;
    } else if (equals_ignoring_case(name, "domain")) {
      // An empty Domain is skipped, so any earlier Domain stays.
      if (value.empty()) continue;
      if (value.front() == '.') value.remove_prefix(1);
      cookie.domain = text::ascii_lower(value);
    } else if (equals_ignoring_case(name, "path")) {
      // A Path that is empty or does not start with "/" clears any earlier Path instead of being
      // ignored.
      if (value.empty() || value.front() != '/') {
        cookie.path.reset();
      } else {
        cookie.path = std::string(value);
      }
    } else if (equals_ignoring_case(name, "secure")) {
      cookie.secure = true;
    } else if (equals_ignoring_case(name, "httponly")) {
      cookie.http_only = true;
    } else if (equals_ignoring_case(name, "samesite")) {
      // SameSite keeps its value as written, case included.
      cookie.same_site = std::string(value);
    }
  }
  return cookie;
}

}  // namespace terranox_desktop_lib::http
