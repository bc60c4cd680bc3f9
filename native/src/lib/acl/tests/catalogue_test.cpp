/*
 * Pins the exact shape of the compiled-in catalogue: which manifests exist, how many permissions
 * and sets each holds, how names map to commands, and the contents of selected scopes and default
 * sets. Adding, removing or reordering anything in the catalogue shows up as a count or list
 * mismatch. The catalogue is built once and shared by every test.
 */
#include "acl/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace terranox_desktop_lib::acl {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  // The function-local static builds the catalogue on first use and reuses it for every test in
  // the process.
  static const Catalogue& catalogue() {
    static const Catalogue built = build_catalogue();
    return built;
  }
  // at() throws std::out_of_range for an unknown key, which fails the test instead of reading a
  // missing manifest.
  static const Manifest& manifest(const std::string& key) { return catalogue().at(key); }
};

// Keys come out in the map's iteration order, so comparisons check ordering as well as membership.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  return keys;
}

// Seventeen manifests, compared in iteration order; "core" precedes "core:app" because it is a
// prefix of it.
TEST_F(CatalogueTest, ManifestsInByteOrderWithTheCredentialStoreAmongThem) {
  EXPECT_EQ(keys_of(catalogue()),
            (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                      "core:path", "core:resources", "core:tray", "core:webview",
                                      "core:window", "dialog", "fs", "http", "keyring", "log",
                                      "opener", "store"}));
}

// Each row holds a key, its permission count and its default set size. Every core permission is a
// single-command allow- or deny- entry, so counts are even: core:window's 156 cover 78 commands.
// The total 326 is 0+30+8+10+44+16+2+24+36+156.
TEST_F(CatalogueTest, CoreManifestsHoldTwoCommandPermissionsPerCommand) {
  struct Row {
    std::string key;
    std::size_t permissions;
    std::size_t default_members;
  };
  const std::vector<Row> rows{{"core", 0, 9},           {"core:app", 30, 8},
                              {"core:event", 8, 4},     {"core:image", 10, 5},
                              {"core:menu", 44, 22},    {"core:path", 16, 8},
                              {"core:resources", 2, 1}, {"core:tray", 24, 12},
                              {"core:webview", 36, 4},  {"core:window", 156, 28}};
  std::size_t total = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const Manifest& m = manifest(row.key);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), row.default_members);
    total += m.permissions.size();

    bool seen_deny = false;
    for (const auto& [name, p] : m.permissions) {
      EXPECT_EQ(name, p.identifier);
      EXPECT_FALSE(p.description || p.version || p.scope_allow || p.scope_deny || p.platforms);
      const bool allow = name.starts_with("allow-");
      // All "allow-" names sort before all "deny-" names.
      if (!allow) seen_deny = true;
      EXPECT_FALSE(allow && seen_deny) << name;
      const auto& named = allow ? p.commands_allow : p.commands_deny;
      const auto& other = allow ? p.commands_deny : p.commands_allow;
      ASSERT_EQ(named.size(), 1u) << name;
      EXPECT_TRUE(other.empty()) << name;
      // Ties each name to its single command through command_stem.
      EXPECT_EQ(name, (allow ? "allow-" : "deny-") + command_stem(named[0]));
    }
    // "core" is skipped because its default members are qualified identifiers of other manifests,
    // which the next test checks.
    if (row.key != "core") {
      for (const auto& member : m.default_set->permissions) {
        EXPECT_TRUE(member.starts_with("allow-") && m.permissions.contains(member)) << member;
      }
    }
  }
  EXPECT_EQ(total, 326u);
}

TEST_F(CatalogueTest, CoreDefaultSetNamesTheNineServiceDefaults) {
  // The order matters, because expansion visits members in exactly this order.
  EXPECT_EQ(manifest("core").default_set->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST_F(CatalogueTest, DenyPermissionOfAppHide) {
  const Permission& p = manifest("core:app").permissions.at("deny-app-hide");
  EXPECT_TRUE(p.commands_allow.empty());
  EXPECT_EQ(p.commands_deny, std::vector<std::string>{"app_hide"});
}

// Default sets list only allow- members, so the result is allow- count minus default size. For
// example, core:app has 30/2 = 15 allow- permissions and 8 defaults, leaving 7; core:window has 78
// and 28, leaving 50.
TEST_F(CatalogueTest, CommandsOutsideTheDefaultSets) {
  auto outside = [&](const std::string& key) {
    const Manifest& m = manifest(key);
    std::size_t count = 0;
    for (const auto& [name, p] : m.permissions) {
      if (!name.starts_with("allow-")) continue;
      const auto& members = m.default_set->permissions;
      if (std::find(members.begin(), members.end(), name) == members.end()) ++count;
    }
    return count;
  };
  EXPECT_EQ(outside("core:app"), 7u);
  EXPECT_EQ(outside("core:webview"), 14u);
  EXPECT_EQ(outside("core:window"), 50u);
  for (const char* key :
       {"core:event", "core:image", "core:menu", "core:path", "core:resources", "core:tray"}) {
    EXPECT_EQ(outside(key), 0u) << key;
  }
}

TEST_F(CatalogueTest, FileSystemManifestCountsAndKinds) {
  const Manifest& fs = manifest("fs");
  EXPECT_EQ(fs.permissions.size(), 138u);
  EXPECT_EQ(fs.permission_sets.size(), 153u);
  // Set names never clash with permission names, so expand's precedence never matters for fs.
  // Every member is a plain fs permission, so fs sets do not nest.
  for (const auto& [name, s] : fs.permission_sets) {
    EXPECT_FALSE(fs.permissions.contains(name)) << name;
    EXPECT_EQ(s.description, "");
    for (const auto& member : s.permissions) EXPECT_TRUE(fs.permissions.contains(member)) << member;
  }
  EXPECT_EQ(fs.default_set->permissions,
            (std::vector<std::string>{"create-app-specific-dirs",
                                      "read-app-specific-dirs-recursive", "deny-default"}));
  EXPECT_EQ(fs.permission_sets.begin()->first, "allow-app-meta");
  EXPECT_EQ(fs.permission_sets.at("allow-video-write-recursive").permissions,
            (std::vector<std::string>{"write-all", "scope-video-recursive"}));
  EXPECT_EQ(fs.permission_sets.at("allow-download-meta").permissions,
            (std::vector<std::string>{"read-meta", "scope-download-index"}));

  // Exactly two fs permissions are limited to certain platforms.
  std::size_t with_platforms = 0;
  for (const auto& [name, p] : fs.permissions) with_platforms += p.platforms.has_value();
  EXPECT_EQ(with_platforms, 2u);

  // "scope" carries neither commands nor entries in the catalogue.
  const Permission& scope = fs.permissions.at("scope");
  EXPECT_TRUE(scope.commands_allow.empty() && scope.commands_deny.empty());
  EXPECT_FALSE(scope.scope_allow || scope.scope_deny || scope.platforms);
}

TEST_F(CatalogueTest, FileSystemPermissionsThatAllowMoreThanTheirCommand) {
  const Manifest& fs = manifest("fs");
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").commands_allow,
            (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
  // allow-write-file also grants open and write, while deny-write-file denies only write_file, so
  // the pair is not symmetric.
  EXPECT_EQ(fs.permissions.at("allow-write-file").commands_allow,
            (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.permissions.at("deny-write-file").commands_deny,
            std::vector<std::string>{"write_file"});
  EXPECT_EQ(fs.permissions.at("deny-read-text-file-lines").commands_deny,
            std::vector<std::string>{"read_text_file_lines"});
  EXPECT_EQ(fs.permissions.at("write-files").commands_allow.size(), 9u);
  EXPECT_EQ(fs.permissions.at("write-files").commands_allow.front(), "create");
}

TEST_F(CatalogueTest, FolderScopesFollowTheirGroupOrder) {
  const Manifest& fs = manifest("fs");
  auto patterns = [&](const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : *fs.permissions.at(name).scope_allow) out.push_back(e.at("path"));
    return out;
  };
  EXPECT_EQ(patterns("scope-download"), (std::vector<std::string>{"$DOWNLOAD", "$DOWNLOAD/*"}));
  EXPECT_EQ(patterns("scope-log-index"), (std::vector<std::string>{"$LOG"}));
  EXPECT_EQ(patterns("scope-app-index"),
            (std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                                      "$APPLOG"}));
  EXPECT_EQ(patterns("scope-app-recursive"),
            (std::vector<std::string>{"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**",
                                      "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE",
                                      "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}));
  EXPECT_EQ(patterns("scope-app").size(), 10u);
  const auto& linux_data = fs.permissions.at("deny-webview-data-linux");
  EXPECT_EQ(linux_data.scope_deny->size(), 9u);
  // applies_to filters on the target, so resolve_capability drops this deny permission on macOS.
  EXPECT_FALSE(linux_data.applies_to(TargetPlatform::macos));
  EXPECT_TRUE(linux_data.applies_to(TargetPlatform::gnu_linux));
}

TEST_F(CatalogueTest, ServiceManifestsOfDialogHttpLogOpenerStore) {
  std::size_t total = 0;
  for (const char* key : {"dialog", "http", "log", "opener", "store"}) {
    const Manifest& m = manifest(key);
    EXPECT_TRUE(m.permission_sets.empty()) << key;
    total += m.permissions.size();
  }
  // Five manifests with 57 permissions in total; ask, confirm and message all grant the same
  // "message" command.
  EXPECT_EQ(total, 57u);
  for (const char* name : {"allow-ask", "allow-confirm", "allow-message"}) {
    EXPECT_EQ(manifest("dialog").permissions.at(name).commands_allow,
              std::vector<std::string>{"message"});
  }
  // A command-less permission, so resolving it feeds opener's global scope rather than any command
  // scope.
  const Permission& urls = manifest("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty() && urls.commands_deny.empty());
  EXPECT_FALSE(urls.scope_deny.has_value());
  ASSERT_TRUE(urls.scope_allow.has_value());
  EXPECT_EQ(nlohmann::json(*urls.scope_allow),
            nlohmann::json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},
                                      {"url":"https://*"}])"));
  EXPECT_EQ(manifest("store").default_set->permissions.size(), 14u);
  EXPECT_EQ(manifest("store").default_set->permissions.front(), "allow-load");
  EXPECT_EQ(manifest("log").permissions.size(), 2u);
  EXPECT_EQ(manifest("opener").default_set->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
}

TEST_F(CatalogueTest, KeyringManifestAllowsBothApiKeyCommands) {
  const Manifest& m = manifest("keyring");
  EXPECT_EQ(keys_of(m.permissions),
            (std::vector<std::string>{"allow-get-api-key", "allow-set-api-key", "deny-get-api-key",
                                      "deny-set-api-key"}));
  // The default set lists set before get, unlike the sorted permission keys above.
  EXPECT_EQ(m.default_set->permissions,
            (std::vector<std::string>{"allow-set-api-key", "allow-get-api-key"}));
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
