#pragma once
// URL patterns after the WHATWG URL Pattern standard: the constructor-string
// syntax ("https://*.example.com/*"), compiled per component to a regular
// expression and matched against parsed URLs.

#include <array>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "acl/url.h"
#include "acl/url_pattern_parts.h"

namespace terranox_desktop_lib::acl {

enum class UrlComponent { protocol, username, password, hostname, port, pathname, search, hash };
inline constexpr std::array<UrlComponent, 8> kUrlComponents{
    UrlComponent::protocol, UrlComponent::username, UrlComponent::password, UrlComponent::hostname,
    UrlComponent::port,     UrlComponent::pathname, UrlComponent::search,   UrlComponent::hash};
std::string_view component_name(UrlComponent c);

// The dictionary form of a pattern: each component given or not.
struct UrlPatternInit {
  std::array<std::optional<std::string>, 8> parts;
  std::optional<std::string> base_url;

  std::optional<std::string>& operator[](UrlComponent c) { return parts[static_cast<int>(c)]; }
  const std::optional<std::string>& operator[](UrlComponent c) const {
    return parts[static_cast<int>(c)];
  }
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct ComponentMatch {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

class UrlPattern {
 public:
  // Parses the constructor string into its dictionary form; nothing, with
  // `error` set, when malformed.
  static std::optional<UrlPatternInit> parse_constructor_string(
      std::string_view input, std::optional<std::string_view> base_url,
      std::string* error = nullptr);

  static std::optional<UrlPattern> from_init(const UrlPatternInit& init,
                                             UrlPatternOptions options = {},
                                             std::string* error = nullptr);
  static std::optional<UrlPattern> from_constructor_string(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
      UrlPatternOptions options = {}, std::string* error = nullptr);

  // The normalised pattern text of one component ("*" when left open).
  const std::string& pattern_text(UrlComponent c) const {
    return components_[static_cast<int>(c)].pattern;
  }

  bool test(const Url& url) const;
  // Per-component results, or nothing when the URL does not match.
  std::optional<std::array<ComponentMatch, 8>> exec(const Url& url) const;
  // Matches an input given component by component (already canonical).
  std::optional<std::array<ComponentMatch, 8>> exec_components(
      const std::array<std::string, 8>& values) const;

 private:
  struct Component {
    std::string pattern;
    std::vector<url_pattern::Part> parts;
    url_pattern::ParseOptions options;
    std::optional<std::regex> regex;  // only when a part has its own expression
    std::vector<std::string> group_names;

    std::optional<ComponentMatch> match(const std::string& input) const;
  };
  static Component compile_component(const std::string& input, url_pattern::EncodingCallback encode,
                                     const url_pattern::ParseOptions& options);
  std::array<Component, 8> components_;
};

// A URL's eight component values as patterns see them.
std::array<std::string, 8> url_component_values(const Url& url);

}  // namespace terranox_desktop_lib::acl
