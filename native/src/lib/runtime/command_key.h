#pragma once
// "plugin:<service>|<command>" split into its two names.

#include <optional>
#include <string>
#include <string_view>

namespace terranox_desktop_lib::runtime {

struct CommandKey {
  std::string service;
  std::string command;
};

// Nothing when the text lacks the "plugin:" prefix, the "|" or either name.
std::optional<CommandKey> parse_command_key(std::string_view key);

std::string make_command_key(std::string_view service, std::string_view command);

}  // namespace terranox_desktop_lib::runtime
