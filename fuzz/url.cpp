// The WHATWG URL parser: any text, alone and against a base URL. A URL that
// parses serialises to a text that parses again to the same text.

#include <algorithm>
#include <optional>
#include <string>

#include "acl/url.h"
#include "fuzz_input.h"

using namespace terranox_desktop_lib::acl;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The host of a special, non-file URL as written in the input, percent-
// decoded; nothing when the input does not have that shape or the host is
// an IPv6 address.
std::optional<std::string> written_host(std::string_view input) {
  std::string text;
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.erase(text.begin());
  while (!text.empty() && blank(text.back())) text.pop_back();
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = text.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss" && scheme != "ftp") return std::nullopt;
  std::string_view rest = std::string_view(text).substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (rest.starts_with('[')) return std::nullopt;
  rest = rest.substr(0, rest.find(':'));
  std::string host;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      host.push_back(static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
      i += 2;
    } else {
      host.push_back(rest[i]);
    }
  }
  return host;
}

// ASCII that no domain may hold, percent-encoded or not.
bool forbidden_in_domain(unsigned char c) {
  return c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = terranox_fuzz::as_text(data, size);
  if (auto url = parse_url(text)) {
    const std::string href = url->href();
    const auto again = parse_url(href);
    terranox_fuzz::check(again.has_value(), "a serialised URL parses again");
    terranox_fuzz::check(again->href() == href, "serialising a parsed URL is stable");
    if (const auto host = written_host(text)) {
      terranox_fuzz::check(std::none_of(host->begin(), host->end(), [](char c) {
                             return forbidden_in_domain(static_cast<unsigned char>(c));
                           }),
                           "a host holding a forbidden code point is refused, not cut");
    }
    (void)url->pathname();
    (void)url->search();
  }
  // The first line as the input, the rest as its base.
  const auto [input, base_text] = terranox_fuzz::split_line(text);
  if (auto base = parse_url(base_text)) {
    if (auto url = parse_url(input, &*base)) (void)url->href();
  }
  (void)parse_host(input, false);
  (void)parse_host(input, true);
  return 0;
}
