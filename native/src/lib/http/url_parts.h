#pragma once
// Request URLs as the transfers use them: parsed by libcurl, the host in
// its ASCII (punycode) form.

#include <optional>
#include <string>
#include <string_view>

#include "http/cookie_jar.h"

namespace terranox_desktop_lib::http {

struct UrlParts {
  std::string url;     // whole URL, host in ASCII form, no fragment
  std::string scheme;  // lower case
  std::string host;    // lower-case ASCII; IPv6 in brackets
  std::string port;    // explicit or the scheme's default
  std::string path;    // "/" at least for http(s)
};

// The scheme of an absolute URL ("https"), lower case; nothing when the text
// is not an absolute URL.
std::optional<std::string> url_scheme(std::string_view url);

// Parses an absolute http(s) URL; the error text when it cannot.
struct ParsedUrl {
  std::optional<UrlParts> parts;
  std::string error;
};
ParsedUrl parse_http_url(std::string_view url);

// Resolves a Location value against the URL it came with.
ParsedUrl resolve_http_url(std::string_view base, std::string_view reference);

CookieUrl cookie_url(const UrlParts& url);

}  // namespace terranox_desktop_lib::http
