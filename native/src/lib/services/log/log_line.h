#pragma once
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", in UTC.

#include <chrono>
#include <string>
#include <string_view>

#include <spdlog/common.h>

namespace terranox_desktop_lib::services {

// "ERROR", "WARN", "INFO" (and "DEBUG", "TRACE", which are never written).
std::string_view level_word(spdlog::level::level_enum level);

// The line without its line feed; control characters in the target or
// message are written as visible escapes (text::escape_controls).
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target,
                            spdlog::level::level_enum level, std::string_view message);

}  // namespace terranox_desktop_lib::services
