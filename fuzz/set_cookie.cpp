// Set-Cookie header values and cookie dates; every line also goes into a jar
// as set by an HTTPS answer, and the jar's file text loads back whole.

#include "http/cookie_date.h"
#include "http/cookie_jar.h"
#include "http/set_cookie.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = terranox_fuzz::as_text(data, size);
  (void)parse_set_cookie(text);
  // A date that parses must lie between the jar's earliest and latest cookie times, and its UTC
  // instant text must read back to that same time.
  if (auto when = parse_cookie_date(text)) {
    terranox_fuzz::check(*when >= earliest_cookie_time() && *when <= latest_cookie_time(),
                         "a cookie date lies in the jar's range");
    const auto instant = format_utc_instant(*when);
    terranox_fuzz::check(parse_utc_instant(instant) == when, "a written instant reads back");
    (void)format_http_date(*when);
  }
  (void)parse_utc_instant(text);

  // A fixed clock gives the storing jar and the reloading jar the same present time.
  const Seconds now{std::chrono::seconds(1'700'000'000)};
  CookieJar jar([now] { return now; });
  const CookieUrl url{true, "api.example.ru", "/api/public/v1/me"};
  std::string_view rest = text;
  // Each line is stored as a Set-Cookie value from an HTTPS answer; an empty line between two line
  // feeds is stored as an empty value.
  while (!rest.empty()) {
    const auto [line, next] = terranox_fuzz::split_line(rest);
    jar.store(url, line);
    rest = next;
  }
  (void)jar.cookie_header(url);
  // The jar's file text must load into a fresh jar that writes it out identically.
  const std::string file = jar.to_file_text();
  CookieJar again([now] { return now; });
  terranox_fuzz::check(again.load_file_text(file), "a jar's file text loads");
  terranox_fuzz::check(again.to_file_text() == file, "a loaded jar writes the same text");
  return 0;
}
