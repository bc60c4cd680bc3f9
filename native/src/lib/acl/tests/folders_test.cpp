/*
 * Checks how Folders maps scope variables such as $HOME, $DOWNLOAD and $APPLOG to concrete folders
 * on Linux and macOS. On Linux the environment comes through a lookup function and the user-dirs
 * text is passed in as a string, so each test builds both in memory and reads no real system
 * state. The tests cover the defaults below HOME, XDG overrides, user-dirs parsing, lines carrying
 * control characters, a missing HOME and the fixed macOS layout.
 */
#include "paths/folders.h"

#include <gtest/gtest.h>

namespace terranox_desktop_lib::paths {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// Wraps a fixed map as a Folders::Environment, and names not in the map read as unset. The
// std::less<> comparator lets find take the string_view without building a string.
Folders::Environment env_of(Env values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

constexpr std::string_view kId = "ru.glenvarrow.terranox";

TEST(FoldersTest, LinuxDefaultsBelowHome) {
  // The user-dirs text is empty, so every user folder falls back to its default name below HOME.
  const auto f = Folders::for_linux(env_of({{"HOME", "/home/u"}}), "", kId);
  const std::map<std::string, std::string> expected{
      {"$HOME", "/home/u"},
      {"$TEMP", "/tmp"},
      {"$DOWNLOAD", "/home/u/Downloads"},
      {"$DOCUMENT", "/home/u/Documents"},
      {"$DESKTOP", "/home/u/Desktop"},
      {"$AUDIO", "/home/u/Music"},
      {"$PICTURE", "/home/u/Pictures"},
      {"$VIDEO", "/home/u/Videos"},
      {"$TEMPLATE", "/home/u/Templates"},
      {"$PUBLIC", "/home/u/Public"},
      {"$CONFIG", "/home/u/.config"},
      {"$DATA", "/home/u/.local/share"},
      {"$LOCALDATA", "/home/u/.local/share"},
      {"$CACHE", "/home/u/.cache"},
      {"$FONT", "/home/u/.local/share/fonts"},
      {"$EXE", "/home/u/.local/bin"},
      {"$APPCONFIG", "/home/u/.config/ru.glenvarrow.terranox"},
      {"$APPDATA", "/home/u/.local/share/ru.glenvarrow.terranox"},
      {"$APPLOCALDATA", "/home/u/.local/share/ru.glenvarrow.terranox"},
      {"$APPCACHE", "/home/u/.cache/ru.glenvarrow.terranox"},
      {"$APPLOG", "/home/u/.local/state/ru.glenvarrow.terranox/logs"},
  };
  std::map<std::string, std::string> got;
  for (const auto& [k, v] : f.all()) got[k] = v.string();
  EXPECT_EQ(got, expected);
  // Neither $LOG nor $RUNTIME gets a default here, although app_log still has one below
  // .local/state.
  EXPECT_FALSE(f.resolve("$LOG"));
  EXPECT_FALSE(f.resolve("$RUNTIME"));
  EXPECT_EQ(f.app_log(), "/home/u/.local/state/ru.glenvarrow.terranox/logs");
}

TEST(FoldersTest, LinuxXdgVariablesAndUserDirs) {
  // In order, the lines are a comment, a $HOME-relative folder with a non-ASCII name, an absolute
  // folder, and a relative one that is dropped so $DESKTOP keeps its default. Then come spaces
  // around the key and '=' with escaped quotes in the value, and $HOMEVIDEOS, which is not $HOME
  // followed by a slash and so leaves $VIDEO at its default.
  const std::string user_dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n"
      "XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
      "XDG_DESKTOP_DIR=\"relative/ignored\"\n"
      "  XDG_MUSIC_DIR = \"$HOME/My \\\"Music\\\"\"  \n"
      "XDG_VIDEOS_DIR=\"$HOMEVIDEOS\"\n";
  // HOME ends in a slash and XDG_CONFIG_HOME is relative. The expectations show the slash trimmed
  // and the relative value ignored in favour of HOME/.config.
  const auto f = Folders::for_linux(env_of({{"HOME", "/home/u/"},
                                            {"XDG_DATA_HOME", "/xdg/data"},
                                            {"XDG_CONFIG_HOME", "relative"},
                                            {"XDG_CACHE_HOME", "/xdg/cache"},
                                            {"XDG_STATE_HOME", "/xdg/state"},
                                            {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                            {"TMPDIR", "/var/tmp"}}),
                                    user_dirs, kId);
  EXPECT_EQ(f.resolve("$DOWNLOAD"), "/home/u/Загрузки");
  EXPECT_EQ(f.resolve("$DOCUMENT"), "/data/docs");
  EXPECT_EQ(f.resolve("$DESKTOP"), "/home/u/Desktop");
  EXPECT_EQ(f.resolve("$AUDIO"), "/home/u/My \"Music\"");
  EXPECT_EQ(f.resolve("$VIDEO"), "/home/u/Videos");
  EXPECT_EQ(f.resolve("$APPDATA"), "/xdg/data/ru.glenvarrow.terranox");
  EXPECT_EQ(f.resolve("$APPCONFIG"), "/home/u/.config/ru.glenvarrow.terranox");
  EXPECT_EQ(f.resolve("$APPCACHE"), "/xdg/cache/ru.glenvarrow.terranox");
  EXPECT_EQ(f.resolve("$APPLOG"), "/xdg/state/ru.glenvarrow.terranox/logs");
  EXPECT_EQ(f.resolve("$RUNTIME"), "/run/user/1000");
  EXPECT_EQ(f.resolve("$TEMP"), "/var/tmp");
  EXPECT_EQ(f.resolve("$HOME"), "/home/u");
}

TEST(FoldersTest, AUserDirsFolderWithAControlCharacterIsIgnored) {
  using namespace std::string_literals;
  // The s suffix on the first two lines keeps the embedded NUL, which a plain literal would cut
  // the string at.
  const struct {
    const char* name;
    std::string line;
  } lines[] = {
      {"NUL", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\0/etc\"\n"s},
      {"NUL through an escape", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\\\0x\"\n"s},
      {"tab through an escape", "XDG_DOWNLOAD_DIR=\"$HOME/a\\\tb\"\n"},
      {"tab", "XDG_DOWNLOAD_DIR=\"/data/a\tb\"\n"},
      {"carriage return", "XDG_DOWNLOAD_DIR=\"/data/a\rb\"\n"},
      {"escape sequence", "XDG_DOWNLOAD_DIR=\"$HOME/\x1b[31mred\"\n"},
      {"DEL", "XDG_DOWNLOAD_DIR=\"$HOME/a\x7f\"\n"},
      {"C1 NEL", "XDG_DOWNLOAD_DIR=\"$HOME/a\xC2\x85\"\n"},
  };
  for (const auto& [name, line] : lines) {
    SCOPED_TRACE(name);
    // The line before it counts, the folder it names is kept.
    const auto f = Folders::for_linux(env_of({{"HOME", "/home/u"}}),
                                      "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n" + line, kId);
    EXPECT_EQ(f.resolve("$DOWNLOAD"), "/home/u/Загрузки");
    // On its own, the rejected line leaves the default Downloads folder below HOME.
    EXPECT_EQ(Folders::for_linux(env_of({{"HOME", "/home/u"}}), line, kId).resolve("$DOWNLOAD"),
              "/home/u/Downloads");
  }
  // What looks like an escape is a backslash and a letter; U+00A0 is no control.
  const auto f = Folders::for_linux(env_of({{"HOME", "/home/u"}}),
                                    "XDG_DOWNLOAD_DIR=\"$HOME/a\\\\nb\"\nXDG_DOCUMENTS_DIR=\"$HOME/a\xC2\xA0z\"\n", kId);
  // The four backslashes in the source reach the parser as two, which it reduces to the single one
  // expected here.
  EXPECT_EQ(f.resolve("$DOWNLOAD"), "/home/u/a\\nb");
  EXPECT_EQ(f.resolve("$DOCUMENT"), "/home/u/a\xC2\xA0z");
}

TEST(FoldersTest, LinuxWithoutHomeKnowsOnlyTemp) {
  // With an empty environment, $TEMP still falls back to /tmp, but nothing derived from HOME
  // resolves, including the app folders.
  const auto f = Folders::for_linux(env_of({}), "", kId);
  EXPECT_EQ(f.resolve("$TEMP"), "/tmp");
  EXPECT_FALSE(f.resolve("$HOME"));
  EXPECT_FALSE(f.resolve("$APPDATA"));
}

TEST(FoldersTest, MacosLayout) {
  // On macOS the home and temporary folders come in as plain arguments, not through an environment
  // lookup.
  const auto f = Folders::for_macos("/Users/u", "/var/folders/xy/T", kId);
  EXPECT_EQ(f.resolve("$HOME"), "/Users/u");
  EXPECT_EQ(f.resolve("$DOWNLOAD"), "/Users/u/Downloads");
  EXPECT_EQ(f.resolve("$DOCUMENT"), "/Users/u/Documents");
  EXPECT_EQ(f.resolve("$DESKTOP"), "/Users/u/Desktop");
  EXPECT_EQ(f.resolve("$TEMP"), "/var/folders/xy/T");
  // The three app variables share one Application Support folder, while cache and logs each get
  // their own Library subfolder.
  for (const char* v : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA"}) {
    EXPECT_EQ(f.resolve(v), "/Users/u/Library/Application Support/ru.glenvarrow.terranox") << v;
  }
  EXPECT_EQ(f.app_cache(), "/Users/u/Library/Caches/ru.glenvarrow.terranox");
  EXPECT_EQ(f.app_log(), "/Users/u/Library/Logs/ru.glenvarrow.terranox");
  EXPECT_FALSE(f.resolve("$LOG"));
}

}  // namespace
}  // namespace terranox_desktop_lib::paths
