#pragma once
// Semantic versions: major.minor.patch, an optional "-" pre-release and an
// optional "+" build metadata.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string prerelease;  // empty: none
  std::string build;       // empty: none

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Nothing when the text is not a semantic version: missing or extra
// numbers, leading zeros, empty or invalid identifiers, overflow.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace terranox_desktop_lib::config
