#pragma once
// Cookie dates: the lenient Expires parser of RFC 6265 (5.1.1) and the
// fixed forms the jar writes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::http {

using Seconds = std::chrono::sys_seconds;

// The latest instant the jar keeps (9999-12-31T23:59:59Z); later expiries
// are clamped to it.
Seconds latest_cookie_time();
// The earliest instant the jar uses (0001-01-01T00:00:00Z).
Seconds earliest_cookie_time();

// Parses a cookie-date; nothing when it is not one.
std::optional<Seconds> parse_cookie_date(std::string_view text);

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string format_http_date(Seconds when);
// "1994-11-06T08:49:37Z"
std::string format_utc_instant(Seconds when);
// Reads the form format_utc_instant writes; nothing for anything else.
std::optional<Seconds> parse_utc_instant(std::string_view text);

}  // namespace terranox_desktop_lib::http
