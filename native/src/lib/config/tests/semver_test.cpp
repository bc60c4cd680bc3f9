/*
 * Table-driven checks of parse_semver. Each accepted string must yield the listed major, minor,
 * patch, pre-release and build parts, and each rejected string must yield no value at all.
 */
#include <gtest/gtest.h>

#include "config/semver.h"

namespace terranox_desktop_lib::config {
namespace {

TEST(SemVerTest, ParsesValidVersions) {
  struct Case {
    const char* text;
    SemVer expected;
  };
  const Case cases[] = {
      {"0.1.2", {0, 1, 2, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_semver(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(SemVerTest, RejectsInvalidVersions) {
  // Leading zeros are refused in the three numbers and in numeric pre-release parts ("1.2.3-01").
  // The accepted "1.0.0+001" shows that build parts may keep them.
  const char* cases[] = {
      "",        "1",          "1.2",        "1.2.3.4",     "01.2.3",    "1.02.3",  "1.2.03",
      "v1.2.3",  "1.2.3-",     "1.2.3+",     "1.2.3-a..b",  "1.2.3-01",  "1.2.3+a..b", "1.2.3-a_b",
      " 1.2.3",  "1.2.3 ",     "-1.2.3",     "1..3",        "a.b.c",     "18446744073709551616.0.0",
      "1.2.3+b+c",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace terranox_desktop_lib::config
