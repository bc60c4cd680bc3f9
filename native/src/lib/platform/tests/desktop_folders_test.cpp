#include "platform/desktop_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/tests/file_fixtures.h"

namespace terranox_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/terranox-folders-XXXXXX";
    root_ = mkdtemp(name);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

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

TEST_F(DesktopFolders, AUserDirsFileThatIsNotARegularFileIsSkippedWithoutWaiting) {
  fs::create_directories(root_ / ".config");
  const auto user_dirs = root_ / ".config" / "user-dirs.dirs";
  ASSERT_EQ(::mkfifo(user_dirs.c_str(), 0600), 0);
  paths::Folders folders;
  EXPECT_TRUE(files::testing::returns_despite_fifo([&] { folders = desktop_folders("ru.glenvarrow.terranox"); },
                                                   user_dirs));
  EXPECT_EQ(folders.resolve("$HOME"), root_);
  EXPECT_EQ(folders.resolve("$DOWNLOAD"), root_ / "Downloads");
}

}  // namespace
}  // namespace terranox_desktop_lib::platform
