#pragma once
// Request URLs as the transfers use them: read once by the gate's WHATWG
// parser, handed to libcurl as that parser's serialisation, and only when
// libcurl reads the same host and port out of that text.

#include <optional>
#include <string>
#include <string_view>

#include "http/cookie_jar.h"

namespace terranox_desktop_lib::http {

struct UrlParts {
  std::string url;     // the serialised URL without its fragment; what libcurl gets
  std::string scheme;  // "http" or "https"
  std::string host;    // lower-case ASCII; IPv4 dotted; IPv6 in brackets
  std::string port;    // explicit or the scheme's default
  std::string path;    // "/" at least
  bool has_credentials = false;  // a user name or password in the URL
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
