/*
 * Checks the resolved permission tables and the gate that admits or refuses a command key. The
 * shared tables come from build_permission_tables through a function-local static, so every test
 * reads the same built state. Keys take the form "plugin:<service>|<command>", and each key maps
 * to a list of records carrying windows, webviews, an execution context and an optional scope id
 * into the command scope table. The last tests build their own Catalogue and resolve a capability
 * directly to cover the Linux target, unknown references, and a deny table that is checked before
 * the allowed one.
 */
#include <gtest/gtest.h>

#include "acl/permission_tables.h"
#include "acl/service_host.h"

namespace terranox_desktop_lib::acl {
namespace {

// The tables are built on the first call and reused by every later test in the binary, so no test
// may rely on fresh state.
const PermissionTables& tables() {
  static const PermissionTables built = build_permission_tables();
  return built;
}

// Returns the command part of each allowed key that starts with prefix, in map iteration order.
// For example, prefix "plugin:dialog|" with key "plugin:dialog|open" yields "open". The expected
// lists below are alphabetical, so they hold only while keys iterate in sorted order.
std::vector<std::string> keys_with_prefix(std::string_view prefix) {
  std::vector<std::string> keys;
  for (const auto& [key, records] : tables().allowed_commands()) {
    if (key.starts_with(prefix)) keys.push_back(key.substr(prefix.size()));
  }
  return keys;
}

// Lists the scope id of each record under key, in record order. at() throws for a key that is not
// allowed, which fails the test instead of returning an empty list.
std::vector<std::optional<std::uint64_t>> scope_ids(const std::string& key) {
  std::vector<std::optional<std::uint64_t>> ids;
  for (const auto& r : tables().allowed_commands().at(key)) ids.push_back(r.scope_id);
  return ids;
}

std::vector<std::string> entry_texts(const std::vector<nlohmann::json>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    out.push_back(e.begin().key() + "=" + e.begin()->get<std::string>());
  return out;
}

using Strings = std::vector<std::string>;

TEST(ResolvedTablesTest, AllowedKeysByService) {
  // 132 records over 130 keys leaves two extra records. ScopeIdsPerKey shows them under fs
  // read_file and fs read_text_file_lines_next, which hold two records each.
  std::size_t records = 0;
  for (const auto& [key, list] : tables().allowed_commands()) {
    records += list.size();
    for (const auto& r : list) {
      // Every record is bound to window "main" only, with no webview list and a local execution
      // context.
      EXPECT_EQ(r.windows, Strings{"main"}) << key;
      EXPECT_TRUE(r.webviews.empty()) << key;
      EXPECT_EQ(r.context.kind, ExecutionContext::Kind::local) << key;
    }
  }
  EXPECT_EQ(tables().allowed_commands().size(), 130u);
  EXPECT_EQ(records, 132u);
  // The deny table is empty, so no key is refused here because of a deny entry.
  EXPECT_TRUE(tables().denied_commands().empty());

  EXPECT_EQ(keys_with_prefix("plugin:app|"),
            (Strings{"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                     "supports_multiple_windows", "toolkit_version", "version"}));
  EXPECT_EQ(keys_with_prefix("plugin:dialog|"), (Strings{"message", "open", "save"}));
  EXPECT_EQ(keys_with_prefix("plugin:event|"), (Strings{"emit", "emit_to", "listen", "unlisten"}));
  EXPECT_EQ(keys_with_prefix("plugin:fs|"),
            (Strings{"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
                     "read_text_file_lines", "read_text_file_lines_next", "write", "write_file",
                     "write_text_file"}));
  EXPECT_EQ(keys_with_prefix("plugin:http|"), (Strings{"fetch", "fetch_cancel", "fetch_cancel_body",
                                                       "fetch_read_body", "fetch_send"}));
  EXPECT_EQ(keys_with_prefix("plugin:image|"),
            (Strings{"from_bytes", "from_path", "new", "rgba", "size"}));
  EXPECT_EQ(keys_with_prefix("plugin:keyring|"), (Strings{"get_api_key", "set_api_key"}));
  // For the larger services only the count is pinned, so adding or removing a menu, path, store,
  // tray or window command changes these numbers.
  EXPECT_EQ(keys_with_prefix("plugin:menu|").size(), 22u);
  EXPECT_EQ(keys_with_prefix("plugin:opener|"),
            (Strings{"open_path", "open_url", "reveal_item_in_dir"}));
  EXPECT_EQ(keys_with_prefix("plugin:path|").size(), 8u);
  EXPECT_EQ(keys_with_prefix("plugin:resources|"), (Strings{"close"}));
  EXPECT_EQ(keys_with_prefix("plugin:store|").size(), 14u);
  EXPECT_EQ(keys_with_prefix("plugin:tray|").size(), 12u);
  EXPECT_EQ(keys_with_prefix("plugin:webview|"),
            (Strings{"get_all_webviews", "internal_toggle_devtools", "webview_position",
                     "webview_size"}));
  EXPECT_EQ(keys_with_prefix("plugin:window|").size(), 28u);
  // The log service has no allowed key, which matches the refusal of "plugin:log|log" in
  // RefusalsNameTheKey.
  EXPECT_TRUE(keys_with_prefix("plugin:log|").empty());
}

TEST(ResolvedTablesTest, ScopeIdsPerKey) {
  using Ids = std::vector<std::optional<std::uint64_t>>;
  // Each of the five http commands holds its own scope id, 1 to 5, even though CommandScopes shows
  // that those five scopes carry the same URL list.
  EXPECT_EQ(scope_ids("plugin:http|fetch"), (Ids{1}));
  EXPECT_EQ(scope_ids("plugin:http|fetch_cancel"), (Ids{2}));
  EXPECT_EQ(scope_ids("plugin:http|fetch_send"), (Ids{3}));
  EXPECT_EQ(scope_ids("plugin:http|fetch_read_body"), (Ids{4}));
  EXPECT_EQ(scope_ids("plugin:http|fetch_cancel_body"), (Ids{5}));
  // Three fs write keys share scope 6, so one scope record can serve several keys.
  for (const char* key : {"plugin:fs|open", "plugin:fs|write", "plugin:fs|write_file"}) {
    EXPECT_EQ(scope_ids(key), (Ids{6})) << key;
  }
  // read_file has two records, one without a scope and one using scope 7. The gate returns both,
  // as GrantedKeysAdmitTheirRecords checks.
  EXPECT_EQ(scope_ids("plugin:fs|read_file"), (Ids{std::nullopt, 7}));
  EXPECT_EQ(scope_ids("plugin:fs|read_text_file_lines_next"), (Ids{std::nullopt, std::nullopt}));
  EXPECT_EQ(scope_ids("plugin:opener|open_path"), (Ids{8}));
  EXPECT_EQ(scope_ids("plugin:fs|write_text_file"), (Ids{9}));
  // A key granted without a command scope carries nullopt rather than an id.
  EXPECT_EQ(scope_ids("plugin:store|set"), (Ids{std::nullopt}));
  EXPECT_EQ(scope_ids("plugin:keyring|set_api_key"), (Ids{std::nullopt}));
}

TEST(ResolvedTablesTest, CommandScopes) {
  const auto& scopes = tables().command_scopes();
  // Nine scopes exist, visited by id in increasing order from 1 to 9.
  ASSERT_EQ(scopes.size(), 9u);
  // The http list is built from the kApiHostAscii and kParentDomainAscii constants, so this test
  // follows those constants rather than literal hosts.
  const std::string api(kApiHostAscii), parent(kParentDomainAscii);
  const Strings http{"url=https://" + api + "/*", "url=https://*." + parent + "/*",
                     "url=http://localhost:*/*", "url=http://127.0.0.1:*/*"};
  const Strings folders{"path=$DOWNLOAD/**", "path=$DOCUMENT/**", "path=$DESKTOP/**",
                        "path=$HOME/**", "path=$TEMP/**"};
  std::uint64_t expected_id = 1;
  for (const auto& [id, scope] : scopes) {
    EXPECT_EQ(id, expected_id++);
    // Ids 1 to 5 hold the four http URL patterns and ids 6 to 9 hold the five folder globs, each
    // in this exact order.
    EXPECT_EQ(entry_texts(scope.allow), id <= 5 ? http : folders) << id;
    EXPECT_TRUE(scope.deny.empty());
  }
  // There is one cache slot per command scope: 9 scopes give 9 slots.
  EXPECT_EQ(tables().scope_cache_slots(), 9u);
}

TEST(ResolvedTablesTest, GlobalScopes) {
  const auto& globals = tables().global_scopes();
  ASSERT_EQ(globals.size(), 2u);
  EXPECT_EQ(entry_texts(globals.at("fs").allow),
            (Strings{"path=$APPCONFIG", "path=$APPDATA", "path=$APPLOCALDATA", "path=$APPCACHE",
                     "path=$APPLOG", "path=$APPCONFIG", "path=$APPCONFIG/**", "path=$APPDATA",
                     "path=$APPDATA/**", "path=$APPLOCALDATA", "path=$APPLOCALDATA/**",
                     "path=$APPCACHE", "path=$APPCACHE/**", "path=$APPLOG", "path=$APPLOG/**"}));
  // The opener globals allow only mailto, tel, http and https URLs.
  EXPECT_EQ(entry_texts(globals.at("opener").allow),
            (Strings{"url=mailto:*", "url=tel:*", "url=http://*", "url=https://*"}));
  EXPECT_TRUE(globals.at("fs").deny.empty());
  EXPECT_TRUE(globals.at("opener").deny.empty());
}

TEST(ResolvedTablesTest, LinuxTargetKeepsTheWebViewDataDenials) {
  const Catalogue catalogue = build_catalogue();
  const auto capability = parse_capability(nlohmann::json::parse(embedded_capability_text()));
  const auto linux_tables = resolve_capability(catalogue, capability, TargetPlatform::gnu_linux);
  // The shared tables have an empty fs deny list (see GlobalScopes), while this gnu_linux
  // resolution keeps nine fs denials. The allowed key count stays at 130.
  EXPECT_EQ(linux_tables.global_scopes.at("fs").deny.size(), 9u);
  EXPECT_EQ(linux_tables.allowed.size(), 130u);
}

TEST(ResolvedTablesTest, UnknownReferencesAreRefused) {
  const Catalogue catalogue = build_catalogue();
  // Three bad references: an unknown service, an unknown permission under a known service, and a
  // bare "core". Each must make resolve_capability throw std::runtime_error.
  for (const char* id : {"nope:default", "fs:allow-nothing", "core"}) {
    Capability c;
    c.identifier = "x";
    c.windows = {"main"};
    c.permissions = {PermissionReference{id, std::nullopt}};
    EXPECT_THROW(resolve_capability(catalogue, c, TargetPlatform::macos), std::runtime_error) << id;
  }
}

// check() queries the shared tables with "main" as the third argument and, by default, window
// "main" and a default-constructed CallOrigin.
class GateTest : public ::testing::Test {
 protected:
  static Admission check(std::string_view key, std::string_view window = "main",
                         CallOrigin origin = {}) {
    return tables().check_access(key, window, "main", origin);
  }
  static std::string refusal(const Admission& a) {
    // Returns the refusal text when the Admission holds a string, or "" when it holds admitted
    // records, so tests can compare messages directly.
    return std::holds_alternative<std::string>(a) ? std::get<std::string>(a) : "";
  }
};

TEST_F(GateTest, GrantedKeysAdmitTheirRecords) {
  const auto a = check("plugin:fs|read_file");
  ASSERT_TRUE(std::holds_alternative<std::vector<ResolvedCommand>>(a));
  // Index 0 of the variant is the record vector; read_file admits both of its records.
  EXPECT_EQ(std::get<0>(a).size(), 2u);
  EXPECT_TRUE(std::holds_alternative<std::vector<ResolvedCommand>>(check("plugin:tray|new")));
  EXPECT_TRUE(
      std::holds_alternative<std::vector<ResolvedCommand>>(check("plugin:keyring|get_api_key")));
}

TEST_F(GateTest, RefusalsNameTheKey) {
  // Covers ungranted commands of granted services and exact key matching. A trailing space, an
  // upper-case prefix, an empty command and an empty key are all refused. The message echoes the
  // key unchanged.
  for (const char* key : {"plugin:log|log", "plugin:dialog|confirm", "plugin:dialog|ask",
                          "plugin:window|close", "plugin:app|app_hide", "plugin:fs|remove",
                          "plugin:http|fetch ", "PLUGIN:http|fetch", "plugin:http|", ""}) {
    EXPECT_EQ(refusal(check(key)), "Command " + std::string(key) + " not allowed by ACL");
  }
}

TEST_F(GateTest, OnlyTheWindowMainFromThePageOrigin) {
  // Window matching is exact and case-sensitive, and a literal "*" is not treated as a wildcard.
  for (const char* window : {"Main", "MAIN", "main2", "mai", "", "*", "other"}) {
    EXPECT_EQ(refusal(check("plugin:store|get", window)),
              "Command plugin:store|get not allowed by ACL")
        << window;
  }
  // A non-local origin with a URL is refused under the shared tables, even from window "main".
  const CallOrigin remote{false, "https://evil.example/"};
  EXPECT_EQ(refusal(check("plugin:store|get", "main", remote)),
            "Command plugin:store|get not allowed by ACL");
}

TEST_F(GateTest, DeniedTableComesFirstAndRemoteRecordsMatchByUrl) {
  Catalogue catalogue = build_catalogue();
  // The window glob "ma*" and the remote URL pattern bound the records, and store:deny-get adds a
  // deny entry for store get.
  const auto capability = parse_capability(nlohmann::json::parse(R"({
    "identifier": "t", "windows": ["ma*"], "remote": {"url": "https://*.example.com/*"},
    "permissions": ["store:default", "store:deny-get"]})"));
  const PermissionTables t(catalogue,
                           resolve_capability(catalogue, capability, TargetPlatform::macos));
  const CallOrigin good{false, "https://app.example.com/page"};
  const CallOrigin bad{false, "https://example.org/page"};
  EXPECT_TRUE(std::holds_alternative<std::vector<ResolvedCommand>>(
      t.check_access("plugin:store|set", "main", "x", good)));
  // example.org does not fit the "*.example.com" host pattern, so the same key is refused.
  EXPECT_TRUE(
      std::holds_alternative<std::string>(t.check_access("plugin:store|set", "main", "x", bad)));
  // A default CallOrigin does not satisfy a capability that carries a remote URL, so its records
  // refuse local calls.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      t.check_access("plugin:store|set", "main", "x", CallOrigin{})));
  // store:default grants get here, but the deny entry is checked first. The refusal text is the
  // same as for a key that was never granted.
  EXPECT_EQ(std::get<std::string>(t.check_access("plugin:store|get", "main", "x", good)),
            "Command plugin:store|get not allowed by ACL");
}

}  // namespace
}  // namespace terranox_desktop_lib::acl
