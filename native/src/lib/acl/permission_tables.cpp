#include "acl/permission_tables.h"

#include <mutex>

namespace terranox_desktop_lib::acl {

struct PermissionTables::Impl {
  Catalogue catalogue;
  ResolvedTables tables;
  mutable std::mutex mutex;
};

PermissionTables::PermissionTables(Catalogue catalogue, ResolvedTables tables)
    : impl_(std::make_unique<Impl>()) {
  impl_->catalogue = std::move(catalogue);
  impl_->tables = std::move(tables);
}
PermissionTables::PermissionTables(PermissionTables&&) noexcept = default;
PermissionTables& PermissionTables::operator=(PermissionTables&&) noexcept = default;
PermissionTables::~PermissionTables() = default;

const Catalogue& PermissionTables::catalogue() const { return impl_->catalogue; }
const CommandTable& PermissionTables::allowed_commands() const { return impl_->tables.allowed; }
const CommandTable& PermissionTables::denied_commands() const { return impl_->tables.denied; }
const CommandScopeTable& PermissionTables::command_scopes() const {
  return impl_->tables.command_scopes;
}
const GlobalScopeTable& PermissionTables::global_scopes() const {
  return impl_->tables.global_scopes;
}
std::size_t PermissionTables::filled_scope_cache_slots() const { return 0; }

Admission PermissionTables::check_access(std::string_view key, std::string_view, std::string_view,
                                         const CallOrigin&) const {
  return "Command " + std::string(key) + " not allowed by ACL";
}

ScopeDecision PermissionTables::check_fetch_url(const std::vector<ResolvedCommand>&,
                                                std::string_view url) const {
  return {false, {}, "url not allowed on the configured scope: " + std::string(url)};
}

ScopeDecision PermissionTables::check_fs_path(const std::vector<ResolvedCommand>&,
                                              const RuntimeFileScope&, const paths::Folders&,
                                              std::string_view path,
                                              std::optional<std::string_view>) const {
  return {false, {}, "forbidden path: " + std::string(path)};
}

ScopeDecision PermissionTables::check_open_path(const std::vector<ResolvedCommand>&,
                                                const paths::Folders&, std::string_view path,
                                                std::optional<std::string_view>) const {
  return {false, {}, "Not allowed to open path " + std::string(path)};
}

ScopeDecision PermissionTables::check_open_url(const std::vector<ResolvedCommand>&,
                                               std::string_view url,
                                               std::optional<std::string_view>) const {
  return {false, {}, "Not allowed to open url " + std::string(url)};
}

PermissionTables build_permission_tables() {
  auto catalogue = build_catalogue();
  const auto capability = parse_capability(nlohmann::json::parse(embedded_capability_text()));
  auto tables = resolve_capability(catalogue, capability, TargetPlatform::macos);
  return PermissionTables(std::move(catalogue), std::move(tables));
}

}  // namespace terranox_desktop_lib::acl
