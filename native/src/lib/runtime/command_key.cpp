/*
 * Splits and builds command keys of the form "plugin:<service>|<command>".
 */
#include "runtime/command_key.h"

namespace terranox_desktop_lib::runtime {

std::optional<CommandKey> parse_command_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) {
    return std::nullopt;
  }
  key.remove_prefix(prefix.size());
  // The split is at the first bar, so "plugin:fs|read|x" gives service "fs" and command "read|x".
  const auto bar = key.find('|');
  // Rejects a missing bar, an empty service ("plugin:|read") and an empty command ("plugin:fs|").
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) {
    return std::nullopt;
  }
  return CommandKey{std::string(key.substr(0, bar)), std::string(key.substr(bar + 1))};
}

std::string make_command_key(std::string_view service, std::string_view command) {
  // No checks are made, so a service name containing "|" would not parse back into the same pair.
  std::string key = "plugin:";
  key.append(service).append("|").append(command);
  return key;
}

}  // namespace terranox_desktop_lib::runtime
