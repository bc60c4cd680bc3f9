/*
 * Checks the scope decisions of the real permission tables for HTTP fetch, file-system commands
 * and the opener, and the cache of parsed scopes. A passed fetch returns the parser's normalised
 * href, and a refused one echoes that href after a fixed prefix. File-system cases run in a
 * TempHome tree and cover the granted folders, hidden parts, '..', base folders, file URLs, links,
 * letter case, path length and run-time grants. Opener cases check paths, URL schemes and named
 * programs.
 */
#include <gtest/gtest.h>

#include "acl/path_scope.h"
#include "acl/permission_tables.h"
#include "acl/service_host.h"
#include "acl/url.h"
#include "scope_fixture.h"

namespace terranox_desktop_lib::acl {
namespace {

using testing::real_tables;
using testing::TempHome;
namespace fs = std::filesystem;

std::vector<ResolvedCommand> fetch_records() {
  return std::get<std::vector<ResolvedCommand>>(
      real_tables().check_access("plugin:http|fetch", "main", "main", CallOrigin{}));
}

TEST(HttpScopeTest, UrlsOfTheServiceAndTheLoopback) {
  const std::string api(kApiHostAscii), parent(kParentDomainAscii);
  struct Case {
    std::string url;
    bool passes;
    // An empty normalised value skips the extra check. The returned value must still equal the
    // parser's own href.
    std::string normalised = "";
  };
  const std::vector<Case> cases{
      {"https://" + api + "/api/public/v1/me", true},
      {"https://" + api + "/api/public/v1/parcel/50%3A04%3A0080501%3A6165/express?x=1&y=%20", true},
      {"https://" + api, true, "https://" + api + "/"},
      {"https://API." + parent + "/x#frag", true, "https://api." + parent + "/x#frag"},
      {"https://api.терранокс.рф/api/public/v1/me", true, "https://" + api + "/api/public/v1/me"},
      {"https://API.ТЕРРАНОКС.РФ/", true, "https://" + api + "/"},
      {"https://reports." + parent + "/file.pdf", true},
      {"https://a.b." + parent + "/", true},
      {"https://" + api + ":443/x", true, "https://" + api + "/x"},
      {"http://localhost:5173/", true},
      {"http://localhost/api?q=1", true},
      {"http://LOCALHOST:1/", true, "http://localhost:1/"},
      {"http://127.0.0.1:65535/x", true},
      {"http://127.1:8080/", true, "http://127.0.0.1:8080/"},
      {"http://0x7f.0.0.1/", true, "http://127.0.0.1/"},
      {"http://" + api + "/api", false},
      {"https://" + parent + "/", false},
      {"https://" + api + ":8443/", false},
      {"https://localhost:8080/", false},
      {"https://127.0.0.1/", false},
      {"http://localhost.evil.com/", false},
      {"http://127.0.0.2/", false},
      {"http://[::1]:8080/", false},
      {"https://" + api + ".evil.com/", false},
      {"https://" + api + "%00.evil.com/", false},
      {"https://api.терранокс.рф%00.evil.com/", false},
      {"https://evil" + parent + "/", false},
      {"https://" + api + "@evil.com/", false},
      {"https://evil.com/#." + parent + "/", false},
      {"https://evil.com/?u=https://" + api + "/", false},
      {"ftp://" + api + "/", false},
      {"file:///etc/passwd", false},
      {"ws://localhost:1/", false},
      {"not a url", false},
  };
  // The refused entries cover the wrong scheme for a host, the bare parent domain, a non-default
  // port, https to the loopback, look-alike suffixes, a NUL inside the host, userinfo that hides
  // the real host, the service name only in a query or fragment, other schemes, and text that is
  // no URL.
  const auto records = fetch_records();
  for (const auto& c : cases) {
    const auto d = real_tables().check_fetch_url(records, c.url);
    EXPECT_EQ(d.allowed, c.passes) << c.url << " " << d.refusal;
    const auto parsed = parse_url(c.url);
    // A string that does not parse is compared as written.
    const std::string normal = parsed ? parsed->href() : c.url;
    if (!c.normalised.empty()) {
      EXPECT_EQ(normal, c.normalised) << c.url;
    }
    if (c.passes) {
      EXPECT_EQ(d.value, normal);
    } else {
      EXPECT_EQ(d.refusal, "url not allowed on the configured scope: " + normal);
    }
  }
}

TEST(HttpScopeTest, NothingPassesWithoutAScope) {
  // With no scope records the service is refused, yet a data: URL passes, so data URLs need no
  // scope.
  const auto d = real_tables().check_fetch_url({}, "https://" + std::string(kApiHostAscii) + "/");
  EXPECT_FALSE(d.allowed);
  EXPECT_TRUE(real_tables().check_fetch_url({}, "data:text/plain,hi").allowed);
}

TEST(HttpScopeTest, EntryThatDoesNotConvert) {
  const Catalogue catalogue = build_catalogue();
  // One entry has a path field where a URL is expected, and the other has an unparsable URL
  // pattern. Both keys must then refuse with the deserializing error rather than skip the entry.
  const auto capability = parse_capability(nlohmann::json::parse(R"({
    "identifier": "t", "windows": ["main"],
    "permissions": [{"identifier": "http:allow-fetch", "allow": [{"path": "$HOME"}]},
                    {"identifier": "http:allow-fetch-send", "allow": [{"url": "https://(("}]}]})"));
  const PermissionTables t(catalogue,
                           resolve_capability(catalogue, capability, TargetPlatform::macos));
  for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send"}) {
    const auto records =
        std::get<std::vector<ResolvedCommand>>(t.check_access(key, "main", "main", CallOrigin{}));
    const auto d = t.check_fetch_url(records, "https://example.com/");
    EXPECT_FALSE(d.allowed);
    EXPECT_TRUE(d.refusal.starts_with("error deserializing scope: ")) << d.refusal;
  }
}

TEST(ScopeCacheTest, FilledOncePerScope) {
  const Catalogue catalogue = build_catalogue();
  const auto capability = parse_capability(nlohmann::json::parse(embedded_capability_text()));
  const PermissionTables t(catalogue,
                           resolve_capability(catalogue, capability, TargetPlatform::macos));
  // The embedded capability yields nine slots, and none is filled until a check needs its scope.
  EXPECT_EQ(t.scope_cache_slots(), 9u);
  EXPECT_EQ(t.filled_scope_cache_slots(), 0u);
  const auto records = std::get<std::vector<ResolvedCommand>>(
      t.check_access("plugin:http|fetch", "main", "main", {}));
  // Three checks on the same scope fill its slot once and then reuse it.
  for (int i = 0; i < 3; ++i) t.check_fetch_url(records, "http://localhost:1/");
  EXPECT_EQ(t.filled_scope_cache_slots(), 1u);
}

class FsScopeTest : public TempHome {};

TEST_F(FsScopeTest, WritesInsideTheFiveFolders) {
  for (const char* key : {"plugin:fs|write_file", "plugin:fs|write_text_file"}) {
    SCOPED_TRACE(key);
    // New files pass in each of the five folders, including a file two folders deep whose folders
    // do not exist yet.
    for (const fs::path& p : {home_ / "Downloads/report.pdf", home_ / "Downloads/a/b/c.csv",
                              home_ / "Documents/x.csv", home_ / "Desktop/y.pdf", home_ / "z.txt",
                              tmp_ / "t.csv"}) {
      const auto d = fs_check(key, p);
      EXPECT_TRUE(d.allowed) << p << " " << d.refusal;
    }
    // For a file that exists, the returned value is its canonical path.
    EXPECT_EQ(fs_check(key, home_ / "Downloads/existing.pdf").value,
              fs::canonical(home_ / "Downloads/existing.pdf").string());
  }
}

TEST_F(FsScopeTest, RefusedPaths) {
  // The refused paths are hidden files in HOME or below a granted folder, a path with an embedded
  // NUL (the length 14 keeps it), a folder outside, a system file, and a relative path with no
  // base. Each refusal echoes the path as given.
  for (const fs::path& p :
       {home_ / ".bashrc", home_ / ".config/app.json", home_ / std::string("Downloads/x\0/y", 14),
        home_ / "Downloads/.hidden", home_ / "Downloads/sub/.git/config", root_ / "outside/x",
        fs::path("/etc/passwd"), fs::path("relative.pdf")}) {
    const auto d = fs_check("plugin:fs|write_file", p);
    EXPECT_FALSE(d.allowed) << p;
    EXPECT_EQ(d.refusal, "forbidden path: " + p.string());
  }
}

// With $HOME=/x/home, a folder /x/HOME is somewhere else on a file system
// that tells letter case apart.
TEST_F(FsScopeTest, LetterCaseCountsWhereTheFileSystemCountsIt) {
  // Creates a sibling of home_ that differs only in case, with a Downloads inside it; "Home" is
  // never created.
  fs::create_directories(root_ / "HOME/Downloads");
  const auto& t = real_tables();
  for (const fs::path& p : {root_ / "HOME/evil.txt", root_ / "HOME/Downloads/evil.pdf", root_ / "Home/z.txt"}) {
    SCOPED_TRACE(p);
    for (const char* key : {"plugin:fs|write_file", "plugin:fs|write_text_file", "plugin:fs|read_file"}) {
      // kPathsIgnoreCase sets the expected answer. Where names fold case, HOME is the granted home
      // and the paths pass; elsewhere they lie outside.
      EXPECT_EQ(fs_check(key, p).allowed, kPathsIgnoreCase) << key;
    }
    EXPECT_EQ(t.check_open_path(admitted("plugin:opener|open_path"), folders_, p.string(), {}).allowed,
              kPathsIgnoreCase);
  }
  EXPECT_TRUE(fs_check("plugin:fs|write_file", home_ / "Downloads/x.pdf").allowed);
}

TEST_F(FsScopeTest, TraversalIsRefusedBeforeAnyScope) {
  // Granting the whole root shows the refusal comes before any scope, since these paths would
  // otherwise pass.
  runtime_.allow_folder(root_);
  const std::string text = "cannot traverse directory, rewrite the path without the use of `../`";
  for (const std::string& p : std::vector<std::string>{
           (home_ / "Downloads/../Downloads/x.pdf").string(), std::string("../x"),
           (home_ / "..").string(), std::string("a/../../b")}) {
    EXPECT_EQ(fs_check("plugin:fs|write_file", p).refusal, text) << p;
  }
  // A '..' in the base folder is refused the same way.
  EXPECT_EQ(fs_check("plugin:fs|write_file", "x.pdf", (home_ / "Documents/..").string()).refusal,
            text);
}

TEST_F(FsScopeTest, BaseFolderAndFileUrls) {
  const std::string base = (home_ / "Documents").string();
  // A relative path is joined to the base folder before it is checked.
  EXPECT_TRUE(fs_check("plugin:fs|write_file", "out.csv", base).allowed);
  EXPECT_TRUE(fs_check("plugin:fs|write_file", "file://" + (home_ / "Downloads/r%20s.pdf").string())
                  .allowed);
  // The file URL is percent-decoded, with %20 becoming a space, and the value is built on the
  // canonical folder.
  EXPECT_EQ(
      fs_check("plugin:fs|write_file", "file://" + (home_ / "Downloads/r%20s.pdf").string()).value,
      (fs::canonical(home_ / "Downloads") / "r s.pdf").string());
  const std::string traverse =
      "cannot traverse directory, rewrite the path without the use of `../`";
  // An encoded '..' counts as a real one.
  EXPECT_EQ(
      fs_check("plugin:fs|write_file", "file://" + (home_ / "Downloads/%2e%2e/x").string()).refusal,
      traverse);
  // A plain '..' in a file URL is refused, even though URL parsing alone would fold the path to
  // one inside Downloads.
  EXPECT_EQ(
      fs_check("plugin:fs|write_file", "file://" + (home_ / "a/../Downloads/x").string()).refusal,
      traverse);
  // A file URL that names a host is refused.
  EXPECT_FALSE(
      fs_check("plugin:fs|write_file", "file://evil.com" + (home_ / "Downloads/x").string())
          .allowed);
}

// The URL parser drops tabs and line feeds before it folds "..": one that
// they split is refused as a plain one is, though the scope would pass
// the folded path.
TEST_F(FsScopeTest, ADotDotThatOnlyTheUrlParserSeesIsRefusedAsAPlainOne) {
  runtime_.allow_folder(root_);
  const std::string traverse = "cannot traverse directory, rewrite the path without the use of `../`";
  const std::string documents = "file://" + (home_ / "Documents").string();
  // Each URL has a '..' split by tabs, line feeds or carriage returns, written half-encoded,
  // placed at the end or before a backslash, under an upper-case scheme, or right after "file:"
  // with no slashes. Once the parser drops those characters, each URL holds a '..'.
  for (const std::string& url : std::vector<std::string>{
           documents + "/a/.\t./x", documents + "/a/.\n./x", documents + "/a/\r.\r.\r/x",
           documents + "/a/%2\te./x", documents + "/a/.%2\nE/x", documents + "/a/x/.\t.",
           documents + "/a/.\t.\\x", "FILE://" + (home_ / "Documents/a/.\n./x").string(),
           "file:.." + (home_ / "Documents/x").string()}) {
    SCOPED_TRACE(url);
    for (const char* key : {"plugin:fs|read_file", "plugin:fs|write_file"}) {
      EXPECT_EQ(fs_check(key, url).refusal, traverse) << key;
    }
  }
  // Tabs and line feeds elsewhere are dropped, as ever.
  const auto plain = fs_check("plugin:fs|write_file", documents + "/a\t/.\n/x.csv");
  EXPECT_TRUE(plain.allowed) << plain.refusal;
  // The tab and line feed are dropped and the '.' part is folded, so "a\t/.\n/x.csv" lands on
  // a/x.csv.
  EXPECT_EQ(plain.value, (fs::canonical(home_ / "Documents") / "a/x.csv").string());
}

TEST_F(FsScopeTest, SymbolicLinksAreFollowedBeforeMatching) {
  fs::create_directory_symlink(root_ / "outside", home_ / "Downloads/link");
  fs::create_symlink(root_ / "outside/new.txt", home_ / "Downloads/dangling");
  fs::create_directory_symlink(home_ / "Downloads", home_ / "Documents/alias");
  // A new file reached through a link to a folder outside is refused.
  EXPECT_FALSE(fs_check("plugin:fs|write_file", home_ / "Downloads/link/x.pdf").allowed);
  // A dangling link to a missing file outside is refused too, and the refusal names the link, not
  // its target.
  EXPECT_EQ(fs_check("plugin:fs|write_file", home_ / "Downloads/dangling").refusal,
            "forbidden path: " + (home_ / "Downloads/dangling").string());
  const auto d = fs_check("plugin:fs|write_file", home_ / "Documents/alias/y.pdf");
  EXPECT_TRUE(d.allowed);
  // A link inside Documents that points to Downloads passes, and the value is the target's
  // location.
  EXPECT_EQ(d.value, (fs::canonical(home_ / "Downloads") / "y.pdf").string());
  // A relative target is read from the link's own folder.
  fs::create_directories(home_ / "Downloads/sub");
  fs::create_directories(home_ / "Downloads/x");
  std::ofstream(home_ / "Downloads/x/f.txt") << "x";
  fs::create_symlink("../x/f.txt", home_ / "Downloads/sub/relative");
  const auto r = fs_check("plugin:fs|read_file", home_ / "Downloads/sub/relative");
  EXPECT_TRUE(r.allowed) << r.refusal;
  EXPECT_EQ(r.value, fs::canonical(home_ / "Downloads/x/f.txt").string());
}

// Links planted in a granted folder and in the temporary folder, which any
// local user may write to. A path passes only where the system, resolving
// it, stays inside the scope; what passes is where the system lands.
TEST_F(FsScopeTest, LinksAreResolvedAsTheSystemResolvesThem) {
  std::ofstream(root_ / "outside/secret") << "x";
  for (const fs::path& folder : {home_ / "Downloads", tmp_}) {
    SCOPED_TRACE(folder);
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / "x");
    std::ofstream(folder / "x/f.txt") << "x";
    std::ofstream(folder / "plain.txt") << "x";
    const std::vector<std::pair<std::string, fs::path>> links = {
        {"trick", "nonexist/../esc"},  // ".." out of a missing part
        {"esc", root_ / "outside"},
        {"trick3", "nonexist/../etclink"},
        {"etclink", "/etc"},
        {"through-file", "plain.txt/../esc"},  // ".." out of a file
        {"chain1", "chain2"},
        {"chain2", "sub/../chain3"},
        {"chain3", root_ / "outside"},
        {"to-hidden", home_ / ".config"},
        {"hidden-chain", "to-hidden"},
        {"to-passwd", "/etc/passwd"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
        {"inside", "sub/../x"},
        {"inside-chain", "inside"},
        {"missing-inside", "sub/new"},
    };
    for (const auto& [name, target] : links) fs::create_symlink(target, folder / name);

    // Each of these paths escapes through its links, reaches a hidden folder or a system file, or
    // loops. Every file-system key and the opener must refuse all of them.
    for (const char* path : {"trick/secret", "trick/new.txt", "trick3/passwd", "through-file/secret", "chain1/secret",
                             "to-hidden/app.json", "hidden-chain/app.json", "to-passwd", "loop1/x"}) {
      SCOPED_TRACE(path);
      for (const char* key : {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|exists"}) {
        EXPECT_FALSE(fs_check(key, folder / path).allowed) << key;
      }
      EXPECT_FALSE(real_tables()
                       .check_open_path(admitted("plugin:opener|open_path"), folders_, (folder / path).string(), {})
                       .allowed);
    }
    // Canonical, so the expected values match wherever the temporary folder really resolves.
    const fs::path real = fs::canonical(folder);
    // Links that stay inside pass, and the value is where the system lands. A link whose target is
    // missing becomes a folder path, with the new file placed below it.
    for (const auto& [path, lands] : std::vector<std::pair<std::string, fs::path>>{
             {"inside/f.txt", real / "x/f.txt"},
             {"inside-chain/f.txt", real / "x/f.txt"},
             {"missing-inside/new.txt", real / "sub/new/new.txt"}}) {
      SCOPED_TRACE(path);
      const auto d = fs_check("plugin:fs|write_file", folder / path);
      EXPECT_TRUE(d.allowed) << d.refusal;
      EXPECT_EQ(d.value, lands.string());
    }
  }
}

// No path the system takes is longer than PATH_MAX less its NUL; a longer
// one is refused before any work that grows with it, and one just short of
// it, of two thousand parts, is prepared as any other.
TEST_F(FsScopeTest, PathsLongerThanTheSystemTakesAreRefused) {
  const auto& t = real_tables();
  const std::string documents = (home_ / "Documents").string();
  // Builds a path of exactly bytes characters by appending "/a" while two more bytes fit, then one
  // 'b' if a single byte is left. When the room after documents is odd, the loop stops one byte
  // short and the 'b' fills it.
  const auto of_length = [&](std::size_t bytes) {
    std::string path = documents;
    while (path.size() + 2 <= bytes) path += "/a";
    if (path.size() < bytes) path += "b";
    return path;
  };
  const auto too_long = [](std::size_t bytes) {
    return "path too long: " + std::to_string(bytes) + " bytes, more than the system's limit of 4095";
  };
  const std::string longest = of_length(4095);
  ASSERT_EQ(longest.size(), 4095u);
  // Percent-encodes every byte except '/', so the URL grows to nearly three times the path while
  // still decoding to the 4095-byte path.
  std::string encoded = "file://";
  for (unsigned char c : longest) {
    static const char* hex = "0123456789ABCDEF";
    encoded += c == '/' ? std::string("/") : std::string{'%', hex[c >> 4], hex[c & 15]};
  }

  const auto prepared = fs_check("plugin:fs|read_file", longest);
  // The longest accepted path is prepared as usual: the canonical folder followed by the rest
  // unchanged.
  EXPECT_EQ(prepared.value, fs::canonical(documents).string() + longest.substr(documents.size()));
  EXPECT_TRUE(fs_check("plugin:fs|write_file", encoded).allowed);
  EXPECT_TRUE(t.check_open_path(admitted("plugin:opener|open_path"), folders_, longest, {}).allowed);

  std::string many_parts = documents;
  for (int i = 0; i < 20000; ++i) many_parts += "/a";
  std::string relative = "a";
  while (relative.size() < 4095) relative += "/a";
  // The expected byte counts show what is measured: the joined length for a relative path with a
  // base, the decoded length for a URL short enough to decode, and the raw length once a URL is
  // longer than any that could decode within the limit.
  const struct {
    std::string path;
    std::optional<std::string> base;
    std::size_t bytes;
  } cases[] = {
      {of_length(4096), std::nullopt, 4096},
      {many_parts, std::nullopt, many_parts.size()},
      {relative, documents, documents.size() + 1 + relative.size()},  // too long once joined
      {encoded + "b", std::nullopt, 4096},                             // decoded
      {encoded + std::string(9000, 'c'), std::nullopt, encoded.size() + 9000},  // longer than any such URL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    EXPECT_EQ(fs_check("plugin:fs|read_file", c.path, c.base).refusal, too_long(c.bytes));
  }
  // The opener applies the same limit.
  EXPECT_EQ(t.check_open_path(admitted("plugin:opener|open_path"), folders_, of_length(4096), {}).refusal,
            too_long(4096));
}

TEST_F(FsScopeTest, DialogFilesAndDroppedFoldersStayWritable) {
  const fs::path chosen = root_ / "outside/report.pdf";
  const fs::path hidden = home_ / ".report.pdf";
  // Before the dialog grant, a file outside the folders is refused.
  EXPECT_FALSE(fs_check("plugin:fs|write_file", chosen).allowed);
  runtime_.allow_file(chosen);
  // A grant lets through even a hidden file, but only that exact file, and its neighbours stay
  // refused.
  runtime_.allow_file(hidden);
  for (const char* key : {"plugin:fs|write_file", "plugin:fs|write_text_file"}) {
    EXPECT_TRUE(fs_check(key, chosen).allowed) << key;
    EXPECT_TRUE(fs_check(key, hidden).allowed) << key;
  }
  EXPECT_FALSE(fs_check("plugin:fs|write_file", root_ / "outside/other.pdf").allowed);
  EXPECT_FALSE(fs_check("plugin:fs|write_file", home_ / ".other").allowed);

  // A folder grant covers the folder itself and everything below it, but not a sibling whose name
  // merely starts the same.
  runtime_.allow_folder(root_ / "dropped");
  EXPECT_TRUE(fs_check("plugin:fs|write_file", root_ / "dropped/a/b.txt").allowed);
  EXPECT_TRUE(fs_check("plugin:fs|write_file", root_ / "dropped").allowed);
  EXPECT_FALSE(fs_check("plugin:fs|write_file", root_ / "dropped-not/x.txt").allowed);
}

// However the dropped folder was written, it is that one folder: the folder
// itself and what lies below pass, its neighbours do not.
TEST_F(FsScopeTest, DroppedFolderWithATrailingSlashIsTheSameFolder) {
  fs::create_directories(root_ / "dropped/a");
  // folder is the text before the first '/'. "gone" never exists, so the grant must also work for
  // a missing folder.
  for (const std::string written : {"dropped", "dropped/", "dropped/.", "dropped//", "dropped/./", "gone/", "gone/."}) {
    SCOPED_TRACE(written);
    const std::string folder = written.substr(0, written.find('/'));
    RuntimeFileScope scope;
    scope.allow_folder((root_ / written).string());
    auto allowed = [&](const std::string& path) {
      return real_tables()
          .check_fs_path(admitted("plugin:fs|write_file"), scope, folders_, (root_ / path).string(), {})
          .allowed;
    };
    // The empty suffix tests the folder itself.
    for (const std::string inside : {"", "/", "/.", "/a", "/a/b.txt", "/new.txt"}) {
      EXPECT_TRUE(allowed(folder + inside)) << folder + inside;
    }
    // The last, empty entry is the root directly above the grant.
    for (const std::string& outside : std::vector<std::string>{folder + "-not/x", folder + "x", "outside/x", ""}) {
      EXPECT_FALSE(allowed(outside)) << outside;
    }
  }
}

TEST_F(FsScopeTest, AppFoldersForMkdirAndRead) {
  // The fixture's environment places these app folders below home_, and none of them is created.
  const auto app_data = *folders_.resolve("$APPDATA");
  const auto app_cache = *folders_.resolve("$APPCACHE");
  const auto app_log = *folders_.resolve("$APPLOG");
  for (const char* key : {"plugin:fs|mkdir", "plugin:fs|read_file", "plugin:fs|exists"}) {
    SCOPED_TRACE(key);
    for (const fs::path& p : {app_data, app_data / "settings.json", app_cache, app_cache / "a/b",
                              app_log, app_log / "Терранокс.log"}) {
      EXPECT_TRUE(fs_check(key, p).allowed) << p;
    }
  }
  EXPECT_TRUE(fs_check("plugin:fs|read_file", home_ / "Downloads/existing.pdf").allowed);
  EXPECT_TRUE(fs_check("plugin:fs|read_file", tmp_ / "x").allowed);
  // read_text_file has a different scope, so a file that read_file may read in Downloads is
  // refused here.
  EXPECT_FALSE(fs_check("plugin:fs|read_text_file", home_ / "Downloads/existing.pdf").allowed);
  // mkdir is refused in Downloads, tmp and outside, although it passes in the app folders above.
  for (const fs::path& p : {home_ / "Downloads/new", tmp_ / "d", root_ / "outside/d"}) {
    EXPECT_EQ(fs_check("plugin:fs|mkdir", p).refusal, "forbidden path: " + p.string());
  }
}

class OpenerScopeTest : public TempHome {};

TEST_F(OpenerScopeTest, OpenPathInsideTheFiveFoldersOnly) {
  const auto records = admitted("plugin:opener|open_path");
  const auto& t = real_tables();
  EXPECT_TRUE(t.check_open_path(records, folders_, (home_ / "Downloads/existing.pdf").string(), {})
                  .allowed);
  EXPECT_TRUE(t.check_open_path(records, folders_, (tmp_ / "r.pdf").string(), {}).allowed);
  const std::string elsewhere = (root_ / "outside/saved.pdf").string();
  runtime_.allow_file(elsewhere);  // the opener does not consult it
  EXPECT_EQ(t.check_open_path(records, folders_, elsewhere, {}).refusal,
            "Not allowed to open path " + elsewhere);
  const std::string hidden = (home_ / ".ssh/id_rsa").string();
  EXPECT_FALSE(t.check_open_path(records, folders_, hidden, {}).allowed);
  const std::string inside = (home_ / "Downloads/existing.pdf").string();
  // Naming a program to open the path with is refused, and the message names that program.
  EXPECT_EQ(t.check_open_path(records, folders_, inside, "evince").refusal,
            "Not allowed to open path " + inside + " with evince");
  // A '..' that would reach a hidden file in HOME is refused.
  EXPECT_FALSE(
      t.check_open_path(records, folders_, (home_ / "Downloads/../.bashrc").string(), {}).allowed);
}

TEST_F(OpenerScopeTest, OpenUrlForWebMailAndPhoneLinks) {
  const auto records = admitted("plugin:opener|open_url");
  const auto& t = real_tables();
  // Mail, phone, http and https links pass.
  for (const char* url : {"mailto:info@example.com", "tel:+74950000000", "http://example.com/a/b",
                          "https://example.com/x?y#z"}) {
    EXPECT_TRUE(t.check_open_url(records, url, {}).allowed) << url;
  }
  // Other schemes, an upper-case scheme and a leading space are refused, and the message echoes
  // the URL as given.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.com/",
                          "smb://host/share", " https://example.com/"}) {
    EXPECT_EQ(t.check_open_url(records, url, {}).refusal,
              "Not allowed to open url " + std::string(url));
  }
  // A named program is refused for URLs too.
  EXPECT_EQ(t.check_open_url(records, "https://example.com/", "firefox").refusal,
            "Not allowed to open url https://example.com/ with firefox");
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
