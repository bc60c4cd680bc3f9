/*
 * Runs Glob against a shared JSON table of public match cases and against the rules the path
 * scopes rely on. Rust-glob cases carry their own options. Go cases run with '*' stopping at '/'
 * and are skipped where they use syntax this glob lacks. A lower bound on cases run and an upper
 * bound on cases skipped catch a data file that silently shrinks.
 */
#include "acl/glob.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace terranox_desktop_lib::acl {
namespace {

nlohmann::json glob_cases() {
  const std::string path = std::string(TERRANOX_TESTDATA_DIR) + "/glob/glob-cases.json";
  std::ifstream in(path);
  // A missing file throws, rather than giving an empty case list that would pass trivially.
  if (!in) throw std::runtime_error("cannot open test data " + path);
  return nlohmann::json::parse(in).at("cases");
}

// Go's path.Match escapes with "\" and negates with "[^"; this glob does
// neither, and it has "**". Go cases using those are left out.
bool go_case_in_our_syntax(const nlohmann::json& c) {
  const std::string p = c.at("pattern");
  return p.find('\\') == std::string::npos && p.find("[^") == std::string::npos &&
         p.find("**") == std::string::npos && c.at("expected").is_boolean();
}

TEST(GlobTest, PublicCases) {
  int run = 0, left_out = 0;
  for (const auto& c : glob_cases()) {
    SCOPED_TRACE(c.dump());
    GlobOptions options;
    if (c.at("source") == "rust-glob") {
      options.case_sensitive = c["options"].at("case_sensitive");
      options.require_literal_separator = c["options"].at("require_literal_separator");
      options.require_literal_leading_dot = c["options"].at("require_literal_leading_dot");
    } else if (go_case_in_our_syntax(c)) {
      options.require_literal_separator = true;  // Go's "*" never matches "/"
    } else {
      ++left_out;
      continue;
    }
    ++run;
    const auto glob = Glob::compile(c.at("pattern").get<std::string>());
    // A case whose expected value is the string "error" tests only that compiling the pattern
    // fails.
    if (c.at("expected") == "error") {
      EXPECT_FALSE(glob.has_value());
      continue;
    }
    ASSERT_TRUE(glob.has_value());
    EXPECT_EQ(glob->matches(c.at("path").get<std::string>(), options),
              c.at("expected").get<bool>());
  }
  EXPECT_GE(run, 325);
  EXPECT_LE(left_out, 32);
}

TEST(GlobTest, PathScopeRules) {
  // As the cases show, letter case is ignored, '*' and '?' never cross '/', and a leading dot in
  // any part must be matched literally.
  const GlobOptions path_rules{false, true, true};
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const std::vector<Case> cases{
      {"/home/u/**", "/home/u/a/b/c.pdf", true},
      {"/home/u/**", "/home/u/.ssh/id", false},
      {"/home/u/**", "/home/u/a/.git/config", false},
      {"/home/u/**", "/home/u", false},
      {"/home/u/*", "/home/u/a/b", false},
      {"/home/u/*", "/home/u/A.PDF", true},
      {"/home/U/**", "/HOME/u/x", true},
      {"/home/u/**", "/home/ü/x", false},
      {"/home/u/.*", "/home/u/.x", true},
      {"/home/u/[a-c]?", "/home/u/Bz", true},
      {"/home/u/[!a-c]", "/home/u/.", false},
      {"/home/u/**/*.pdf", "/home/u/a/b/r.pdf", true},
      {"/home/u/**/*.pdf", "/home/u/r.pdf", true},
  };
  for (const auto& c : cases) {
    const auto g = Glob::compile(c.pattern);
    ASSERT_TRUE(g) << c.pattern;
    EXPECT_EQ(g->matches(c.path, path_rules), c.matches) << c.pattern << " " << c.path;
  }
  // The prefix is taken as literal text, so its brackets, '*' and '?' match only themselves. Only
  // the suffix acts as a pattern.
  const auto literal = Glob::compile_with_literal_prefix("/tmp/[x]*?", "/**");
  ASSERT_TRUE(literal);
  EXPECT_TRUE(literal->matches("/tmp/[x]*?/f", path_rules));
  EXPECT_FALSE(literal->matches("/tmp/x-ab/f", path_rules));
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
