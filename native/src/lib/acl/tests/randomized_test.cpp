// Many generated keys, URLs and paths; whatever passes must lie inside the
// grants, judged by simple rules written independently of the matchers.
#include <gtest/gtest.h>

#include <random>

#include "acl/service_host.h"
#include "acl/url.h"
#include "scope_fixture.h"

namespace terranox_desktop_lib::acl {
namespace {

using testing::real_tables;
using testing::TempHome;
namespace fs = std::filesystem;

// Fixed seeds make each run generate the same inputs with a given standard library, though the
// distributions' outputs may differ between libraries.
constexpr unsigned kSeed = 20260417;

template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& items) {
  return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
}

// True with probability percent/100, drawn from 0..99: 0 never passes and 100 always does.
bool chance(std::mt19937& rng, int percent) {
  return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
}

TEST(RandomizedTest, KeysOutsideTheTableNeverPass) {
  std::mt19937 rng(kSeed);
  std::vector<std::string> granted;
  for (const auto& [key, records] : real_tables().allowed_commands()) granted.push_back(key);
  const std::vector<std::string> noise{
      "", " ", "\t", "|", ":", "plugin:", "%7C", "\0", "Ж", "_", "-", "*"};
  for (int i = 0; i < 5000; ++i) {
    std::string key = pick(rng, granted);
    // Zero to three edits, so about a quarter of the draws keep the key unchanged. Any of those
    // that also use the "main" window must pass.
    const int edits = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, key.size())(rng);
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
          key.insert(at, pick(rng, noise));
          break;
        case 1:
          if (at < key.size()) key.erase(at, 1);
          break;
        case 2:
          if (at < key.size())
            key[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[at])));
          break;
        default:
          // Appends the first seven bytes of another granted key, building keys that start right
          // but run on.
          key += pick(rng, granted).substr(0, 7);
          break;
      }
    }
    const std::string window =
        chance(rng, 80) ? "main" : pick(rng, std::vector<std::string>{"Main", "main ", "", "ma?n"});
    const auto a = real_tables().check_access(key, window, "main", CallOrigin{});
    // A pass is acceptable only for a key literally in the table and the exact window. A mutated
    // key that happens to equal another granted key is still a valid pass. A refusal must carry
    // the fixed message with the key echoed back.
    if (std::holds_alternative<std::vector<ResolvedCommand>>(a)) {
      EXPECT_TRUE(real_tables().allowed_commands().contains(key)) << key;
      EXPECT_EQ(window, "main");
    } else {
      EXPECT_EQ(std::get<std::string>(a), "Command " + key + " not allowed by ACL");
    }
  }
}

TEST(RandomizedTest, FetchReachesOnlyTheServiceAndTheLoopback) {
  std::mt19937 rng(kSeed + 1);
  const std::string api(kApiHostAscii), parent(kParentDomainAscii);
  const std::vector<std::string> schemes{"http://", "https://", "HTTPS://", "ftp://",
                                         "ws://",   "file://",  "https:",   "https:/"};
  // The hosts mix the real service names, case variants, other spellings of the loopback,
  // non-ASCII labels, percent-encoded text, and suffix or userinfo tricks.
  const std::vector<std::string> hosts{api,
                                       "API." + parent,
                                       "x." + parent,
                                       parent,
                                       "evil.com",
                                       api + ".evil.com",
                                       "localhost",
                                       "LocalHost",
                                       "127.0.0.1",
                                       "127.1",
                                       "0x7f000001",
                                       "2130706433",
                                       "127.0.0.2",
                                       "[::1]",
                                       "api.терранокс.рф",
                                       "АПИ.терранокс.рф",
                                       "xn--80ajqlfjamb.xn--p1ai.evil",
                                       "localhost.",
                                       "%6c%6fcalhost",
                                       "evil.com%2f@" + api,
                                       "evil" + parent,
                                       "ex%41mple.com",
                                       "🚲.com"};
  const std::vector<std::string> userinfo{
      "", "", "", "user@", "user:pw@", api + "@", "localhost:80@"};
  const std::vector<std::string> ports{"", "", ":443", ":80", ":8080", ":0", ":65536", ":x"};
  const std::vector<std::string> paths{
      "",       "/",    "/api/public/v1/me", "/%2e%2e/x",  "/../..", "/a?b=c",
      "/#frag", "?q=1", "\\\\evil.com/",     "/@evil.com", "/%00"};
  const auto records = std::get<std::vector<ResolvedCommand>>(
      real_tables().check_access("plugin:http|fetch", "main", "main", CallOrigin{}));
  int passed = 0;
  // Each URL joins one random choice from each list, so many are malformed on purpose.
  for (int i = 0; i < 4000; ++i) {
    const std::string url = pick(rng, schemes) + pick(rng, userinfo) + pick(rng, hosts) +
                            pick(rng, ports) + pick(rng, paths);
    const auto d = real_tables().check_fetch_url(records, url);
    if (!d.allowed) {
      EXPECT_TRUE(d.refusal.starts_with("url not allowed on the configured scope: ")) << url;
      continue;
    }
    ++passed;
    // The URL the checker returns is parsed again and judged, so whatever spelling got through,
    // its final form must fit the rules below.
    const auto u = parse_url(d.value);
    ASSERT_TRUE(u) << url;
    const std::string host = u->hostname();
    // A service URL is https with no explicit port, and its host is either the API host or has at
    // least one label before the parent domain. The size check rules out a host that is only "."
    // plus the parent.
    const bool service =
        u->scheme == "https" && !u->port &&
        (host == api || (host.size() > parent.size() + 1 && host.ends_with("." + parent)));
    // A loopback URL is plain http, on any port, with only the two canonical hostnames.
    const bool loopback = u->scheme == "http" && (host == "localhost" || host == "127.0.0.1");
    EXPECT_TRUE(service || loopback) << url << " -> " << d.value;
  }
  // Guards against an oracle that passes only because the checker refused everything.
  EXPECT_GT(passed, 100);
}

class RandomizedPathTest : public TempHome {};

TEST_F(RandomizedPathTest, WritesStayInTheFiveFoldersOrTheRunTimeScope) {
  std::mt19937 rng(kSeed + 2);
  // Plants links out of the home tree, from one granted folder to another, with a relative target,
  // into a hidden folder, and a two-link cycle.
  fs::create_directory_symlink(root_ / "outside", home_ / "Downloads/out-link");
  fs::create_directory_symlink(home_ / "Documents", home_ / "Desktop/in-link");
  fs::create_symlink("../../outside/f", home_ / "Documents/rel-link");
  fs::create_symlink(home_ / ".config", home_ / "Downloads/hidden-link");
  fs::create_symlink(home_ / "Downloads/loop-b", home_ / "Downloads/loop-a");
  fs::create_symlink(home_ / "Downloads/loop-a", home_ / "Downloads/loop-b");
  const fs::path dropped = root_ / "dropped";
  // The dropped folder is never created. The run-time scope also grants one file outside the
  // granted folders.
  runtime_.allow_folder(dropped);
  runtime_.allow_file(root_ / "outside/chosen.pdf");

  // Starting points include an empty one, which gives relative paths, as well as a system folder
  // and a file URL.
  const std::vector<std::string> starts{home_.string(),
                                        (home_ / "Downloads").string(),
                                        (home_ / "Documents").string(),
                                        tmp_.string(),
                                        root_.string(),
                                        dropped.string(),
                                        "/etc",
                                        "",
                                        "file://" + home_.string()};
  const std::vector<std::string> parts{
      "a",       "B",        ".hidden",     "..",      ".",      "",          "out-link",
      "in-link", "rel-link", "hidden-link", "loop-a",  "%2e%2e", "DOWNLOADS", "Downloads",
      "x.pdf",   "Ж.csv",    "chosen.pdf",  "outside", "dropped"};
  // Canonical, because the temporary folder may itself be reached through a link, and the physical
  // location computed below is canonical too.
  const fs::path canon_root = fs::canonical(root_);
  const std::vector<fs::path> folders{canon_root / "home/Downloads", canon_root / "home/Documents",
                                      canon_root / "home/Desktop", canon_root / "home",
                                      canon_root / "tmp"};
  int passed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string path = pick(rng, starts);
    const int depth = std::uniform_int_distribution<int>(1, 4)(rng);
    // Adds one to four random parts, which may be '..', links, hidden names or encoded dots.
    for (int k = 0; k < depth; ++k) path += "/" + pick(rng, parts);
    const auto d =
        fs_check(chance(rng, 50) ? "plugin:fs|write_file" : "plugin:fs|write_text_file", path);
    if (!d.allowed) continue;
    ++passed;
    // Any path with a "/../" inside must have been refused before any scope was consulted.
    EXPECT_EQ(path.find("/../"), std::string::npos) << path;
    // Judge by the physical location of the deepest existing folder.
    const fs::path value(d.value);
    // Walks up to the deepest part that exists. fs::exists follows links, so the walk goes above a
    // dangling link.
    fs::path existing = value;
    while (!fs::exists(existing)) existing = existing.parent_path();
    // Canonicalises the existing part and appends the rest lexically, giving where the system
    // would land.
    const fs::path physical = existing == value
                                  ? fs::canonical(existing)
                                  : fs::canonical(existing) / value.lexically_relative(existing);
    // A path counts as under a folder only if it is strictly below it and no part relative to the
    // folder starts with '.'. The folder itself gives ".", so it fails, and so does a hidden part.
    const auto under = [&](const fs::path& folder) {
      const auto rel = physical.lexically_relative(folder);
      if (rel.empty() || rel.native().starts_with("..")) return false;
      for (const auto& c : rel) {
        if (c.native().starts_with(".")) return false;
      }
      return true;
    };
    // The run-time grants cover the one chosen file exactly, or the dropped folder itself and
    // anything below it. The '/' added to the prefix keeps a sibling such as dropped-x out.
    const bool runtime = physical == canon_root / "outside/chosen.pdf" ||
                         physical == canon_root / "dropped" ||
                         physical.native().starts_with((canon_root / "dropped").native() + "/");
    EXPECT_TRUE(runtime || std::any_of(folders.begin(), folders.end(), under))
        << path << " -> " << d.value;
  }
  EXPECT_GT(passed, 100);
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
