/*
 * Tests CookieJar's parsing, matching, limits and file text. The first two tests run the
 * http-state parser and date suites from files under TERRANOX_TESTDATA_DIR. The fixture tests then
 * drive a jar whose clock the test moves. They cover Max-Age against Expires, public suffixes,
 * host-only, Secure and path rules, replacement order, size limits, the exact file form and the
 * loader's refusals. A seeded random round trip shows that any accepted cookie reloads unchanged.
 */
#include "http/cookie_jar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "http/url_parts.h"

namespace terranox_desktop_lib::http {
namespace {

using namespace std::chrono;

// Builds a UTC time from a civil date through sys_days, for example at(2026, 3, 1, 12) is noon on
// the first of March 2026.
Seconds at(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return Seconds{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm} + seconds{ss};
}

// A URL that fails to parse is reported and gives an empty CookieUrl, so the test keeps going.
CookieUrl url_of(const std::string& text) {
  auto parsed = parse_http_url(text);
  EXPECT_TRUE(parsed.parts) << text << ": " << parsed.error;
  return parsed.parts ? cookie_url(*parsed.parts) : CookieUrl{};
}

// With strip_comments, only lines whose first two characters are "//" are dropped, because the
// JSON parser accepts no comments.
nlohmann::json read_json(const std::string& name, bool strip_comments = false) {
  const std::string path = std::string(TERRANOX_TESTDATA_DIR) + "/cookies/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open test data " + path);
  std::stringstream text;
  std::string line;
  while (std::getline(in, line)) {
    if (strip_comments && line.starts_with("//")) continue;
    text << line << '\n';
  }
  return nlohmann::json::parse(text.str());
}

// The http-state parser cases. The clock stands in 2019, before the
// cookies that expire on 2019-08-07 and after those of 1980 and 2007.
TEST(CookieParserConformance, MatchesHttpStateCases) {
  // Later drafts than RFC 6265 changed these; the suite itself marks them off.
  const std::set<std::string> skipped = {"DISABLED_CHROMIUM0020", "DISABLED_CHROMIUM0022",
                                         "DISABLED_CHROMIUM0023", "DISABLED_PATH0029"};
  // The suite has 222 cases. Four are skipped below, so 218 must be checked.
  auto cases = read_json("parser.json");
  ASSERT_EQ(cases.size(), 222u);
  int checked = 0;
  for (const auto& c : cases) {
    const std::string name = c["test"];
    if (skipped.contains(name)) continue;
    // Each case gets a fresh jar with its clock fixed at the start of 2019.
    CookieJar jar([] { return at(2019, 1, 1); });
    // The lower-cased case name goes into the query, so each case's URLs differ only there.
    const std::string lower_name = [&] {
      std::string s = name;
      for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }();
    CookieUrl from = url_of("http://home.example.org:8888/cookie-parser?" + lower_name);
    for (const auto& header : c["received"]) jar.store(from, header.get<std::string>());

    std::string to = "http://home.example.org:8888/cookie-parser-result?" + lower_name;
    if (c.contains("sent-to")) {
      std::string target = c["sent-to"];
      // A "sent-to" that is a bare path is resolved against the same origin; a full URL is used as
      // given.
      to = target.starts_with("/") ? "http://home.example.org:8888" + target : target;
    }
    std::string expected;
    // The expected header joins the listed cookies as "name=value" with "; ", which is empty when
    // nothing is sent.
    for (const auto& cookie : c["sent"]) {
      if (!expected.empty()) expected += "; ";
      expected += cookie["name"].get<std::string>() + "=" + cookie["value"].get<std::string>();
    }
    EXPECT_EQ(jar.cookie_header(url_of(to)), expected) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 218);
}

TEST(CookieDates, ParseTheSuitesExamples) {
  for (auto [file, strip] : {std::pair{"dates-examples.json", false},
                             std::pair{"dates-bsd-examples.json", true}}) {
    for (const auto& c : read_json(file, strip)) {
      auto parsed = parse_cookie_date(c["test"].get<std::string>());
      // A null "expected" means the date must be refused. Otherwise its reformatted HTTP date must
      // match exactly.
      if (c["expected"].is_null()) {
        EXPECT_FALSE(parsed) << c["test"];
      } else {
        ASSERT_TRUE(parsed) << c["test"];
        EXPECT_EQ(format_http_date(*parsed), c["expected"].get<std::string>()) << c["test"];
      }
    }
  }
}

class CookieJarTest : public ::testing::Test {
 protected:
  // now is declared before jar, so it holds a value when the jar is built. The clock lambda reads
  // it on each call, so changing now moves the jar's clock.
  Seconds now = at(2026, 3, 1, 12);
  CookieJar jar{[this] { return now; }};
};

TEST_F(CookieJarTest, MaxAgeWinsOverExpiresWhateverTheirOrder) {
  const CookieUrl url = url_of("https://api.example.ru/");
  // The second header lists Max-Age last. Both still expire 60 seconds from now, not in 2031.
  jar.store(url, "a=1; Max-Age=60; Expires=Wed, 01 Jan 2031 00:00:00 GMT");
  jar.store(url, "b=2; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Max-Age=60");
  for (const auto& c : jar.cookies()) EXPECT_EQ(*c.expires, now + seconds{60}) << c.name;
  // 61 seconds later both have expired, so none is sent.
  now += seconds{61};
  EXPECT_EQ(jar.cookie_header(url), "");
}

TEST_F(CookieJarTest, PublicSuffixDomainIsRefusedExceptForThatHost) {
  // Domain attributes naming a public suffix from a host below it are refused outright.
  jar.store(url_of("https://www.example.co.uk/"), "a=1; Domain=co.uk");
  jar.store(url_of("https://shop.example.com/"), "b=2; Domain=com");
  EXPECT_TRUE(jar.cookies().empty());

  // The host that is itself the suffix gets a host-only cookie.
  jar.store(url_of("https://co.uk/"), "c=3; Domain=co.uk");
  ASSERT_EQ(jar.cookies().size(), 1u);
  EXPECT_TRUE(jar.cookies()[0].host_only);
  EXPECT_EQ(jar.cookie_header(url_of("https://www.co.uk/")), "");
  EXPECT_EQ(jar.cookie_header(url_of("https://co.uk/")), "c=3");

  // A registrable domain is fine and reaches its sub-hosts.
  jar.store(url_of("https://www.example.co.uk/"), "d=4; Domain=example.co.uk");
  EXPECT_EQ(jar.cookie_header(url_of("https://other.example.co.uk/")), "d=4");
}

TEST_F(CookieJarTest, HostOnlySecureAndPathRules) {
  const CookieUrl https = url_of("https://api.example.ru/v1/items");
  jar.store(https, "host=1");
  jar.store(https, "sec=2; Secure");
  jar.store(https, "wide=3; Domain=example.ru; Path=/");
  // host=1 and sec=2 have the default path "/v1" from "/v1/items", longer than wide=3's "/", so
  // they come first.
  EXPECT_EQ(jar.cookie_header(url_of("https://api.example.ru/v1/x")), "host=1; sec=2; wide=3");
  // Over plain http the Secure cookie is left out.
  EXPECT_EQ(jar.cookie_header(url_of("http://api.example.ru/v1/x")), "host=1; wide=3");
  EXPECT_EQ(jar.cookie_header(url_of("https://www.example.ru/v1/x")), "wide=3");
  // /v2 lies outside the default path "/v1", so only the "/" cookie matches.
  EXPECT_EQ(jar.cookie_header(url_of("https://api.example.ru/v2")), "wide=3");
  EXPECT_EQ(jar.cookie_header(url_of("https://127.0.0.1/")), "");
}

TEST_F(CookieJarTest, ReplacingKeepsTheFirstCreationOrder) {
  const CookieUrl url = url_of("http://127.0.0.1:8080/");
  // a=3 replaces a=1 but keeps its place ahead of b=2.
  jar.store(url, "a=1");
  jar.store(url, "b=2");
  jar.store(url, "a=3");
  EXPECT_EQ(jar.cookie_header(url), "a=3; b=2");
  // Same name on another path is another cookie; the longer path goes first.
  jar.store(url, "a=4; Path=/deep");
  EXPECT_EQ(jar.cookie_header(url_of("http://127.0.0.1:8080/deep/x")), "a=4; a=3; b=2");
  // An expiry in the past removes it.
  EXPECT_TRUE(jar.store(url, "b=gone; Max-Age=0"));
  EXPECT_EQ(jar.cookie_header(url), "a=3");
}

TEST_F(CookieJarTest, RefusesCookiesThatCouldSplitTheCookieHeader) {
  const CookieUrl url = url_of("http://127.0.0.1/");
  // A CR/LF in the value makes store refuse the header, and so does an embedded NUL.
  EXPECT_FALSE(jar.store(url, "a=b\r\nX-Injected: 1"));
  EXPECT_FALSE(jar.store(url, std::string("a=b\0c", 5)));
  // The file loader refuses the same bytes in raw_cookie.
  EXPECT_FALSE(jar.load_file_text(
      R"([{"raw_cookie":"a=b\r\nX: 1","path":["/",true],"domain":{"HostOnly":"127.0.0.1"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}}])"));
  EXPECT_EQ(jar.cookie_header(url), "");
}

TEST_F(CookieJarTest, FileTextHasTheExactCompactForm) {
  // sid has Path=/ and Max-Age=3600. pref has Domain and no Path, so its path defaults to "/v1".
  // session=only has no expiry.
  jar.store(url_of("https://api.example.ru/v1/me"),
            "sid=abc; Path=/; Secure; HttpOnly; Max-Age=3600");
  jar.store(url_of("https://api.example.ru/v1/me"),
            "pref=ru; Domain=example.ru; Expires=Fri, 01 Jan 2027 00:00:00 GMT");
  jar.store(url_of("https://api.example.ru/v1/me"), "session=only");
  // Attributes are written as HttpOnly, Secure, Path, then Expires. Max-Age=3600 from noon becomes
  // the 13:00 Expires. The path pair's flag is true for sid, which gave Path, and false for pref.
  // Domain is "HostOnly" without a Domain attribute and "Suffix" with one. The session cookie is
  // not written.
  EXPECT_EQ(jar.to_file_text(),
            R"([{"raw_cookie":"sid=abc; HttpOnly; Secure; Path=/; Expires=Sun, 01 Mar 2026 13:00:00 GMT",)"
            R"("path":["/",true],"domain":{"HostOnly":"api.example.ru"},"expires":{"AtUtc":"2026-03-01T13:00:00Z"}},)"
            R"({"raw_cookie":"pref=ru; Domain=example.ru; Expires=Fri, 01 Jan 2027 00:00:00 GMT",)"
            R"("path":["/v1",false],"domain":{"Suffix":"example.ru"},"expires":{"AtUtc":"2027-01-01T00:00:00Z"}}])");
}

TEST_F(CookieJarTest, FileTextRoundTrips) {
  // A value with a space and a double quote must survive the JSON text.
  jar.store(url_of("https://api.example.ru/v1/me"), "sid=a b\"c; Path=/; Secure; Max-Age=3600");
  jar.store(url_of("https://api.example.ru/v1/me"), "pref=ru; Domain=example.ru; Max-Age=60");
  const std::string text = jar.to_file_text();

  CookieJar again([this] { return now; });
  ASSERT_TRUE(again.load_file_text(text));
  EXPECT_EQ(again.to_file_text(), text);
  // pref's default path "/v1" is longer than sid's "/", so pref goes first.
  EXPECT_EQ(again.cookie_header(url_of("https://api.example.ru/v1/x")), "pref=ru; sid=a b\"c");
  EXPECT_EQ(again.cookie_header(url_of("https://www.example.ru/v1/x")), "pref=ru");
}

TEST_F(CookieJarTest, LoadingDropsExpiredAndRefusesWrongShapes) {
  const std::string good =
      R"([{"raw_cookie":"old=1","path":["/",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2020-01-01T00:00:00Z"}},)"
      R"({"raw_cookie":"new=2","path":["/",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}}])";
  // The 2020 record is already expired against the 2026 clock and is dropped on load.
  ASSERT_TRUE(jar.load_file_text(good));
  EXPECT_EQ(jar.cookie_header(url_of("http://a.ru/")), "new=2");

  // Texts that are empty, truncated, not an array, have a wrong-typed path or an unknown domain
  // kind, hold month 13, or lack "=" in raw_cookie.
  const std::vector<std::string> damaged = {
      "",
      "[{\"raw_cookie\":",
      "{}",
      R"([{"raw_cookie":"x=1","path":"/","domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}}])",
      R"([{"raw_cookie":"x=1","path":["/",true],"domain":{"Other":"a.ru"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}}])",
      R"([{"raw_cookie":"x=1","path":["/",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2030-13-01T00:00:00Z"}}])",
      R"([{"raw_cookie":"novalue","path":["/",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}}])",
  };
  // Each failed load also empties the jar just filled from good, so a bad file never leaves older
  // cookies behind.
  for (const auto& text : damaged) {
    ASSERT_TRUE(jar.load_file_text(good));
    EXPECT_FALSE(jar.load_file_text(text)) << text;
    EXPECT_TRUE(jar.cookies().empty()) << text;
  }
}

TEST_F(CookieJarTest, MatchingNeedsLabelAndSegmentBoundaries) {
  // A domain matches only at a dot: evilexample.ru is not below example.ru.
  EXPECT_FALSE(jar.store(url_of("https://evilexample.ru/"), "a=1; Domain=example.ru"));
  jar.store(url_of("https://www.example.ru/"), "b=2; Domain=example.ru");
  EXPECT_EQ(jar.cookie_header(url_of("https://evilexample.ru/")), "");
  EXPECT_EQ(jar.cookie_header(url_of("https://api.example.ru/")), "b=2");

  // An IP address is never domain-matched, only equal.
  EXPECT_FALSE(jar.store(url_of("http://10.0.0.1/"), "c=3; Domain=0.0.1"));
  EXPECT_TRUE(jar.store(url_of("http://10.0.0.1/"), "d=4; Domain=10.0.0.1"));
  EXPECT_EQ(jar.cookie_header(url_of("http://10.0.0.1/")), "d=4");
  // A Suffix record for part of an IP address still loads, but it is never sent to that address.
  ASSERT_TRUE(jar.load_file_text(
      R"([{"raw_cookie":"e=5","path":["/",true],"domain":{"Suffix":"0.0.1"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}}])"));
  EXPECT_EQ(jar.cookie_header(url_of("http://10.0.0.1/")), "");

  // A path matches only at a "/": /v1 is not a prefix of /v10.
  jar.store(url_of("https://api.example.ru/"), "p=6; Path=/v1");
  EXPECT_EQ(jar.cookie_header(url_of("https://api.example.ru/v10")), "");
  EXPECT_EQ(jar.cookie_header(url_of("https://api.example.ru/v1")), "p=6");
  EXPECT_EQ(jar.cookie_header(url_of("https://api.example.ru/v1/me")), "p=6");
}

TEST_F(CookieJarTest, SizeLimitsDropTheOldestFirst) {
  const CookieUrl url = url_of("https://a.example.ru/");
  // A one-byte name plus a value of kMaxCookieBytes - 1 bytes comes to exactly kMaxCookieBytes and
  // is accepted. One byte more, in the value or the name, is refused.
  EXPECT_TRUE(jar.store(url, "n=" + std::string(kMaxCookieBytes - 1, 'v')));
  EXPECT_FALSE(jar.store(url, "n=" + std::string(kMaxCookieBytes, 'v')));
  EXPECT_FALSE(jar.store(url, std::string(kMaxCookieBytes, 'n') + "=v"));
  // Max-Age=0 removes the stored n.
  jar.store(url, "n=; Max-Age=0");
  ASSERT_TRUE(jar.cookies().empty());

  // Per domain: the 51st pushes out the first created, even when replaced since.
  for (int i = 0; i < 50; ++i) jar.store(url, "c" + std::to_string(i) + "=1");
  // The replaced c0 keeps its first creation time, so it is still the oldest.
  jar.store(url, "c0=again");
  EXPECT_EQ(jar.cookies().size(), 50u);
  // The 51st cookie on the host evicts c0, leaving c1 through c50.
  jar.store(url, "c50=1");
  auto kept = jar.cookies();
  ASSERT_EQ(kept.size(), 50u);
  EXPECT_EQ(kept.front().name, "c1");
  EXPECT_EQ(kept.back().name, "c50");

  // In all: 3,000, the oldest domain's cookies leaving first.
  for (int d = 1; d <= 60; ++d) {
    const CookieUrl other = url_of("https://h" + std::to_string(d) + ".example.ru/");
    for (int i = 0; i < 50; ++i) jar.store(other, "k" + std::to_string(i) + "=1");
  }
  kept = jar.cookies();
  // 50 cookies on each of 60 hosts, added after the 50 on a.example.ru, bring the total past
  // kMaxCookies.
  ASSERT_EQ(kept.size(), kMaxCookies);
  EXPECT_EQ(kept.front().domain, "h1.example.ru");
  // a.example.ru's cookies were the oldest, so they left first, and its header is empty.
  EXPECT_EQ(jar.cookie_header(url), "");

  // The file cannot bring more than the limits either.
  const std::string text = [&] {
    std::string out = "[";
    for (int i = 0; i < 60; ++i) {
      if (i > 0) out += ",";
      out += R"({"raw_cookie":"f)" + std::to_string(i) +
             R"(=1","path":["/",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}})";
    }
    return out + "]";
  }();
  // Loading replaces the 3,000 cookies, and the 60 records for a.ru are cut to
  // kMaxCookiesPerDomain, dropping f0 through f9.
  ASSERT_TRUE(jar.load_file_text(text));
  kept = jar.cookies();
  ASSERT_EQ(kept.size(), kMaxCookiesPerDomain);
  EXPECT_EQ(kept.front().name, "f10");
}

// The loader takes every record first and applies the limits once: a
// record repeated later in the file replaces the first in its place (as a
// Set-Cookie for a stored cookie does), so it is as old as the first. One
// eviction per record would have dropped the first and taken the repeat as
// the newest cookie.
TEST_F(CookieJarTest, LoadingAppliesTheLimitsOnceToTheWholeFile) {
  auto record = [](const std::string& name, const std::string& value) {
    return R"({"raw_cookie":")" + name + "=" + value +
           R"(","path":["/",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}})";
  };
  std::string text = "[";
  // Records f0 through f59, then f0 again with value "late".
  for (int i = 0; i < 60; ++i) text += record("f" + std::to_string(i), "1") + ",";
  text += record("f0", "late") + "]";
  ASSERT_TRUE(jar.load_file_text(text));
  const auto kept = jar.cookies();
  ASSERT_EQ(kept.size(), kMaxCookiesPerDomain);
  // The late f0 took the first f0's oldest place, so trimming to the limit drops it with f1
  // through f9.
  EXPECT_EQ(kept.front().name, "f10");
  EXPECT_EQ(kept.back().name, "f59");
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const Cookie& c) { return c.name == "f0"; }), 0);
}

// The file keeps no creation time: its records stand in creation order. One
// cookie twice (a file merged or edited by hand) loads as store() would take
// the records in turn: the later record wins whatever its value or expiry,
// in the earlier one's place. The same name on another path is another
// cookie.
TEST_F(CookieJarTest, ACookieTwiceInTheFileLoadsTheLaterRecord) {
  auto record = [](const std::string& name, const std::string& value, const std::string& path,
                   const std::string& expires) {
    return R"({"raw_cookie":")" + name + "=" + value + R"(","path":[")" + path +
           R"(",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":")" + expires + R"("}})";
  };
  // Same name and path with different values and expiries, plus the same name on /deep and another
  // name.
  const std::string older = record("sid", "older", "/", "2031-01-01T00:00:00Z");
  const std::string newer = record("sid", "newer", "/", "2030-01-01T00:00:00Z");
  const std::string deep = record("sid", "deep", "/deep", "2030-01-01T00:00:00Z");
  const std::string other = record("lang", "ru", "/", "2030-01-01T00:00:00Z");
  struct Case {
    std::string text;
    std::string value;
    Seconds expires;
  };
  // In each order, the record that comes last wins for sid on "/", its value and expiry included,
  // and it sits in first place.
  const std::vector<Case> cases = {
      {"[" + older + "," + deep + "," + other + "," + newer + "]", "newer", at(2030, 1, 1)},
      {"[" + newer + "," + deep + "," + other + "," + older + "]", "older", at(2031, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(jar.load_file_text(c.text));
    const auto kept = jar.cookies();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].name, "sid");
    EXPECT_EQ(kept[0].path, "/");
    EXPECT_EQ(kept[0].value, c.value);
    EXPECT_EQ(kept[0].expires, c.expires);
    // /deep is the longer path, so that cookie goes first, then sid on "/" and lang in creation
    // order.
    EXPECT_EQ(jar.cookie_header(url_of("http://a.ru/deep")), "sid=deep; sid=" + c.value + "; lang=ru");
  }
}

TEST_F(CookieJarTest, NamesAndValuesThatAreNotUtf8AreRefusedNotAltered) {
  const CookieUrl url = url_of("https://api.example.ru/");
  // Invalid UTF-8 bytes, a truncated two-byte sequence, a Latin-1 name and a control character are
  // each refused, not repaired.
  EXPECT_FALSE(jar.store(url, "a=\xff\xfe\xfd\xfc; Max-Age=60"));
  EXPECT_FALSE(jar.store(url, "a=\xc3; Max-Age=60"));
  EXPECT_FALSE(jar.store(url, "\xe9t\xe9=1; Max-Age=60"));
  EXPECT_FALSE(jar.store(url, "a=b\x01; Max-Age=60"));
  EXPECT_TRUE(jar.cookies().empty());
  // A Cyrillic UTF-8 name and value with a tab inside is accepted and comes back the same after a
  // file round trip.
  EXPECT_TRUE(jar.store(url, "город=Москва\tцентр; Max-Age=60"));
  CookieJar again([this] { return now; });
  ASSERT_TRUE(again.load_file_text(jar.to_file_text()));
  EXPECT_EQ(again.cookie_header(url), "город=Москва\tцентр");
}

TEST_F(CookieJarTest, NamePrefixesNeedASecureOriginAndTheirAttributes) {
  const CookieUrl https = url_of("https://api.example.ru/v1/me");
  const CookieUrl http = url_of("http://api.example.ru/v1/me");
  struct Case {
    const CookieUrl* from;
    std::string header;
    bool stored;
  };
  // The refusals of the lower- and upper-case spellings show that the prefixes are matched
  // ignoring case. __Host- also needs Path=/ and no Domain, even the host's own. "__Hosted" has no
  // dash and is an ordinary cookie.
  const std::vector<Case> cases = {
      {&https, "__Secure-a=1; Secure", true},
      {&http, "__Secure-a=1; Secure", false},
      {&https, "__Secure-a=1", false},
      {&https, "__secure-a=1", false},
      {&https, "__Host-a=1; Secure; Path=/", true},
      {&https, "__HOST-a=1; Path=/", false},
      {&http, "__Host-a=1; Secure; Path=/", false},
      {&https, "__Host-a=1; Secure", false},
      {&https, "__Host-a=1; Secure; Path=/v1", false},
      {&https, "__Host-a=1; Secure; Path=/; Domain=api.example.ru", false},
      {&https, "__Host-a=1; Secure; Path=/; Domain=example.ru", false},
      {&http, "__Hosted=1", true},
  };
  for (const auto& c : cases) {
    CookieJar fresh([this] { return now; });
    EXPECT_EQ(fresh.store(*c.from, c.header), c.stored) << c.header;
    EXPECT_EQ(fresh.cookies().size(), c.stored ? 1u : 0u) << c.header;
  }
}

TEST_F(CookieJarTest, LoaderDropsRecordsItCannotTrust) {
  auto record = [](const std::string& raw, const std::string& path, const std::string& domain) {
    return R"({"raw_cookie":")" + raw + R"(","path":)" + path + R"(,"domain":)" + domain +
           R"(,"expires":{"AtUtc":"2030-01-01T00:00:00Z"}})";
  };
  // Each record breaks one rule that store would enforce: a domain with ";" or a space, an
  // upper-case suffix, or a path that does not start with "/" or holds ";" or a control character.
  // Others have a value with a control character, an oversized cookie, or a prefix without its
  // attributes.
  const std::vector<std::string> untrusted = {
      record("a=1", R"(["/",true])", R"({"HostOnly":"a.ru; secure=b"})"),
      record("a=1", R"(["/",true])", R"({"Suffix":"A.RU"})"),
      record("a=1", R"(["/",true])", R"({"HostOnly":"a ru"})"),
      record("a=1", R"(["v1",true])", R"({"HostOnly":"a.ru"})"),
      record("a=1", R"(["/x;y",true])", R"({"HostOnly":"a.ru"})"),
      record("a=1", R"(["/\u0007",true])", R"({"HostOnly":"a.ru"})"),
      record("a=b\\u0001c", R"(["/",true])", R"({"HostOnly":"a.ru"})"),
      record("a=" + std::string(kMaxCookieBytes, 'x'), R"(["/",true])", R"({"HostOnly":"a.ru"})"),
      record("__Host-a=1; Secure", R"(["/v1",true])", R"({"HostOnly":"a.ru"})"),
      record("__Secure-a=1", R"(["/",true])", R"({"HostOnly":"a.ru"})"),
  };
  // The good record after each bad one shows that a bad record is dropped on its own while the
  // load still succeeds.
  const std::string good = record("good=1; Path=/", R"(["/",true])", R"({"HostOnly":"a.ru"})");
  for (const auto& bad : untrusted) {
    ASSERT_TRUE(jar.load_file_text("[" + bad + "," + good + "]")) << bad;
    auto kept = jar.cookies();
    ASSERT_EQ(kept.size(), 1u) << bad;
    EXPECT_EQ(kept[0].name, "good") << bad;
    // The kept record is written back rebuilt, with its Expires appended to raw_cookie.
    EXPECT_EQ(jar.to_file_text(),
              R"([{"raw_cookie":"good=1; Path=/; Expires=Tue, 01 Jan 2030 00:00:00 GMT",)"
              R"("path":["/",true],"domain":{"HostOnly":"a.ru"},"expires":{"AtUtc":"2030-01-01T00:00:00Z"}}])");
  }
  // Nesting deeper than a jar ever has loads as an empty jar.
  EXPECT_FALSE(jar.load_file_text(std::string(100000, '[') + std::string(100000, ']')));
  // An array nested inside the list also fails the whole load, and the jar ends up empty.
  EXPECT_FALSE(jar.load_file_text("[" + good + ",[[[]]]]"));
  EXPECT_TRUE(jar.cookies().empty());
}

// Whatever the jar accepts comes back from its file unchanged.
TEST_F(CookieJarTest, EveryAcceptedCookieRoundTripsByteForByte) {
  const std::vector<std::string> name_pieces = {"a", "Z", "_", "-", "__Host-", "__Secure-", "имя",
                                                "\xff", "\xc3", " ", "\t", "\x01", "\"", "=", ","};
  const std::vector<std::string> value_pieces = {"v", "1", " ", "\t", "\"", "\\", "=", ",", "{",
                                                 "значение", "😀", "\xff", "\xe2\x82", "\x7f",
                                                 "%FF", "\xed\xa0\x80"};
  const std::vector<std::string> attributes = {
      "; Path=/", "; Path=/v1", "; Path=/v1/путь", "; Path=/\xff", "; Path=/\x02", "; Path=v1",
      "; Domain=example.ru", "; Domain=api.example.ru", "; Domain=.EXAMPLE.ru", "; Secure",
      "; HttpOnly", "; SameSite=Lax", "; SameSite=none", "; SameSite=\"x\"", "; Max-Age=0",
      "; Expires=Wed, 01 Jan 2031 00:00:00 GMT"};
  // A fixed seed makes the 2000 random headers the same on every run.
  std::mt19937 random(6265);
  auto pick = [&](const std::vector<std::string>& from, int most) {
    std::string out;
    // Concatenates between zero and most random pieces, repeats allowed.
    for (int n = static_cast<int>(random() % static_cast<unsigned>(most + 1)); n > 0; --n) {
      out += from[random() % from.size()];
    }
    return out;
  };
  const CookieUrl from = url_of("https://api.example.ru/v1/items");
  int accepted = 0;
  for (int i = 0; i < 2000; ++i) {
    CookieJar original([this] { return now; });
    // Max-Age=600 makes the cookie persistent unless a later picked attribute such as Max-Age=0
    // removes it.
    const std::string header =
        pick(name_pieces, 3) + "=" + pick(value_pieces, 4) + "; Max-Age=600" + pick(attributes, 3);
    // Refused headers and cookies removed at once are skipped, since there is nothing to
    // round-trip.
    if (!original.store(from, header) || original.cookies().empty()) continue;
    ++accepted;
    const std::string text = original.to_file_text();
    CookieJar loaded([this] { return now; });
    ASSERT_TRUE(loaded.load_file_text(text)) << header;
    EXPECT_EQ(loaded.to_file_text(), text) << header;
    const auto a = original.cookies();
    const auto b = loaded.cookies();
    ASSERT_EQ(a.size(), b.size()) << header;
    // Each header stores at most one cookie into a fresh jar, so only the first entry is compared.
    EXPECT_EQ(a[0].name, b[0].name) << header;
    EXPECT_EQ(a[0].value, b[0].value) << header;
    EXPECT_EQ(a[0].domain, b[0].domain) << header;
    EXPECT_EQ(a[0].host_only, b[0].host_only) << header;
    EXPECT_EQ(a[0].path, b[0].path) << header;
    EXPECT_EQ(a[0].secure, b[0].secure) << header;
    EXPECT_EQ(a[0].http_only, b[0].http_only) << header;
    EXPECT_EQ(a[0].same_site, b[0].same_site) << header;
    EXPECT_EQ(a[0].expires, b[0].expires) << header;
  }
  // With fewer than 300 accepted cookies the round trip would cover too little.
  EXPECT_GT(accepted, 300) << "too few cookies accepted to say much";
}

}  // namespace
}  // namespace terranox_desktop_lib::http
