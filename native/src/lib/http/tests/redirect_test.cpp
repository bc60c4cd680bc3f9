// Redirects whose Location is written to make URL readers disagree: the
// next hop must go where the gate's parser said, or nowhere. Two servers
// listen on the same port of two loopback addresses, so a reading that
// drifts to the other address reaches a real server that notices.
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "acl/url.h"
#include "fake_host.h"
#include "http/http_service.h"
#include "service_calls.h"
#include "test_server.h"

namespace terranox_desktop_lib::http {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct Hit {
  std::string server;  // "A" (127.0.0.1) or "B" (127.0.0.2)
  std::string target;
  std::string api_key;
};

// A on 127.0.0.1 answers "/start" with a redirect to the Location the test
// set; every other request, on A or B, is recorded and answered 200.
class TwoServers {
 public:
  TwoServers() {
    for (int attempt = 0; attempt < 50 && !b_; ++attempt) {
      a_ = std::make_unique<TestServer>(handler("A"));
      try {
        b_ = std::make_unique<TestServer>(handler("B"), nullptr, "127.0.0.2", a_->port());
      } catch (const std::runtime_error&) {
        a_.reset();  // the port is taken on 127.0.0.2; try another
      }
    }
    if (!b_) throw std::runtime_error("no port free on both loopback addresses");
  }

  std::string port() const { return std::to_string(a_->port()); }
  std::string start_url() const { return a_->url("/start"); }
  void redirect_to(std::string location) {
    std::lock_guard lock(mutex_);
    location_ = std::move(location);
  }
  std::vector<Hit> take_hits() {
    std::lock_guard lock(mutex_);
    return std::exchange(hits_, {});
  }
  int connections_to_b() const { return b_->connections(); }

 private:
  Handler handler(std::string name) {
    return [this, name](const ReceivedRequest& r, Connection& c) {
      std::lock_guard lock(mutex_);
      if (name == "A" && r.target == "/start") {
        c.write(answer(302, "Found", {{"Location", location_}}, ""));
        return;
      }
      auto key = r.headers.find("x-api-key");
      hits_.push_back({name, r.target, key == r.headers.end() ? "" : key->second});
      c.write(answer(200, "OK", {}, "ok"));
    };
  }

  std::mutex mutex_;
  std::string location_;
  std::vector<Hit> hits_;
  std::unique_ptr<TestServer> a_, b_;
};

class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = fs::temp_directory_path() /
             ("terranox-http-redirect-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(::getpid()));
    fs::remove_all(cache_);
    host_ = std::make_unique<FakeHost>(cache_);
  }
  void TearDown() override {
    service_.reset();
    host_.reset();
    fs::remove_all(cache_);
  }
  HttpService& start() {
    service_ = std::make_unique<HttpService>();
    service_->setup(*host_);
    return *service_;
  }
  // The scope grants plain HTTP to these hosts, on any port, judged on the
  // gate's own reading of the URL.
  void allow_hosts(std::vector<std::string> hosts) {
    host_->scopes_.allow = [hosts](std::string_view url) {
      auto parsed = acl::parse_url(url);
      return parsed && parsed->scheme == "http" && parsed->host &&
             std::find(hosts.begin(), hosts.end(), *parsed->host) != hosts.end();
    };
  }
  // Follows one redirect with the API key; the error text, or "" when the
  // final answer came.
  std::string follow(const std::string& location) {
    servers_.redirect_to(location);
    auto sent = fetch_and_send(*service_, client_config("GET", servers_.start_url(),
                                                       {{"X-Api-Key", "secret"}}));
    if (sent.send.is_error()) return sent.send.error_text();
    read_body(*service_, sent.send.as_json()["rid"]);
    return "";
  }

  fs::path cache_;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<HttpService> service_;
  TwoServers servers_;
};

TEST_F(RedirectTest, HostileLocationsNeverReachAnotherAddress) {
  allow_hosts({"127.0.0.1"});
  start();
  const std::string p = servers_.port();
  struct Case {
    std::string location;
    std::string lands_on;  // the target A gets, or "" when the redirect is refused
  };
  const std::vector<Case> cases = {
      // Backslashes: a path separator to the gate, a user name to others.
      {"http://127.0.0.1\\@127.0.0.2:" + p + "/x", ""},  // 127.0.0.1 port 80: nobody there
      {"http://127.0.0.1:" + p + "\\@127.0.0.2:" + p + "/x", "/@127.0.0.2:" + p + "/x"},
      {"\\\\127.0.0.2:" + p + "/x", ""},
      {"/\\127.0.0.2:" + p + "/x", ""},
      {"http:\\\\127.0.0.2:" + p + "/x", ""},
      // "@" and user information.
      {"http://127.0.0.1@127.0.0.2:" + p + "/x", ""},
      {"http://127.0.0.1:" + p + "@127.0.0.2:" + p + "/x", ""},
      {"http://user:pw@127.0.0.1:" + p + "/x", ""},
      {"http://user@127.0.0.1:" + p + "/x", ""},
      {"http://:pw@127.0.0.1:" + p + "/x", ""},
      {"http://127.0.0.2%2f@127.0.0.1:" + p + "/x", ""},
      {"http://127.0.0.1:" + p + "#@127.0.0.2:" + p + "/x", "/"},
      {"http://127.0.0.1:" + p + "?@127.0.0.2:" + p + "/x", "/?@127.0.0.2:" + p + "/x"},
      // Odd IPv4 forms, read as the numbers they are.
      {"http://127.0.01.:" + p + "/x", "/x"},
      {"http://0x7f.1:" + p + "/x", "/x"},
      {"http://2130706433:" + p + "/x", "/x"},
      {"http://2130706434:" + p + "/x", ""},
      {"http://0x7f.0.0.2:" + p + "/x", ""},
      {"http://127.0.0.2.:" + p + "/x", ""},
      {"http://[::ffff:127.0.0.2]:" + p + "/x", ""},
      // Tabs and a carriage return inside the value.
      {"http://127.0.0.1\t@127.0.0.2:" + p + "/x", ""},
      {"http://127.0.0.\t1:" + p + "/x", "/x"},
      {"http://127.0.0.1\r@127.0.0.2:" + p + "/x", ""},
      // Percent-encoded hosts.
      {"http://%31%32%37.0.0.2:" + p + "/x", ""},
      {"http://%31%32%37.0.0.1:" + p + "/x", "/x"},
      {"http://127.0.0.1%40127.0.0.2:" + p + "/x", ""},
      // Relative and scheme-relative targets.
      {"/x", "/x"},
      {"x?y", "/x?y"},
      {"http:x", "/x"},
      {"//127.0.0.1:" + p + "/x", "/x"},
      {"//127.0.0.2:" + p + "/x", ""},
      {"http:127.0.0.2:" + p + "/x", "/127.0.0.2:" + p + "/x"},
      {"https://127.0.0.1:" + p + "/x", ""},
  };
  for (const auto& c : cases) {
    const std::string error = follow(c.location);
    const auto hits = servers_.take_hits();
    if (c.lands_on.empty()) {
      EXPECT_FALSE(error.empty()) << c.location;
      EXPECT_TRUE(hits.empty()) << c.location << " reached " << hits[0].server << hits[0].target;
    } else {
      EXPECT_EQ(error, "") << c.location;
      ASSERT_EQ(hits.size(), 1u) << c.location;
      EXPECT_EQ(hits[0].server, "A") << c.location;
      EXPECT_EQ(hits[0].target, c.lands_on) << c.location;
      EXPECT_EQ(hits[0].api_key, "secret") << c.location;
    }
  }
  EXPECT_EQ(servers_.connections_to_b(), 0);
}

TEST_F(RedirectTest, RefusalsNameTheReason) {
  allow_hosts({"127.0.0.1"});
  start();
  const std::string p = servers_.port();
  const std::string from = "error following redirect for url (" + servers_.start_url() + "): ";
  EXPECT_EQ(follow("http://127.0.0.1:" + p + "\\@127.0.0.2:" + p + "/"), "");
  servers_.take_hits();
  EXPECT_NE(follow("http://127.0.0.1\\@127.0.0.2:" + p + "/").find("127.0.0.1 port 80"),
            std::string::npos);
  EXPECT_EQ(follow("http://u:p@127.0.0.1:" + p + "/"), from + "the Location carries credentials");
  EXPECT_EQ(follow("http://:pw@127.0.0.1:" + p + "/"), from + "the Location carries credentials");
  EXPECT_EQ(follow("http://2130706434:" + p + "/y"),
            "url not allowed on the configured scope: http://127.0.0.2:" + p + "/y");
  EXPECT_EQ(follow("ftp://127.0.0.1/"), from + "scheme ftp not supported");
  EXPECT_EQ(follow("http://[::1/"), from + "bad Location: not a valid URL");
  EXPECT_TRUE(servers_.take_hits().empty());
}

// Where both addresses are allowed, the hop connects to the one the gate
// read, whatever libcurl would have made of the raw text.
TEST_F(RedirectTest, RandomLocationsConnectWhereTheGateRead) {
  allow_hosts({"127.0.0.1", "127.0.0.2"});
  start();
  const std::string p = servers_.port();
  const std::vector<std::string> pieces = {
      "http:", "https:", "//", "/", "\\", "\\\\", "@", ":", ":" + p, p, ".", "127.0.0.1",
      "127.0.0.2", "127.0.01.", "0x7f.1", "0x7f.0.0.2", "2130706434", "2130706433", "%2e",
      "%40", "%5c", "%31", "\t", "\r", " ", "#", "?", "x", "user", "[::1]", "[", "]", "%",
      "127.1", "0177.0.0.2", ";", "=", "+", "~", "localhost"};
  const std::string base = servers_.start_url();
  const auto base_url = acl::parse_url(base);
  ASSERT_TRUE(base_url);
  // A long hunt sets its own count and seed; the test run keeps these.
  const auto from_env = [](const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::stoul(value) : fallback;
  };
  const unsigned long cases = from_env("TERRANOX_REDIRECT_CASES", 400);
  std::mt19937 random(static_cast<std::mt19937::result_type>(from_env("TERRANOX_REDIRECT_SEED", 20260301)));
  int followed = 0;
  for (unsigned long i = 0; i < cases; ++i) {
    std::string location;
    const int length = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < length; ++k) location += pieces[random() % pieces.size()];
    const std::string error = follow(location);
    const auto hits = servers_.take_hits();

    // The gate's reading.
    std::string expected;
    auto gate = acl::parse_url(location, &*base_url);
    // A Location that leads back to "/start" redirects forever.
    if (gate && gate->scheme == "http" && gate->username.empty() && gate->password.empty() &&
        gate->port_text() == p && gate->pathname() + (gate->query ? "?" + *gate->query : "") != "/start") {
      if (gate->host == "127.0.0.1") expected = "A";
      if (gate->host == "127.0.0.2") expected = "B";
    }
    if (expected.empty()) {
      // Anything else may fail or be refused, but reaches neither server.
      EXPECT_TRUE(hits.empty()) << location << " reached " << hits[0].server;
      continue;
    }
    if (!error.empty()) {
      // The transport would read it differently: refused, nothing sent.
      EXPECT_TRUE(hits.empty()) << location;
      continue;
    }
    ASSERT_EQ(hits.size(), 1u) << location;
    EXPECT_EQ(hits[0].server, expected) << location;
    gate->fragment.reset();
    EXPECT_EQ(hits[0].target, gate->pathname() + (gate->query ? "?" + *gate->query : ""))
        << location;
    ++followed;
  }
  EXPECT_GT(followed, 20) << "too few locations were followed to say much";
}

}  // namespace
}  // namespace terranox_desktop_lib::http
