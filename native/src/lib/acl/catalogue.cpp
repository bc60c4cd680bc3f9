/*
 * Builds the permission catalogue: one Manifest per service key, each holding per-command
 * "allow-"/"deny-" permissions, a few extra command or scope permissions, permission sets and a
 * default set. The helpers in the anonymous namespace each assemble one service's manifest, and
 * build_catalogue stores them under their keys. Permission names are derived from command names
 * through command_stem, so every name written into a default set or permission set must match that
 * derived spelling. The file-system manifest is generated in a loop over folder groups, pairing
 * command-only permissions with scope-only ones inside sets.
 */
#include "acl/catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace terranox_desktop_lib::acl {
namespace {

using Names = std::initializer_list<std::string_view>;

// Copies each view into an owned string, in the given order, so lists of literals can become set
// members or command lists.
std::vector<std::string> to_strings(Names names) { return {names.begin(), names.end()}; }

std::vector<nlohmann::json> entries(std::string_view kind, const std::vector<std::string>& values) {
  std::vector<nlohmann::json> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(nlohmann::json{{std::string(kind), v}});
  return out;
}

// Builds a permission that carries command lists only; its scopes and platforms stay absent, so
// applies_to is true for every target.
Permission command_permission(std::string identifier, std::vector<std::string> allow,
                              std::vector<std::string> deny) {
  Permission p;
  p.identifier = std::move(identifier);
  p.commands_allow = std::move(allow);
  p.commands_deny = std::move(deny);
  return p;
}

// The key is copied before p is moved, since moving p also moves its identifier. insert_or_assign
// means a second permission with the same identifier replaces the first instead of being kept
// beside it.
void add(Manifest& m, Permission p) {
  auto key = p.identifier;
  m.permissions.insert_or_assign(std::move(key), std::move(p));
}

// Sets live in their own map, so a set may share an identifier with a permission; a repeated set
// identifier replaces the earlier set.
void add(Manifest& m, PermissionSet s) {
  auto key = s.identifier;
  m.permission_sets.insert_or_assign(std::move(key), std::move(s));
}

// Sets made here always have an empty description.
PermissionSet make_set(std::string identifier, std::vector<std::string> members) {
  return PermissionSet{std::move(identifier), "", std::move(members)};
}

// "allow-x" / "deny-x" for every command, each naming that one command.
void add_command_permissions(Manifest& m, const std::vector<std::string>& commands) {
  // For c = "read_text_file" this adds "allow-read-text-file", allowing only that command, and
  // "deny-read-text-file", denying only it.
  for (const auto& c : commands) {
    add(m, command_permission("allow-" + command_stem(c), {c}, {}));
    add(m, command_permission("deny-" + command_stem(c), {}, {c}));
  }
}

// The default members are stored as given; nothing checks that they name permissions added here.
Manifest command_manifest(const std::vector<std::string>& commands, Names default_members) {
  Manifest m;
  add_command_permissions(m, commands);
  m.default_set = make_set("default", to_strings(default_members));
  return m;
}

// Adds no permissions of its own; its default set is made only of "<manifest key>:default"
// references to the other core manifests' default sets.
Manifest core_manifest() {
  Manifest m;
  m.default_set = make_set(
      "default", to_strings({"core:path:default", "core:event:default", "core:window:default",
                             "core:webview:default", "core:app:default", "core:image:default",
                             "core:resources:default", "core:menu:default", "core:tray:default"}));
  return m;
}

Manifest core_app_manifest() {
  // The name is derived rather than written out, so the default set follows the command constant:
  // "toolkit_version" gives "allow-toolkit-version".
  const std::string shell_version(kShellVersionCommand);
  const std::string allow_shell_version = "allow-" + command_stem(shell_version);
  Manifest m;
  add_command_permissions(
      m, {"app_hide", "app_show", "bundle_type", "default_window_icon",
          "fetch_data_store_identifiers", "identifier", "name", "register_listener",
          "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
          "supports_multiple_windows", shell_version, "version"});
  // Eight of the fifteen commands are allowed by default; app_hide, app_show, set_app_theme and
  // the data-store commands, among others, keep only their own allow-/deny- permissions.
  m.default_set =
      make_set("default", {"allow-version", "allow-name", allow_shell_version, "allow-identifier",
                           "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                           "allow-supports-multiple-windows"});
  return m;
}

// Every event command is in the default set.
Manifest core_event_manifest() {
  return command_manifest({"emit", "emit_to", "listen", "unlisten"},
                          {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
}

// Every image command is in the default set.
Manifest core_image_manifest() {
  return command_manifest(
      {"from_bytes", "from_path", "new", "rgba", "size"},
      {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
}

// Each of the twenty-two menu commands has its allow- permission in the default set.
Manifest core_menu_manifest() {
  return command_manifest({"append",
                           "create_default",
                           "get",
                           "insert",
                           "is_checked",
                           "is_enabled",
                           "items",
                           "new",
                           "popup",
                           "prepend",
                           "remove",
                           "remove_at",
                           "set_accelerator",
                           "set_as_app_menu",
                           "set_as_help_menu_for_nsapp",
                           "set_as_window_menu",
                           "set_as_windows_menu_for_nsapp",
                           "set_checked",
                           "set_enabled",
                           "set_icon",
                           "set_text",
                           "text"},
                          {"allow-new",
                           "allow-append",
                           "allow-prepend",
                           "allow-insert",
                           "allow-remove",
                           "allow-remove-at",
                           "allow-items",
                           "allow-get",
                           "allow-popup",
                           "allow-create-default",
                           "allow-set-as-app-menu",
                           "allow-set-as-window-menu",
                           "allow-text",
                           "allow-set-text",
                           "allow-is-enabled",
                           "allow-set-enabled",
                           "allow-set-accelerator",
                           "allow-set-as-windows-menu-for-nsapp",
                           "allow-set-as-help-menu-for-nsapp",
                           "allow-is-checked",
                           "allow-set-checked",
                           "allow-set-icon"});
}

// Every path command is in the default set.
Manifest core_path_manifest() {
  return command_manifest(
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
       "resolve_directory"},
      {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
       "allow-extname", "allow-basename", "allow-is-absolute"});
}

Manifest core_resources_manifest() { return command_manifest({"close"}, {"allow-close"}); }

// Each of the twelve tray commands has its allow- permission in the default set.
Manifest core_tray_manifest() {
  return command_manifest(
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
       "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
       "set_title", "set_tooltip", "set_visible"},
      {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
       "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
       "allow-set-icon-as-template", "allow-set-icon-with-as-template",
       "allow-set-show-menu-on-left-click"});
}

// Only four of the eighteen commands are in the default set; creating, closing, reparenting and
// resizing webviews have only their own allow-/deny- permissions.
Manifest core_webview_manifest() {
  return command_manifest(
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
       "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
       "set_webview_background_color", "set_webview_focus", "set_webview_position",
       "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
       "webview_show", "webview_size"},
      {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
       "allow-internal-toggle-devtools"});
}

// The default set holds mostly query commands plus internal_toggle_maximize; no set_ command and
// none of close, create, destroy, hide or show is in it.
Manifest core_window_manifest() {
  return command_manifest({"activity_name",
                           "available_monitors",
                           "center",
                           "close",
                           "create",
                           "current_monitor",
                           "cursor_position",
                           "destroy",
                           "get_all_windows",
                           "hide",
                           "inner_position",
                           "inner_size",
                           "internal_toggle_maximize",
                           "is_always_on_top",
                           "is_closable",
                           "is_decorated",
                           "is_enabled",
                           "is_focused",
                           "is_fullscreen",
                           "is_maximizable",
                           "is_maximized",
                           "is_minimizable",
                           "is_minimized",
                           "is_resizable",
                           "is_visible",
                           "maximize",
                           "minimize",
                           "monitor_from_point",
                           "outer_position",
                           "outer_size",
                           "primary_monitor",
                           "request_user_attention",
                           "scale_factor",
                           "scene_identifier",
                           "set_always_on_bottom",
                           "set_always_on_top",
                           "set_background_color",
                           "set_badge_count",
                           "set_badge_label",
                           "set_closable",
                           "set_content_protected",
                           "set_cursor_grab",
                           "set_cursor_icon",
                           "set_cursor_position",
                           "set_cursor_visible",
                           "set_decorations",
                           "set_effects",
                           "set_enabled",
                           "set_focus",
                           "set_focusable",
                           "set_fullscreen",
                           "set_icon",
                           "set_ignore_cursor_events",
                           "set_max_size",
                           "set_maximizable",
                           "set_min_size",
                           "set_minimizable",
                           "set_overlay_icon",
                           "set_position",
                           "set_progress_bar",
                           "set_resizable",
                           "set_shadow",
                           "set_simple_fullscreen",
                           "set_size",
                           "set_size_constraints",
                           "set_skip_taskbar",
                           "set_theme",
                           "set_title",
                           "set_title_bar_style",
                           "set_visible_on_all_workspaces",
                           "show",
                           "start_dragging",
                           "start_resize_dragging",
                           "theme",
                           "title",
                           "toggle_maximize",
                           "unmaximize",
                           "unminimize"},
                          {"allow-get-all-windows",    "allow-scale-factor",
                           "allow-inner-position",     "allow-outer-position",
                           "allow-inner-size",         "allow-outer-size",
                           "allow-is-fullscreen",      "allow-is-minimized",
                           "allow-is-maximized",       "allow-is-focused",
                           "allow-is-decorated",       "allow-is-resizable",
                           "allow-is-maximizable",     "allow-is-minimizable",
                           "allow-is-closable",        "allow-is-visible",
                           "allow-is-enabled",         "allow-title",
                           "allow-current-monitor",    "allow-primary-monitor",
                           "allow-monitor-from-point", "allow-available-monitors",
                           "allow-cursor-position",    "allow-theme",
                           "allow-is-always-on-top",   "allow-activity-name",
                           "allow-scene-identifier",   "allow-internal-toggle-maximize"});
}

Manifest dialog_manifest() {
  Manifest m =
      command_manifest({"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"});
  // "ask" and "confirm" are other names for the one "message" command.
  add(m, command_permission("allow-ask", {"message"}, {}));
  add(m, command_permission("allow-confirm", {"message"}, {}));
  // The deny forms also name "message" itself, so deny-ask and deny-confirm refuse the same
  // command as deny-message.
  add(m, command_permission("deny-ask", {}, {"message"}));
  add(m, command_permission("deny-confirm", {}, {"message"}));
  return m;
}

// ---- the file-system manifest, generated from its families ----

struct FolderGroup {
  // Becomes the suffix of the group's "scope-" and "allow-" identifiers.
  std::string name;
  // The folder variables the group's path patterns start from.
  std::vector<std::string> variables;
};

// Gives twenty-five groups. The first is "app", holding the five app-specific variables; then
// there is one group per listed variable, named in lower case. For example, "APPLOCALDATA" gives
// group "applocaldata" with the single variable "$APPLOCALDATA".
std::vector<FolderGroup> fs_folder_groups() {
  std::vector<FolderGroup> groups{
      {"app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}}};
  for (std::string_view single :
       {"APPCACHE", "APPCONFIG", "APPDATA", "APPLOCALDATA", "APPLOG",   "AUDIO",
        "CACHE",    "CONFIG",    "DATA",    "DESKTOP",      "DOCUMENT", "DOWNLOAD",
        "EXE",      "FONT",      "HOME",    "LOCALDATA",    "LOG",      "PICTURE",
        "PUBLIC",   "RESOURCE",  "RUNTIME", "TEMP",         "TEMPLATE", "VIDEO"}) {
    std::string group(single);
    // Subtracting 'A' and adding 'a' lowercases only the ASCII capitals, which is enough because
    // every listed name is made of the letters A to Z alone.
    std::transform(group.begin(), group.end(), group.begin(),
                   [](unsigned char c) { return static_cast<char>(c - 'A' + 'a'); });
    groups.push_back({group, {"$" + std::string(single)}});
  }
  return groups;
}

// Scope-only permission: it has no commands, and its allow scope is one {"path": pattern} entry
// per pattern.
Permission scope_permission(std::string identifier, const std::vector<std::string>& patterns) {
  Permission p;
  p.identifier = std::move(identifier);
  p.scope_allow = entries("path", patterns);
  return p;
}

// Builds one allow-/deny- pair per command, then adjusts two of them. It adds platform-limited
// deny scopes, command-only bundles such as read-all, and three scope permissions plus six sets
// for each folder group.
Manifest fs_manifest() {
  const std::vector<std::string> commands{"copy_file",
                                          "create",
                                          "exists",
                                          "fstat",
                                          "ftruncate",
                                          "lstat",
                                          "mkdir",
                                          "open",
                                          "read",
                                          "read_dir",
                                          "read_file",
                                          "read_text_file",
                                          "read_text_file_lines",
                                          "read_text_file_lines_next",
                                          "remove",
                                          "rename",
                                          "seek",
                                          "size",
                                          "start_accessing_security_scoped_resource",
                                          "stat",
                                          "stop_accessing_security_scoped_resource",
                                          "truncate",
                                          "unwatch",
                                          "watch",
                                          "write",
                                          "write_file",
                                          "write_text_file"};
  Manifest m;
  add_command_permissions(m, commands);
  // Two allow permissions cover more than their own command.
  m.permissions["allow-read-text-file-lines"].commands_allow = {"read_text_file_lines",
                                                                "read_text_file_lines_next"};
  // Both entries already exist from add_command_permissions, so operator[] finds rather than
  // creates them. Assigning replaces only commands_allow; with this change, allow-write-file also
  // admits open and write.
  m.permissions["allow-write-file"].commands_allow = {"write_file", "open", "write"};

  // Deny scopes for files below $APPLOCALDATA. Through platforms, applies_to is true only for
  // gnu_linux.
  Permission linux_data;
  linux_data.identifier = "deny-webview-data-linux";
  linux_data.scope_deny =
      entries("path", {"$APPLOCALDATA/CacheStorage/**", "$APPLOCALDATA/cookies",
                       "$APPLOCALDATA/hsts-storage.sqlite", "$APPLOCALDATA/serviceworkers/**",
                       "$APPLOCALDATA/WebKitCache/**", "$APPLOCALDATA/databases/**",
                       "$APPLOCALDATA/localstorage/**", "$APPLOCALDATA/mediakeys/**",
                       "$APPLOCALDATA/storage/**"});
  linux_data.platforms = std::vector<TargetPlatform>{TargetPlatform::gnu_linux};
  add(m, std::move(linux_data));
  // The Windows counterpart: one deny pattern, and applies_to is true only for windows.
  Permission windows_data;
  windows_data.identifier = "deny-webview-data-windows";
  windows_data.scope_deny = entries("path", {"$APPLOCALDATA/EBWebView/**"});
  windows_data.platforms = std::vector<TargetPlatform>{TargetPlatform::windows};
  add(m, std::move(windows_data));

  const std::vector<std::string> read_all{"read_dir",
                                          "read_file",
                                          "read",
                                          "open",
                                          "read_text_file",
                                          "read_text_file_lines",
                                          "read_text_file_lines_next",
                                          "seek",
                                          "stat",
                                          "lstat",
                                          "fstat",
                                          "exists",
                                          "watch",
                                          "unwatch"};
  const std::vector<std::string> write_all{"mkdir",      "create",         "copy_file", "remove",
                                           "rename",     "truncate",       "ftruncate", "write",
                                           "write_file", "write_text_file"};
  // These bundles name commands but carry no scope; the folder-group sets below pair each with a
  // scope permission.
  add(m, command_permission("read-all", read_all, {}));
  add(m, command_permission("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}, {}));
  add(m,
      command_permission("read-files",
                         {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                          "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"},
                         {}));
  // Same as read-dirs plus "size".
  add(m, command_permission("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"},
                            {}));
  add(m, command_permission("write-all", write_all, {}));
  // Starting one past begin() drops "mkdir", so write-files is write-all without directory
  // creation.
  add(m, command_permission("write-files", {write_all.begin() + 1, write_all.end()}, {}));
  // Names no commands and no scope entries.
  add(m, command_permission("scope", {}, {}));

  for (const auto& group : fs_folder_groups()) {
    std::vector<std::string> plain, index, recursive;
    for (const auto& v : group.variables) {
      plain.push_back(v);
      plain.push_back(v + "/*");
      index.push_back(v);
      recursive.push_back(v);
      recursive.push_back(v + "/**");
    }
    const std::string scope = "scope-" + group.name;
    add(m, scope_permission(scope, plain));
    add(m, scope_permission(scope + "-index", index));
    add(m, scope_permission(scope + "-recursive", recursive));

    // Each of the six sets pairs one command bundle with one scope permission, both as bare names
    // of this manifest. For example, "allow-download-read" is {"read-all", "scope-download"}. The
    // meta sets use the index or recursive scope, never the plain one.
    const std::string prefix = "allow-" + group.name;
    add(m, make_set(prefix + "-meta", {"read-meta", scope + "-index"}));
    add(m, make_set(prefix + "-meta-recursive", {"read-meta", scope + "-recursive"}));
    add(m, make_set(prefix + "-read", {"read-all", scope}));
    add(m, make_set(prefix + "-read-recursive", {"read-all", scope + "-recursive"}));
    add(m, make_set(prefix + "-write", {"write-all", scope}));
    add(m, make_set(prefix + "-write-recursive", {"write-all", scope + "-recursive"}));
  }
  // Pairs mkdir with scope-app-index, whose patterns are the five app folders themselves and
  // nothing below them.
  add(m, make_set("create-app-specific-dirs", {"allow-mkdir", "scope-app-index"}));
  // Lists both platform-limited deny permissions; each one's platforms decide, through applies_to,
  // where it counts.
  add(m, make_set("deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}));
  add(m, make_set("read-app-specific-dirs-recursive",
                  {"allow-read-dir", "allow-read-file", "allow-read-text-file",
                   "allow-read-text-file-lines", "allow-read-text-file-lines-next", "allow-exists",
                   "scope-app-recursive"}));
  // The default set names three sets that are all defined above in this manifest.
  m.default_set = make_set(
      "default", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  return m;
}

// Every http command, fetch included, is in the default set.
Manifest http_manifest() {
  return command_manifest(
      {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"},
      {"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
       "allow-fetch-cancel-body"});
}

// Both command names come from the header constants, so the default set reads "allow-set-api-key"
// and "allow-get-api-key".
Manifest keyring_manifest() {
  const std::string set_key(kSetApiKeyCommand), get_key(kGetApiKeyCommand);
  Manifest m;
  add_command_permissions(m, {get_key, set_key});
  m.default_set =
      make_set("default", {"allow-" + command_stem(set_key), "allow-" + command_stem(get_key)});
  return m;
}

Manifest log_manifest() { return command_manifest({"log"}, {"allow-log"}); }

// The default set admits open_url and reveal_item_in_dir but not open_path, and it names
// allow-default-urls, which is added just below.
Manifest opener_manifest() {
  Manifest m =
      command_manifest({"open_path", "open_url", "reveal_item_in_dir"},
                       {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  Permission urls;
  urls.identifier = "allow-default-urls";
  urls.scope_allow = entries("url", {"mailto:*", "tel:*", "http://*", "https://*"});
  add(m, std::move(urls));
  return m;
}

// Each of the fourteen store commands has its allow- permission in the default set.
Manifest store_manifest() {
  return command_manifest(
      {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
       "reset", "save", "set", "values"},
      {"allow-load", "allow-get-store", "allow-set", "allow-get", "allow-has", "allow-delete",
       "allow-clear", "allow-reset", "allow-keys", "allow-values", "allow-entries", "allow-length",
       "allow-reload", "allow-save"});
}

}  // namespace

// Absent platforms means every target. A present list needs the target in it, so an empty list
// matches no target.
bool Permission::applies_to(TargetPlatform target) const {
  return !platforms || std::find(platforms->begin(), platforms->end(), target) != platforms->end();
}

// Replaces every underscore and nothing else; a name without underscores comes back unchanged.
std::string command_stem(std::string_view command) {
  std::string stem(command);
  std::replace(stem.begin(), stem.end(), '_', '-');
  return stem;
}

// Each key is stored once, and std::map orders them by key bytes, so the order of these calls does
// not matter. The kKeyringManifest constant supplies the "keyring" key used by the
// credential-store commands.
Catalogue build_catalogue() {
  Catalogue catalogue;
  catalogue.insert_or_assign("core", core_manifest());
  catalogue.insert_or_assign("core:app", core_app_manifest());
  catalogue.insert_or_assign("core:event", core_event_manifest());
  catalogue.insert_or_assign("core:image", core_image_manifest());
  catalogue.insert_or_assign("core:menu", core_menu_manifest());
  catalogue.insert_or_assign("core:path", core_path_manifest());
  catalogue.insert_or_assign("core:resources", core_resources_manifest());
  catalogue.insert_or_assign("core:tray", core_tray_manifest());
  catalogue.insert_or_assign("core:webview", core_webview_manifest());
  catalogue.insert_or_assign("core:window", core_window_manifest());
  catalogue.insert_or_assign("dialog", dialog_manifest());
  catalogue.insert_or_assign("fs", fs_manifest());
  catalogue.insert_or_assign("http", http_manifest());
  catalogue.insert_or_assign(std::string(kKeyringManifest), keyring_manifest());
  catalogue.insert_or_assign("log", log_manifest());
  catalogue.insert_or_assign("opener", opener_manifest());
  catalogue.insert_or_assign("store", store_manifest());
  return catalogue;
}

}  // namespace terranox_desktop_lib::acl
