#pragma once
// Public face of the permission core, as the gate's callers and the native
// services use it. The permission-core work owns this folder and may add to
// this header; the signatures below are what other folders code against.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "paths/folders.h"

namespace terranox_desktop_lib::acl {

struct ExecutionContext {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string url_pattern;  // only for remote
};

// One grant of one command key.
struct ResolvedCommand {
  std::optional<std::uint64_t> scope_id;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  ExecutionContext context;
};

// Allow and deny lists of JSON scope entries ({"url": ...} or {"path": ...}).
struct ScopeEntries {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Where a call comes from: local when the calling page was loaded from the
// page origin.
struct CallOrigin {
  bool local = true;
  std::string page_url;
};

// Either the records that admitted a call, or the refusal text.
using Admission = std::variant<std::vector<ResolvedCommand>, std::string>;

class PermissionTables;  // permission_tables.h

// Builds the catalogue and resolves the window "main"'s capability.
PermissionTables build_permission_tables();

// Per-user folders behind "$HOME", "$DOWNLOAD", "$APPDATA", ... (paths/folders.h).
using Folders = paths::Folders;

// Files that a native dialog returned or that were dropped onto the window;
// grows only, thread-safe (runtime_file_scope.h).
class RuntimeFileScope;

// Outcome of a scope test: the URL or path to act on, or the refusal text.
struct ScopeDecision {
  bool allowed = false;
  std::string value;    // normalised URL / prepared path when allowed
  std::string refusal;  // text when refused, quoting the input as sent; a Reply shows it as one line
};

}  // namespace terranox_desktop_lib::acl
