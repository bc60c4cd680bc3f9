/*
 * Runs the URL pattern compiler and matcher against web-platform test data, and checks the HTTP
 * scope pattern helper. Data files are read from TERRANOX_TESTDATA_DIR, and lone UTF-16 surrogate
 * escapes are rewritten to U+FFFD before JSON parsing. Each case becomes a UrlPattern, built
 * either from a constructor string or from a dictionary of components. Compiled patterns run exec
 * on a URL from parse_url, and each component's input and named groups are compared with the
 * expected JSON. Shapes the API does not take are skipped, and minimum counts keep excessive
 * skipping from passing unnoticed.
 */
#include "acl/url_pattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "acl/scope_entries.h"

namespace terranox_desktop_lib::acl {
namespace {

// Patterns are USV strings: a lone surrogate arrives as U+FFFD, so the
// data's lone "\\uD83D" escapes are rewritten before parsing.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, char lo, char hi) {
    return i + 6 <= text.size() && text[i] == '\\' && text[i + 1] == 'u' &&
           (text[i + 2] == 'd' || text[i + 2] == 'D') &&
           std::tolower(static_cast<unsigned char>(text[i + 3])) >= lo &&
           std::tolower(static_cast<unsigned char>(text[i + 3])) <= hi;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
    } else if (surrogate_at(i, '8', 'b')) {
      // A high surrogate followed by a low one is a valid pair, so all 12 characters are copied
      // unchanged.
      if (surrogate_at(i + 6, 'c', 'f')) {
        out += text.substr(i, 12);
        i += 11;
      } else {
        out += "\\ufffd";
        i += 5;
      }
    } else if (surrogate_at(i, 'c', 'f')) {
      // A low surrogate with no high surrogate before it is replaced in the same way.
      out += "\\ufffd";
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

nlohmann::json load_pattern_cases(const std::string& name) {
  const std::string path = std::string(TERRANOX_TESTDATA_DIR) + "/" + name;
  // A missing file throws rather than yielding an empty case list, which would otherwise pass the
  // loops vacuously.
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open test data " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(replace_lone_surrogates(text));
}

// Inputs this API does not take: a dictionary pattern, and the options
// object placed before the base URL.
std::string unsupported_shape(const nlohmann::json& c) {
  const auto& p = c.at("pattern");
  // The pattern is given as an object instead of a string.
  if (p.at(0).is_object()) return "dictionary pattern";
  // Three items with an object second means the options come before the base URL string.
  if (p.size() == 3 && p.at(1).is_object()) return "options before base URL";
  return "";
}

bool has_dictionary_input(const nlohmann::json& c) {
  // A case without "inputs" counts as having no dictionary input.
  if (!c.contains("inputs")) return false;
  const auto& inputs = c["inputs"];
  return std::any_of(inputs.begin(), inputs.end(), [](const auto& in) { return in.is_object(); });
}

std::optional<UrlPattern> pattern_of(const nlohmann::json& p, std::string* error) {
  std::optional<std::string> base;
  UrlPatternOptions options;
  // Later string items set the base URL and later object items set ignoreCase. If several items of
  // one kind appear, the last one wins.
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].is_string()) base = p[i].get<std::string>();
    if (p[i].is_object()) options.ignore_case = p[i].value("ignoreCase", false);
  }
  if (p.at(0).is_string()) {
    return UrlPattern::from_constructor_string(p[0].get<std::string>(), base, options, error);
  }
  // A dictionary pattern combined with a separate base string returns nullopt without writing
  // error.
  if (base) return std::nullopt;
  UrlPatternInit init;
  // Copies each component present under its component_name key. Absent components stay unset in
  // init.
  for (UrlComponent c : kUrlComponents) {
    const std::string name(component_name(c));
    if (p[0].contains(name)) init[c] = p[0][name].get<std::string>();
  }
  if (p[0].contains("baseURL")) init.base_url = p[0]["baseURL"].get<std::string>();
  return UrlPattern::from_init(init, options, error);
}

// The whole public data set: patterns given as text or dictionary compile or
// fail as expected, and URL inputs match with the expected groups.
// Dictionary match inputs are left out (this API matches parsed URLs).
TEST(UrlPatternTest, FullDataSetCompilesAndMatches) {
  const auto cases = load_pattern_cases("wpt/urlpatterntestdata.json");
  int compiled = 0, matched = 0;
  for (const auto& c : cases) {
    const auto& p = c.at("pattern");
    // Empty patterns and options-before-base shapes are skipped. Unlike ConstructorStringCases,
    // dictionary patterns are run here.
    if (p.empty() || (p.size() == 3 && p.at(1).is_object())) continue;
    SCOPED_TRACE(c.dump());
    std::string error;
    const auto pattern = pattern_of(p, &error);
    // value() gives null when "expected_obj" is absent, and null is not "error", so only cases
    // explicitly marked as errors expect a compile failure.
    if (c.value("expected_obj", nlohmann::json()) == "error") {
      EXPECT_FALSE(pattern.has_value());
      continue;
    }
    ASSERT_TRUE(pattern.has_value()) << error;
    ++compiled;
    // Cases without inputs, or whose first input is a dictionary, stop after the compile check.
    if (!c.contains("inputs") || c["inputs"].empty() || !c["inputs"][0].is_string()) continue;
    const auto& inputs = c["inputs"];
    std::optional<Url> input_base;
    // A second input is the base for resolving the first. An input that fails to parse gives no
    // match.
    if (inputs.size() > 1) input_base = parse_url(inputs[1].get<std::string>());
    const auto url = parse_url(inputs[0].get<std::string>(), input_base ? &*input_base : nullptr);
    const auto match = url ? pattern->exec(*url) : std::nullopt;
    const auto& expected = c.at("expected_match");
    // A null expected_match and an "error" expected_match both mean no match.
    if (expected.is_null() || expected == "error") {
      EXPECT_FALSE(match.has_value());
      continue;
    }
    ASSERT_TRUE(match.has_value());
    ++matched;
    // Only components listed in expected_match are compared, and each name must be one of
    // kUrlComponents.
    for (const auto& [name, want] : expected.items()) {
      const auto it = std::find_if(kUrlComponents.begin(), kUrlComponents.end(),
                                   [&](UrlComponent x) { return component_name(x) == name; });
      ASSERT_NE(it, kUrlComponents.end()) << name;
      const ComponentMatch& got = (*match)[static_cast<int>(*it)];
      nlohmann::json groups = nlohmann::json::object();
      // A group that captured nothing is compared as JSON null.
      for (const auto& [k, v] : got.groups) groups[k] = v ? nlohmann::json(*v) : nlohmann::json();
      EXPECT_EQ(got.input, want.at("input").get<std::string>()) << name;
      EXPECT_EQ(groups, want.at("groups")) << name;
    }
  }
  // Minimum counts of compiled and matched cases catch a data load or skip rule that quietly drops
  // most cases.
  EXPECT_GT(compiled, 250);
  EXPECT_GE(matched, 50);
}

TEST(UrlPatternTest, ConstructorStringCases) {
  const auto cases = load_pattern_cases("wpt/urlpattern-constructor-string-cases.json");
  int run = 0;
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump());
    // The reasons are kept so that they can be printed and counted at the end.
    if (auto why = unsupported_shape(c); !why.empty()) {
      skipped.push_back(why);
      continue;
    }
    ++run;
    const auto& p = c.at("pattern");
    const std::string input = p.at(0).get<std::string>();
    std::optional<std::string> base;
    UrlPatternOptions options;
    // Item parsing matches pattern_of: later strings set the base, objects set ignoreCase, and the
    // last of each wins.
    for (std::size_t i = 1; i < p.size(); ++i) {
      if (p[i].is_string()) base = p[i].get<std::string>();
      if (p[i].is_object()) options.ignore_case = p[i].value("ignoreCase", false);
    }
    std::string error;
    const auto pattern = UrlPattern::from_constructor_string(input, base, options, &error);
    if (c.at("expected_obj") == "error") {
      EXPECT_FALSE(pattern.has_value());
      continue;
    }
    ASSERT_TRUE(pattern.has_value()) << error;

    std::optional<Url> base_url;
    if (base) base_url = parse_url(*base);
    const auto empty = c.value("exactly_empty_components", nlohmann::json::array());
    for (UrlComponent comp : kUrlComponents) {
      const std::string name(component_name(comp));
      std::string expected = "*";
      if (c["expected_obj"].contains(name)) {
        expected = c["expected_obj"][name];
      } else if (std::find(empty.begin(), empty.end(), name) != empty.end()) {
        expected = "";
      } else if (base_url && comp != UrlComponent::username && comp != UrlComponent::password) {
        expected = url_component_values(*base_url)[static_cast<int>(comp)];
      }
      EXPECT_EQ(pattern->pattern_text(comp), expected) << name;
    }

    if (!c.contains("inputs")) continue;
    // The pattern text has already been checked; only the match step is skipped for dictionary
    // inputs.
    if (has_dictionary_input(c)) {
      skipped.push_back("dictionary match input (pattern checked, match not)");
      continue;
    }
    const auto& inputs = c["inputs"];
    std::optional<Url> input_base;
    if (inputs.size() > 1) input_base = parse_url(inputs[1].get<std::string>());
    const auto url = parse_url(inputs[0].get<std::string>(), input_base ? &*input_base : nullptr);
    const auto match = url ? pattern->exec(*url) : std::nullopt;
    if (c.at("expected_match").is_null()) {
      EXPECT_FALSE(match.has_value());
      continue;
    }
    ASSERT_TRUE(match.has_value());
    for (UrlComponent comp : kUrlComponents) {
      const std::string name(component_name(comp));
      const ComponentMatch& got = (*match)[static_cast<int>(comp)];
      nlohmann::json want = c["expected_match"].value(name, nlohmann::json());
      // A component absent from expected_match expects empty input with group "0" set to "". If
      // the component is listed as exactly empty, it expects no groups at all.
      if (want.is_null()) {
        want = {{"input", ""}, {"groups", nlohmann::json::object()}};
        if (std::find(empty.begin(), empty.end(), name) == empty.end()) want["groups"]["0"] = "";
      }
      EXPECT_EQ(got.input, want["input"].get<std::string>()) << name;
      nlohmann::json groups = nlohmann::json::object();
      for (const auto& [k, v] : got.groups) groups[k] = v ? nlohmann::json(*v) : nlohmann::json();
      EXPECT_EQ(groups, want["groups"]) << name;
    }
  }
  // At least 68 cases must run and at most 7 may be skipped; each skip reason is printed.
  EXPECT_GE(run, 68);
  for (const auto& why : skipped) std::cout << "skipped: " << why << "\n";
  EXPECT_LE(skipped.size(), 7u);
}

}  // namespace
}  // namespace terranox_desktop_lib::acl

namespace terranox_desktop_lib::acl {
namespace {

TEST(HttpScopePatternTest, EmptyPartsAreOpenedUp) {
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const std::vector<Case> cases{
      {"https://example.com", "*", "*", "*"},    {"https://example.com/", "*", "*", "*"},
      {"https://example.com/?#", "*", "*", "*"}, {"https://example.com/a?b#c", "/a", "b", "c"},
      {"https://example.com/*", "/*", "*", "*"}, {"http://localhost:*/*", "/*", "*", "*"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto p = http_scope_pattern(c.text, &error);
    ASSERT_TRUE(p) << c.text << " " << error;
    EXPECT_EQ(p->pattern_text(UrlComponent::pathname), c.pathname) << c.text;
    EXPECT_EQ(p->pattern_text(UrlComponent::search), c.search) << c.text;
    EXPECT_EQ(p->pattern_text(UrlComponent::hash), c.hash) << c.text;
  }
  // With all three parts written, matching is exact, so the same URL without its hash is rejected.
  const auto strict = http_scope_pattern("https://example.com/a?b#c", nullptr);
  EXPECT_TRUE(strict->test(*parse_url("https://example.com/a?b#c")));
  EXPECT_FALSE(strict->test(*parse_url("https://example.com/a?b")));
  // Relative text has no scheme or host and yields no pattern. A null error pointer is accepted.
  EXPECT_FALSE(http_scope_pattern("/relative", nullptr).has_value());
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
