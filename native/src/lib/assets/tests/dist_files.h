#pragma once
// The copy of the front-end build the embedded table was made from.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace terranox_desktop_lib::assets::testing {

inline const std::filesystem::path kDistDir = TERRANOX_TEST_DIST_DIR;

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the build by its key ("/index.html", "/assets/...").
inline std::map<std::string, std::vector<std::uint8_t>> dist_files() {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kDistDir)) {
    if (!entry.is_regular_file()) continue;
    files["/" + entry.path().lexically_relative(kDistDir).generic_string()] = read_file(entry.path());
  }
  return files;
}

// The first key with that prefix and suffix, or "".
inline std::string find_key(const std::map<std::string, std::vector<std::uint8_t>>& files, std::string_view prefix,
                            std::string_view suffix) {
  for (const auto& [key, bytes] : files) {
    if (key.starts_with(prefix) && key.ends_with(suffix)) return key;
  }
  return "";
}

}  // namespace terranox_desktop_lib::assets::testing
