#pragma once
// The compiled-in permission tables: the catalogue, the resolved grants of
// the window "main", and the scope tests the gate's callers apply.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl/acl.h"
#include "acl/catalogue.h"
#include "acl/resolve.h"
#include "acl/runtime_file_scope.h"
#include "paths/folders.h"

namespace terranox_desktop_lib::acl {

class PermissionTables {
 public:
  PermissionTables(Catalogue catalogue, ResolvedTables tables);
  PermissionTables(PermissionTables&&) noexcept;
  PermissionTables& operator=(PermissionTables&&) noexcept;
  ~PermissionTables();

  // The gate: the records that admit the call, or the refusal text.
  Admission check_access(std::string_view key, std::string_view window_label,
                         std::string_view webview_label, const CallOrigin& origin) const;

  // HTTP scope of "plugin:http|fetch"; value is the normalised URL.
  ScopeDecision check_fetch_url(const std::vector<ResolvedCommand>& admitted,
                                std::string_view url) const;

  // File-system path scope; value is the prepared path. A base folder is
  // joined in front of a relative path.
  ScopeDecision check_fs_path(const std::vector<ResolvedCommand>& admitted,
                              const RuntimeFileScope& runtime, const paths::Folders& folders,
                              std::string_view path_or_file_url,
                              std::optional<std::string_view> base_dir) const;

  // Opener scopes; value is the prepared path / the URL as given.
  ScopeDecision check_open_path(const std::vector<ResolvedCommand>& admitted,
                                const paths::Folders& folders, std::string_view path,
                                std::optional<std::string_view> program) const;
  ScopeDecision check_open_url(const std::vector<ResolvedCommand>& admitted, std::string_view url,
                               std::optional<std::string_view> program) const;

  // Read access; the tables never change after construction.
  const Catalogue& catalogue() const;
  const CommandTable& allowed_commands() const;
  const CommandTable& denied_commands() const;
  const CommandScopeTable& command_scopes() const;
  const GlobalScopeTable& global_scopes() const;
  // The scope cache: one slot per command scope id; how many hold entries.
  std::size_t scope_cache_slots() const;
  std::size_t filled_scope_cache_slots() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace terranox_desktop_lib::acl
