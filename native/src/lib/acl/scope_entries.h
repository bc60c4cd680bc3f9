#pragma once
// Scope entries converted into each service's own entry type.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "acl/glob.h"
#include "acl/path_scope.h"
#include "acl/url_pattern.h"
#include "paths/folders.h"

namespace terranox_desktop_lib::acl {

// Which programs an opener entry allows: the default one only, any, or a
// named one.
struct ProgramRule {
  enum class Kind { default_only, any, named } kind = Kind::default_only;
  std::string name;
  bool admits(const std::optional<std::string_view>& program) const;
};

struct HttpEntries {
  std::vector<UrlPattern> allow, deny;
};

struct FsEntries {
  std::vector<PathPattern> allow, deny;
};

struct OpenerEntry {
  std::variant<Glob, PathPattern> pattern;  // URL glob or path pattern
  ProgramRule program;
};
struct OpenerEntries {
  std::vector<OpenerEntry> allow, deny;
};

// Each throws std::invalid_argument naming why an entry does not convert.
HttpEntries convert_http_entries(const std::vector<nlohmann::json>& allow,
                                 const std::vector<nlohmann::json>& deny);
FsEntries convert_fs_entries(const std::vector<nlohmann::json>& allow,
                             const std::vector<nlohmann::json>& deny,
                             const paths::Folders& folders);
OpenerEntries convert_opener_entries(const std::vector<nlohmann::json>& allow,
                                     const std::vector<nlohmann::json>& deny,
                                     const paths::Folders& folders);

// An HTTP scope URL: the constructor string with an empty or missing query
// and fragment, and an empty, missing or "/" path, opened up to "*".
std::optional<UrlPattern> http_scope_pattern(std::string_view text, std::string* error);

}  // namespace terranox_desktop_lib::acl
