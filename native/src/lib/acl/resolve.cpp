/*
 * Turns a capability document into the gate's lookup tables. parse_capability reads the JSON into
 * a Capability. resolve_capability then splits each permission reference into a manifest key and a
 * name, and expands sets recursively through the catalogue into concrete permissions. Each
 * permission's commands are filed under "plugin:<service>|<command>" keys in the allowed or denied
 * table. Entries from the reference and the permission are merged; a permission without commands
 * feeds its manifest's global scope, and one with commands gets a fresh numbered command scope.
 */
#include "acl/resolve.h"

#include <stdexcept>

namespace terranox_desktop_lib::acl {
namespace {

// Depths 0 to 16 are accepted, with the top-level reference at 0. The bound also stops a set that
// names itself, directly or through other sets, from recursing forever.
constexpr int kMaxSetDepth = 16;

// Splits at the last colon, so "core:window:default" gives manifest "core:window" and name
// "default". A missing, leading or trailing colon would leave one side empty, so it throws.
std::pair<std::string, std::string> split_identifier(std::string_view identifier) {
  const auto colon = identifier.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size()) {
    throw std::runtime_error("permission identifier without a manifest key: " +
                             std::string(identifier));
  }
  return {std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1))};
}

// One concrete permission reached by expansion, with the manifest that owns it; that owner, not
// the referenced manifest, later builds the command key.
struct Expanded {
  std::string manifest_key;
  const Permission* permission;
};

// Appends every permission reachable from manifest_key:name to out, depth-first in member order.
// "default" always means the default set, even if a permission has that name, and a permission
// wins over a set of the same name. Duplicates are kept: a permission reached twice appears twice.
void expand(const Catalogue& catalogue, const std::string& manifest_key, const std::string& name,
            int depth, std::vector<Expanded>& out) {
  if (depth > kMaxSetDepth) throw std::runtime_error("permission sets nest too deep at " + name);
  const auto manifest_it = catalogue.find(manifest_key);
  if (manifest_it == catalogue.end()) {
    throw std::runtime_error("unknown permission manifest: " + manifest_key);
  }
  const Manifest& manifest = manifest_it->second;
  const PermissionSet* set = nullptr;
  if (name == "default") {
    if (!manifest.default_set) {
      throw std::runtime_error("manifest without a default set: " + manifest_key);
    }
    set = &*manifest.default_set;
  } else if (auto p = manifest.permissions.find(name); p != manifest.permissions.end()) {
    out.push_back({manifest_key, &p->second});
    return;
  } else if (auto s = manifest.permission_sets.find(name); s != manifest.permission_sets.end()) {
    set = &s->second;
  } else {
    throw std::runtime_error("unknown permission: " + manifest_key + ":" + name);
  }
  // A member without a colon names something in the same manifest; one with a colon names another
  // manifest, as in "core:path:default".
  for (const auto& member : set->permissions) {
    if (member.find(':') == std::string::npos) {
      expand(catalogue, manifest_key, member, depth + 1, out);
    } else {
      auto [other_key, other_name] = split_identifier(member);
      expand(catalogue, other_key, other_name, depth + 1, out);
    }
  }
}

// Manifest "core:window" with command "create" gives "plugin:window|create"; "fs" with
// "write_file" gives "plugin:fs|write_file". Only the prefix "core:" is stripped, so a bare "core"
// stays.
std::string command_key(std::string_view manifest_key, std::string_view command) {
  constexpr std::string_view core_prefix = "core:";
  if (manifest_key.starts_with(core_prefix)) manifest_key.remove_prefix(core_prefix.size());
  std::string key = "plugin:";
  key.append(manifest_key).append("|").append(command);
  return key;
}

void append(std::vector<nlohmann::json>& to, const std::vector<nlohmann::json>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Anything but an array, such as a single string or an object, throws with the field's name.
std::vector<nlohmann::json> entry_list(const nlohmann::json& value, std::string_view what) {
  if (!value.is_array()) throw std::runtime_error(std::string(what) + " must be an array");
  return {value.begin(), value.end()};
}

// A missing field gives an empty list; a non-string element makes get throw a JSON exception,
// which parse_capability rewraps.
std::vector<std::string> label_list(const nlohmann::json& document, const char* field) {
  std::vector<std::string> labels;
  if (!document.contains(field)) return labels;
  for (const auto& v : document.at(field)) labels.push_back(v.get<std::string>());
  return labels;
}

}  // namespace

Capability parse_capability(const nlohmann::json& document) {
  try {
    Capability c;
    c.identifier = document.at("identifier").get<std::string>();
    c.windows = label_list(document, "windows");
    c.webviews = label_list(document, "webviews");
    if (document.contains("remote")) {
      c.context.kind = ExecutionContext::Kind::remote;
      c.context.url_pattern = document.at("remote").at("url").get<std::string>();
    } else if (!document.value("local", true)) {
      throw std::runtime_error("a capability must be local or name a remote URL");
    }
    for (const auto& item : document.at("permissions")) {
      PermissionReference ref;
      if (item.is_string()) {
        ref.identifier = item.get<std::string>();
      } else {
        ref.identifier = item.at("identifier").get<std::string>();
        // A scope is attached only when allow or deny is present, so {"identifier": x} alone
        // behaves like the plain string x.
        if (item.contains("allow") || item.contains("deny")) {
          ScopeEntries scope;
          if (item.contains("allow")) scope.allow = entry_list(item.at("allow"), "allow");
          if (item.contains("deny")) scope.deny = entry_list(item.at("deny"), "deny");
          ref.scope = std::move(scope);
        }
      }
      c.permissions.push_back(std::move(ref));
    }
    return c;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("malformed capability: ") + e.what());
  }
}

ResolvedTables resolve_capability(const Catalogue& catalogue, const Capability& capability,
                                  TargetPlatform target) {
  ResolvedTables tables;
  // Ids start at 1 and advance only for a commanded permission that carries entries, so they run
  // densely from 1.
  std::uint64_t next_scope_id = 1;
  for (const auto& reference : capability.permissions) {
    auto [manifest_key, name] = split_identifier(reference.identifier);
    std::vector<Expanded> permissions;
    expand(catalogue, manifest_key, name, 0, permissions);
    for (const auto& [owner, permission] : permissions) {
      // A permission that does not apply to the target is dropped entirely, together with its
      // scope entries.
      if (!permission->applies_to(target)) continue;
      ScopeEntries scope;
      // Each expanded permission starts from its own copy of the reference's entries. For example,
      // a reference to a set of three commanded permissions makes three command scopes, each
      // holding the reference's entries plus that permission's own.
      if (reference.scope) scope = *reference.scope;
      if (permission->scope_allow) append(scope.allow, *permission->scope_allow);
      if (permission->scope_deny) append(scope.deny, *permission->scope_deny);
      const bool has_entries = !scope.allow.empty() || !scope.deny.empty();

      // A command-less permission such as opener's "allow-default-urls" adds its entries to its
      // owner's global scope; without entries it adds nothing.
      if (permission->commands_allow.empty() && permission->commands_deny.empty()) {
        if (has_entries) {
          auto& global = tables.global_scopes[owner];
          append(global.allow, scope.allow);
          append(global.deny, scope.deny);
        }
        continue;
      }
      std::optional<std::uint64_t> scope_id;
      if (has_entries) {
        scope_id = next_scope_id++;
        tables.command_scopes.emplace(*scope_id, std::move(scope));
      }
      // All commands of one permission share this record and so its scope id. Records pile up per
      // key in reference order, and a command both granted and denied appears in both tables.
      const ResolvedCommand record{scope_id, capability.windows, capability.webviews,
                                   capability.context};
      for (const auto& command : permission->commands_allow) {
        tables.allowed[command_key(owner, command)].push_back(record);
      }
      for (const auto& command : permission->commands_deny) {
        tables.denied[command_key(owner, command)].push_back(record);
      }
    }
  }
  return tables;
}

}  // namespace terranox_desktop_lib::acl
