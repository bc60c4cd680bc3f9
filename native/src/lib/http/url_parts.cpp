/*
 * Turns URL text into UrlParts. The gate's acl parser reads the text, then finish keeps only http
 * and https URLs that have a host, drops the fragment, and records the serialised form, scheme,
 * host, port and path. libcurl's own URL parser then reads that serialised text back, and it must
 * find the same scheme, host and port. resolve_http_url parses the base first, so a bad base fails
 * before the reference is read. url_scheme is a lighter check that only finds an absolute URL's
 * scheme.
 */
#include "http/url_parts.h"

#include <curl/curl.h>

#include <memory>

#include "acl/url.h"
#include "text/ascii.h"

namespace terranox_desktop_lib::http {
namespace {

// Lets a unique_ptr free a libcurl URL handle with curl_url_cleanup.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a string that libcurl allocated and frees it with curl_free on every return path of
// curl_part.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// One part of a parsed libcurl URL, or nothing when libcurl reports an error or gives no text for
// that part.
std::optional<std::string> curl_part(CURLU* u, CURLUPart part, unsigned flags) {
  CurlText text;
  if (curl_url_get(u, part, &text.text, flags) != CURLUE_OK || text.text == nullptr) {
    return std::nullopt;
  }
  return std::string(text.text);
}

// libcurl parses the text it is given again; it must find the very host
// and port the gate checked, or the URL is not used at all.
bool transport_reads_the_same(const UrlParts& parts) {
  UrlHandle u(curl_url());
  if (!u) return false;
  if (curl_url_set(u.get(), CURLUPART_URL, parts.url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return false;
  }
  auto host = curl_part(u.get(), CURLUPART_HOST, 0);
  auto port = curl_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto scheme = curl_part(u.get(), CURLUPART_SCHEME, 0);
  // Host and scheme are lowered before comparing because UrlParts keeps them in lower case; the
  // port is compared as text.
  return host && port && scheme && text::ascii_lower(*host) == parts.host &&
         *port == parts.port && text::ascii_lower(*scheme) == parts.scheme;
}

ParsedUrl finish(std::optional<acl::Url> url) {
  if (!url) return {std::nullopt, "not a valid URL"};
  if (url->scheme != "http" && url->scheme != "https") {
    std::string error = "scheme ";
    error += url->scheme;
    error += " not supported";
    return {std::nullopt, std::move(error)};
  }
  if (!url->host || url->host->empty()) return {std::nullopt, "the URL has no host"};
  url->fragment.reset();  // it never travels
  UrlParts parts;
  parts.url = url->href();
  parts.scheme = url->scheme;
  parts.host = *url->host;
  // The scheme is already known to be http or https here, so the default port lookup is only
  // reached for those two.
  parts.port = std::to_string(url->port ? *url->port : *acl::default_port(url->scheme));
  parts.path = url->pathname();
  if (parts.path.empty()) parts.path.push_back('/');
  parts.has_credentials = !url->username.empty() || !url->password.empty();
  if (!transport_reads_the_same(parts)) {
    return {std::nullopt, "the transport reads the host of " + parts.url + " differently"};
  }
  return {std::move(parts), ""};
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
  // The scheme must be followed by ':'. For example, "abc" runs off the end and "a b:" stops at
  // the space, so both give nothing.
  if (i >= url.size() || url[i] != ':') return std::nullopt;
  return text::ascii_lower(std::string(url.substr(0, i)));
}

ParsedUrl parse_http_url(std::string_view url) { return finish(acl::parse_url(url)); }

ParsedUrl resolve_http_url(std::string_view base, std::string_view reference) {
  auto base_url = acl::parse_url(base);
  if (!base_url) return {std::nullopt, "not a valid URL"};
  // The reference is read relative to the base, so a relative Location such as "/next" takes the
  // base's scheme, host and port.
  return finish(acl::parse_url(reference, &*base_url));
}

CookieUrl cookie_url(const UrlParts& url) {
  // The first field is true only for https URLs; host and path are taken over unchanged.
  return CookieUrl{url.scheme == "https", url.host, url.path};
}

}  // namespace terranox_desktop_lib::http
