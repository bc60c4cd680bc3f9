/*
 * Keeps cookies in a vector, each tagged with a creation number from next_creation_ that orders
 * eviction, the Cookie header and the file. store parses a Set-Cookie value, derives its expiry,
 * domain and path, and refuses what fails the public-suffix, domain-match, storability or prefix
 * checks; it then inserts, drops expired cookies and evicts beyond the limits. to_file_text writes
 * each unexpired persistent cookie as a JSON record around its Set-Cookie form. load_file_text
 * reads that back through the same parser and the same storability and prefix checks.
 */
#include "http/cookie_jar.h"

#include <libpsl.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "http/set_cookie.h"
#include "text/ascii.h"
#include "text/json_depth.h"
#include "text/json_text.h"
#include "text/utf8.h"

namespace terranox_desktop_lib::http {

Seconds system_clock_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

namespace {

bool is_ip_address(std::string_view host) {
  if (host.find(':') != std::string_view::npos || host.starts_with('[')) return true;
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Controls other than tab would break the Cookie header line; ";" would end
// the cookie early there and in the Set-Cookie form the jar file keeps.
bool is_cookie_text(std::string_view s) {
  const bool unsafe = std::any_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F || c == ';';
  });
  return !unsafe && text::is_valid_utf8(s);
}

// A host in the form the URL parser writes it: lower-case name, IPv4, or
// IPv6 in brackets.
bool is_host_text(std::string_view host) {
  // Upper-case letters fail here, so a cookie or record whose domain is not already lower-case is
  // never kept.
  if (host.empty()) return false;
  if (host.front() == '[') {
    return host.size() > 2 && host.back() == ']' &&
           std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
           });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// Name prefixes (RFC 6265bis 4.1.3): "__Secure-" needs Secure from a secure
// origin; "__Host-" also needs no Domain attribute and Path=/.
bool prefix_rules_hold(const Cookie& c, bool secure_origin, bool domain_attribute) {
  // In store, secure_origin is the request's https scheme; a file record keeps no origin and
  // passes its own Secure flag, with its host-only flag standing in for the Domain attribute.
  if (starts_with_ignoring_case(c.name, "__secure-")) return c.secure && secure_origin;
  if (starts_with_ignoring_case(c.name, "__host-")) {
    return c.secure && secure_origin && !domain_attribute && c.path_from_attribute &&
           c.path == "/";
  }
  return true;
}

// What every stored cookie satisfies, whether it came from an answer or
// from the file; so the file gives back exactly what the jar took.
bool is_storable(const Cookie& c) {
  // The size limit counts name and value together: a 10-byte name with a 4086-byte value fits, but
  // a 4087-byte value is refused.
  return !c.name.empty() && c.name.size() + c.value.size() <= kMaxCookieBytes &&
         is_cookie_text(c.name) && is_cookie_text(c.value) && c.path.starts_with('/') &&
         is_cookie_text(c.path) && is_host_text(c.domain);
}

// Only the three known SameSite values are kept, as written.
std::optional<std::string> known_same_site(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string lower = text::ascii_lower(*value);
  // The original spelling is returned, so "LAX" stays "LAX"; any other value drops the attribute,
  // not the cookie.
  if (lower == "strict" || lower == "lax" || lower == "none") return value;
  return std::nullopt;
}

// The jar file nests an array of records holding arrays and objects.
constexpr std::size_t kJarFileDepth = 3;

// The cookies, in creation order, that the limits leave: from the newest
// back, each domain keeps its newest, then the jar its newest of those.
std::vector<Cookie> newest_within_limits(std::vector<Cookie> cookies) {
  // per_domain counts from the newest back, so of 60 cookies of one domain only its 50 newest are
  // marked; the walk stops once kMaxCookies are marked. The input must be in creation order for
  // "newest" to hold.
  std::unordered_map<std::string_view, std::size_t> per_domain;
  std::vector<bool> keep(cookies.size());
  std::size_t kept = 0;
  for (std::size_t i = cookies.size(); i-- > 0 && kept < kMaxCookies;) {
    if (++per_domain[cookies[i].domain] <= kMaxCookiesPerDomain) {
      keep[i] = true;
      ++kept;
    }
  }
  std::vector<Cookie> out;
  out.reserve(kept);
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    if (keep[i]) out.push_back(std::move(cookies[i]));
  }
  return out;
}

}  // namespace

bool domain_match(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (domain.empty() || host.size() <= domain.size()) return false;
  if (!host.ends_with(domain)) return false;
  if (host[host.size() - domain.size() - 1] != '.') return false;
  return !is_ip_address(host);
}

// Cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx"; indexing at
// cookie_path.size() is in range because equal paths have already returned.
bool path_match(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  if (cookie_path.ends_with('/')) return true;
  return request_path[cookie_path.size()] == '/';
}

// Drops the last segment: "/a/b/c" gives "/a/b", while "/a", an empty path, or one not starting
// with "/" gives "/".
std::string default_cookie_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  std::size_t last = request_path.rfind('/');
  if (last == 0) return "/";
  return std::string(request_path.substr(0, last));
}

struct CookieJar::PublicSuffixes {
  // Owns the context psl_latest returns and frees it once, copying being deleted; the built-in
  // context used as a fallback is not freed here.
  PublicSuffixes() : latest(psl_latest(nullptr)) {}
  ~PublicSuffixes() {
    if (latest != nullptr) psl_free(latest);
  }
  PublicSuffixes(const PublicSuffixes&) = delete;
  PublicSuffixes& operator=(const PublicSuffixes&) = delete;

  bool is_public_suffix(const std::string& domain) const {
    // With neither context available, no domain counts as a public suffix, and only the
    // domain-match check limits a Domain attribute.
    const psl_ctx_t* psl = latest != nullptr ? latest : psl_builtin();
    if (psl == nullptr) return false;
    return psl_is_public_suffix(psl, domain.c_str()) != 0;
  }

  psl_ctx_t* latest;
};

CookieJar::CookieJar(Clock clock)
    : clock_(std::move(clock)), suffixes_(std::make_unique<PublicSuffixes>()) {}

CookieJar::~CookieJar() = default;

void CookieJar::drop_expired(Seconds now) {
  // A cookie expiring exactly at now already counts as expired; a Max-Age of zero or less sets the
  // earliest time, so store removes that cookie here.
  std::erase_if(cookies_, [now](const Cookie& c) { return c.expires && *c.expires <= now; });
}

void CookieJar::insert(Cookie cookie) {
  // Name, domain and path identify a cookie; a replacement keeps the old creation number, so it
  // keeps its place in header order and in eviction.
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  if (same != cookies_.end()) {
    cookie.creation = same->creation;
    *same = std::move(cookie);
  } else {
    cookie.creation = next_creation_++;
    cookies_.push_back(std::move(cookie));
  }
}

void CookieJar::evict_beyond_limits(const std::string& domain) {
  // Finds the lowest creation number among the cookies the predicate picks, by a linear scan on
  // each call.
  auto oldest = [this](auto&& pick) {
    auto found = cookies_.end();
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
      if (pick(*it) && (found == cookies_.end() || it->creation < found->creation)) found = it;
    }
    return found;
  };
  auto of_domain = [&](const Cookie& c) { return c.domain == domain; };
  auto count = static_cast<std::size_t>(std::count_if(cookies_.begin(), cookies_.end(), of_domain));
  // Only the stored domain is counted, since it is the only one that can have grown; the jar-wide
  // limit then removes the oldest cookies of any domain.
  for (; count > kMaxCookiesPerDomain; --count) cookies_.erase(oldest(of_domain));
  while (cookies_.size() > kMaxCookies) cookies_.erase(oldest([](const Cookie&) { return true; }));
}

bool CookieJar::store(const CookieUrl& url, std::string_view set_cookie) {
  auto parsed = parse_set_cookie(set_cookie);
  if (!parsed) return false;
  const Seconds now = clock_();

  Cookie cookie;
  cookie.name = std::move(parsed->name);
  cookie.value = std::move(parsed->value);
  // Max-Age takes precedence over Expires. Comparing delta with the seconds left before
  // latest_cookie_time clamps far expiries without overflowing the addition.
  if (parsed->max_age) {
    long long delta = *parsed->max_age;
    if (delta <= 0) {
      cookie.expires = earliest_cookie_time();
    } else {
      auto limit = latest_cookie_time();
      long long room = (limit - now).count();
      cookie.expires = delta >= room ? limit : now + std::chrono::seconds{delta};
    }
  } else if (parsed->expires) {
    cookie.expires = std::min(*parsed->expires, latest_cookie_time());
  }

  std::string domain = parsed->domain.value_or("");
  // A Domain that is a public suffix is allowed only when it is the request host itself, and it
  // then makes the cookie host-only; for host "example.co.uk", Domain=co.uk refuses the cookie.
  if (!domain.empty() && suffixes_->is_public_suffix(domain)) {
    if (domain == url.host) {
      domain.clear();
    } else {
      return false;
    }
  }
  if (!domain.empty()) {
    // A Domain attribute must cover the request host, and the cookie then also matches that
    // domain's subdomains.
    if (!domain_match(url.host, domain)) return false;
    cookie.host_only = false;
    cookie.domain = domain;
  } else {
    cookie.host_only = true;
    cookie.domain = url.host;
  }

  if (parsed->path) {
    cookie.path = *parsed->path;
    cookie.path_from_attribute = true;
  } else {
    cookie.path = default_cookie_path(url.path);
    cookie.path_from_attribute = false;
  }
  cookie.secure = parsed->secure;
  cookie.http_only = parsed->http_only;
  cookie.same_site = known_same_site(parsed->same_site);
  if (!is_storable(cookie)) return false;
  // The Domain attribute counts as present here even when it was cleared as the host's own public
  // suffix, so such a "__Host-" cookie is refused.
  if (!prefix_rules_hold(cookie, url.secure_scheme, parsed->domain.has_value())) return false;

  const std::string stored_domain = cookie.domain;
  insert(std::move(cookie));
  // Dropping after insert lets a past expiry first replace the matching cookie and then remove it,
  // which deletes it; store still returns true.
  drop_expired(now);
  evict_beyond_limits(stored_domain);
  return true;
}

std::string CookieJar::cookie_header(const CookieUrl& url) const {
  const Seconds now = clock_();
  std::vector<const Cookie*> matching;
  for (const Cookie& c : cookies_) {
    // Expired cookies are skipped but not removed, since this method is const; host-only cookies
    // need the exact host.
    if (c.expires && *c.expires <= now) continue;
    bool host_ok = c.host_only ? url.host == c.domain : domain_match(url.host, c.domain);
    if (!host_ok) continue;
    std::string_view request_path = url.path.empty() ? std::string_view{"/"} : url.path;
    if (!path_match(request_path, c.path)) continue;
    if (c.secure && !url.secure_scheme) continue;
    matching.push_back(&c);
  }
  // Longer paths come first, then earlier creation: a "/a/b" cookie precedes a "/" one, and two
  // "/" cookies keep their creation order.
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->creation < b->creation;
  });
  std::string header;
  for (const Cookie* c : matching) {
    if (!header.empty()) header += "; ";
    header += c->name;
    header += '=';
    header += c->value;
  }
  return header;
}

std::vector<Cookie> CookieJar::cookies() const {
  std::vector<Cookie> out = cookies_;
  std::sort(out.begin(), out.end(),
            [](const Cookie& a, const Cookie& b) { return a.creation < b.creation; });
  return out;
}

namespace {

// This is the Set-Cookie form kept in raw_cookie. On load only its name, value, Secure, HttpOnly
// and SameSite are used; path, domain and expiry come from the record's own fields.
std::string raw_cookie_text(const Cookie& c) {
  std::string raw = c.name + "=" + c.value;
  if (c.http_only) raw += "; HttpOnly";
  if (c.secure) raw += "; Secure";
  if (c.same_site) raw += "; SameSite=" + *c.same_site;
  if (c.path_from_attribute) raw += "; Path=" + c.path;
  if (!c.host_only) raw += "; Domain=" + c.domain;
  if (c.expires) raw += "; Expires=" + format_http_date(*c.expires);
  return raw;
}

std::optional<Cookie> cookie_from_record(const nlohmann::json& record, bool& shape_ok) {
  // shape_ok stays false for a record of the wrong shape, which makes load_file_text reject the
  // whole file. It turns true, with nothing returned, when a well-formed record is only unusable,
  // and that record alone is skipped.
  shape_ok = false;
  if (!record.is_object() || record.size() != 4) return std::nullopt;
  auto raw = record.find("raw_cookie");
  auto path = record.find("path");
  auto domain = record.find("domain");
  auto expires = record.find("expires");
  if (raw == record.end() || path == record.end() || domain == record.end() ||
      expires == record.end()) {
    return std::nullopt;
  }
  if (!raw->is_string() || !path->is_array() || path->size() != 2 || !(*path)[0].is_string() ||
      !(*path)[1].is_boolean()) {
    return std::nullopt;
  }

  Cookie cookie;
  std::optional<Seconds> when;
  if (expires->is_string()) {
    if (*expires != "SessionEnd") return std::nullopt;
  } else if (expires->is_object() && expires->size() == 1 && expires->contains("AtUtc") &&
             (*expires)["AtUtc"].is_string()) {
    // An AtUtc text that parse_utc_instant cannot read leaves shape_ok false, so it rejects the
    // whole file.
    when = parse_utc_instant((*expires)["AtUtc"].get<std::string>());
    if (!when) return std::nullopt;
  } else {
    return std::nullopt;
  }

  bool usable_domain = true;
  if (domain->is_string()) {
    if (*domain != "NotPresent" && *domain != "Empty") return std::nullopt;
    usable_domain = false;
  } else if (domain->is_object() && domain->size() == 1) {
    auto entry = domain->begin();
    const std::string& kind = entry.key();
    const nlohmann::json& host = entry.value();
    if (!host.is_string() || (kind != "HostOnly" && kind != "Suffix")) return std::nullopt;
    cookie.host_only = kind == "HostOnly";
    cookie.domain = host.get<std::string>();
    if (cookie.domain.empty()) usable_domain = false;
  } else {
    return std::nullopt;
  }

  auto parsed = parse_set_cookie(raw->get<std::string>());
  if (!parsed) return std::nullopt;
  shape_ok = true;
  if (!usable_domain) return std::nullopt;  // a record no request can match

  cookie.name = std::move(parsed->name);
  cookie.value = std::move(parsed->value);
  cookie.path = (*path)[0].get<std::string>();
  cookie.path_from_attribute = (*path)[1].get<bool>();
  cookie.expires = when;
  cookie.secure = parsed->secure;
  cookie.http_only = parsed->http_only;
  cookie.same_site = known_same_site(parsed->same_site);
  // A record the jar would not have stored is one it cannot trust.
  if (!is_storable(cookie) || !prefix_rules_hold(cookie, cookie.secure, !cookie.host_only)) {
    return std::nullopt;
  }
  return cookie;
}

}  // namespace

std::string CookieJar::to_file_text() const {
  const Seconds now = clock_();
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Cookie& c : cookies()) {
    // Session cookies and expired ones are left out, so the file keeps persistent cookies only, in
    // creation order.
    if (!c.expires || *c.expires <= now) continue;
    nlohmann::ordered_json record;
    record["raw_cookie"] = raw_cookie_text(c);
    record["path"] = nlohmann::ordered_json::array({c.path, c.path_from_attribute});
    nlohmann::ordered_json domain;
    domain[c.host_only ? "HostOnly" : "Suffix"] = c.domain;
    record["domain"] = std::move(domain);
    nlohmann::ordered_json expires;
    expires["AtUtc"] = format_utc_instant(*c.expires);
    record["expires"] = std::move(expires);
    array.push_back(std::move(record));
  }
  return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool CookieJar::load_file_text(std::string_view text) {
  // The jar is cleared first, so every false return leaves it empty; the depth check runs before
  // parsing and bounds the nesting the parser sees.
  cookies_.clear();
  if (!text::json_depth_within(text, kJarFileDepth)) return false;
  std::vector<Cookie> loaded;
  {
    // Gone before the jar is built: the tree takes many times the file.
    const auto document = text::parse_json_text(text);
    if (document.is_discarded() || !document.is_array()) return false;
    loaded.reserve(document.size());
    for (const auto& record : document) {
      bool shape_ok = false;
      auto cookie = cookie_from_record(record, shape_ok);
      if (!shape_ok) return false;
      if (cookie) loaded.push_back(std::move(*cookie));
    }
  }
  const Seconds now = clock_();
  std::erase_if(loaded, [now](const Cookie& c) { return c.expires && *c.expires <= now; });

  // All records first, as store() would take them one after another: a
  // repeated cookie replaces the earlier record in its place. The limits
  // come once at the end, so a file of any length loads in about linear
  // time. Repeats are found by sorting, without copying any text.
  std::vector<std::size_t> order(loaded.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto key = [&](std::size_t i) { return std::tie(loaded[i].name, loaded[i].domain, loaded[i].path); };
  // The stable sort keeps file order within a key. For records A1, B, A2, group A is [A1, A2]:
  // A2's content moves into A1's slot and A2's slot is marked as a repeat, leaving A2 then B, as
  // store would.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<bool> repeat(loaded.size());
  for (std::size_t first = 0; first < order.size();) {
    std::size_t end = first + 1;
    while (end < order.size() && key(order[end]) == key(order[first])) repeat[order[end++]] = true;
    if (end - first > 1) loaded[order[first]] = std::move(loaded[order[end - 1]]);
    first = end;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (repeat[i]) continue;
    if (kept != i) loaded[kept] = std::move(loaded[i]);
    // Creation numbers continue from next_creation_ in file order, so the order to_file_text wrote
    // is kept and newest_within_limits can walk it from the end.
    loaded[kept++].creation = next_creation_++;
  }
  loaded.resize(kept);
  cookies_ = newest_within_limits(std::move(loaded));
  return true;
}

}  // namespace terranox_desktop_lib::http
