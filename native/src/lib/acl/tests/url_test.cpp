/*
 * Checks parse_url against the web-platform URL test data and against hosts that contain a
 * forbidden code point. Each data case parses an optional base first, then the input relative to
 * it. Every accessor is compared with the expected strings, and mismatches are counted instead of
 * stopping at the first one.
 */
#include "acl/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace terranox_desktop_lib::acl {
namespace {

nlohmann::json load(const std::string& name) {
  const std::string path = std::string(TERRANOX_TESTDATA_DIR) + "/" + name;
  std::ifstream in(path);
  // A missing data file throws, so the test errors out instead of running zero cases.
  if (!in) throw std::runtime_error("cannot open test data " + path);
  return nlohmann::json::parse(in);
}

TEST(UrlParser, WebPlatformCases) {
  const auto cases = load("wpt/urltestdata.json");
  int run = 0, failed = 0;
  for (const auto& c : cases) {
    // Entries that are not objects are skipped and not counted as run.
    if (!c.is_object()) continue;
    const std::string input = c.at("input");
    std::optional<Url> base;
    // A null base means the input is parsed alone. A base that fails to parse stops the test.
    if (c.at("base").is_string()) {
      base = parse_url(c.at("base").get<std::string>());
      ASSERT_TRUE(base) << c.dump();
    }
    const auto url = parse_url(input, base ? &*base : nullptr);
    ++run;
    if (c.value("failure", false)) {
      if (url) {
        ++failed;
        ADD_FAILURE() << "should fail: " << c.dump() << " got " << url->href();
      }
      continue;
    }
    if (!url) {
      ++failed;
      ADD_FAILURE() << "should parse: " << c.dump();
      continue;
    }
    // The expected host joins hostname and port text only when a port is set, e.g.
    // "example.com:8080"; otherwise it equals the hostname.
    const std::string got_host =
        url->port ? url->hostname() + ":" + url->port_text() : url->hostname();
    const bool ok = url->href() == c.at("href") && url->protocol() == c.at("protocol") &&
                    url->username == c.at("username") && url->password == c.at("password") &&
                    url->hostname() == c.at("hostname") && url->port_text() == c.at("port") &&
                    got_host == c.at("host") && url->pathname() == c.at("pathname") &&
                    url->search() == c.at("search") && url->hash() == c.at("hash");
    if (!ok) {
      ++failed;
      ADD_FAILURE() << c.dump() << "\n got href " << url->href() << " path " << url->pathname();
    }
  }
  // More than 800 cases must run and none may fail.
  EXPECT_GT(run, 800);
  EXPECT_EQ(failed, 0);
}

// A forbidden code point fails the host wherever it appears: written, percent
// encoded, and beside labels that go through IDNA. A NUL must never cut the
// host short into another one.
TEST(UrlParser, HostsWithAForbiddenCodePointFail) {
  // kRawNul holds an embedded NUL. sizeof minus 1 drops only the terminator, so the NUL stays
  // inside the std::string.
  constexpr char kRawNul[] = "https://xn--p1ai\0.evil.com/";
  for (const std::string& input : std::vector<std::string>{
           "https://api.xn--80ajqlfjamb.xn--p1ai%00.evil.com/",
           "https://xn--p1ai%00.evil.com/",
           "https://пример.рф%00.evil.com/",
           "https://ПРИМЕР.рф%00/",
           "https://a%00b.com/",
           "https://xn--80ajqlfjamb%00/",
           "https://xn--p1ai%20.evil.com/",
           "https://xn--p1ai%7C.evil.com/",
           "https://пример%3A.рф/",
           "https://пример%25.рф/",
           "https://пример%7F.рф/",
           "https://пример%01.рф/",
           std::string(kRawNul, sizeof kRawNul - 1),
       }) {
    const auto url = parse_url(input);
    EXPECT_FALSE(url) << input << " parsed as " << (url ? url->href() : "");
  }
  // The same hosts without the forbidden code point still parse.
  EXPECT_EQ(parse_url("https://api.xn--80ajqlfjamb.xn--p1ai.evil.com/")->hostname(),
            "api.xn--80ajqlfjamb.xn--p1ai.evil.com");
  // An upper-case Unicode host is lowercased and converted to its xn-- ASCII labels.
  EXPECT_EQ(parse_url("https://ПРИМЕР.рф/")->hostname(), "xn--e1afmkfd.xn--p1ai");
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
