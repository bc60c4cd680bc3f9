#pragma once
// The cookie store: RFC 6265 storage (5.3) and retrieval (5.4) with
// public-suffix checks, and the text form of the ".cookies" file.
// Not thread-safe; the owner guards it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/cookie_date.h"

namespace terranox_desktop_lib::http {

using Clock = std::function<Seconds()>;
Seconds system_clock_seconds();

// What the jar needs of a request URL: the host in lower-case ASCII form.
struct CookieUrl {
  bool secure_scheme = false;  // https
  std::string host;
  std::string path;  // without query; may be empty
};

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  bool host_only = true;
  std::string path;
  bool path_from_attribute = false;
  std::optional<Seconds> expires;  // nothing: ends with the session
  bool secure = false;
  bool http_only = false;
  std::optional<std::string> same_site;
  std::uint64_t creation = 0;  // order of creation, kept when replaced
};

// The usual bounds of a cookie store; when one is reached the oldest
// cookies (by creation) go first.
inline constexpr std::size_t kMaxCookieBytes = 4096;  // name and value together
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
inline constexpr std::size_t kMaxCookies = 3000;

class CookieJar {
 public:
  explicit CookieJar(Clock clock = system_clock_seconds);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Takes one Set-Cookie value received from url. True when the jar changed
  // (a cookie stored, replaced or removed by an expiry in the past).
  bool store(const CookieUrl& url, std::string_view set_cookie);

  // The Cookie header for a request to url; empty when no cookie matches.
  std::string cookie_header(const CookieUrl& url) const;

  // Unexpired persistent cookies as the compact JSON array of the jar file.
  std::string to_file_text() const;

  // Replaces the content with the cookies of a jar file's text, expired
  // ones and records it cannot trust dropped. False, and the jar empty,
  // when the text is not a jar.
  bool load_file_text(std::string_view text);

  std::vector<Cookie> cookies() const;

 private:
  struct PublicSuffixes;
  void insert(Cookie cookie);
  void evict_beyond_limits(const std::string& domain);
  void drop_expired(Seconds now);

  Clock clock_;
  std::unique_ptr<PublicSuffixes> suffixes_;
  std::vector<Cookie> cookies_;
  std::uint64_t next_creation_ = 1;
};

// RFC 6265 5.1.3 and 5.1.4.
bool domain_match(std::string_view host, std::string_view domain);
bool path_match(std::string_view request_path, std::string_view cookie_path);
std::string default_cookie_path(std::string_view request_path);

}  // namespace terranox_desktop_lib::http
