#pragma once
// The permission catalogue: every native service's permissions, permission
// sets and default set, keyed by manifest key ("core:app", "fs", ...).

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terranox_desktop_lib::acl {

enum class TargetPlatform { macos, gnu_linux, windows, android, ios };

struct Permission {
  std::string identifier;
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  // Absent: not limited to any platform.
  std::optional<std::vector<TargetPlatform>> platforms;

  bool applies_to(TargetPlatform target) const;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Bare names of the same manifest, or "<manifest key>:<name>".
  std::vector<std::string> permissions;
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Ordered by the bytes of the manifest key.
using Catalogue = std::map<std::string, Manifest, std::less<>>;

// The sixteen service manifests plus the credential store's ("keyring").
Catalogue build_catalogue();

// Command names of the credential-store service.
inline constexpr std::string_view kKeyringManifest = "keyring";
inline constexpr std::string_view kSetApiKeyCommand = "set_api_key";
inline constexpr std::string_view kGetApiKeyCommand = "get_api_key";
// The app service's command that reports the window shell's version.
inline constexpr std::string_view kShellVersionCommand = "toolkit_version";

// "remove_listener" -> "remove-listener".
std::string command_stem(std::string_view command);

}  // namespace terranox_desktop_lib::acl
