#pragma once
// Resolving a capability (window patterns plus permission references) over
// the catalogue into the allowed/denied command tables and the scopes.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/acl.h"
#include "acl/catalogue.h"

namespace terranox_desktop_lib::acl {

// Key "plugin:<service>|<command>" -> grants in the order they arose.
using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;
using CommandScopeTable = std::map<std::uint64_t, ScopeEntries>;
// Manifest key -> scope applying to every command of that service.
using GlobalScopeTable = std::map<std::string, ScopeEntries, std::less<>>;

struct ResolvedTables {
  CommandTable allowed;
  CommandTable denied;
  CommandScopeTable command_scopes;
  GlobalScopeTable global_scopes;
};

struct PermissionReference {
  std::string identifier;  // "<manifest key>:<permission or set>"
  std::optional<ScopeEntries> scope;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  ExecutionContext context;
  std::vector<PermissionReference> permissions;
};

// Throws std::runtime_error naming the fault for malformed JSON.
Capability parse_capability(const nlohmann::json& document);

// The capability granted to the window "main", compiled in.
std::string_view embedded_capability_text();

// Throws std::runtime_error for a reference the catalogue does not hold.
ResolvedTables resolve_capability(const Catalogue& catalogue, const Capability& capability,
                                  TargetPlatform target);

}  // namespace terranox_desktop_lib::acl
