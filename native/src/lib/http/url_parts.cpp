#include "http/url_parts.h"

#include <curl/curl.h>
#include <locale.h>

#include <memory>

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

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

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
  parts.scheme = lower(*scheme);
  parts.host = lower(*host);
  parts.path = path.value_or("/");
  parts.port = port.value_or("");
  result.parts = std::move(parts);
  return result;
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = get_part(u.get(), CURLUPART_SCHEME, 0, nullptr);
  if (!scheme) return std::nullopt;
  return lower(*scheme);
}

ParsedUrl parse_http_url(std::string_view url) {
  UrlHandle u(curl_url());
  if (!u) return {std::nullopt, "out of memory"};
  std::string text(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return {std::nullopt, curl_url_strerror(rc)};
  return finish(u.get());
}

ParsedUrl resolve_http_url(std::string_view base, std::string_view reference) {
  UrlHandle u(curl_url());
  if (!u) return {std::nullopt, "out of memory"};
  std::string base_text(base), reference_text(reference);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base_text.c_str(), 0);
  if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_URL, reference_text.c_str(), 0);
  if (rc != CURLUE_OK) return {std::nullopt, curl_url_strerror(rc)};
  return finish(u.get());
}

CookieUrl cookie_url(const UrlParts& url) {
  return CookieUrl{url.scheme == "https", url.host, url.path};
}

}  // namespace terranox_desktop_lib::http
