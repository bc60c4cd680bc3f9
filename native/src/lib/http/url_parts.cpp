#include "http/url_parts.h"

#include <curl/curl.h>
#include <locale.h>

#include <memory>
#include "text/ascii.h"

namespace terranox_desktop_lib::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// libcurl converts host names through the C library's multibyte functions,
// which need a UTF-8 character type; set it for this thread only.
class Utf8CharacterType {
 public:
  Utf8CharacterType() {
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8_ != static_cast<locale_t>(0)) previous_ = uselocale(utf8_);
  }
  ~Utf8CharacterType() {
    if (utf8_ != static_cast<locale_t>(0)) {
      uselocale(previous_);
      freelocale(utf8_);
    }
  }
  Utf8CharacterType(const Utf8CharacterType&) = delete;
  Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags, CURLUcode* error) {
  CurlText text;
  CURLUcode rc = curl_url_get(u, part, &text.text, flags);
  if (error != nullptr) *error = rc;
  if (rc != CURLUE_OK || text.text == nullptr) return std::nullopt;
  return std::string(text.text);
}

// What a browser's URL parser would percent-encode in a path or query.
std::string encode_unsafe(std::string_view part, bool path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    bool unsafe = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' ||
                  (path && (c == '`' || c == '{' || c == '}'));
    if (unsafe) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Percent-encodes the path and query of a URL or reference, leaving the
// scheme and authority (whose host libcurl turns into punycode) alone.
std::string encode_after_authority(std::string_view url) {
  std::size_t start = 0;
  if (auto scheme_end = url.find("://"); scheme_end != std::string_view::npos &&
                                         url.find_first_of("/?#") >= scheme_end) {
    start = scheme_end + 3;
  } else if (url.starts_with("//")) {
    start = 2;
  }
  if (start > 0) {
    start = url.find_first_of("/?#", start);
    if (start == std::string_view::npos) return std::string(url);
  }
  std::size_t hash = url.find('#', start);
  std::string_view rest = url.substr(start, hash == std::string_view::npos ? std::string_view::npos
                                                                            : hash - start);
  std::size_t question = rest.find('?');
  std::string out(url.substr(0, start));
  out += encode_unsafe(rest.substr(0, question), true);
  if (question != std::string_view::npos) out += "?" + encode_unsafe(rest.substr(question + 1), false);
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

ParsedUrl finish(CURLU* u) {
  ParsedUrl result;
  Utf8CharacterType utf8;
  CURLUcode rc = CURLUE_OK;
  auto scheme = get_part(u, CURLUPART_SCHEME, 0, &rc);
  if (!scheme) {
    result.error = curl_url_strerror(rc);
    return result;
  }
  // Drop the fragment: it never travels.
  curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
  auto host = get_part(u, CURLUPART_HOST, CURLU_PUNYCODE, &rc);
  if (!host) {
    result.error = curl_url_strerror(rc);
    return result;
  }
  CURLUcode set_rc = curl_url_set(u, CURLUPART_HOST, host->c_str(), 0);
  if (set_rc != CURLUE_OK) {
    result.error = curl_url_strerror(set_rc);
    return result;
  }
  auto whole = get_part(u, CURLUPART_URL, 0, &rc);
  if (!whole) {
    result.error = curl_url_strerror(rc);
    return result;
  }
  auto path = get_part(u, CURLUPART_PATH, 0, nullptr);
  auto port = get_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT, nullptr);
  UrlParts parts;
  parts.url = *whole;
  parts.scheme = text::ascii_lower(*scheme);
  parts.host = text::ascii_lower(*host);
  parts.path = path.value_or("/");
  parts.port = port.value_or("");
  result.parts = std::move(parts);
  return result;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !is_alpha(url.front())) return std::nullopt;
  std::size_t i = 1;
  while (i < url.size() && (is_alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') ||
                            url[i] == '+' || url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i >= url.size() || url[i] != ':') return std::nullopt;
  return text::ascii_lower(std::string(url.substr(0, i)));
}

ParsedUrl parse_http_url(std::string_view url) {
  UrlHandle u(curl_url());
  if (!u) return {std::nullopt, "out of memory"};
  std::string text = encode_after_authority(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return {std::nullopt, curl_url_strerror(rc)};
  return finish(u.get());
}

ParsedUrl resolve_http_url(std::string_view base, std::string_view reference) {
  UrlHandle u(curl_url());
  if (!u) return {std::nullopt, "out of memory"};
  std::string base_text(base), reference_text = encode_after_authority(reference);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base_text.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_URL, reference_text.c_str(), 0);
  if (rc != CURLUE_OK) return {std::nullopt, curl_url_strerror(rc)};
  return finish(u.get());
}

CookieUrl cookie_url(const UrlParts& url) {
  return CookieUrl{url.scheme == "https", url.host, url.path};
}

}  // namespace terranox_desktop_lib::http
