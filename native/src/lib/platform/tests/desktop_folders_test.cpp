#include "platform/desktop_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace terranox_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

class RecordingScopes final : public runtime::Scopes {
 public:
  acl::ScopeDecision fetch_url(const runtime::Call&, std::string_view) const override { return {}; }
  acl::ScopeDecision fs_path(const runtime::Call&, std::string_view, std::optional<std::string_view>) const override {
    return {};
  }
  acl::ScopeDecision open_path(const runtime::Call&, std::string_view, std::optional<std::string_view>) const override {
    return {};
  }
  acl::ScopeDecision open_url(const runtime::Call&, std::string_view, std::optional<std::string_view>) const override {
    return {};
  }
  void allow_file(const fs::path& file) override { files.push_back(file); }
  void allow_folder(const fs::path& folder) override { folders.push_back(folder); }

  std::vector<fs::path> files;
  std::vector<fs::path> folders;
};

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/terranox-folders-XXXXXX";
    root_ = mkdtemp(name);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

using AdmitDropped = TempDir;

TEST_F(AdmitDropped, FilesAsFilesFoldersAndUnknownAsFolders) {
  fs::create_directories(root_ / "folder");
  std::ofstream(root_ / "file.pdf") << "x";
  RecordingScopes scopes;
  admit_dropped({root_ / "file.pdf", root_ / "folder", root_ / "missing"}, scopes);
  EXPECT_EQ(scopes.files, (std::vector<fs::path>{root_ / "file.pdf"}));
  EXPECT_EQ(scopes.folders, (std::vector<fs::path>{root_ / "folder", root_ / "missing"}));
}

class DesktopFolders : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
    setenv("HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      unsetenv(name);
    }
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    TempDir::TearDown();
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DesktopFolders, ReadsUserDirsFromTheConfigFolderAndTheHome) {
  fs::create_directories(root_ / "cfg");
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  std::ofstream(root_ / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n";
  const auto folders = desktop_folders("ru.glenvarrow.terranox");
  EXPECT_EQ(folders.resolve("$HOME"), root_);
  EXPECT_EQ(folders.resolve("$DOWNLOAD"), root_ / "Загрузки");
  EXPECT_EQ(folders.app_data().filename(), "ru.glenvarrow.terranox");
}

TEST_F(DesktopFolders, FallsBackToDotConfigUnderHome) {
  fs::create_directories(root_ / ".config");
  std::ofstream(root_ / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  EXPECT_EQ(desktop_folders("ru.glenvarrow.terranox").resolve("$DOCUMENT"), root_ / "Docs");
}

}  // namespace
}  // namespace terranox_desktop_lib::platform
