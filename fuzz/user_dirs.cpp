// user-dirs.dirs: any bytes as the file's text. Every user folder is then
// an absolute, normalised path without a control character, whatever the
// file says (a line it cannot use leaves that folder's default).

#include <array>
#include <optional>
#include <string>

#include "paths/folders.h"
#include "text/control_escape.h"
#include "fuzz_input.h"

using terranox_desktop_lib::paths::Folders;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/u";
    return std::nullopt;
  };
  const auto folders = Folders::for_linux(env, terranox_fuzz::as_text(data, size), "ru.glenvarrow.terranox");
  static constexpr std::array<const char*, 8> kUserFolders = {
      "$DESKTOP", "$DOWNLOAD", "$DOCUMENT", "$AUDIO", "$PICTURE", "$VIDEO", "$TEMPLATE", "$PUBLIC"};
  for (const char* variable : kUserFolders) {
    const auto folder = folders.resolve(variable);
    terranox_fuzz::check(folder.has_value(), "every user folder is known");
    terranox_fuzz::check(folder->is_absolute(), "a user folder is absolute");
    terranox_fuzz::check(*folder == folder->lexically_normal(), "a user folder is normalised");
    terranox_fuzz::check(!terranox_desktop_lib::text::has_control_character(folder->native()),
                         "a user folder holds no control character");
  }
  // The file names the user folders only.
  terranox_fuzz::check(folders.resolve("$HOME") == "/home/u", "the home stays the environment's");
  terranox_fuzz::check(folders.app_data() == "/home/u/.local/share/ru.glenvarrow.terranox",
                       "the application's folders stay below the home");
  return 0;
}
