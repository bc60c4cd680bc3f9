#pragma once
// A URL parser and serialiser after the WHATWG URL standard (UTF-8 only),
// as far as the HTTP scope and URL patterns need it: parsing with a base,
// hosts in ASCII form (IDNA), IPv4 and IPv6 hosts, path normalisation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terranox_desktop_lib::acl {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised: domain, IPv4, "[IPv6]", opaque or ""
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::vector<std::string> path;  // one entry when opaque
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  std::string href() const;
  std::string protocol() const { return scheme + ":"; }
  std::string hostname() const { return host.value_or(""); }
  std::string port_text() const { return port ? std::to_string(*port) : ""; }
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment
};

// The states a parse can be started in, for canonicalising single
// components of a URL.
enum class UrlStateOverride { none, hostname, port, path_start, opaque_path, query, fragment };

std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);
// The same, also telling whether a ".." segment, in any of its spellings
// and whatever tabs or line feeds split it, was folded out of the path: the
// result no longer shows it.
std::optional<Url> parse_url(std::string_view input, const Url* base, bool& folded_parent);
// Parses `input` into `url` starting at `state`; false on failure.
bool parse_url_component(std::string_view input, Url& url, UrlStateOverride state);

std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Host parser: serialised host, or nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

enum class PercentEncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component
};
void percent_encode_append(std::string& out, std::string_view text, PercentEncodeSet set);

}  // namespace terranox_desktop_lib::acl
