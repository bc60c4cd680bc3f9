/*
 * Forwards each scope test to the matching check on the permission tables. Each check gets the
 * call's admitted field, plus the folders or the owned run-time file scope where that check takes
 * them. The decision itself is made by the tables.
 */
#include "app/acl_scopes.h"

namespace terranox_desktop_lib::app {

acl::ScopeDecision AclScopes::fetch_url(const runtime::Call& call, std::string_view url) const {
  return tables_.check_fetch_url(call.admitted, url);
}

acl::ScopeDecision AclScopes::fs_path(const runtime::Call& call, std::string_view path_or_file_url,
                                      std::optional<std::string_view> base_dir) const {
  return tables_.check_fs_path(call.admitted, runtime_, folders_, path_or_file_url, base_dir);
}

acl::ScopeDecision AclScopes::open_path(const runtime::Call& call, std::string_view path,
                                        std::optional<std::string_view> program) const {
  return tables_.check_open_path(call.admitted, folders_, path, program);
}

acl::ScopeDecision AclScopes::open_url(const runtime::Call& call, std::string_view url,
                                       std::optional<std::string_view> program) const {
  return tables_.check_open_url(call.admitted, url, program);
}

}  // namespace terranox_desktop_lib::app
