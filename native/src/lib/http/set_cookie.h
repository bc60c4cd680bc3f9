#pragma once
// Parsing one Set-Cookie header value (RFC 6265, 5.2).

#include <optional>
#include <string>
#include <string_view>

#include "http/cookie_date.h"

namespace terranox_desktop_lib::http {

struct SetCookie {
  std::string name;
  std::string value;
  std::optional<Seconds> expires;           // last valid Expires
  std::optional<long long> max_age;         // last valid Max-Age, in seconds
  std::optional<std::string> domain;        // last non-empty Domain, lower case, no leading "."
  std::optional<std::string> path;          // last Path, when it begins with "/"
  bool secure = false;
  bool http_only = false;
  std::optional<std::string> same_site;
};

// Nothing when the header must be ignored (no "=", empty name, a line
// break or NUL in the name or value).
std::optional<SetCookie> parse_set_cookie(std::string_view header);

}  // namespace terranox_desktop_lib::http
