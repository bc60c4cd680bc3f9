#include "acl/permission_tables.h"

#include <algorithm>
#include <mutex>

#include "acl/glob.h"
#include "acl/url.h"
#include "acl/url_pattern.h"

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

namespace {

// Window and web-view labels: whole label, case-sensitive glob.
bool label_matches(const std::string& pattern, std::string_view label) {
  const auto glob = Glob::compile(pattern);
  return glob && glob->matches(label, GlobOptions{});
}

bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
  if (context.kind == ExecutionContext::Kind::local) return origin.local;
  if (origin.local) return false;
  const auto pattern = UrlPattern::from_constructor_string(context.url_pattern);
  const auto url = parse_url(origin.page_url);
  return pattern && url && pattern->test(*url);
}

std::vector<ResolvedCommand> admitting(const std::vector<ResolvedCommand>& records,
                                       std::string_view window, std::string_view webview,
                                       const CallOrigin& origin) {
  std::vector<ResolvedCommand> out;
  for (const auto& r : records) {
    if (!context_matches(r.context, origin)) continue;
    const bool by_webview = std::any_of(r.webviews.begin(), r.webviews.end(),
                                        [&](const auto& p) { return label_matches(p, webview); });
    const bool by_window = std::any_of(r.windows.begin(), r.windows.end(),
                                       [&](const auto& p) { return label_matches(p, window); });
    if (by_webview || by_window) out.push_back(r);
  }
  return out;
}

}  // namespace

Admission PermissionTables::check_access(std::string_view key, std::string_view window_label,
                                         std::string_view webview_label,
                                         const CallOrigin& origin) const {
  std::lock_guard lock(impl_->mutex);
  const auto refusal = [&] { return "Command " + std::string(key) + " not allowed by ACL"; };
  if (auto denied = impl_->tables.denied.find(key); denied != impl_->tables.denied.end()) {
    if (!admitting(denied->second, window_label, webview_label, origin).empty()) return refusal();
  }
  const auto allowed = impl_->tables.allowed.find(key);
  if (allowed == impl_->tables.allowed.end()) return refusal();
  auto records = admitting(allowed->second, window_label, webview_label, origin);
  if (records.empty()) return refusal();
  return records;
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
