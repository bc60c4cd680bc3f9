/*
 * Implements runtime::Scopes by answering each scope test from the permission tables, adding the
 * session folders and a run-time file scope where a test needs them. The tables and folders are
 * held by reference and must outlive the object. The run-time scope is owned; allow_file and
 * allow_folder add to it, and it is passed only to the fs_path check.
 */
#pragma once
// The scope tests of the services, answered by the permission tables, the
// session's folders and the run-time file scope.

#include "acl/permission_tables.h"
#include "acl/runtime_file_scope.h"
#include "paths/folders.h"
#include "runtime/service.h"

namespace terranox_desktop_lib::app {

class AclScopes final : public runtime::Scopes {
 public:
  AclScopes(const acl::PermissionTables& tables, const paths::Folders& folders)
      : tables_(tables), folders_(folders) {}

  acl::ScopeDecision fetch_url(const runtime::Call& call, std::string_view url) const override;
  acl::ScopeDecision fs_path(const runtime::Call& call, std::string_view path_or_file_url,
                             std::optional<std::string_view> base_dir) const override;
  acl::ScopeDecision open_path(const runtime::Call& call, std::string_view path,
                               std::optional<std::string_view> program) const override;
  acl::ScopeDecision open_url(const runtime::Call& call, std::string_view url,
                              std::optional<std::string_view> program) const override;
  void allow_file(const std::filesystem::path& file) override { runtime_.allow_file(file); }
  void allow_folder(const std::filesystem::path& folder) override { runtime_.allow_folder(folder); }

 private:
  const acl::PermissionTables& tables_;
  const paths::Folders& folders_;
  acl::RuntimeFileScope runtime_;
};

}  // namespace terranox_desktop_lib::app
