/*
 * Shared fixture for the scope tests. real_tables builds the production permission tables once per
 * process. TempHome gives each test a fresh folder tree with a Linux Folders over it and an empty
 * run-time scope, and admitted and fs_check run checks against that tree.
 */
#pragma once
// A throw-away home folder with the user's folders, plus the real tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "acl/permission_tables.h"

namespace terranox_desktop_lib::acl::testing {

namespace fs = std::filesystem;

inline const PermissionTables& real_tables() {
  // A function-local static is built on first use, only once even when threads race, and is then
  // shared by every test.
  static const PermissionTables built = build_permission_tables();
  return built;
}

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // A random suffix keeps test processes that run at the same time from sharing one root.
    root_ = fs::temp_directory_path() / ("acl-test-" + std::to_string(rd()));
    home_ = root_ / "home";
    tmp_ = root_ / "tmp";
    for (const char* d : {"Downloads", "Documents", "Desktop", ".config", ".local/share"}) {
      fs::create_directories(home_ / d);
    }
    fs::create_directories(tmp_);
    fs::create_directories(root_ / "outside");
    std::ofstream(home_ / "Downloads/existing.pdf") << "x";
    // The environment answers only HOME and TMPDIR, and the user-dirs text is empty, so user
    // folders take their default names.
    folders_ = paths::Folders::for_linux(
        [this](std::string_view name) -> std::optional<std::string> {
          if (name == "HOME") return home_.string();
          if (name == "TMPDIR") return tmp_.string();
          return std::nullopt;
        },
        "", "ru.glenvarrow.terranox");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing.
    fs::remove_all(root_, ec);
  }

  std::vector<ResolvedCommand> admitted(std::string_view key) const {
    auto a = real_tables().check_access(key, "main", "main", CallOrigin{});
    // Throws std::bad_variant_access if the key is refused, which fails the test.
    return std::get<std::vector<ResolvedCommand>>(a);
  }

  ScopeDecision fs_check(std::string_view key, const fs::path& path,
                         std::optional<std::string_view> base = std::nullopt) const {
    return real_tables().check_fs_path(admitted(key), runtime_, folders_, path.string(), base);
  }

  fs::path root_, home_, tmp_;
  paths::Folders folders_;
  RuntimeFileScope runtime_;
};

}  // namespace terranox_desktop_lib::acl::testing
