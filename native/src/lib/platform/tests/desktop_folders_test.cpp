/*
 * Tests how desktop_folders finds the user's folders. It reads user-dirs.dirs from XDG_CONFIG_HOME
 * or from .config under HOME, and expands $HOME in its entries. When a file is there but was not
 * used, it says why through user_dirs_skipped. Each test runs in a fresh temporary folder that
 * stands as HOME, with the XDG variables cleared, so the machine's own settings cannot reach the
 * results.
 */
#include "platform/desktop_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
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
    // mkdtemp replaces the X's in the buffer with a unique name and creates the folder; the path
    // is copied into root_ before the buffer goes out of scope.
    root_ = mkdtemp(name);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

class DesktopFolders : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    // Every variable that could point desktop_folders elsewhere is cleared; only those that were
    // set are kept for restoring.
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
    // Restoring only after clearing all five means a variable that was unset before the test is
    // unset again afterwards.
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    TempDir::TearDown();
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DesktopFolders, ReadsUserDirsFromTheConfigFolderAndTheHome) {
  fs::create_directories(root_ / "cfg");
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  // The entry is written relative to $HOME, so the expected folder lies under the temporary root
  // and keeps its non-ASCII name.
  std::ofstream(root_ / "cfg" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n";
  const auto [folders, skipped] = desktop_folders("ru.glenvarrow.terranox");
  EXPECT_FALSE(skipped);
  EXPECT_EQ(folders.resolve("$HOME"), root_);
  EXPECT_EQ(folders.resolve("$DOWNLOAD"), root_ / "Загрузки");
  // The app's own data folder ends in the identifier passed to desktop_folders.
  EXPECT_EQ(folders.app_data().filename(), "ru.glenvarrow.terranox");
}

TEST_F(DesktopFolders, FallsBackToDotConfigUnderHome) {
  fs::create_directories(root_ / ".config");
  std::ofstream(root_ / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
  EXPECT_EQ(desktop_folders("ru.glenvarrow.terranox").folders.resolve("$DOCUMENT"), root_ / "Docs");
}

TEST_F(DesktopFolders, AUserDirsFileThatIsNotARegularFileIsSkippedWithoutWaitingAndSaysSo) {
  const auto user_dirs = root_ / ".config" / "user-dirs.dirs";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* why;
  } kinds[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(user_dirs.c_str(), 0600), 0); }, "not a regular file"},
      {"folder", [&] { fs::create_directory(user_dirs); }, "Is a directory"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", user_dirs); }, "not a regular file"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Each kind starts from an empty .config, so the previous kind's FIFO, folder or link is gone.
    fs::remove_all(root_ / ".config");
    fs::create_directories(root_ / ".config");
    kind.make();
    SessionFolders found;
    // The call runs inside files::testing::returns_despite_fifo with the file's path, and the test
    // expects true from it, so a FIFO with no writer must not hold desktop_folders up.
    EXPECT_TRUE(files::testing::returns_despite_fifo([&] { found = desktop_folders("ru.glenvarrow.terranox"); },
                                                     user_dirs));
    EXPECT_EQ(found.folders.resolve("$HOME"), root_);
    // With the file skipped, $DOWNLOAD falls back to Downloads under HOME.
    EXPECT_EQ(found.folders.resolve("$DOWNLOAD"), root_ / "Downloads");
    // The message names the path and the cause; for the folder, the cause is the system's text for
    // reading a directory.
    EXPECT_EQ(found.user_dirs_skipped,
              "user-dirs.dirs skipped, the usual folders apply: " + user_dirs.string() + ": " + kind.why);
  }
}

TEST_F(DesktopFolders, AUserDirsFileOverItsSizeLimitIsNotRead) {
  const auto user_dirs = root_ / ".config" / "user-dirs.dirs";
  const std::string line = "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n";
  for (const std::size_t size : {kMaxUserDirsBytes, kMaxUserDirsBytes + 1}) {
    SCOPED_TRACE(size);
    // The folder's line first, then a comment up to the size.
    files::testing::write_text(user_dirs, line + "#" + std::string(size - line.size() - 2, 'x') + "\n");
    const auto [folders, skipped] = desktop_folders("ru.glenvarrow.terranox");
    // At the limit the file is read in full; one byte over, nothing from it is used, not even the
    // line at its start.
    if (size <= kMaxUserDirsBytes) {
      EXPECT_EQ(folders.resolve("$DOWNLOAD"), root_ / "Загрузки");
      EXPECT_FALSE(skipped);
    } else {
      EXPECT_EQ(folders.resolve("$DOWNLOAD"), root_ / "Downloads");
      EXPECT_EQ(skipped, "user-dirs.dirs skipped, the usual folders apply: " + user_dirs.string() + ": larger than " +
                             std::to_string(kMaxUserDirsBytes) + " bytes");
    }
  }
}

TEST_F(DesktopFolders, NoUserDirsFileIsNothingToSay) {
  // No file, and a config "folder" that is a file.
  EXPECT_FALSE(desktop_folders("ru.glenvarrow.terranox").user_dirs_skipped);
  // With .config as a regular file, no user-dirs.dirs can exist under it, and that still counts as
  // no file rather than a skipped one.
  files::testing::write_text(root_ / ".config", "");
  EXPECT_FALSE(desktop_folders("ru.glenvarrow.terranox").user_dirs_skipped);
}

}  // namespace
}  // namespace terranox_desktop_lib::platform
