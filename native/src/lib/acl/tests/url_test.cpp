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
  if (!in) throw std::runtime_error("cannot open test data " + path);
  return nlohmann::json::parse(in);
}

TEST(UrlParser, WebPlatformCases) {
  const auto cases = load("wpt/urltestdata.json");
  int run = 0, failed = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c.at("input");
    std::optional<Url> base;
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
  EXPECT_GT(run, 800);
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
